// The per-frame pass: whether chevrons may show, where the car is on the
// route and how fast, then the arrows, the turn signs, the fade, the lights
// and the status line that says what happened.
#pragma once

#include <cstdint>

#include "arrows/arrows.h"
#include "core/core.h"

// Room for the status line; a longer one is cut.
constexpr size_t status_line_size = 240;

// The stages of the pass whose time the debug report shows.
enum Stage : int { stage_route = 0, stage_keep = 1, stage_new = 2, stage_markers = 3, stage_rest = 4 };

struct RoadVehicleCache {
    uint64_t model = 0;
    bool road_vehicle = true;
};

// The numbers of the route's status line, the floats as printed_figure
// gives them: the same figures always mean the same text.
struct StatusFigures {
    bool shown = false;  // the status line holds the text of these figures
    int32_t slot = 0, arrows = 0, signs = -1, markers = 0;
    double length = 0, car_s = 0, off = 0, spacing = 0;
};

struct PassState {
    float car_s = 0;  // the car along the route, metres
    ArrowPace pace;
    int32_t last_route_serial = -1;
    uint64_t back_move_time = 0;  // tick of the last move back along the route
    Vec3 last_car;                // the car's and the waypoint's places read last
    Vec3 last_waypoint;
    RoadVehicleCache road_vehicle_cache;
    // What the arrows are doing, or why they are hidden; script thread only.
    char StatusLine[status_line_size] = {};
    StatusFigures status_figures;
    // Milliseconds of the pass's stages since the last report.
    double stage_times[5] = {};
    int64_t stage_mark_counter = 0;
};
extern PassState pass;

// The player's character as the game names it this frame; both words 0 when
// there is none or the call failed. Read once a frame, by the script loop.
void read_player(uint64_t player[2]);
// True with the player's vehicle when chevrons may show, else false with the
// reason ("off (toggle key)", "no player", "not in a vehicle", ...).
bool check_visibility(const uint64_t player[2], uint64_t vehicle[2], const char*& reason);

// One pass of the frame update for the player read this frame; always leaves
// a text in pass.StatusLine.
void run_pass(const uint64_t player[2]);

// Where a finite float falls among the texts "%.<decimals>f" prints
// (decimals 0 to 3): two floats whose figures have the same bits print the
// same text, so a text need not be formatted again while its figures stay.
// Printing rounds to the nearest whole number of last decimals, with the
// sign even of a zero; right at a half it breaks the tie as it will, so a
// value there has a figure of its own: twice the value in last decimals
// there, else twice the nearest whole number.
double printed_figure(float value, int decimals);

void stage_start();          // sets the mark to now
void stage_mark(int stage);  // adds the time since the mark to a stage, moves the mark
