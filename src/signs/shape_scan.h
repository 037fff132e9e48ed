// The shape scan: turn_angle_at for the samples of one scan of the route,
// the same angle to the bit, with what neighbouring samples share worked out
// once. Private to signs/ (and its tests); other folders ask through signs.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signs/turn_measure.h"

// The scan measures the turning every shape_sample_m, each time in
// turn_step_m steps from one stretch to the other, so neighbouring samples
// step on the same metres and their stretches end on the same route points:
// a route point, the direction at a step and the angle from one step to the
// next are worked out once a scan.
//
// A point entry is known by the exact distance it was asked for, so what it
// holds is what the measure would compute again; its slot, one every
// 1 / point_slots_per_metre from the scan's origin, is only where to look.
// The stretch ends and chord ends of the samples lie on those slots.
constexpr float point_slots_per_metre = 2;
static_assert(shape_sample_m * point_slots_per_metre ==
                      static_cast<float>(static_cast<int>(shape_sample_m * point_slots_per_metre)) &&
                  step_half_chord_m * point_slots_per_metre ==
                      static_cast<float>(static_cast<int>(step_half_chord_m * point_slots_per_metre)),
              "the samples and the chord ends must fall on point slots");

// The steps lie on a lattice, a slot a metre: step slot m is the distance
// anchor + m. A sample whose first step lies a whole number of metres past
// the anchor takes every step at a slot's distance to the bit (a sum of the
// anchor and a whole number, as the slot's); any other sample anchors a new
// lattice. Samples a whole number of metres apart, with steps a whole number
// of metres apart, stay on one lattice: otherwise every sample would anchor
// its own, and the scan would be the plain measure at a higher cost.
constexpr uint32_t step_stride = static_cast<uint32_t>(turn_step_m);  // slots from step to step
static_assert(static_cast<float>(step_stride) == turn_step_m && step_stride > 0,
              "the steps must lie a whole number of metres apart");
static_assert(static_cast<float>(static_cast<int>(shape_sample_m)) == shape_sample_m,
              "the samples must lie a whole number of metres apart");

struct PointEntry {
    uint32_t scan = 0;
    uint32_t key = 0;  // bits of the point's distance
    Vec3 point;
};

struct StepEntry {
    uint32_t lattice = 0;  // the lattice whose step it holds
    Vec3 direction;
    bool zero = false;  // the direction has no length
    // The turn to the step step_stride slots on, both with a direction: a
    // bound on its size, and its angle once it was asked for. Both steps are
    // filled once a lattice, so what is kept holds until this one is filled
    // again.
    bool has_turn = false;
    bool has_angle = false;
    float bound = 0;
    float angle = 0;
    // Steps step_stride slots apart, each filled after the one before and
    // each with a direction, make a run; a step keeps the sum of the bounds
    // from the run's first step to it, so that the bounds of a sample whose
    // steps are one run add up in one difference.
    uint32_t run = 0;  // 0: in no run
    double bounds_before = 0;
    // The route point at the far end of its chord, where the chord of the
    // next step mostly begins.
    uint32_t end_key = 0;  // bits of its distance
    Vec3 end;
};

constexpr size_t step_slots = 1024;
constexpr size_t point_slots = 2048;

// Whether the route folds back at one of its points, known by the point's
// index: samples 2 m apart ask about nearly the same points.
struct FoldEntry {
    uint32_t scan = 0;
    uint32_t vertex = 0;
    bool folds = false;
};
constexpr size_t fold_slots = 4096;
// The route points a scan has tested, one stretch of them: samples in route
// order test each point once and look only at the few where it folds.
constexpr size_t kept_folds = 32;
struct TestedFolds {
    uint32_t scan = 0;            // the scan they belong to
    uint32_t first = 0, end = 0;  // the route points [first, end)
    uint32_t count = 0;           // of those that fold, in route order
    bool overflowed = false;      // more folded than were kept: each sample walks its points
    uint32_t points[kept_folds] = {};
};

// What one scan keeps while it measures. Each chord end moves along the route
// a little from sample to sample and keeps its own lookup cursor.
struct ShapeScan {
    uint32_t scan = 0;     // counts the scans, so that no point entry needs clearing
    float origin = 0;      // the distance of point slot 0
    uint32_t lattice = 0;  // counts the lattices, so that no step entry needs clearing
    float anchor = 0;      // the distance of step slot 0
    uint32_t runs = 0;     // counts the runs of the lattice
    PointEntry points[point_slots];
    StepEntry steps[step_slots];
    FoldEntry folds[fold_slots];
    TestedFolds tested_folds;
    size_t stretch_cursors[4] = {};  // by StretchEnd
    size_t step_cursors[2] = {};
    size_t fold_cursors[2] = {};  // of the way in and the way out
};

// The scan of signs' state, made at its first use.
ShapeScan& shape_scan();

// A scan begins with start_shape_scan, whose origin is the least distance its
// stretches may reach: 2 x TurnLook before its first sample.
void start_shape_scan(ShapeScan& scan, float origin);
bool turn_angle_in_scan(const RoutePath& path, float s, float& angle, ShapeScan& scan);
// Whether turn_angle_in_scan would measure at least `threshold` (radians,
// above 0) either way at s, and then the side (+1 left, -1 right). The angle
// is worked out only where the steps' turning may add up to the threshold.
bool sharp_turn_in_scan(const RoutePath& path, float s, float threshold, ShapeScan& scan, int32_t& side);
// fold_around for a sample of the scan, the same answer.
RouteFold fold_around_in_scan(const RoutePath& path, float s, ShapeScan& scan);
