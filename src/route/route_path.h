// The route geometry by its plain steps, private to route/ (and its tests):
// the pieces that the fast lookups of route_index.h share with it, and the
// plain search they must give the same answer as, to the bit. Other folders
// ask through route.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "route/route.h"

// Height differences up to a storey count for nothing when locating a point,
// so a road above or below the route is not taken for it.
constexpr float height_allowance_m = 4;

// build_route_path without the index: the points kept, oriented and measured,
// and the route's serial taken. On failure `out` holds no route (serial 0).
bool assemble_route_path(const void* raw, uint32_t count, Vec3 car, Vec3 waypoint, bool has_waypoint,
                         RoutePath& out);

inline Vec3 lerp(Vec3 a, Vec3 b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// The segment that holds s, for 0 < s < length.
inline size_t bisect_segment(const RoutePath& path, float s) {
    size_t lo = 0, hi = path.cumulative.size() - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (s >= path.cumulative[mid]) lo = mid;
        else hi = mid;
    }
    return lo;
}

inline Vec3 point_in_segment(const RoutePath& path, size_t lo, float s) {
    const size_t hi = lo + 1;
    const float segment = path.cumulative[hi] - path.cumulative[lo];
    const float t = segment > 0.0001f ? (s - path.cumulative[lo]) / segment : 0;
    return lerp(path.points[lo], path.points[hi], t);
}

struct SegmentWindow {
    size_t first, end;  // the segments [first, end) that cover a window of distances
};

// `segment_of`(s) gives segment_at(path, s), however it finds it.
template <typename SegmentLookup>
inline SegmentWindow search_window(const RoutePath& path, float s_min, float s_max,
                                   SegmentLookup&& segment_of) {
    const size_t n = path.points.size();
    const size_t first = s_min > 0 ? segment_of(s_min) : 0;
    const size_t end = path.length > s_max ? size_t{segment_of(s_max)} + 1 : n - 1;
    return {first, std::min(end, n - 1)};
}

inline SegmentWindow search_window(const RoutePath& path, float s_min, float s_max) {
    return search_window(path, s_min, s_max, [&path](float s) { return segment_at(path, s); });
}

struct SegmentScore {
    float score, dist, t, len;
};

// How near segment i comes to the point: the horizontal distance, plus each
// metre of height difference beyond the allowance.
inline SegmentScore score_segment(const RoutePath& path, Vec3 point, size_t i) {
    const Vec3 a = path.points[i], b = path.points[i + 1];
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = vec3::horizontal_distance(a, b);
    float t = 0;
    if (len > 0.001f)
        t = std::clamp(((point.x - a.x) * dx + (point.y - a.y) * dy) / (len * len), 0.0f, 1.0f);
    const float cx = a.x + t * dx, cy = a.y + t * dy;
    const float dist = vec3::horizontal_distance(point, Vec3{cx, cy, 0});
    const float zc = a.z + t * (b.z - a.z);
    const float score = dist + std::max(std::fabs(point.z - zc) - height_allowance_m, 0.0f);
    return {score, dist, t, len};
}

// relocate_on_route's second look, once locate_on_route found the point at
// (s, off) in [s_min, s_max]: the place on its own leg near s_before when the
// one found lies on another leg as near.
void prefer_own_leg(const RoutePath& path, Vec3 point, float s_min, float s_max, float s_before, float& s,
                    float& off);

// locate_on_route by scoring every segment of the window: the first segment
// of the smallest score wins.
void locate_in_segments(const RoutePath& path, Vec3 point, float s_min, float s_max, float& s, float& off);
