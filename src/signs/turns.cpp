// Finding the turns ahead: from the game's own directions, or from where the
// route's heading swings by more than TurnDegrees.
#include <algorithm>
#include <bit>
#include <cmath>

#include "settings/settings.h"
#include "signs/signs.h"

namespace {

bool is_zero_direction(Vec3 v) { return vec3::length(v) < 0.5f; }

// Horizontal unit direction from the route point at from_s to the one at to_s.
Vec3 chord_direction(const RoutePath& path, float from_s, float to_s) {
    return vec3::horizontal_unit(vec3::sub(point_at(path, to_s), point_at(path, from_s)));
}

Vec3 chord_direction(const RoutePath& path, float from_s, float to_s, size_t& from_hint,
                     size_t& to_hint) {
    return vec3::horizontal_unit(
        vec3::sub(point_at(path, to_s, to_hint), point_at(path, from_s, from_hint)));
}

// Out of reach of the slots: not kept.
StepEntry* step_slot(ShapeScan& scan, float x) {
    const float d = x - scan.origin;
    if (!(d >= 0 && d < static_cast<float>(step_slots - 1))) return nullptr;
    return &scan.steps[static_cast<size_t>(d + 0.5f)];
}

struct StepDirection {
    Vec3 direction;
    bool zero;
};

StepDirection step_direction(const RoutePath& path, float x, ShapeScan* scan) {
    if (!scan) {
        const Vec3 direction = chord_direction(path, x - 1.5f, x + 1.5f);
        return {direction, is_zero_direction(direction)};
    }
    StepEntry* entry = step_slot(*scan, x);
    const uint32_t key = std::bit_cast<uint32_t>(x);
    if (entry && entry->scan == scan->scan && entry->key == key)
        return {entry->direction, entry->zero};
    const Vec3 direction =
        chord_direction(path, x - 1.5f, x + 1.5f, scan->step_hints[0], scan->step_hints[1]);
    const bool zero = is_zero_direction(direction);
    if (entry) *entry = {scan->scan, key, direction, zero, 0, false, 0};
    return {direction, zero};
}

// The angle from the direction at step `from` (which is `a`) to the one at
// step `to` (which is `b`).
float step_angle(float from, Vec3 a, float to, Vec3 b, ShapeScan* scan) {
    StepEntry* entry = scan ? step_slot(*scan, from) : nullptr;
    const uint32_t key = std::bit_cast<uint32_t>(from), next = std::bit_cast<uint32_t>(to);
    if (!entry || entry->scan != scan->scan || entry->key != key) return signed_angle(a, b);
    if (entry->has_angle && entry->next_key == next) return entry->angle;
    entry->next_key = next;
    entry->has_angle = true;
    entry->angle = signed_angle(a, b);
    return entry->angle;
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
    float angle = 0;
    if (!turn_angle_at(path, candidate.s, angle, &candidate.heading)) {
        candidate.heading = heading_into(path, candidate.s);
    }
    if (!is_zero_direction(candidate.heading)) out.push_back(candidate);
}

// `scan`, when given, keeps what neighbouring samples of one shape scan share.
bool measure_turn(const RoutePath& path, float s, float& angle, Vec3* heading,
                         ShapeScan* scan) {
    if (path.points.size() < 2) return false;
    const float look = settings.TurnSigns.TurnLook;
    // Each stretch lies look to 2 * look away from s, at least 5 m long where
    // the route allows, cut at the route's ends.
    const float a0 = std::max(s - 2 * look, 0.0f);
    const float a1 = std::min(std::max(a0 + 5, s - look), s);
    const float b1 = std::min(s + 2 * look, path.length);
    const float b0 = std::max(std::min(s + look, b1 - 5), s);
    if (a1 - a0 < 3 || b1 - b0 < 3) return false;

    const Vec3 before = scan ? chord_direction(path, a0, a1, scan->before_hints[0],
                                               scan->before_hints[1])
                             : chord_direction(path, a0, a1);
    const Vec3 after = scan ? chord_direction(path, b0, b1, scan->after_hints[0],
                                              scan->after_hints[1])
                            : chord_direction(path, b0, b1);
    if (is_zero_direction(before) || is_zero_direction(after)) return false;

    // Summing small steps instead of comparing the two ends keeps a hairpin's
    // full angle and its side; one atan2 of the ends would wrap past 180.
    Vec3 previous = before;
    bool previous_is_step = false;
    float previous_x = 0;
    float total = 0;
    for (int step = 0;; ++step) {
        const float x = a1 + 3.0f * step;
        if (x > b0) break;
        const auto [t, zero] = step_direction(path, x, scan);
        if (zero) continue;
        total += previous_is_step ? step_angle(previous_x, previous, x, t, scan)
                                  : signed_angle(previous, t);
        previous = t;
        previous_x = x;
        previous_is_step = true;
    }
    total += signed_angle(previous, after);

    angle = total;
    if (heading) *heading = before;
    return true;
}

}  // namespace

bool turn_angle_at(const RoutePath& path, float s, float& angle, Vec3* heading) {
    return measure_turn(path, s, angle, heading, nullptr);
}

// Entries of earlier scans no longer count; after the counter wraps none
// may be taken for one of this scan.
void start_shape_scan(ShapeScan& scan, float origin) {
    if (++scan.scan == 0) {
        std::fill(std::begin(scan.steps), std::end(scan.steps), StepEntry{});
        scan.scan = 1;
    }
    scan.origin = origin;
}

bool turn_angle_in_scan(const RoutePath& path, float s, float& angle, ShapeScan& scan) {
    return measure_turn(path, s, angle, nullptr, &scan);
}

void turns_from_directions(const RoutePath& path, float lo, float hi,
                           std::vector<TurnCandidate>& out) {
    out.clear();
    if (path.points.size() < 2) return;
    // The game lists its directions in route order, each at or after the one
    // before it; a mission out to a via point and back passes junctions twice,
    // with a direction for each pass. So each direction is looked for from the
    // one before it on, and once one lies beyond the stretch searched, so does
    // every later one, however near the way out it passes.
    const float first = lo - 50, last = hi + 50;
    float from = first;
    const size_t count = route.directions.size();
    for (size_t k = 0; k < count; ++k) {
        const size_t index = path.reversed ? count - 1 - k : k;
        const GameDirection& direction = route.directions[index];
        const Vec3 at = direction.position;
        NearRuns& near = signs.direction_near[index];
        float s = 0;
        if (passes_point(path, at, from, last, near, s)) {
            from = s;
        } else if (from > first && passes_point(path, at, first, from, near, s)) {
            // Only before the direction listed ahead of it: out of route
            // order, unless it is the way back's, passing here on the way out.
            float later = 0;
            if (last < path.length && passes_point(path, at, last, path.length, near, later)) break;
        } else if (first > 0 && passes_point(path, at, -1, first, near, s)) {
            continue;  // passed already
        } else {
            break;  // beyond the stretch searched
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
    start_shape_scan(scan, first - look);
    ShapeRun run;
    for (int step = 0;; ++step) {
        const float x = first + 2.0f * step;
        if (!(x <= last)) break;
        float angle = 0;
        const bool sharp =
            turn_angle_in_scan(path, x, angle, scan) && std::fabs(angle) >= threshold;
        const int32_t side = angle > 0 ? 1 : -1;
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
