// The shape scan, beside the plain measure of turns.cpp: the turns from the
// route's shape, each sample's turning measured as turn_angle_at measures it,
// to the bit, with the route points, step directions and angles that
// neighbouring samples share worked out once a scan.
#include "signs/shape_scan.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <memory>

// Signs' state owns the scan, whose form only this folder knows.
SignsState::SignsState() = default;
SignsState::~SignsState() = default;
SignsState::SignsState(SignsState&&) noexcept = default;
SignsState& SignsState::operator=(SignsState&&) noexcept = default;

ShapeScan& shape_scan() {
    if (!signs.shape_scan) signs.shape_scan = std::make_unique<ShapeScan>();
    return *signs.shape_scan;
}

namespace {

// The route point at p, looked up once a scan; out of reach of the slots: not kept.
inline Vec3 point_in_scan(const RoutePath& path, float p, ShapeScan& scan, size_t& cursor) {
    const float d = (p - scan.origin) * point_slots_per_metre;
    if (!(d >= 0 && d < static_cast<float>(point_slots - 1))) return point_at(path, p, cursor);
    const auto slot = static_cast<uint32_t>(d + 0.5f);
    assert(slot < point_slots);
    PointEntry& entry = scan.points[slot];
    const uint32_t key = std::bit_cast<uint32_t>(p);
    if (entry.scan != scan.scan || entry.key != key) entry = {scan.scan, key, point_at(path, p, cursor)};
    return entry.point;
}

// No less than |signed_angle_of_directions(a, b)|: atan(y / c) <= y / c for
// c > 0, and the angle is at most pi / 2 for c >= 0 and at most pi. A dot
// product near 0 takes the widest bound, so that its rounding never matters.
inline float angle_bound(Vec3 a, Vec3 b) {
    const float y = std::fabs(a.x * b.y - a.y * b.x);
    const float c = std::min(vec3::dot(a, b), 1.0f);
    if (c > 0.001f) return std::min(y / c, 1.5707964f);
    return 3.1415927f;
}

// The entry of step `from` made to keep the turn to the step `to`, step_stride slots on.
inline StepEntry& turn_kept(StepEntry& from, const StepEntry& to) {
    if (!from.has_turn) {
        from.has_turn = true;
        from.bound = angle_bound(from.direction, to.direction);
    }
    return from;
}

// Fills the entry of `slot` with the step at x, in the run of the step
// step_stride slots before where that one has a direction in this lattice.
void measure_step(const RoutePath& path, float x, ShapeScan& scan, uint32_t slot) {
    assert(slot < step_slots);
    StepEntry* before = slot >= step_stride ? &scan.steps[slot - step_stride] : nullptr;
    if (before && before->lattice != scan.lattice) before = nullptr;
    const float from = x - step_half_chord_m, to = x + step_half_chord_m;
    const Vec3 start = before && before->end_key == std::bit_cast<uint32_t>(from)
                           ? before->end
                           : point_at(path, from, scan.step_cursors[0]);
    const Vec3 end = point_at(path, to, scan.step_cursors[1]);
    const Vec3 direction = vec3::horizontal_unit(vec3::sub(end, start));
    StepEntry& entry = scan.steps[slot];
    entry = {scan.lattice, direction, is_zero_direction(direction)};
    entry.end_key = std::bit_cast<uint32_t>(to);
    entry.end = end;
    if (entry.zero) return;
    if (before && before->run != 0) {
        entry.run = before->run;
        entry.bounds_before = before->bounds_before + turn_kept(*before, entry).bound;
    } else {
        entry.run = ++scan.runs;
    }
}

// Entries of earlier lattices no longer count; after the counter wraps none
// may be taken for one of this lattice.
void anchor_lattice(ShapeScan& scan, float anchor) {
    if (++scan.lattice == 0) {
        std::fill(std::begin(scan.steps), std::end(scan.steps), StepEntry{});
        scan.lattice = 1;
    }
    scan.anchor = anchor;
    scan.runs = 0;
}

// The lattice slot of a sample's first step at a1, whose steps reach `span`
// metres further; the lattice is anchored anew at a1 where a1 does not lie a
// whole number of metres past the anchor, or the steps pass the last slot.
// Between the anchor and twice the anchor the difference is exact (Sterbenz),
// so a whole number there is a whole number of metres.
uint32_t lattice_slot(ShapeScan& scan, float a1, float span) {
    const float anchor = scan.anchor;
    if (anchor >= 0 && a1 >= anchor && a1 <= 2 * anchor) {
        const float d = a1 - anchor;
        if (d + span < static_cast<float>(step_slots - 4)) {
            const auto slot = static_cast<uint32_t>(d);
            if (static_cast<float>(slot) == d) {
                assert(slot + static_cast<uint32_t>(span) < step_slots);
                return slot;
            }
        }
    }
    anchor_lattice(scan, a1);
    return 0;
}

void keep_window(std::vector<TurnCandidate>& list, float lo, float hi) {
    std::erase_if(list, [&](const TurnCandidate& c) { return !(c.s >= lo && c.s <= hi); });
}

// Where the road drives on the right a U-turn goes round to the left, as the
// game's own U-turn directions do.
constexpr int32_t reversal_side = 1;

struct ShapeRun {
    bool open = false;
    int32_t side = 0;
    float start = 0;
    float end = 0;
};

void close_run(const RoutePath& path, ShapeRun& run, std::vector<TurnCandidate>& out) {
    run.open = false;
    float start = run.start;
    // One bend the scan saw as two runs (the heading change dipped below the
    // threshold in its middle) gets one sign.
    if (!out.empty() && out.back().turn_side == run.side &&
        start - out.back().run_end < settings.TurnSigns.TurnLook) {
        start = out.back().run_start;
        out.pop_back();
    }
    TurnCandidate candidate;
    candidate.s = (start + run.end) * 0.5f;
    candidate.turn_side = run.side;
    candidate.run_start = start;
    candidate.run_end = run.end;
    // The sign faces the stretch before the turn, which turn_angle_at measures
    // from; its angle is not needed here.
    Stretches at;
    Vec3 after;
    if (!stretch_directions(path, candidate.s, at, candidate.heading, after)) {
        candidate.heading = heading_into(path, candidate.s);
    }
    if (!is_zero_direction(candidate.heading)) out.push_back(candidate);
}

float angle_kept(StepEntry& from, const StepEntry& to) {
    StepEntry& turn = turn_kept(from, to);
    if (!turn.has_angle) {
        turn.has_angle = true;
        turn.angle = signed_angle_of_directions(from.direction, to.direction);
    }
    return turn.angle;
}

// The distance of a step slot: a whole number added to the anchor, which is
// what a1 + turn_step_m * step gives for a sample on the lattice.
float slot_distance(const ShapeScan& scan, uint32_t slot) {
    return scan.anchor + static_cast<float>(slot);
}

bool is_filled(const ShapeScan& scan, uint32_t slot) { return scan.steps[slot].lattice == scan.lattice; }

// The slot of the last step of a sample whose steps from `slot` on go about
// `span` metres, as far as b0: the steps go on while their distance is not
// past b0, and the distances rise with the slot. step_slots where they pass
// the last slot (where a metre is less than the distances' rounding).
uint32_t last_step_slot(const ShapeScan& scan, uint32_t slot, float span, float b0) {
    uint32_t last = slot + step_stride * static_cast<uint32_t>(span / turn_step_m);
    while (!(slot_distance(scan, last + step_stride) > b0)) {
        last += step_stride;
        if (last >= step_slots) return step_slots;
    }
    while (last > slot && slot_distance(scan, last) > b0) last -= step_stride;
    return last < step_slots ? last : step_slots;
}

// Fills the steps from `slot` to `last` that lie above the highest one this
// lattice has filled, in route order, and the first one. A scan in route
// order fills no other: a step left unfilled between them keeps the steps
// from being one run.
void fill_steps(const RoutePath& path, ShapeScan& scan, uint32_t slot, uint32_t last) {
    uint32_t top = last;
    while (top > slot && !is_filled(scan, top)) top -= step_stride;
    for (uint32_t m = is_filled(scan, top) ? top + step_stride : top; m <= last; m += step_stride)
        measure_step(path, slot_distance(scan, m), scan, m);
    if (!is_filled(scan, slot)) measure_step(path, slot_distance(scan, slot), scan, slot);
}

// What measure_turn sums from `before` through the steps from `slot` to
// `last` to `after`, filling those not yet filled. False where a step has
// no direction: the sample is left to measure_turn.
bool summed_angles(const RoutePath& path, const Vec3& before, const Vec3& after, ShapeScan& scan,
                   uint32_t slot, uint32_t last, float& sum) {
    StepEntry* previous = nullptr;  // none: the stretch before
    sum = 0;
    for (; slot <= last; slot += step_stride) {
        if (!is_filled(scan, slot)) measure_step(path, slot_distance(scan, slot), scan, slot);
        StepEntry& step = scan.steps[slot];
        if (step.zero) return false;
        sum += previous ? angle_kept(*previous, step) : signed_angle_of_directions(before, step.direction);
        previous = &step;
    }
    sum += signed_angle_of_directions(previous->direction, after);
    return true;
}

// True when the steps from `slot` to `last` are one run and the bound of
// every turn from `before` to `after` adds up below `reach`. The sums of a
// run, in double, are off by far less than the room left for rounding.
bool run_stays_below(const Vec3& before, const Vec3& after, const ShapeScan& scan, uint32_t slot,
                     uint32_t last, float reach) {
    const StepEntry &first = scan.steps[slot], &end = scan.steps[last];
    if (first.run == 0 || first.run != end.run) return false;
    const float bound = angle_bound(before, first.direction) +
                        static_cast<float>(end.bounds_before - first.bounds_before) +
                        angle_bound(end.direction, after);
    return bound < reach;
}

// measure_turn through what `scan` keeps. `sharp`, when above 0, asks only
// whether the turn reaches it either way: a turn whose bound, with room for
// the rounding of the atan2s and of both sums (far less than a ten-thousandth
// of it), stays below reads 0.
bool measure_turn_in_scan(const RoutePath& path, float s, float& angle, ShapeScan& scan, float sharp) {
    Stretches at;
    Vec3 before, after;
    const auto kept_point = [&](float d, StretchEnd end) {
        return point_in_scan(path, d, scan, scan.stretch_cursors[end]);
    };
    if (!stretch_directions(path, s, kept_point, at, before, after)) return false;
    const float span = at.b0 - at.a1;
    if (!(span < static_cast<float>(step_slots - 8))) return turn_angle_at(path, s, angle);
    const uint32_t slot = lattice_slot(scan, at.a1, span);
    const uint32_t last = last_step_slot(scan, slot, span, at.b0);
    if (last == step_slots) return turn_angle_at(path, s, angle);
    assert(last < step_slots);
    fill_steps(path, scan, slot, last);
    if (sharp > 0 && run_stays_below(before, after, scan, slot, last, (sharp - 1e-6f) / (1 + 1e-4f))) {
        angle = 0;
        return true;
    }
    if (!summed_angles(path, before, after, scan, slot, last, angle))
        return turn_angle_at(path, s, angle);
    return true;
}

// folds_back_at of route point i, asked once a scan.
bool folds_in_scan(const RoutePath& path, uint32_t i, ShapeScan& scan) {
    FoldEntry& entry = scan.folds[i % fold_slots];
    if (entry.scan != scan.scan || entry.vertex != i) {
        size_t* cursors = scan.fold_cursors;
        size_t end = 0;  // the way in first, then the way out
        const bool folds =
            folds_back_at(path, i, [&](float d) { return point_at(path, d, cursors[end++]); });
        entry = {scan.scan, i, folds};
    }
    return entry.folds;
}

}  // namespace

// Entries of earlier scans no longer count; after the counter wraps none
// may be taken for one of this scan.
void start_shape_scan(ShapeScan& scan, float origin) {
    if (++scan.scan == 0) {
        std::fill(std::begin(scan.points), std::end(scan.points), PointEntry{});
        std::fill(std::begin(scan.folds), std::end(scan.folds), FoldEntry{});
        scan.scan = 1;
    }
    scan.origin = origin;
    anchor_lattice(scan, std::numeric_limits<float>::quiet_NaN());
}

bool turn_angle_in_scan(const RoutePath& path, float s, float& angle, ShapeScan& scan) {
    return measure_turn_in_scan(path, s, angle, scan, 0);
}

bool sharp_turn_in_scan(const RoutePath& path, float s, float threshold, ShapeScan& scan, int32_t& side) {
    float measured = 0;
    if (!measure_turn_in_scan(path, s, measured, scan, threshold) || !(std::fabs(measured) >= threshold))
        return false;
    side = measured > 0 ? 1 : -1;
    return true;
}

void turns_from_shape(const RoutePath& path, float lo, float hi, std::vector<TurnCandidate>& out) {
    out.clear();
    if (path.points.size() < 2) return;
    const float look = settings.TurnSigns.TurnLook;
    const float threshold = settings.TurnSigns.TurnDegrees * radians_per_degree;
    const float first = std::max(lo - 2 * look, 0.0f);
    const float last = std::min(path.length, hi + 2 * look);

    ShapeScan& scan = shape_scan();
    start_shape_scan(scan, first - 2 * look);
    ShapeRun run;
    for (int step = 0;; ++step) {
        const float x = first + shape_sample_m * step;
        if (!(x <= last)) break;
        int32_t side = 0;
        bool sharp = sharp_turn_in_scan(path, x, threshold, scan, side);
        // Where the route folds back on itself its angle is half a turn plus
        // whatever the street bends around the fold, and the side is the
        // rounding's choice from sample to sample and frame to frame: the
        // sample goes on the run it continues, else it is a U-turn of its
        // own, so that it gets one sign that stays put. A stretch across the
        // fold has no direction a driver follows: nothing is measured there.
        // A hairpin that bends round by half a turn has a side of its own.
        const RouteFold fold = sharp ? fold_around_in_scan(path, x, scan) : RouteFold::none;
        if (fold == RouteFold::in_stretch) sharp = false;
        if (sharp && fold == RouteFold::between) side = run.open ? run.side : reversal_side;
        if (run.open && (!sharp || side != run.side)) close_run(path, run, out);
        if (!sharp) continue;
        if (!run.open) {
            run.open = true;
            run.side = side;
            run.start = x;
        }
        run.end = x;
    }
    if (run.open) close_run(path, run, out);
    keep_window(out, lo, hi);
}

RouteFold fold_around_in_scan(const RoutePath& path, float s, ShapeScan& scan) {
    if (path.points.size() < 2) return RouteFold::none;
    const Stretches at = stretches_around(path, s);
    const uint32_t first = segment_at(path, at.a0), last = segment_at(path, at.b1) + 1;
    const auto fold_at = [&](uint32_t i) {
        const float d = path.cumulative[i];
        return d >= at.a1 && d <= at.b0 ? RouteFold::between : RouteFold::in_stretch;
    };
    const auto in_stretches = [&](uint32_t i) {
        const float d = path.cumulative[i];
        return !(d < at.a0 || d > at.b1);
    };
    TestedFolds& tested = scan.tested_folds;
    if (tested.scan != scan.scan || first < tested.first || first > tested.end)
        tested = {scan.scan, first, first};
    for (; !tested.overflowed && tested.end <= last; ++tested.end) {
        if (!folds_in_scan(path, tested.end, scan)) continue;
        if (tested.count == kept_folds) tested.overflowed = true;
        else tested.points[tested.count++] = tested.end;
    }
    if (tested.overflowed) {
        for (uint32_t i = first; i <= last; ++i)
            if (in_stretches(i) && folds_in_scan(path, i, scan)) return fold_at(i);
        return RouteFold::none;
    }
    for (uint32_t k = 0; k < tested.count; ++k) {
        const uint32_t i = tested.points[k];
        if (i > last) break;
        if (i >= first && in_stretches(i)) return fold_at(i);
    }
    return RouteFold::none;
}

void sharpest_turn_between(const RoutePath& path, float from, float to, float& angle, float& at) {
    angle = 0;
    at = 0;
    ShapeScan& scan = shape_scan();
    start_shape_scan(scan, from - 2 * settings.TurnSigns.TurnLook);
    for (int step = 0;; ++step) {
        const float d = from + shape_sample_m * step;
        if (!(d <= to)) break;
        float here = 0;
        if (turn_angle_in_scan(path, d, here, scan) && std::fabs(here) > std::fabs(angle)) {
            angle = here;
            at = d;
        }
    }
}
