// The route's geometry: the path built from the game's points, and every
// query on it by distance along the route (points, tangents, the nearest
// position to a point, the spacing in bends).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "route/route.h"
#include "settings/settings.h"

using vec3::horizontal_distance;

namespace {

// The game repeats a point now and then; a segment this short has no direction.
constexpr float near_duplicate_m = 0.05f;
// Height differences up to a storey count for nothing when locating a point,
// so a road above or below the route is not taken for it.
constexpr float height_allowance_m = 4;
// A place found more than this along the route from where a point was found
// the pass before is another pass of the route, not the point moving on: a
// car drives far less in a pass, and a route rebuilt from the car moves an
// arrow's distance by less.
constexpr float other_pass_m = 20;
// How far around its last distance a point's own pass is looked for.
constexpr float own_pass_reach_m = 10;
// Nearer than other_pass_m the two passes of a route folded back at a dead
// end meet: there a place found this far from the last one may be the other
// pass too, which is looked for no further than half way to it.
constexpr float fold_pass_m = 1;
// Two passes of the route this much as near as each other run the same road:
// what tells them apart is rounding.
constexpr float same_distance_m = 0.1f;
// The tangent is the chord over 3 m: long enough to smooth a kink of the
// polyline, short enough to turn with a tight bend.
constexpr float tangent_half_base_m = 1.5f;

// One coordinate at a time, each a load of its own (a copy of all three goes
// through the stack).
float raw_coordinate(const void* raw, uint32_t index, int axis) {
    float value;
    std::memcpy(&value, static_cast<const unsigned char*>(raw) + size_t{index} * 16 + axis * 4,
                sizeof value);
    return value;
}

Vec3 raw_point(const void* raw, uint32_t index) {
    return {raw_coordinate(raw, index, 0), raw_coordinate(raw, index, 1),
            raw_coordinate(raw, index, 2)};
}

// Keeps the points that are no near-duplicate of the point kept before them,
// with each one's distance from the point kept before it in `gaps` (0 for
// the first); returns how many were kept. The point kept last stays at hand
// rather than being read back from the list.
size_t keep_apart_points(const void* raw, uint32_t count, Vec3* points, float* gaps) {
    Vec3 last = raw_point(raw, 0);
    points[0] = last;
    gaps[0] = 0;
    size_t kept = 1;
    for (uint32_t i = 1; i < count; ++i) {
        const Vec3 p = raw_point(raw, i);
        const float gap = horizontal_distance(last, p);
        if (gap < near_duplicate_m) continue;
        points[kept] = p;
        gaps[kept] = gap;
        ++kept;
        last = p;
    }
    return kept;
}

// The route runs from the car's end; with a waypoint it is turned round only
// when its far end is also the one away from the waypoint.
bool needs_reversal(const std::vector<Vec3>& points, Vec3 car, Vec3 waypoint, bool has_waypoint) {
    const Vec3 first = points.front(), last = points.back();
    if (horizontal_distance(car, first) <= horizontal_distance(car, last)) return false;
    return !has_waypoint ||
           horizontal_distance(waypoint, last) > horizontal_distance(waypoint, first);
}

Vec3 lerp(Vec3 a, Vec3 b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// Segments a hinted lookup walks from its hint before it searches.
constexpr int hint_walk = 4;

// The segment that holds s, for 0 < s < length.
size_t bisect_segment(const RoutePath& path, float s) {
    size_t lo = 0, hi = path.cumulative.size() - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (s >= path.cumulative[mid])
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

Vec3 point_in_segment(const RoutePath& path, size_t lo, float s) {
    const size_t hi = lo + 1;
    const float segment = path.cumulative[hi] - path.cumulative[lo];
    const float t = segment > 0.0001f ? (s - path.cumulative[lo]) / segment : 0;
    return lerp(path.points[lo], path.points[hi], t);
}

// A search for the nearest route position passes over a run of segments
// whose box lies too far from the point to hold anything better than what it
// has: on a long window most of the route is far from the point, and one box
// test stands for a whole run.
constexpr size_t run_segments = 16;

// A point's x, y and z (and x again) in one register, so that a run's box
// takes one minimum, one maximum and one test of finiteness a point.
typedef float Lanes __attribute__((vector_size(16)));
typedef uint32_t LaneBits __attribute__((vector_size(16)));

Lanes lanes_of(Vec3 p) { return Lanes{p.x, p.y, p.z, p.x}; }

// The box of the points [first_point, end_point), each coordinate's smallest
// and largest as std::min and std::max take them (an operand that is no
// number loses). Bit 31 of (bits & exponent) + one exponent step is set
// exactly when all the exponent bits are, when a coordinate is no number or
// endless: the run's finiteness is one OR of these, with no branch and
// nothing that waits from point to point.
SegmentRun bounds_of_run(const Vec3* points, size_t first_point, size_t end_point) {
    Lanes low = lanes_of(points[first_point]), high = low;
    LaneBits endless = {};
    for (size_t i = first_point; i < end_point; ++i) {
        const Lanes p = lanes_of(points[i]);
        low = p < low ? p : low;
        high = high < p ? p : high;
        endless |= (std::bit_cast<LaneBits>(p) & 0x7F800000u) + 0x00800000u;
    }
    const bool finite = ((endless[0] | endless[1] | endless[2]) & 0x80000000u) == 0;
    const float size = std::max({std::fabs(low[0]), std::fabs(low[1]), std::fabs(low[2]),
                                 std::fabs(high[0]), std::fabs(high[1]), std::fabs(high[2])});
    return {low[0], low[1], low[2], high[0], high[1], high[2], size, finite};
}

// Turns the gaps in `cumulative` into distances from the first point and
// boxes the runs of segments, a run at a time, while its points are at hand.
// The gap between two points is the same number whichever comes first (the
// differences only change sign), so the gaps measured while keeping points
// serve a reversed route too. The boxes grow only with the longest route so
// far, so a rebuild allocates no more.
void measure_and_index(RoutePath& path) {
    float* c = path.cumulative.data();
    RouteRuns& index = route.runs;
    const size_t segments = path.points.size() - 1;
    index.runs.resize((segments + run_segments - 1) / run_segments);
    for (size_t r = 0, first = 0; first < segments; ++r, first += run_segments) {
        const size_t end = std::min(first + run_segments, segments) + 1;
        for (size_t j = first + 1; j < end; ++j) c[j] = c[j - 1] + c[j];
        index.runs[r] = bounds_of_run(path.points.data(), first, end);
    }
    path.length = c[segments];
    index.points = path.points.data();
    index.count = path.points.size();
    index.serial = path.serial;
}

// A path that is not the route built last is searched segment by segment.
const RouteRuns* runs_of(const RoutePath& path) {
    const RouteRuns& index = route.runs;
    const bool same = index.points == path.points.data() && index.count == path.points.size() &&
                      index.serial == path.serial;
    return same ? &index : nullptr;
}

float gap(float value, float low, float high) {
    return std::max({low - value, value - high, 0.0f});
}

// The point searched for, with the largest of its coordinates by magnitude.
struct Probe {
    Vec3 at;
    float size;
};

Probe probe_of(Vec3 point) {
    return {point, std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)})};
}

// True when no segment of the run can score below `best`; with `by_height`
// off, when none lies within `best` horizontally. The bound leaves room for
// the rounding of the closest point and its distance, which grows with the
// size of the coordinates.
bool run_cannot_beat(const SegmentRun& run, const Probe& probe, float best, bool by_height = true) {
    if (!run.finite) return false;
    const Vec3 p = probe.at;
    const float gx = gap(p.x, run.min_x, run.max_x), gy = gap(p.y, run.min_y, run.max_y);
    const float height =
        by_height ? std::max(gap(p.z, run.min_z, run.max_z) - height_allowance_m, 0.0f) : 0.0f;
    const float slack = 0.05f + 1e-4f * std::max(probe.size, run.size);
    return std::sqrt(gx * gx + gy * gy) + height > best + slack;
}

bool run_within(const SegmentRun& run, const Probe& probe, float radius) {
    return !run_cannot_beat(run, probe, radius, false);
}

// Notes the first and last of the runs [first, end) that may come within the radius.
void note_near_runs(const RouteRuns& index, const Probe& probe, float radius, size_t first,
                    size_t end, NearRuns& near) {
    for (size_t r = first; r < end; ++r) {
        if (!run_within(index.runs[r], probe, radius)) continue;
        near.near_first = near.any_near ? std::min(near.near_first, r) : r;
        near.near_last = near.any_near ? std::max(near.near_last, r) : r;
        near.any_near = true;
    }
}

SegmentWindow search_window(const RoutePath& path, float s_min, float s_max) {
    const size_t n = path.points.size();
    const size_t first = s_min > 0 ? segment_at(path, s_min) : 0;
    const size_t end = path.length > s_max ? size_t{segment_at(path, s_max)} + 1 : n - 1;
    return {first, std::min(end, n - 1)};
}

// The turn finder asks for one window for many of the game's directions in a
// row: the last window of the route built last is kept, by its exact ends.
SegmentWindow window_segments(const RoutePath& path, float s_min, float s_max) {
    if (!runs_of(path)) return search_window(path, s_min, s_max);
    const uint32_t min_bits = std::bit_cast<uint32_t>(s_min), max_bits = std::bit_cast<uint32_t>(s_max);
    WindowMemo& memo = route.last_window;
    if (memo.serial != path.serial || memo.s_min_bits != min_bits || memo.s_max_bits != max_bits)
        memo = {path.serial, min_bits, max_bits, search_window(path, s_min, s_max)};
    return memo.window;
}

struct SegmentScore {
    float score, dist, t, len;
};

// How near segment i comes to the point: the horizontal distance, plus each
// metre of height difference beyond the allowance.
SegmentScore score_segment(const RoutePath& path, Vec3 point, size_t i) {
    const Vec3 a = path.points[i], b = path.points[i + 1];
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = horizontal_distance(a, b);
    float t = 0;
    if (len > 0.001f)
        t = std::clamp(((point.x - a.x) * dx + (point.y - a.y) * dy) / (len * len), 0.0f, 1.0f);
    const float cx = a.x + t * dx, cy = a.y + t * dy;
    const float dist = horizontal_distance(point, Vec3{cx, cy, 0});
    const float zc = a.z + t * (b.z - a.z);
    const float score = dist + std::max(std::fabs(point.z - zc) - height_allowance_m, 0.0f);
    return {score, dist, t, len};
}

// The best score among the segments [first, end) of the run whose box lies
// nearest the point: some segment reaches it, so it bounds the answer.
float score_of_likeliest_run(const RoutePath& path, const RouteRuns& index, Vec3 point,
                             size_t first, size_t end) {
    size_t likeliest = first / run_segments;
    float nearest = 1e30f;
    for (size_t r = first / run_segments; r * run_segments < end; ++r) {
        const SegmentRun& run = index.runs[r];
        const float gx = gap(point.x, run.min_x, run.max_x), gy = gap(point.y, run.min_y, run.max_y);
        const float d = gx * gx + gy * gy;
        if (d < nearest) {
            nearest = d;
            likeliest = r;
        }
    }
    float best = 1e30f;
    const size_t from = std::max(first, likeliest * run_segments);
    const size_t to = std::min(end, (likeliest + 1) * run_segments);
    for (size_t i = from; i < to; ++i) best = std::min(best, score_segment(path, point, i).score);
    return best;
}

// The score locate_on_route gives the position at s that lies `off` from the point.
float score_at(const RoutePath& path, Vec3 point, float s, float off) {
    return off + std::max(std::fabs(point.z - point_at(path, s).z) - height_allowance_m, 0.0f);
}

}  // namespace

bool build_route_path(const void* raw, uint32_t count, Vec3 car, Vec3 waypoint, bool has_waypoint,
                      RoutePath& out) {
    // Sized for every point at first (what the lists held before is not
    // cleared, only overwritten), then cut to the points kept.
    out.points.resize(count);
    out.cumulative.resize(count);
    const size_t kept =
        count > 0 ? keep_apart_points(raw, count, out.points.data(), out.cumulative.data()) : 0;
    out.points.resize(kept);
    out.cumulative.resize(kept);
    if (kept < 2) return false;
    out.reversed = needs_reversal(out.points, car, waypoint, has_waypoint) ? 1 : 0;
    if (out.reversed) {
        std::reverse(out.points.begin(), out.points.end());
        std::reverse(out.cumulative.begin() + 1, out.cumulative.end());
    }
    out.serial = ++route.serial_counter;
    measure_and_index(out);
    out.destination = has_waypoint ? waypoint : out.points.back();
    out.complete = 1;
    out.valid = 1;
    out.to_waypoint = has_waypoint ? 1 : 0;
    return true;
}

// Keeps the lists' storage: the route is cleared every pass while hidden and
// rebuilt right after, so freeing it would only allocate again. The longer
// lists become the storage of the next build, which then has none of its
// points to fill in before it writes them.
void clear_route_path() {
    if (route.path.points.size() > route.next.points.size()) {
        std::swap(route.path.points, route.next.points);
        std::swap(route.path.cumulative, route.next.cumulative);
    }
    route.path.points.clear();
    route.path.cumulative.clear();
    route.path.length = 0;
    route.path.complete = 0;
    route.path.valid = 0;
    route.path.to_waypoint = 1;
    route.path.reversed = 0;
    route.path.destination = Vec3{};
    route.path.serial = 0;
}

Vec3 point_at(const RoutePath& path, float s) {
    if (s <= 0) return path.points.front();
    if (s >= path.length) return path.points.back();
    return point_in_segment(path, bisect_segment(path, s), s);
}

// The bisection ends on the one segment with cumulative[lo] <= s <
// cumulative[lo + 1], as long as the distances never fall (a distance that is
// no number counting as endless from there on, as in every route
// build_route_path makes): so a segment near the hint that holds s is the
// segment the bisection finds. Other paths are not trusted with a hint.
Vec3 point_at(const RoutePath& path, float s, size_t& hint) {
    if (s <= 0 || s >= path.length || !runs_of(path)) return point_at(path, s);
    const std::vector<float>& c = path.cumulative;
    size_t h = std::min(hint, c.size() - 2);
    for (int step = 0; step < hint_walk && h + 2 < c.size() && s >= c[h + 1]; ++step) ++h;
    for (int step = 0; step < hint_walk && h > 0 && s < c[h]; ++step) --h;
    if (!(c[h] <= s && s < c[h + 1])) h = bisect_segment(path, s);
    hint = h;
    return point_in_segment(path, h, s);
}

uint32_t segment_at(const RoutePath& path, float s) {
    if (path.cumulative.size() < 2 || s <= 0) return 0;
    const auto above = std::upper_bound(path.cumulative.begin(), path.cumulative.end(), s);
    const size_t k = static_cast<size_t>(above - path.cumulative.begin());
    if (k == 0) return 0;
    return static_cast<uint32_t>(std::min(k - 1, path.points.size() - 2));
}

namespace {

// The first segment of the smallest score wins, so a run may only be passed
// over when all of its scores lie above one that some segment of the window
// reaches: the score of the segment at near_s when it lies in the window,
// else the best of the run that looks nearest, gives that bound from the start.
float first_bound(const RoutePath& path, const RouteRuns& index, Vec3 point, size_t first,
                  size_t end, const float* near_s) {
    if (near_s) {
        const size_t near = segment_at(path, *near_s);
        if (near >= first && near < end) return score_segment(path, point, near).score;
    }
    return score_of_likeliest_run(path, index, point, first, end);
}

void search_route(const RoutePath& path, Vec3 point, float s_min, float s_max, const float* near_s,
                  float& s, float& off) {
    s = 0;
    off = 1e30f;
    if (path.points.size() < 2) return;
    const auto [first, end] = window_segments(path, s_min, s_max);
    if (first >= end) return;
    const RouteRuns* index = runs_of(path);
    const float bound = index ? first_bound(path, *index, point, first, end, near_s) : 1e30f;
    const Probe probe = probe_of(point);
    float best = 1e30f;
    for (size_t i = first; i < end; ++i) {
        if (index && (i == first || i % run_segments == 0) &&
            run_cannot_beat(index->runs[i / run_segments], probe, std::min(best, bound))) {
            i = (i / run_segments + 1) * run_segments - 1;
            continue;
        }
        const SegmentScore here = score_segment(path, point, i);
        if (here.score < best) {
            best = here.score;
            off = here.dist;
            s = path.cumulative[i] + here.t * here.len;
        }
    }
}

}  // namespace

void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float& s,
                     float& off) {
    search_route(path, point, s_min, s_max, nullptr, s, off);
}

void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float near_s,
                     float& s, float& off) {
    search_route(path, point, s_min, s_max, &near_s, s, off);
}

void relocate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max,
                       float s_before, float& s, float& off) {
    locate_on_route(path, point, s_min, s_max, s_before, s, off);
    const float moved = std::fabs(s - s_before);
    if (path.points.size() < 2 || !(moved > fold_pass_m)) return;
    const float reach = moved > other_pass_m ? own_pass_reach_m : moved * 0.5f;
    float own_s, own_off;
    locate_on_route(path, point, std::fmax(s_min, s_before - reach),
                    std::fmin(s_max, s_before + reach), s_before, own_s, own_off);
    // A place a metre or less from the one found is the same pass: near a
    // vertex the window's edge can give one a hair off it.
    if (std::fabs(own_s - s) > fold_pass_m &&
        score_at(path, point, own_s, own_off) <= score_at(path, point, s, off) + same_distance_m) {
        s = own_s;
        off = own_off;
    }
}

bool may_pass_within(const RoutePath& path, Vec3 point, float s_min, float s_max, float radius,
                     NearRuns& near) {
    if (path.points.size() < 2) return false;
    const RouteRuns* index = runs_of(path);
    if (!index) return true;
    const auto [first, end] = window_segments(path, s_min, s_max);
    // The runs that hold a segment of [first, end), and at least the first.
    const size_t from = first / run_segments, to = (end + run_segments - 1) / run_segments;
    if (from >= to) return false;
    const uint32_t x = std::bit_cast<uint32_t>(point.x), y = std::bit_cast<uint32_t>(point.y),
                   z = std::bit_cast<uint32_t>(point.z), r = std::bit_cast<uint32_t>(radius);
    const bool same_question = near.serial == path.serial && near.point_bits[0] == x &&
                               near.point_bits[1] == y && near.point_bits[2] == z &&
                               near.radius_bits == r;
    // What was searched is kept while it meets the window; else it starts anew there.
    if (!same_question || to < near.searched_first || from > near.searched_end)
        near = {path.serial, {x, y, z}, r, from, from, false, 0, 0};
    if (from < near.searched_first || to > near.searched_end) {
        const Probe probe = probe_of(point);
        note_near_runs(*index, probe, radius, from, near.searched_first, near);
        note_near_runs(*index, probe, radius, std::max(near.searched_end, from), to, near);
        near.searched_first = std::min(near.searched_first, from);
        near.searched_end = std::max(near.searched_end, to);
    }
    if (!near.any_near || near.near_last < from || near.near_first >= to) return false;
    if (near.near_first >= from || near.near_last < to) return true;
    // Runs within reach on either side of the window: only its own runs tell.
    const Probe probe = probe_of(point);
    for (size_t i = from; i < to; ++i)
        if (run_within(index->runs[i], probe, radius)) return true;
    return false;
}

Vec3 tangent_at(const RoutePath& path, float s) {
    const Vec3 ahead = point_at(path, s + tangent_half_base_m);
    const Vec3 behind = point_at(path, s - tangent_half_base_m);
    return vec3::horizontal_unit(vec3::sub(ahead, behind));
}

float signed_angle(Vec3 a, Vec3 b) {
    if (vec3::length(a) < 0.1f || vec3::length(b) < 0.1f) return 0;
    return signed_angle_of_directions(a, b);
}
