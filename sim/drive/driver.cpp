#include "drive/driver.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr float bend_window = 5;  // metres either side of a sample

float bend_speed(const Polyline& path, float s, const SpeedLimits& limits) {
    Vec3 before =
        horizontal_unit({polyline_point(path, s).x - polyline_point(path, s - bend_window).x,
                         polyline_point(path, s).y - polyline_point(path, s - bend_window).y, 0});
    Vec3 after = horizontal_unit({polyline_point(path, s + bend_window).x - polyline_point(path, s).x,
                                  polyline_point(path, s + bend_window).y - polyline_point(path, s).y, 0});
    if (dot2(before, before) < 0.5f || dot2(after, after) < 0.5f) return limits.cruise;
    float curvature = angle_between(before, after) / bend_window;
    if (curvature < 1e-4f) return limits.cruise;
    float v = std::sqrt(limits.lateral_acceleration / curvature);
    return std::clamp(v, limits.minimum, limits.cruise);
}

}  // namespace

SpeedProfile make_speed_profile(const Polyline& path, const SpeedLimits& limits, bool stop_at_end) {
    SpeedProfile profile;
    // Samples about every 2 m, the last one on the path's end.
    size_t count = std::max<size_t>(2, static_cast<size_t>(std::ceil(path.length / profile.step)) + 1);
    profile.step = std::max(path.length, 1e-3f) / static_cast<float>(count - 1);
    profile.speed.resize(count);
    for (size_t i = 0; i < count; ++i) profile.speed[i] = bend_speed(path, i * profile.step, limits);
    if (stop_at_end) profile.speed.back() = 0;
    // Brake in time: from each sample the car must be able to slow to the next one.
    for (size_t i = count - 1; i-- > 0;) {
        float next = profile.speed[i + 1];
        profile.speed[i] =
            std::min(profile.speed[i], std::sqrt(next * next + 2 * limits.braking * profile.step));
    }
    return profile;
}

float profile_speed(const SpeedProfile& profile, float s) {
    if (profile.speed.empty()) return 0;
    float x = std::max(s, 0.0f) / profile.step;
    size_t i = static_cast<size_t>(x);
    if (i + 1 >= profile.speed.size()) return profile.speed.back();
    float t = x - static_cast<float>(i);
    // The lower of the two neighbours ahead keeps the car from entering a bend too fast.
    return std::min(profile.speed[i] + (profile.speed[i + 1] - profile.speed[i]) * t, profile.speed[i]);
}

void set_driver_path(Driver& driver, Polyline path, const SpeedLimits& limits, bool stop_at_end,
                     Vec3 position, float s_min, float s_max) {
    driver.path = std::move(path);
    driver.profile = make_speed_profile(driver.path, limits, stop_at_end);
    driver.s = project_onto(driver.path, position, s_min, s_max).s;
}

void drive(Driver& driver, float target, float dt, const SpeedLimits& limits) {
    // The profile falls to 0 at the end; creeping the last metres gets the car there.
    constexpr float creep = 0.5f;
    float cap = std::max(profile_speed(driver.profile, driver.s), creep);
    target = std::min(target, cap);
    float change = target - driver.velocity;
    float most_up = limits.acceleration * dt;
    float most_down = 2 * limits.braking * dt;  // harder than planned when an event asks for it
    driver.velocity += std::clamp(change, -most_down, most_up);
    driver.s += driver.velocity * dt;
    if (driver.s <= 0 || driver.s >= driver.path.length) {
        driver.s = std::clamp(driver.s, 0.0f, driver.path.length);
        driver.velocity = 0;
    }
}

Vec3 driver_position(const Driver& driver) { return polyline_point(driver.path, driver.s); }

float driver_heading(const Driver& driver) {
    Vec3 d = polyline_direction(driver.path, driver.s, 2.0f);
    return std::atan2(d.y, d.x);
}

}  // namespace sim
