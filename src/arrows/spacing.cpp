// How far apart the arrows stand, how far ahead of the car they reach and how
// many may stand at once: all of it follows the car's speed, smoothed over the
// frames so that a jolt of the reading does not make the arrows jump.
#include <algorithm>
#include <cmath>

#include "arrows/arrows.h"
#include "settings/settings.h"

void follow_speed(ArrowPace& pace, float v, float dt) {
    const auto& arrows_settings = settings.Arrows;
    float k = 1 - std::exp(-1.5f * dt);
    pace.lookahead_m += (v * arrows_settings.SpeedLookahead - pace.lookahead_m) * k;
    pace.smoothed_speed += (v - pace.smoothed_speed) * k;
    pace.spacing =
        std::fmax(pace.smoothed_speed * arrows_settings.SpacingSeconds, arrows_settings.Spacing);
}

ArrowReach arrow_reach(const RoutePath& path, float car_s, const ArrowPace& pace) {
    const auto& arrows_settings = settings.Arrows;
    float far = arrows_settings.MaxDistance + pace.lookahead_m;
    if (far > arrows_settings.SpeedMaxDistance) far = arrows_settings.SpeedMaxDistance;
    if (far < arrows_settings.MaxDistance) far = arrows_settings.MaxDistance;
    // Arrows reaching further stand in greater numbers, the spacing kept.
    int extra = static_cast<int>(std::ceil((far - arrows_settings.MaxDistance) / pace.spacing));
    ArrowReach reach;
    reach.cap = std::min(absolute_cap, static_cast<int>(std::ceil(
                                           1.6f * static_cast<float>(arrows_settings.MaxCount + extra))));
    float route_end = path.length - (path.complete ? 3.0f : 1.0f);
    reach.far_limit = std::fmin(route_end, car_s + far);
    return reach;
}

float bend_spacing(const RoutePath& path, float s, float spacing, float max_turn) {
    const float sp = spacing;
    const float a = max_turn;
    if (a <= 0) return sp;
    const float w = std::min(sp, path.length - s);
    if (w < 0.5f) return sp;
    const Vec3 behind = tangent_at(path, s - w), here = tangent_at(path, s),
               ahead = tangent_at(path, s + w);
    const float m = std::max(std::fabs(signed_angle(behind, here)), std::fabs(signed_angle(here, ahead)));
    if (m < 0.001f) return sp;
    const float lo = std::min(sp, std::max(sp * 0.5f, 2.5f));
    return std::clamp(w * a / m, lo, sp);
}
