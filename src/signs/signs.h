// Turn signs: the turns ahead, from the game's directions or the route's
// shape, and the floating chevrons kept above them.
#pragma once

#include <cstdint>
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
void turns_from_directions(const RoutePath& path, float lo, float hi,
                           std::vector<TurnCandidate>& out);
void turns_from_shape(const RoutePath& path, float lo, float hi, std::vector<TurnCandidate>& out);

// The shape scan measures the turning every 2 m, each time in 3 m steps from
// one stretch to the other, so neighbouring samples step on the same metres
// and their stretches end on the same route points: a route point, the
// direction at a step and the angle from one step to the next are worked out
// once a scan.
//
// A point entry is known by the exact distance it was asked for, so what it
// holds is what the measure would compute again; its slot, one a half metre
// from the scan's origin, is only where to look.
struct PointEntry {
    uint32_t scan = 0;
    uint32_t key = 0;  // bits of the point's distance
    Vec3 point;
};

// The steps lie on a lattice: step slot m is the distance anchor + m. A
// sample whose first step lies a whole number of metres past the anchor
// takes every step at a slot's distance to the bit (a sum of the anchor and
// a whole number, as the slot's); any other sample anchors a new lattice.
struct StepEntry {
    uint32_t lattice = 0;  // the lattice whose step it holds
    Vec3 direction;
    bool zero = false;  // the direction has no length
    // The turn to the step 3 slots on, both with a direction: a bound on its
    // size, and its angle once it was asked for. Both steps are filled once a
    // lattice, so what is kept holds until this one is filled again.
    bool has_turn = false;
    bool has_angle = false;
    float bound = 0;
    float angle = 0;
    // Steps 3 slots apart, each filled after the one before and each with a
    // direction, make a run; a step keeps the sum of the bounds from the
    // run's first step to it, so that the bounds of a sample whose steps are
    // one run add up in one difference.
    uint32_t run = 0;  // 0: in no run
    double bounds_before = 0;
    // The route point at the far end of its chord, where the chord of the
    // step 3 slots on mostly begins.
    uint32_t end_key = 0;  // bits of its distance
    Vec3 end;
};

constexpr size_t step_slots = 1024;
constexpr size_t point_slots = 2048;

// What one scan keeps while it measures. Each chord end moves along the route
// a little from sample to sample and keeps its own lookup hint.
struct ShapeScan {
    uint32_t scan = 0;     // counts the scans, so that no point entry needs clearing
    float origin = 0;      // the distance of point slot 0
    uint32_t lattice = 0;  // counts the lattices, so that no step entry needs clearing
    float anchor = 0;      // the distance of step slot 0
    uint32_t runs = 0;     // counts the runs of the lattice
    PointEntry points[point_slots];
    StepEntry steps[step_slots];
    size_t before_hints[2] = {}, after_hints[2] = {}, step_hints[2] = {};
};

// Scratch lists of the pass, kept so that their room is reused.
struct SignsState {
    ShapeScan shape_scan;
    std::vector<TurnCandidate> candidates;
    std::vector<int32_t> candidate_sign;  // per candidate: index of its sign, -1 none
    std::vector<uint8_t> sign_taken;      // per sign
    // Per game direction, by its place in route.directions: the runs of the
    // route near it, as far as the turn finder searched them.
    NearRuns direction_near[max_directions];
};
extern SignsState signs;

// turn_angle_at for the samples of one shape scan, the same angle to the bit:
// `scan` keeps what neighbouring samples share. A scan begins with
// start_shape_scan, whose origin is the least distance its stretches may
// reach: 2 x TurnLook before its first sample.
void start_shape_scan(ShapeScan& scan, float origin);
bool turn_angle_in_scan(const RoutePath& path, float s, float& angle, ShapeScan& scan);
// Whether turn_angle_in_scan would measure at least `threshold` (radians,
// above 0) either way at s, and then the side (+1 left, -1 right). The angle
// is worked out only where the steps' turning may add up to the threshold.
bool sharp_turn_in_scan(const RoutePath& path, float s, float threshold, ShapeScan& scan,
                        int32_t& side);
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
void pose_turn_sign(PlacedArrow& sign);
