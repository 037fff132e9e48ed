// The route's geometry: the path built from the game's points, and every
// query on it by distance along the route (points, tangents, the nearest
// position to a point, the spacing in bends).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "route/route.h"
#include "settings/settings.h"

using vec3::horizontal_distance;

namespace {

// The game repeats a point now and then; a segment this short has no direction.
constexpr float near_duplicate_m = 0.05f;
// Height differences up to a storey count for nothing when locating a point,
// so a road above or below the route is not taken for it.
constexpr float height_allowance_m = 4;
// The tangent is the chord over 3 m: long enough to smooth a kink of the
// polyline, short enough to turn with a tight bend.
constexpr float tangent_half_base_m = 1.5f;

Vec3 raw_point(const void* raw, uint32_t index) {
    float xyz[3];
    std::memcpy(xyz, static_cast<const unsigned char*>(raw) + size_t{index} * 16, sizeof xyz);
    return {xyz[0], xyz[1], xyz[2]};
}

// Appends the points kept to `points` and each one's distance from the point
// kept before it to `gaps` (0 for the first).
void keep_apart_points(const void* raw, uint32_t count, std::vector<Vec3>& points,
                       std::vector<float>& gaps) {
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3 p = raw_point(raw, i);
        float gap = 0;
        if (!points.empty()) {
            gap = horizontal_distance(points.back(), p);
            if (gap < near_duplicate_m) continue;
        }
        points.push_back(p);
        gaps.push_back(gap);
    }
}

// The route runs from the car's end; with a waypoint it is turned round only
// when its far end is also the one away from the waypoint.
bool needs_reversal(const std::vector<Vec3>& points, Vec3 car, Vec3 waypoint, bool has_waypoint) {
    const Vec3 first = points.front(), last = points.back();
    if (horizontal_distance(car, first) <= horizontal_distance(car, last)) return false;
    return !has_waypoint ||
           horizontal_distance(waypoint, last) > horizontal_distance(waypoint, first);
}

// Turns the gaps in `cumulative` into distances from the first point. The
// gap between two points is the same number whichever comes first (the
// differences only change sign), so the gaps measured while keeping points
// serve a reversed route too.
void fill_cumulative(RoutePath& path) {
    float* c = path.cumulative.data();
    for (size_t j = 1; j < path.cumulative.size(); ++j) c[j] = c[j - 1] + c[j];
    path.length = path.cumulative.back();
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

SegmentRun bounds_of_run(const std::vector<Vec3>& points, size_t first_point, size_t end_point) {
    SegmentRun run{points[first_point].x, points[first_point].y, points[first_point].z,
                   points[first_point].x, points[first_point].y, points[first_point].z, 0, true};
    // A number less itself is 0 only when it is finite, and a sum that once
    // is no number stays so: one test for every coordinate of the run.
    float finite_sum = 0;
    for (size_t i = first_point; i < end_point; ++i) {
        const Vec3 p = points[i];
        finite_sum += (p.x - p.x) + (p.y - p.y) + (p.z - p.z);
        run.min_x = std::min(run.min_x, p.x);
        run.min_y = std::min(run.min_y, p.y);
        run.min_z = std::min(run.min_z, p.z);
        run.max_x = std::max(run.max_x, p.x);
        run.max_y = std::max(run.max_y, p.y);
        run.max_z = std::max(run.max_z, p.z);
    }
    run.finite = finite_sum == 0;
    run.size = std::max({std::fabs(run.min_x), std::fabs(run.min_y), std::fabs(run.min_z),
                         std::fabs(run.max_x), std::fabs(run.max_y), std::fabs(run.max_z)});
    return run;
}

// Grows only with the longest route so far, so a rebuild allocates no more.
void index_runs(const RoutePath& path) {
    RouteRuns& index = route.runs;
    const size_t segments = path.points.size() - 1;
    index.runs.resize((segments + run_segments - 1) / run_segments);
    for (size_t r = 0, first = 0; first < segments; ++r, first += run_segments)
        index.runs[r] = bounds_of_run(path.points, first, std::min(first + run_segments, segments) + 1);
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

SegmentWindow search_window(const RoutePath& path, float s_min, float s_max) {
    const size_t n = path.points.size();
    const size_t first = s_min > 0 ? segment_at(path, s_min) : 0;
    const size_t end = path.length > s_max ? size_t{segment_at(path, s_max)} + 1 : n - 1;
    return {first, std::min(end, n - 1)};
}

// The turn finder asks for one window once for each of the game's
// directions: the last window of the route built last is kept, by its exact ends.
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

}  // namespace

bool build_route_path(const void* raw, uint32_t count, Vec3 car, Vec3 waypoint, bool has_waypoint,
                      RoutePath& out) {
    out.points.clear();
    out.cumulative.clear();
    out.points.reserve(count);
    out.cumulative.reserve(count);
    keep_apart_points(raw, count, out.points, out.cumulative);
    if (out.points.size() < 2) return false;
    if (needs_reversal(out.points, car, waypoint, has_waypoint)) {
        std::reverse(out.points.begin(), out.points.end());
        std::reverse(out.cumulative.begin() + 1, out.cumulative.end());
    }
    fill_cumulative(out);
    out.serial = ++route.serial_counter;
    index_runs(out);
    out.destination = has_waypoint ? waypoint : out.points.back();
    out.complete = 1;
    out.valid = 1;
    out.to_waypoint = has_waypoint ? 1 : 0;
    return true;
}

// Keeps the lists' storage: the route is cleared every pass while hidden and
// rebuilt right after, so freeing it would only allocate again.
void clear_route_path() {
    route.path.points.clear();
    route.path.cumulative.clear();
    route.path.length = 0;
    route.path.complete = 0;
    route.path.valid = 0;
    route.path.to_waypoint = 1;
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

void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float& s,
                     float& off) {
    s = 0;
    off = 1e30f;
    if (path.points.size() < 2) return;
    const auto [first, end] = window_segments(path, s_min, s_max);
    if (first >= end) return;
    const RouteRuns* index = runs_of(path);
    // The first segment of the smallest score wins, so a run may only be passed
    // over when all of its scores lie above one that some segment reaches:
    // the best of the run that looks nearest gives that bound from the start.
    const float bound = index ? score_of_likeliest_run(path, *index, point, first, end) : 1e30f;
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

bool may_pass_within(const RoutePath& path, Vec3 point, float s_min, float s_max, float radius) {
    if (path.points.size() < 2) return false;
    const RouteRuns* index = runs_of(path);
    if (!index) return true;
    const auto [first, end] = window_segments(path, s_min, s_max);
    const Probe probe = probe_of(point);
    for (size_t r = first / run_segments; r * run_segments < end; ++r)
        if (!run_cannot_beat(index->runs[r], probe, radius, false)) return true;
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

float bend_spacing(const RoutePath& path, float s, float spacing) {
    const float sp = spacing;
    const float a = settings.Arrows.CurveTurnDegrees * radians_per_degree;
    if (a <= 0) return sp;
    const float w = std::min(sp, path.length - s);
    if (w < 0.5f) return sp;
    const Vec3 behind = tangent_at(path, s - w), here = tangent_at(path, s),
               ahead = tangent_at(path, s + w);
    const float m = std::max(std::fabs(signed_angle(behind, here)),
                             std::fabs(signed_angle(here, ahead)));
    if (m < 0.001f) return sp;
    const float lo = std::min(sp, std::max(sp * 0.5f, 2.5f));
    return std::clamp(w * a / m, lo, sp);
}
