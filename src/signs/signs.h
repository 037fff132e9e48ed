// Turn signs: the turns ahead, from the game's directions or the route's
// shape, and the floating chevrons kept above them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/core.h"
#include "markers/markers.h"
#include "route/route.h"

struct TurnCandidate {
    float s = 0;
    int32_t turn_side = 0;  // +1 left, -1 right
    Vec3 heading;           // horizontal unit direction just before the turn
    float run_start = 0;
    float run_end = 0;
    uint8_t keep = 0;
};

// The route's summed signed heading change through s (radians, + left); false
// where the route is too short to measure. `heading` (optional) gets the
// direction of the stretch before s.
bool turn_angle_at(const RoutePath& path, float s, float& angle, Vec3* heading = nullptr);
// Both clear `out` and fill it with the turns at lo <= s <= hi, in route order.
void turns_from_directions(const RoutePath& path, float lo, float hi, std::vector<TurnCandidate>& out);
void turns_from_shape(const RoutePath& path, float lo, float hi, std::vector<TurnCandidate>& out);

// What the turn finder learnt of the route near one of the game's
// directions: the runs near it, and the best segment of each window it is
// looked for in (ahead of the car, between the stretch searched and the
// direction before it, behind, beyond).
struct DirectionSearch {
    NearRuns near;
    WindowBest ahead, before, behind, later;
};

// What the shape scan keeps while it measures (shape_scan.h).
struct ShapeScan;

// Scratch lists of the pass, kept so that their room is reused.
struct SignsState {
    SignsState();
    ~SignsState();
    SignsState(SignsState&&) noexcept;
    SignsState& operator=(SignsState&&) noexcept;

    std::unique_ptr<ShapeScan> shape_scan;  // made at its first use
    std::vector<TurnCandidate> candidates;
    std::vector<int32_t> candidate_sign;  // per candidate: index of its sign, -1 none
    std::vector<uint8_t> sign_taken;      // per sign
    // Per game direction, by its place in route.directions: what the turn
    // finder learnt of the route near it.
    DirectionSearch direction_search[max_directions];
};
extern SignsState signs;

// The sharpest turning turn_angle_at measures at the samples the shape scan
// takes from `from` up to `to`: its angle (0 when none) and its distance.
void sharpest_turn_between(const RoutePath& path, float from, float to, float& angle, float& at);
// Where the route turns back the way it came near s (a dead end, a U-turn on
// the spot): between the stretches turn_angle_at measures from, where the
// turn through s is a reversal whose side is the rounding's choice, or
// inside one of them, which then has no direction to measure.
enum class RouteFold : uint8_t { none, between, in_stretch };
RouteFold fold_around(const RoutePath& path, float s);

// Matches the turns ahead with markers.turn_signs: keeps, moves, adds and
// drops signs. A new sign gets its object from spawn_markers.
void update_turn_signs(const RoutePath& path, float car_s, float lookahead_m);
// Poses on the model's box the pass loaded (load_model_box).
void pose_turn_sign(Chevron& sign);
