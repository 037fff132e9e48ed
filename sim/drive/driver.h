// The driver: a speed profile along the road ahead (slower in bends and
// before them, a cruise speed on the straight) and the car moved along its
// path one frame at a time.
#pragma once

#include <vector>

#include "oracle/polyline.h"

namespace sim {

struct SpeedLimits {
    float cruise = 14;                  // m/s on a straight road
    float lateral_acceleration = 3.5f;  // m/s^2 taken in a bend
    float braking = 3;                  // m/s^2 planned before a bend and the end
    float acceleration = 2.5f;          // m/s^2 when speeding up
    float minimum = 2.5f;               // the slowest a bend makes the car
};

// The highest speed at every `step` metres of a path (about 2).
struct SpeedProfile {
    float step = 2;
    std::vector<float> speed;
};

// Bend speeds from the heading change over 10 m around each sample, then
// braking ahead of every slower stretch, and a stop at the path's end when
// `stop_at_end`.
SpeedProfile make_speed_profile(const Polyline& path, const SpeedLimits& limits, bool stop_at_end);
float profile_speed(const SpeedProfile& profile, float s);

struct Driver {
    Polyline path;
    SpeedProfile profile;
    float s = 0;
    float velocity = 0;  // along the path; negative while rolling back
};

// A new path for the driver: the car is placed at its nearest point to
// `position` (searched within [s_min, s_max]); the velocity carries over.
void set_driver_path(Driver& driver, Polyline path, const SpeedLimits& limits, bool stop_at_end,
                     Vec3 position, float s_min = -1e30f, float s_max = 1e30f);
// One frame toward `target` (m/s along the path, capped forward by the
// profile), with the limits' acceleration and braking; the car stops at
// either end of the path.
void drive(Driver& driver, float target, float dt, const SpeedLimits& limits);
Vec3 driver_position(const Driver& driver);
// Radians, counter-clockwise from +x: the way the path runs at the car.
float driver_heading(const Driver& driver);

}  // namespace sim
