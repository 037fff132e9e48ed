// The route's geometry: the path built from the game's points, and every
// query on it by distance along the route (points, tangents, the nearest
// position to a point).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "route/route_path.h"

using vec3::horizontal_distance;

namespace {

// The game repeats a point now and then; a segment this short has no direction.
constexpr float near_duplicate_m = 0.05f;
// A place found more than this along the route from where a point was found
// the pass before is another leg of the route, not the point moving on: a
// car drives far less in a pass, and a route rebuilt from the car moves an
// arrow's distance by less.
constexpr float other_leg_m = 20;
// How far around its last distance a point's own leg is looked for.
constexpr float own_leg_reach_m = 10;
// Nearer than other_leg_m the two legs of a route folded back at a dead
// end meet: there a place found this far from the last one may be the other
// leg too, which is looked for no further than half way to it.
constexpr float fold_leg_m = 1;
// Two legs of the route this much as near as each other run the same road:
// what tells them apart is rounding.
constexpr float same_distance_m = 0.1f;
// The tangent is the chord over 3 m: long enough to smooth a kink of the
// polyline, short enough to turn with a tight bend.
constexpr float tangent_half_base_m = 1.5f;

// One coordinate at a time, each a load of its own (a copy of all three goes
// through the stack).
float raw_coordinate(const void* raw, uint32_t index, int axis) {
    float value;
    std::memcpy(&value, static_cast<const unsigned char*>(raw) + size_t{index} * 16 + size_t(axis) * 4,
                sizeof value);
    return value;
}

Vec3 raw_point(const void* raw, uint32_t index) {
    return {raw_coordinate(raw, index, 0), raw_coordinate(raw, index, 1), raw_coordinate(raw, index, 2)};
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
    return !has_waypoint || horizontal_distance(waypoint, last) > horizontal_distance(waypoint, first);
}

// Sums the gaps in `cumulative` into distances from the first point. The gap
// between two points is the same number whichever comes first (the
// differences only change sign), so the gaps measured while keeping points
// serve a reversed route too.
void measure(RoutePath& path) {
    float* c = path.cumulative.data();
    const size_t segments = path.points.size() - 1;
    for (size_t j = 1; j <= segments; ++j) c[j] = c[j - 1] + c[j];
    path.length = c[segments];
}

// The score locate_on_route gives the position at s that lies `off` from the point.
float score_at(const RoutePath& path, Vec3 point, float s, float off) {
    return off + std::max(std::fabs(point.z - point_at(path, s).z) - height_allowance_m, 0.0f);
}

}  // namespace

bool assemble_route_path(const void* raw, uint32_t count, Vec3 car, Vec3 waypoint, bool has_waypoint,
                         RoutePath& out) {
    // Sized for every point at first (what the lists held before is not
    // cleared, only overwritten), then cut to the points kept.
    out.points.resize(count);
    out.cumulative.resize(count);
    const size_t kept =
        count > 0 ? keep_apart_points(raw, count, out.points.data(), out.cumulative.data()) : 0;
    out.points.resize(kept);
    out.cumulative.resize(kept);
    if (kept < 2) {
        out.serial = 0;
        return false;
    }
    out.reversed = needs_reversal(out.points, car, waypoint, has_waypoint) ? 1 : 0;
    if (out.reversed) {
        std::reverse(out.points.begin(), out.points.end());
        std::reverse(out.cumulative.begin() + 1, out.cumulative.end());
    }
    out.serial = ++route.serial_counter;
    measure(out);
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

uint32_t segment_at(const RoutePath& path, float s) {
    if (path.cumulative.size() < 2 || s <= 0) return 0;
    const auto above = std::upper_bound(path.cumulative.begin(), path.cumulative.end(), s);
    const size_t k = static_cast<size_t>(above - path.cumulative.begin());
    if (k == 0) return 0;
    return static_cast<uint32_t>(std::min(k - 1, path.points.size() - 2));
}

void locate_in_segments(const RoutePath& path, Vec3 point, float s_min, float s_max, float& s,
                        float& off) {
    s = 0;
    off = 1e30f;
    if (path.points.size() < 2) return;
    const auto [first, end] = search_window(path, s_min, s_max);
    float best = 1e30f;
    for (size_t i = first; i < end; ++i) {
        const SegmentScore here = score_segment(path, point, i);
        if (here.score < best) {
            best = here.score;
            off = here.dist;
            s = path.cumulative[i] + here.t * here.len;
        }
    }
}

void relocate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float s_before,
                       float& s, float& off) {
    locate_on_route(path, point, s_min, s_max, s_before, s, off);
    prefer_own_leg(path, point, s_min, s_max, s_before, s, off);
}

void prefer_own_leg(const RoutePath& path, Vec3 point, float s_min, float s_max, float s_before, float& s,
                    float& off) {
    const float moved = std::fabs(s - s_before);
    if (path.points.size() < 2 || !(moved > fold_leg_m)) return;
    const float reach = moved > other_leg_m ? own_leg_reach_m : moved * 0.5f;
    float own_s, own_off;
    locate_on_route(path, point, std::fmax(s_min, s_before - reach), std::fmin(s_max, s_before + reach),
                    s_before, own_s, own_off);
    // A place a metre or less from the one found is the same leg: near a
    // vertex the window's edge can give one a hair off it.
    if (std::fabs(own_s - s) > fold_leg_m &&
        score_at(path, point, own_s, own_off) <= score_at(path, point, s, off) + same_distance_m) {
        s = own_s;
        off = own_off;
    }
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
