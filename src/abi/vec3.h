// The game's 3-vector (world metres, z up) and the small arithmetic on it that
// every subsystem shares. A value type: no state, safe for the simulator too.
#pragma once

#include <cmath>

// World metres, z up.
struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// Settings give angles in degrees; the arithmetic works in radians.
constexpr float radians_per_degree = 0.017453292f;
static_assert(sizeof(Vec3) == 12);

// The small Vec3 arithmetic every subsystem shares. It has a namespace of its
// own so that argument-dependent lookup never sets it against a caller's own
// helper of the same name.
namespace vec3 {
inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 mul(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Zero for a vector shorter than 1e-5, whose direction is noise.
inline Vec3 unit(Vec3 a) {
    const float l = length(a);
    return l < 1e-5f ? Vec3{} : mul(a, 1 / l);
}
// Routes are measured on the map: height plays no part.
inline float horizontal_distance(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}
// The horizontal direction of v (z 0); zero when it has no horizontal length.
inline Vec3 horizontal_unit(Vec3 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    if (len <= 0.00001f) return {};
    return {v.x / len, v.y / len, 0};
}
// A rotation matrix (row by row) applied to v.
inline Vec3 rotate(const float r[9], Vec3 v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}
}  // namespace vec3
