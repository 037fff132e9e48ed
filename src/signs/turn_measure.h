// The heading change through a route distance by its plain steps, private to
// signs/ (and its tests): the pieces the shape scan of shape_scan.h shares
// with turn_angle_at, which it must equal to the bit. Other folders ask
// through signs.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "route/route.h"
#include "settings/settings.h"
#include "signs/signs.h"

// The shape rule. turns_from_shape measures the turning at samples
// shape_sample_m apart.
constexpr float shape_sample_m = 2;
// The turning through a distance is summed over steps
// turn_step_m apart, from one stretch to the other; the direction at a step
// is the chord from step_half_chord_m before it to step_half_chord_m after it.
constexpr float turn_step_m = 3;
constexpr float step_half_chord_m = 1.5f;
// Each stretch is at least this long where the route allows...
constexpr float stretch_least_m = 5;
// ...and one shorter than this has no direction to measure.
constexpr float stretch_shortest_m = 3;

inline bool is_zero_direction(Vec3 v) { return vec3::length(v) < 0.5f; }

// Horizontal unit direction from the route point at from_s to the one at to_s.
inline Vec3 chord_direction(const RoutePath& path, float from_s, float to_s) {
    return vec3::horizontal_unit(vec3::sub(point_at(path, to_s), point_at(path, from_s)));
}

// The heading of the road leading into s, when turn_angle_at cannot measure it.
inline Vec3 heading_into(const RoutePath& path, float s) {
    return chord_direction(path, std::max(s - settings.TurnSigns.TurnLook, 0.0f), s);
}

// The ends of the two stretches around s: each lies look to 2 * look away
// from s, at least stretch_least_m long where the route allows, cut at the
// route's ends.
struct Stretches {
    float a0, a1, b0, b1;
};

inline Stretches stretches_around(const RoutePath& path, float s) {
    const float look = settings.TurnSigns.TurnLook;
    Stretches at;
    at.a0 = std::max(s - 2 * look, 0.0f);
    at.a1 = std::min(std::max(at.a0 + stretch_least_m, s - look), s);
    at.b1 = std::min(s + 2 * look, path.length);
    at.b0 = std::max(std::min(s + look, at.b1 - stretch_least_m), s);
    return at;
}

// The ends of the stretches, as a point lookup is asked for them.
enum StretchEnd : int { before_start, before_end, after_start, after_end };

// The directions of the stretches before and after s; false where the route
// is too short to measure or a stretch has no direction. `point_of`(d, end)
// gives the route point at distance d, the stretch end `end`: point_at's
// point, to the bit, however it finds it.
template <typename PointLookup>
inline bool stretch_directions(const RoutePath& path, float s, PointLookup&& point_of, Stretches& at,
                               Vec3& before, Vec3& after) {
    if (path.points.size() < 2) return false;
    at = stretches_around(path, s);
    if (at.a1 - at.a0 < stretch_shortest_m || at.b1 - at.b0 < stretch_shortest_m) return false;
    before = vec3::horizontal_unit(vec3::sub(point_of(at.a1, before_end), point_of(at.a0, before_start)));
    after = vec3::horizontal_unit(vec3::sub(point_of(at.b1, after_end), point_of(at.b0, after_start)));
    return !is_zero_direction(before) && !is_zero_direction(after);
}

// stretch_directions with the plain lookup.
inline bool stretch_directions(const RoutePath& path, float s, Stretches& at, Vec3& before, Vec3& after) {
    return stretch_directions(
        path, s, [&path](float d, StretchEnd) { return point_at(path, d); }, at, before, after);
}

// How far either side of a route point its way in and its way out are taken:
// a stub a few centimetres long at the point (a via point spliced in) does
// not hide that the route goes back where it came from.
constexpr float fold_chord_m = 1.5f;
// How near to straight back a reversal goes.
constexpr float reversal_margin = 3 * radians_per_degree;

// Whether the route goes back the way it came at route point i, within the
// reversal margin. `point_of`(d) gives point_at's point at d, to the bit.
template <typename PointLookup>
inline bool folds_back_at(const RoutePath& path, uint32_t i, PointLookup&& point_of) {
    const float back = -std::cos(reversal_margin);
    const float s = path.cumulative[i];
    const Vec3 here = path.points[i];
    const Vec3 in = vec3::horizontal_unit(vec3::sub(here, point_of(s - fold_chord_m)));
    const Vec3 out = vec3::horizontal_unit(vec3::sub(point_of(s + fold_chord_m), here));
    if (is_zero_direction(in) || is_zero_direction(out)) return false;
    return vec3::dot(in, out) < back;
}
