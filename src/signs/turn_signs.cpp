// The floating chevrons above the turns ahead: matched every frame with the
// turns found, moved only when their turn really moved, faded out when passed.
#include <algorithm>
#include <cmath>

#include "settings/settings.h"
#include "signs/signs.h"

using vec3::horizontal_distance;

SignsState signs;

namespace {

// The sign list too gets its room at once: else the first pass with one sign
// more than ever before allocates.
void reserve_scratch() {
    if (signs.candidates.capacity() < 64) {
        signs.candidates.reserve(64);
        signs.candidate_sign.reserve(64);
        signs.sign_taken.reserve(64);
    }
    if (markers.turn_signs.capacity() < 64) markers.turn_signs.reserve(64);
}

void find_candidates(const RoutePath& path, float car_s, float lookahead) {
    if (!settings.TurnSigns.Enabled) {
        signs.candidates.clear();
        return;
    }
    const float lo = car_s + settings.TurnSigns.MinDistance;
    const float hi = car_s + std::min(settings.Arrows.SpeedMaxDistance + 100,
                                      lookahead + settings.TurnSigns.MaxDistance);
    // A direction block that was read but names no turn here means the game
    // sees none: the shape is only asked when the game's answer is missing.
    if (settings.TurnSigns.UseGameDirections && path.valid && route.directions_valid) {
        turns_from_directions(path, lo, hi, signs.candidates);
    } else {
        turns_from_shape(path, lo, hi, signs.candidates);
    }
}

// The route point at s, standing on the ground where the probe finds it.
Vec3 turn_road_point(const RoutePath& path, float s) {
    Vec3 point = point_at(path, s);
    float height = 0;
    Vec3 normal;
    if (probe_ground(point, height, normal)) point.z = height;
    return point;
}

float match_reach(const TurnCandidate& candidate) {
    return std::max((candidate.run_end - candidate.run_start) * 0.5f + 10, 25.0f);
}

// Earlier candidates choose first; a sign only ever follows a turn of its own side.
void match_candidates(const RoutePath& path) {
    signs.candidate_sign.assign(signs.candidates.size(), -1);
    signs.sign_taken.assign(markers.turn_signs.size(), 0);
    for (size_t i = 0; i < signs.candidates.size(); ++i) {
        const TurnCandidate& candidate = signs.candidates[i];
        const Vec3 at = point_at(path, candidate.s);
        float best = match_reach(candidate);
        for (size_t j = 0; j < markers.turn_signs.size(); ++j) {
            if (signs.sign_taken[j] || markers.turn_signs[j].turn_side != candidate.turn_side) continue;
            const float distance = horizontal_distance(markers.turn_signs[j].road_point, at);
            if (distance < best) {
                best = distance;
                signs.candidate_sign[i] = static_cast<int32_t>(j);
            }
        }
        if (signs.candidate_sign[i] >= 0) signs.sign_taken[signs.candidate_sign[i]] = 1;
    }
}

bool sign_still_fits(const Chevron& sign, const TurnCandidate& candidate, Vec3 at) {
    return horizontal_distance(sign.road_point, at) <= 2 &&
           vec3::length(vec3::sub(sign.heading, candidate.heading)) <= 0.15f &&
           sign.keep == (candidate.keep != 0);
}

// Every replacement is a delete and a create in the game, so a sign is only
// moved when its turn really moved.
void refresh_sign(const RoutePath& path, Chevron& sign, const TurnCandidate& candidate) {
    sign.s = candidate.s;
    sign.leaving = false;
    if (sign_still_fits(sign, candidate, point_at(path, candidate.s))) {
        if (!sign.posed) pose_turn_sign(sign);
        return;
    }
    sign.road_point = turn_road_point(path, candidate.s);
    sign.heading = candidate.heading;
    sign.keep = candidate.keep != 0;
    pose_turn_sign(sign);
    if (sign.marker != 0) renew_marker(sign);
}

void drop_unmatched_signs() {
    for (size_t j = markers.turn_signs.size(); j-- > 0;) {
        Chevron& sign = markers.turn_signs[j];
        if (signs.sign_taken[j] || sign.leaving) continue;
        if (sign.marker != 0 && settings.Arrows.Fade) {
            sign.leaving = true;
            continue;
        }
        delete_marker(sign);
        markers.turn_signs.erase(markers.turn_signs.begin() + static_cast<std::ptrdiff_t>(j));
    }
}

void add_sign(const RoutePath& path, const TurnCandidate& candidate) {
    Chevron sign;
    sign.road_point = turn_road_point(path, candidate.s);
    sign.normal = {0, 0, 1};
    sign.heading = candidate.heading;
    sign.s = candidate.s;
    sign.turn_side = candidate.turn_side;
    sign.keep = candidate.keep != 0;
    sign.scale = settings.TurnSigns.MarkerScale;
    sign.opacity = settings.TurnSigns.MarkerOpacity;
    sign.thickness = 1;
    pose_turn_sign(sign);
    markers.turn_signs.push_back(sign);
}

}  // namespace

void update_turn_signs(const RoutePath& path, float car_s, float lookahead) {
    reserve_scratch();
    find_candidates(path, car_s, lookahead);
    match_candidates(path);
    for (size_t i = 0; i < signs.candidates.size(); ++i) {
        if (signs.candidate_sign[i] >= 0)
            refresh_sign(path, markers.turn_signs[signs.candidate_sign[i]], signs.candidates[i]);
    }
    drop_unmatched_signs();
    for (size_t i = 0; i < signs.candidates.size(); ++i) {
        if (signs.candidate_sign[i] < 0) add_sign(path, signs.candidates[i]);
    }
}

void pose_turn_sign(Chevron& sign) {
    // Sideways toward the turn: the heading turned a quarter to the left, or
    // to the right for a right turn.
    Vec3 side = vec3::horizontal_unit({-sign.heading.y, sign.heading.x, 0});
    if (sign.turn_side <= 0) side = vec3::mul(side, -1);

    // A keep sign tips down toward the lane it asks for.
    const float tilt = sign.keep ? settings.TurnSigns.KeepAngle * radians_per_degree : 0.0f;
    const Vec3 pointing{side.x * std::cos(tilt), side.y * std::cos(tilt),
                        side.z * std::cos(tilt) - std::sin(tilt)};
    // The chevron's face looks back along the route, toward the driver.
    const Vec3 facing{-sign.heading.x, -sign.heading.y, -sign.heading.z};
    model_rotation(pointing, facing, sign.rotation);

    const Vec3 centre = vec3::mul(vec3::add(markers.model.box_min, markers.model.box_max), 0.5f);
    const Vec3 offset{sign.scale * centre.x, sign.scale * sign.thickness * centre.y,
                      sign.scale * centre.z};
    const Vec3 turned = vec3::rotate(sign.rotation, offset);
    const Vec3 above{sign.road_point.x, sign.road_point.y, sign.road_point.z + settings.TurnSigns.Height};
    sign.marker_position = vec3::sub(above, turned);
    sign.posed = true;
}
