// Finding the turns ahead: from the game's own directions, or from where the
// route's heading swings by more than TurnDegrees, here measured by its plain
// steps (the shape scan of shape_scan.cpp measures many samples at once).
#include <algorithm>
#include <cmath>

#include "settings/settings.h"
#include "signs/turn_measure.h"

namespace {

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
// earlier searches learnt of the runs near that point, `best` of the best
// segment of a window like this one.
bool passes_point(const RoutePath& path, Vec3 at, float s_min, float s_max, NearRuns& near,
                  WindowBest& best, float& s) {
    // Most of the game's directions lie far from the stretch searched.
    if (!may_pass_within(path, at, s_min, s_max, direction_reach_m, near)) return false;
    float off = 0;
    locate_on_route(path, at, s_min, s_max, best, s, off);
    // The place found lies on or next to the best segment.
    size_t segment = best.best;
    return off <= direction_reach_m && std::fabs(at.z - point_at(path, s, segment).z) <= direction_rise_m;
}

// Whether the route also passes a direction's point beyond `last`.
bool passes_later(const RoutePath& path, Vec3 at, float last, DirectionSearch& search) {
    float later = 0;
    return last < path.length &&
           passes_point(path, at, last, path.length, search.near, search.later, later);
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

// Summing small steps instead of comparing the two ends keeps a hairpin's
// full angle and its side; one atan2 of the ends would wrap past 180. Every
// vector summed is a direction, so no angle needs signed_angle's length test.
bool measure_turn(const RoutePath& path, float s, float& angle, Vec3* heading) {
    Stretches at;
    Vec3 before, after;
    if (!stretch_directions(path, s, at, before, after)) return false;
    Vec3 previous = before;
    float total = 0;
    for (int step = 0;; ++step) {
        const float x = at.a1 + turn_step_m * step;
        if (x > at.b0) break;
        const Vec3 t = chord_direction(path, x - step_half_chord_m, x + step_half_chord_m);
        if (is_zero_direction(t)) continue;
        total += signed_angle_of_directions(previous, t);
        previous = t;
    }
    angle = total + signed_angle_of_directions(previous, after);
    if (heading) *heading = before;
    return true;
}

}  // namespace

bool turn_angle_at(const RoutePath& path, float s, float& angle, Vec3* heading) {
    return measure_turn(path, s, angle, heading);
}

namespace {

// The distance of the first route point within [from, to] where the route
// goes back the way it came; false where it does not.
bool fold_within(const RoutePath& path, float from, float to, float& at) {
    const uint32_t last = segment_at(path, to) + 1;
    for (uint32_t i = segment_at(path, from); i <= last; ++i) {
        const float s = path.cumulative[i];
        if (s < from || s > to) continue;
        if (folds_back_at(path, i, [&path](float d) { return point_at(path, d); })) {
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

void turns_from_directions(const RoutePath& path, float lo, float hi, std::vector<TurnCandidate>& out) {
    out.clear();
    if (path.points.size() < 2) return;
    // The game mostly lists its directions in route order, each at or after
    // the one before it; a mission out to a via point and back passes
    // junctions twice, with a direction for each leg. So each direction is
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
        DirectionSearch& search = signs.direction_search[index];
        float s = 0;
        if (beyond_seen) {
            if (!passes_point(path, at, first, last, search.near, search.ahead, s)) continue;
            if (passes_later(path, at, last, search)) continue;
        } else if (passes_point(path, at, from, last, search.near, search.ahead, s)) {
            from = s;
        } else if (from > first && passes_point(path, at, first, from, search.near, search.before, s)) {
            // Only before the direction listed ahead of it: out of route
            // order, unless it is the way back's, passing here on the way out.
            if (passes_later(path, at, last, search)) {
                beyond_seen = true;
                continue;
            }
        } else if (first > 0 && passes_point(path, at, -1, first, search.near, search.behind, s)) {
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
