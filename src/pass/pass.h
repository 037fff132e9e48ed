// The per-frame pass: whether chevrons may show, where the car is on the
// route and how fast, then the arrows, the turn signs, the fade, the lights
// and the status line that says what happened.
#pragma once

#include <cstdint>

#include "core/core.h"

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
    float car_s = 0;           // the car along the route, metres
    float lookahead_m = 0;     // smoothed speed times SpeedLookahead
    float smoothed_speed = 0;  // m/s
    float spacing = 18;        // metres between arrows this pass
    int32_t last_route_serial = -1;
    uint64_t back_move_time = 0;  // tick of the last move back along the route
    Vec3 last_car;                // the car's and the waypoint's places read last
    Vec3 last_waypoint;
    RoadVehicleCache road_vehicle_cache;
    // What the arrows are doing, or why they are hidden; script thread only.
    char StatusLine[status_line_size] = {};
    StatusFigures status_figures;
};
extern PassState pass;

// True with the player's vehicle when chevrons may show, else false with the
// reason ("off (toggle key)", "no player", "not in a vehicle", ...).
bool check_visibility(uint64_t vehicle[2], const char*& reason);

// One pass of the frame update; always leaves a text in pass.StatusLine.
void update_arrows();
