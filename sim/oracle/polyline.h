// A route or drive path as a polyline with horizontal distances: where a
// distance lies, which way the road runs there, and where a point projects.
// The driver moves along one; the checks measure objects against one.
#pragma once

#include <vector>

#include "abi/vec3.h"  // Vec3

namespace sim {

struct Polyline {
    std::vector<Vec3> points;
    std::vector<float> distance;  // horizontal metres from points[0]
    float length = 0;
};

Polyline make_polyline(const std::vector<Vec3>& points);
// The point at distance s, clamped to the ends (z interpolated).
Vec3 polyline_point(const Polyline& line, float s);
// Horizontal unit direction of the chord from s - half to s + half; zero when
// it is too short.
Vec3 polyline_direction(const Polyline& line, float s, float half = 1.5f);

// The place on segment i (points[i] to points[i + 1]) horizontally nearest
// to a point, its distance along the line kept within [s_min, s_max].
struct SegmentPlace {
    float s = 0;
    Vec3 point;
};
SegmentPlace nearest_on_segment(const Polyline& line, size_t i, Vec3 point, float s_min = -1e30f,
                                float s_max = 1e30f);

struct Projection {
    float s = 0;               // distance along the line of the nearest point
    float horizontal = 1e30f;  // horizontal distance to it
    float vertical = 0;        // height of the point above it (negative: below)
};
// The nearest point of the line between distances s_min and s_max. Height
// counts too, `height_weight` times as much as distance across (1: a bridge
// and the road under it are told apart; 0: horizontal distance only).
Projection project_onto(const Polyline& line, Vec3 point, float s_min = -1e30f, float s_max = 1e30f,
                        float height_weight = 1);

// Horizontal helpers.
float horizontal_distance(Vec3 a, Vec3 b);
Vec3 horizontal_unit(Vec3 v);  // zero when shorter than 1e-5
float dot2(Vec3 a, Vec3 b);
float cross2(Vec3 a, Vec3 b);  // z of a x b: positive when b lies to the left of a
// Angle in radians between two horizontal directions, 0..pi.
float angle_between(Vec3 a, Vec3 b);

}  // namespace sim
