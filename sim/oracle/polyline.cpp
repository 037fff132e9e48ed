/*
 * Measures a line of points by horizontal distance and finds places on it, either by distance or
 * by nearness to a point. make_polyline lays down the running distances that the other functions
 * rely on, so points and distances must stay index for index. A lookup by distance finds its
 * segment and interpolates in it; a projection starts at the segment holding s_min and keeps the
 * best place found. Height is interpolated but adds nothing to length.
 */
#include "oracle/polyline.h"

#include <algorithm>
#include <cmath>

namespace sim {

float horizontal_distance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

Vec3 horizontal_unit(Vec3 v) {
    float length = std::hypot(v.x, v.y);
    if (length <= 1e-5f) return {};
    return {v.x / length, v.y / length, 0};
}

float dot2(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y; }
float cross2(Vec3 a, Vec3 b) { return a.x * b.y - a.y * b.x; }

float angle_between(Vec3 a, Vec3 b) { return std::fabs(std::atan2(cross2(a, b), dot2(a, b))); }

Polyline make_polyline(const std::vector<Vec3>& points) {
    Polyline line;
    line.points = points;
    line.distance.reserve(points.size());
    float total = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) total += horizontal_distance(points[i - 1], points[i]);
        line.distance.push_back(total);
    }
    line.length = total;
    return line;
}

namespace {

// Index of the segment that holds distance s (clamped).
size_t segment_of(const Polyline& line, float s) {
    // The line needs two points or more, or size() - 2 wraps round. Distances 0, 10, 10, 25 with s
    // = 10 give segment 2, past the zero-length one.
    auto it = std::upper_bound(line.distance.begin(), line.distance.end(), s);
    size_t index = static_cast<size_t>(it - line.distance.begin());
    if (index == 0) return 0;
    return std::min(index - 1, line.points.size() - 2);
}

}  // namespace

Vec3 polyline_point(const Polyline& line, float s) {
    if (line.points.empty()) return {};
    if (line.points.size() == 1 || s <= 0) return line.points.front();
    if (s >= line.length) return line.points.back();
    size_t i = segment_of(line, s);
    float span = line.distance[i + 1] - line.distance[i];
    float t = span > 0 ? (s - line.distance[i]) / span : 0;
    const Vec3& a = line.points[i];
    const Vec3& b = line.points[i + 1];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Vec3 polyline_direction(const Polyline& line, float s, float half) {
    // Both ends are clamped, so at s = 0 with half = 1.5 the chord runs only from 0 to 1.5.
    Vec3 a = polyline_point(line, s - half);
    Vec3 b = polyline_point(line, s + half);
    return horizontal_unit({b.x - a.x, b.y - a.y, 0});
}

SegmentPlace nearest_on_segment(const Polyline& line, size_t i, Vec3 point, float s_min, float s_max) {
    const Vec3& a = line.points[i];
    const Vec3& b = line.points[i + 1];
    float dx = b.x - a.x, dy = b.y - a.y;
    float span2 = dx * dx + dy * dy;
    float t =
        span2 > 0 ? std::clamp(((point.x - a.x) * dx + (point.y - a.y) * dy) / span2, 0.0f, 1.0f) : 0;
    float d0 = line.distance[i], d1 = line.distance[i + 1];
    float s = d0 + t * (d1 - d0);
    // t is worked out again so that the point matches the clamped s: on a segment from 10 to 20
    // with s_max = 14, s = 18 becomes 14 and t 0.4. The segment must overlap the range, as
    // std::clamp needs ordered bounds.
    if (s < s_min || s > s_max) {
        s = std::clamp(s, std::max(s_min, d0), std::min(s_max, d1));
        t = d1 > d0 ? (s - d0) / (d1 - d0) : 0;
    }
    return {s, {a.x + dx * t, a.y + dy * t, a.z + (b.z - a.z) * t}};
}

Projection project_onto(const Polyline& line, Vec3 point, float s_min, float s_max, float height_weight) {
    Projection best;
    if (line.points.size() < 2) return best;
    float best_score = 1e30f;
    size_t first = segment_of(line, std::max(s_min, 0.0f));
    for (size_t i = first; i + 1 < line.points.size(); ++i) {
        if (line.distance[i] > s_max) break;
        SegmentPlace place = nearest_on_segment(line, i, point, s_min, s_max);
        float across = horizontal_distance(place.point, point);
        float up = point.z - place.point.z;
        // At weight 1, a level road 3 m across scores 9 and beats one 5 m straight below, which
        // scores 25; at weight 0 the lower one wins.
        float score = across * across + height_weight * up * up;
        if (score < best_score) {
            best_score = score;
            best = {place.s, across, up};
        }
    }
    return best;
}

}  // namespace sim
