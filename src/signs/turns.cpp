// Finding the turns ahead: from the game's own directions, or from where the
// route's heading swings by more than TurnDegrees.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "settings/settings.h"
#include "signs/signs.h"

namespace {

bool is_zero_direction(Vec3 v) { return vec3::length(v) < 0.5f; }

// Horizontal unit direction from the route point at from_s to the one at to_s.
Vec3 chord_direction(const RoutePath& path, float from_s, float to_s) {
    return vec3::horizontal_unit(vec3::sub(point_at(path, to_s), point_at(path, from_s)));
}

// The route point at p, looked up once a scan; out of reach of the slots: not kept.
inline Vec3 point_in_scan(const RoutePath& path, float p, ShapeScan& scan, size_t& hint) {
    const float d = (p - scan.origin) * 2;
    if (!(d >= 0 && d < static_cast<float>(point_slots - 1))) return point_at(path, p, hint);
    PointEntry& entry = scan.points[static_cast<uint32_t>(d + 0.5f)];
    const uint32_t key = std::bit_cast<uint32_t>(p);
    if (entry.scan != scan.scan || entry.key != key)
        entry = {scan.scan, key, point_at(path, p, hint)};
    return entry.point;
}

// chord_direction, its points kept by `scan` when one is given; `hints` are
// the lookup hints of the chord's two ends. Inlined where it is called: the
// call cost as much as looking up a kept point.
[[gnu::always_inline]] inline Vec3 chord_direction(const RoutePath& path, float from_s,
                                                   float to_s, ShapeScan* scan, size_t hints[2]) {
    if (!scan) return chord_direction(path, from_s, to_s);
    return vec3::horizontal_unit(vec3::sub(point_in_scan(path, to_s, *scan, hints[1]),
                                           point_in_scan(path, from_s, *scan, hints[0])));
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

// The entry of step `from` made to keep the turn to the step `to`, 3 slots on.
inline StepEntry& turn_kept(StepEntry& from, const StepEntry& to) {
    if (!from.has_turn) {
        from.has_turn = true;
        from.bound = angle_bound(from.direction, to.direction);
    }
    return from;
}

// Fills the entry of `slot` with the step at x, in the run of the step 3
// slots before where that one has a direction in this lattice.
void measure_step(const RoutePath& path, float x, ShapeScan& scan, uint32_t slot) {
    StepEntry* before = slot >= 3 ? &scan.steps[slot - 3] : nullptr;
    if (before && before->lattice != scan.lattice) before = nullptr;
    const float from = x - 1.5f, to = x + 1.5f;
    const Vec3 start = before && before->end_key == std::bit_cast<uint32_t>(from)
                           ? before->end
                           : point_at(path, from, scan.step_hints[0]);
    const Vec3 end = point_at(path, to, scan.step_hints[1]);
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
            if (static_cast<float>(slot) == d) return slot;
        }
    }
    anchor_lattice(scan, a1);
    return 0;
}

// The heading of the road leading into s, when turn_angle_at cannot measure it.
Vec3 heading_into(const RoutePath& path, float s) {
    return chord_direction(path, std::max(s - settings.TurnSigns.TurnLook, 0.0f), s);
}

// Game instruction kinds that carry meaning here.
constexpr uint32_t kind_straight = 0;
constexpr uint32_t kind_keep = 3;
constexpr uint32_t kind_arrive = 7;
// How far from the route a direction may lie and still be on it: across,
// and above or below (a junction on a bridge over the route is not on it).
constexpr float direction_reach_m = 5;
constexpr float direction_rise_m = 4;
// The game's sides.
constexpr uint32_t game_side_right = 1;
constexpr uint32_t game_side_left = 2;

bool is_sign_direction(const GameDirection& direction) {
    if (direction.side != game_side_right && direction.side != game_side_left) return false;
    if (direction.kind == kind_straight || direction.kind == kind_arrive) return false;
    return direction.kind != kind_keep || settings.TurnSigns.Keep;
}

// Where the route passes a direction's point within [s_min, s_max]: near
// enough across, and not on a road above or below the point. `near` is what
// earlier searches learnt of the runs near that point.
bool passes_point(const RoutePath& path, Vec3 at, float s_min, float s_max, NearRuns& near, float& s) {
    // Most of the game's directions lie far from the stretch searched.
    if (!may_pass_within(path, at, s_min, s_max, direction_reach_m, near)) return false;
    float off = 0;
    locate_on_route(path, at, s_min, s_max, s, off);
    return off <= direction_reach_m && std::fabs(at.z - point_at(path, s).z) <= direction_rise_m;
}

// Whether the route also passes a direction's point beyond `last`.
bool passes_later(const RoutePath& path, Vec3 at, float last, NearRuns& near) {
    float later = 0;
    return last < path.length && passes_point(path, at, last, path.length, near, later);
}

// A direction at s gives a turn when it asks for one there, inside [lo, hi].
void add_direction_turn(const RoutePath& path, const GameDirection& direction, float s, float lo,
                        float hi, std::vector<TurnCandidate>& out) {
    if (!is_sign_direction(direction) || s < lo || s > hi) return;
    const Vec3 heading = heading_into(path, s);
    if (is_zero_direction(heading)) return;
    TurnCandidate candidate;
    candidate.s = s;
    candidate.turn_side = direction.side == game_side_left ? 1 : -1;
    candidate.heading = heading;
    candidate.run_start = s;
    candidate.run_end = s;
    candidate.keep = direction.kind == kind_keep ? 1 : 0;
    out.push_back(candidate);
}

// Insertion sort: stable, and it needs no scratch memory on the frame path.
void sort_by_s(std::vector<TurnCandidate>& list) {
    for (size_t i = 1; i < list.size(); ++i) {
        const TurnCandidate moving = list[i];
        size_t j = i;
        for (; j > 0 && list[j - 1].s > moving.s; --j) list[j] = list[j - 1];
        list[j] = moving;
    }
}

// Game turns of one side close behind each other are one turn: the first
// stands for the group, its run reaching to the last.
void merge_close_directions(std::vector<TurnCandidate>& list, float reach) {
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (kept > 0 && list[i].turn_side == list[kept - 1].turn_side &&
            list[i].s - list[kept - 1].run_end < reach) {
            list[kept - 1].run_end = list[i].s;
        } else {
            list[kept++] = list[i];
        }
    }
    list.resize(kept);
}

void keep_window(std::vector<TurnCandidate>& list, float lo, float hi) {
    std::erase_if(list, [&](const TurnCandidate& c) { return !(c.s >= lo && c.s <= hi); });
}

constexpr float reversal_margin = 3 * radians_per_degree;
// Where the road drives on the right a U-turn goes round to the left, as the
// game's own U-turn directions do.
constexpr int32_t reversal_side = 1;

struct ShapeRun {
    bool open = false;
    int32_t side = 0;
    float start = 0;
    float end = 0;
};

// The ends of the two stretches around s: each lies look to 2 * look away
// from s, at least 5 m long where the route allows, cut at the route's ends.
struct Stretches {
    float a0, a1, b0, b1;
};

Stretches stretches_around(const RoutePath& path, float s) {
    const float look = settings.TurnSigns.TurnLook;
    Stretches at;
    at.a0 = std::max(s - 2 * look, 0.0f);
    at.a1 = std::min(std::max(at.a0 + 5, s - look), s);
    at.b1 = std::min(s + 2 * look, path.length);
    at.b0 = std::max(std::min(s + look, at.b1 - 5), s);
    return at;
}

// The directions of the stretches before and after s; false where the route
// is too short to measure or a stretch has no direction.
bool stretch_directions(const RoutePath& path, float s, ShapeScan* scan, Stretches& at,
                        Vec3& before, Vec3& after) {
    if (path.points.size() < 2) return false;
    at = stretches_around(path, s);
    if (at.a1 - at.a0 < 3 || at.b1 - at.b0 < 3) return false;
    before = chord_direction(path, at.a0, at.a1, scan, scan ? scan->before_hints : nullptr);
    after = chord_direction(path, at.b0, at.b1, scan, scan ? scan->after_hints : nullptr);
    return !is_zero_direction(before) && !is_zero_direction(after);
}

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
    if (!stretch_directions(path, candidate.s, nullptr, at, candidate.heading, after)) {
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
// what a1 + 3.0f * step gives for a sample on the lattice.
float slot_distance(const ShapeScan& scan, uint32_t slot) {
    return scan.anchor + static_cast<float>(slot);
}

bool is_filled(const ShapeScan& scan, uint32_t slot) {
    return scan.steps[slot].lattice == scan.lattice;
}

// The slot of the last step of a sample whose steps from `slot` on go about
// `span` metres, as far as b0: the steps go on while their distance is not
// past b0, and the distances rise with the slot. step_slots where they pass
// the last slot (where a metre is less than the distances' rounding).
uint32_t last_step_slot(const ShapeScan& scan, uint32_t slot, float span, float b0) {
    uint32_t last = slot + 3 * static_cast<uint32_t>(span / 3);
    while (!(slot_distance(scan, last + 3) > b0)) {
        last += 3;
        if (last >= step_slots) return step_slots;
    }
    while (last > slot && slot_distance(scan, last) > b0) last -= 3;
    return last < step_slots ? last : step_slots;
}

// Fills the steps from `slot` to `last` that lie above the highest one this
// lattice has filled, in route order, and the first one. A scan in route
// order fills no other: a step left unfilled between them keeps the steps
// from being one run.
void fill_steps(const RoutePath& path, ShapeScan& scan, uint32_t slot, uint32_t last) {
    uint32_t top = last;
    while (top > slot && !is_filled(scan, top)) top -= 3;
    for (uint32_t m = is_filled(scan, top) ? top + 3 : top; m <= last; m += 3)
        measure_step(path, slot_distance(scan, m), scan, m);
    if (!is_filled(scan, slot)) measure_step(path, slot_distance(scan, slot), scan, slot);
}

// What measure_turn sums from `before` through the steps from `slot` to
// `last` to `after`, filling those not yet filled. False where a step has
// no direction: the sample is left to measure_turn.
bool summed_angles(const RoutePath& path, const Vec3& before, const Vec3& after,
                   ShapeScan& scan, uint32_t slot, uint32_t last, float& sum) {
    StepEntry* previous = nullptr;  // none: the stretch before
    sum = 0;
    for (; slot <= last; slot += 3) {
        if (!is_filled(scan, slot)) measure_step(path, slot_distance(scan, slot), scan, slot);
        StepEntry& step = scan.steps[slot];
        if (step.zero) return false;
        sum += previous ? angle_kept(*previous, step)
                        : signed_angle_of_directions(before, step.direction);
        previous = &step;
    }
    sum += signed_angle_of_directions(previous->direction, after);
    return true;
}

// True when the steps from `slot` to `last` are one run and the bound of
// every turn from `before` to `after` adds up below `reach`. The sums of a
// run, in double, are off by far less than the room left for rounding.
bool run_stays_below(const Vec3& before, const Vec3& after, const ShapeScan& scan,
                     uint32_t slot, uint32_t last, float reach) {
    const StepEntry &first = scan.steps[slot], &end = scan.steps[last];
    if (first.run == 0 || first.run != end.run) return false;
    const float bound = angle_bound(before, first.direction) +
                        static_cast<float>(end.bounds_before - first.bounds_before) +
                        angle_bound(end.direction, after);
    return bound < reach;
}

// Summing small steps instead of comparing the two ends keeps a hairpin's
// full angle and its side; one atan2 of the ends would wrap past 180. Every
// vector summed is a direction, so no angle needs signed_angle's length test.
bool measure_turn(const RoutePath& path, float s, float& angle, Vec3* heading) {
    Stretches at;
    Vec3 before, after;
    if (!stretch_directions(path, s, nullptr, at, before, after)) return false;
    Vec3 previous = before;
    float total = 0;
    for (int step = 0;; ++step) {
        const float x = at.a1 + 3.0f * step;
        if (x > at.b0) break;
        const Vec3 t = chord_direction(path, x - 1.5f, x + 1.5f);
        if (is_zero_direction(t)) continue;
        total += signed_angle_of_directions(previous, t);
        previous = t;
    }
    angle = total + signed_angle_of_directions(previous, after);
    if (heading) *heading = before;
    return true;
}

// measure_turn through what `scan` keeps. `sharp`, when above 0, asks only
// whether the turn reaches it either way: a turn whose bound, with room for
// the rounding of the atan2s and of both sums (far less than a ten-thousandth
// of it), stays below reads 0.
bool measure_turn_in_scan(const RoutePath& path, float s, float& angle, ShapeScan& scan,
                          float sharp) {
    Stretches at;
    Vec3 before, after;
    if (!stretch_directions(path, s, &scan, at, before, after)) return false;
    const float span = at.b0 - at.a1;
    if (!(span < static_cast<float>(step_slots - 8))) return measure_turn(path, s, angle, nullptr);
    const uint32_t slot = lattice_slot(scan, at.a1, span);
    const uint32_t last = last_step_slot(scan, slot, span, at.b0);
    if (last == step_slots) return measure_turn(path, s, angle, nullptr);
    fill_steps(path, scan, slot, last);
    if (sharp > 0 &&
        run_stays_below(before, after, scan, slot, last, (sharp - 1e-6f) / (1 + 1e-4f))) {
        angle = 0;
        return true;
    }
    if (!summed_angles(path, before, after, scan, slot, last, angle))
        return measure_turn(path, s, angle, nullptr);
    return true;
}

}  // namespace

bool turn_angle_at(const RoutePath& path, float s, float& angle, Vec3* heading) {
    return measure_turn(path, s, angle, heading);
}

// Entries of earlier scans no longer count; after the counter wraps none
// may be taken for one of this scan.
void start_shape_scan(ShapeScan& scan, float origin) {
    if (++scan.scan == 0) {
        std::fill(std::begin(scan.points), std::end(scan.points), PointEntry{});
        scan.scan = 1;
    }
    scan.origin = origin;
    anchor_lattice(scan, std::numeric_limits<float>::quiet_NaN());
}

bool turn_angle_in_scan(const RoutePath& path, float s, float& angle, ShapeScan& scan) {
    return measure_turn_in_scan(path, s, angle, scan, 0);
}

bool sharp_turn_in_scan(const RoutePath& path, float s, float threshold, ShapeScan& scan,
                        int32_t& side) {
    float measured = 0;
    if (!measure_turn_in_scan(path, s, measured, scan, threshold) ||
        !(std::fabs(measured) >= threshold))
        return false;
    side = measured > 0 ? 1 : -1;
    return true;
}

namespace {

// How far either side of a route point its way in and its way out are taken:
// a stub a few centimetres long at the point (a via point spliced in) does
// not hide that the route goes back where it came from.
constexpr float fold_chord_m = 1.5f;

// The distance of the first route point within [from, to] where the route
// goes back the way it came, within the reversal margin; false where it does not.
bool fold_within(const RoutePath& path, float from, float to, float& at) {
    const float back = -std::cos(reversal_margin);
    const uint32_t last = segment_at(path, to) + 1;
    for (uint32_t i = segment_at(path, from); i <= last; ++i) {
        const float s = path.cumulative[i];
        if (s < from || s > to) continue;
        const Vec3 here = path.points[i];
        const Vec3 in = vec3::horizontal_unit(vec3::sub(here, point_at(path, s - fold_chord_m)));
        const Vec3 out = vec3::horizontal_unit(vec3::sub(point_at(path, s + fold_chord_m), here));
        if (is_zero_direction(in) || is_zero_direction(out)) continue;
        if (vec3::dot(in, out) < back) {
            at = s;
            return true;
        }
    }
    return false;
}

}  // namespace

RouteFold fold_around(const RoutePath& path, float s) {
    if (path.points.size() < 2) return RouteFold::none;
    const Stretches at = stretches_around(path, s);
    float fold = 0;
    if (!fold_within(path, at.a0, at.b1, fold)) return RouteFold::none;
    return fold >= at.a1 && fold <= at.b0 ? RouteFold::between : RouteFold::in_stretch;
}

void turns_from_directions(const RoutePath& path, float lo, float hi,
                           std::vector<TurnCandidate>& out) {
    out.clear();
    if (path.points.size() < 2) return;
    // The game mostly lists its directions in route order, each at or after
    // the one before it; a mission out to a via point and back passes
    // junctions twice, with a direction for each pass. So each direction is
    // looked for from the one before it on. Once one lies beyond the stretch
    // searched, a later one in route order lies beyond it too, however near
    // the way out it passes; but the list need not be in route order ("arrive"
    // first, a far turn before a near one), so a later one is still taken
    // where the route passes it inside the stretch and nowhere beyond.
    const float first = lo - 50, last = hi + 50;
    float from = first;
    bool beyond_seen = false;
    const size_t count = route.directions.size();
    for (size_t k = 0; k < count; ++k) {
        const size_t index = path.reversed ? count - 1 - k : k;
        const GameDirection& direction = route.directions[index];
        const Vec3 at = direction.position;
        NearRuns& near = signs.direction_near[index];
        float s = 0;
        if (beyond_seen) {
            if (!passes_point(path, at, first, last, near, s)) continue;
            if (passes_later(path, at, last, near)) continue;
        } else if (passes_point(path, at, from, last, near, s)) {
            from = s;
        } else if (from > first && passes_point(path, at, first, from, near, s)) {
            // Only before the direction listed ahead of it: out of route
            // order, unless it is the way back's, passing here on the way out.
            if (passes_later(path, at, last, near)) {
                beyond_seen = true;
                continue;
            }
        } else if (first > 0 && passes_point(path, at, -1, first, near, s)) {
            continue;  // passed already
        } else {
            beyond_seen = true;  // beyond the stretch searched
            continue;
        }
        add_direction_turn(path, direction, s, lo, hi, out);
    }
    sort_by_s(out);
    merge_close_directions(out, 2 * settings.TurnSigns.TurnLook);
}

void turns_from_shape(const RoutePath& path, float lo, float hi, std::vector<TurnCandidate>& out) {
    out.clear();
    if (path.points.size() < 2) return;
    const float look = settings.TurnSigns.TurnLook;
    const float threshold = settings.TurnSigns.TurnDegrees * radians_per_degree;
    const float first = std::max(lo - 2 * look, 0.0f);
    const float last = std::min(path.length, hi + 2 * look);

    ShapeScan& scan = signs.shape_scan;
    start_shape_scan(scan, first - 2 * look);
    ShapeRun run;
    for (int step = 0;; ++step) {
        const float x = first + 2.0f * step;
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
        const RouteFold fold = sharp ? fold_around(path, x) : RouteFold::none;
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
