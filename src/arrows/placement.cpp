// Arrow placement along the route: measuring the standing arrows again,
// capping them, and filling the gaps ahead (and behind while rolling back).
#include <algorithm>
#include <cmath>

#include "arrows/arrows.h"
#include "settings/settings.h"

namespace {

constexpr float arrow_off_limit = 2;  // metres an arrow may be away from the route
// An arrow whose height was only guessed (no ground found) stands at most this
// far from the car: the guess drifts from the road the further it is carried.
constexpr float guessed_ground_reach = 40;

// Beyond this the road under the car and the route are roads of different
// levels.
constexpr float other_level = 3;

// The road under the car, or just below the car's own height when the game
// finds no ground near it.
float ground_under_car(Vec3 car) {
    float height;
    Vec3 normal;
    if (ground_at({car.x, car.y, car.z + 1}, height, normal) && std::fabs(height - car.z) < other_level)
        return height;
    return car.z - 0.7f;
}

// Where the arrows start when none is kept: the height of the road at the
// car's own place along the route, from which the route's rises and falls
// carry it ahead. That is the road under the car, unless the car counts as on
// the route while it is on another level (a road beside and under it, or a
// helicopter taken for a car when its model could not be read): then the
// route's own height there.
float start_height(const RoutePath& path, float car_s, Vec3 car) {
    const float under_car = ground_under_car(car);
    const float route_z = point_at(path, car_s).z;
    return std::fabs(under_car - route_z) < other_level ? under_car : route_z;
}

float guess_z(const RoutePath& path, float prev_z, float prev_s, float s) {
    return prev_z + point_at(path, s).z - point_at(path, prev_s).z;
}

float max_turn_between_arrows() { return settings.Arrows.CurveTurnDegrees * radians_per_degree; }

}  // namespace

void keep_arrows_in_reach(const RoutePath& path, float car_s, float spacing, float far_limit) {
    const auto& arrows_settings = settings.Arrows;
    float ahead = far_limit + spacing;
    for (size_t i = markers.arrows.size(); i-- > 0;) {
        Chevron& record = markers.arrows[i];
        float s, off;
        // Where the route runs one street out and back, an arrow stays on the
        // leg it was laid for.
        relocate_standing_point(path, record.road_point, car_s - 100, ahead + 100, record.s, s, off);
        record.s = s;
        if (record.leaving) continue;
        bool drop = off > arrow_off_limit || s < car_s + arrows_settings.KeepDistance || s > ahead;
        if (!drop) continue;
        if (record.marker != 0 && arrows_settings.Fade && off <= arrow_off_limit) {
            record.leaving = true;
        } else {
            delete_marker(record);
            markers.arrows.erase(markers.arrows.begin() + static_cast<ptrdiff_t>(i));
        }
    }
}

KeptArrows cap_arrows(int arrow_cap) {
    std::sort(markers.arrows.begin(), markers.arrows.end(),
              [](const Chevron& a, const Chevron& b) { return a.s < b.s; });
    KeptArrows kept;
    for (Chevron& record : markers.arrows) {
        if (record.leaving) continue;
        if (kept.count >= arrow_cap) {
            record.leaving = true;
            continue;
        }
        ++kept.count;
        if (!kept.any) {
            kept.any = true;
            kept.nearest_s = record.s;
            kept.nearest_z = record.road_point.z;
        }
        kept.farthest_s = record.s;
        kept.farthest_z = record.road_point.z;
    }
    return kept;
}

void backward_fill(const RoutePath& path, float car_s, float spacing, KeptArrows& kept) {
    const float max_turn = max_turn_between_arrows();
    float lower = car_s + settings.Arrows.MinDistance + 1;
    float prev_s = kept.nearest_s, prev_z = kept.nearest_z;
    float c = prev_s - bend_spacing(path, std::fmax(prev_s - spacing, 0.0f), spacing, max_turn);
    while (c >= lower && kept.count < absolute_cap) {
        Chevron record;
        bool ground_found;
        if (!place_arrow(path, c, guess_z(path, prev_z, prev_s, c), record, ground_found)) break;
        markers.arrows.push_back(record);
        ++kept.count;
        prev_s = c;
        prev_z = record.road_point.z;
        c -= bend_spacing(path, std::fmax(c - spacing, 0.0f), spacing, max_turn);
    }
}

void forward_fill(const RoutePath& path, float car_s, float spacing, Vec3 car, float far_limit,
                  int arrow_cap, KeptArrows& kept) {
    const float max_turn = max_turn_between_arrows();
    float prev_s, prev_z, next;
    if (kept.any) {
        prev_s = kept.farthest_s;
        prev_z = kept.farthest_z;
        next = prev_s + bend_spacing(path, prev_s, spacing, max_turn);
    } else {
        // The height is the one at the car, so the rise of the road between
        // the car and the first arrow counts too: on a steep ramp it is more
        // than the ground probe allows for.
        prev_s = car_s;
        prev_z = start_height(path, car_s, car);
        next = car_s + settings.Arrows.MinDistance + 1;
    }
    while (next <= far_limit && kept.count < arrow_cap) {
        Chevron record;
        bool ground_found;
        if (!place_arrow(path, next, guess_z(path, prev_z, prev_s, next), record, ground_found)) break;
        // An estimated height drifts from the road the further it is carried.
        if (!ground_found && vec3::horizontal_distance(record.road_point, car) > guessed_ground_reach)
            break;
        markers.arrows.push_back(record);
        ++kept.count;
        prev_s = next;
        prev_z = record.road_point.z;
        next += bend_spacing(path, next, spacing, max_turn);
    }
}
