#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arrows/arrows.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "signs/signs.h"

float lookahead_m = 0;
float smoothed_speed = 0;
float car_s = 0;
int32_t last_route_serial = -1;
uint64_t back_move_time = 0;

namespace {

constexpr int absolute_cap = 30;
constexpr float off_route_limit = 20;   // metres the car may be away from the route
constexpr float arrow_off_limit = 2;    // metres an arrow may be away from the route
constexpr float guessed_ground_reach = 40;
constexpr uint64_t reversing_ms = 3000;
// Arrows in the list: the kept ones and those still fading out. Reserved once
// so that filling the list does not allocate on the per-frame path.
constexpr size_t arrows_reserve = 96;

void set_status(const char* text) { std::snprintf(StatusLine, status_line_size, "%s", text); }

Vec3 vehicle_position(const uint64_t vehicle[2]) {
    native_begin(natives::entity_position);
    native_push_handle(vehicle);
    native_push(0);
    return result_vec3(native_invoke());
}

float vehicle_speed(const uint64_t vehicle[2]) {
    native_begin(natives::entity_speed);
    native_push_handle(vehicle);
    float v = result_float(native_invoke());
    return v > 0 ? v : 0;  // backwards (or nonsense) counts as standing
}

float frame_seconds() {
    native_begin(natives::frame_time);
    float dt = result_float(native_invoke());
    return dt > 0 ? std::fmin(dt, 0.2f) : 0;
}

bool has_waypoint(Vec3& waypoint) {
    native_begin(natives::waypoint_active);
    if (result_int(native_invoke()) == 0) {
        waypoint = {};
        return false;
    }
    native_begin(natives::waypoint_position);
    waypoint = result_vec3(native_invoke());
    return true;
}

// Where the arrows start when none is kept: the road under the car, or just
// below the car's own height when the game finds no ground near it.
float ground_under_car(Vec3 car) {
    float height;
    Vec3 normal;
    if (ground_at({car.x, car.y, car.z + 1}, height, normal) && std::fabs(height - car.z) < 3)
        return height;
    return car.z - 0.7f;
}

float guess_z(const RoutePath& path, float prev_z, float prev_s, float s) {
    return prev_z + point_at(path, s).z - point_at(path, prev_s).z;
}

void recolor(std::vector<PlacedArrow>& list) {
    for (PlacedArrow& record : list) {
        if (record.marker != 0) renew_marker(record);
    }
}

// Measures every arrow again and drops those behind, too far ahead or off the
// route: fading out when they can, at once when not.
void keep_pass(const RoutePath& path, float far_limit) {
    const auto& arrows_settings = settings.Arrows;
    float ahead = far_limit + current_spacing;
    for (size_t i = arrows.size(); i-- > 0;) {
        PlacedArrow& record = arrows[i];
        float s, off;
        locate_on_route(path, record.road_point, car_s - 100, ahead + 100, s, off);
        record.s = s;
        if (record.leaving) continue;
        bool drop = off > arrow_off_limit || s < car_s + arrows_settings.KeepDistance || s > ahead;
        if (!drop) continue;
        if (record.marker != 0 && arrows_settings.Fade && off <= arrow_off_limit) {
            record.leaving = true;
        } else {
            delete_marker(record);
            arrows.erase(arrows.begin() + static_cast<ptrdiff_t>(i));
        }
    }
}

struct Kept {
    int count = 0;
    bool any = false;
    float nearest_s = 0, nearest_z = 0;
    float farthest_s = 0, farthest_z = 0;
};

Kept cap_pass(int arrow_cap) {
    Kept kept;
    for (PlacedArrow& record : arrows) {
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

// While rolling back the car comes closer to the nearest arrow than the fill
// ahead would ever place one: fill the gap behind it.
void backward_fill(const RoutePath& path, Kept& kept) {
    float lower = car_s + settings.Arrows.MinDistance + 1;
    float prev_s = kept.nearest_s, prev_z = kept.nearest_z;
    float c = prev_s - bend_spacing(path, std::fmax(prev_s - current_spacing, 0.0f));
    while (c >= lower && kept.count < absolute_cap) {
        PlacedArrow record;
        bool ground_found;
        if (!place_arrow(path, c, guess_z(path, prev_z, prev_s, c), record, ground_found)) break;
        arrows.push_back(record);
        ++kept.count;
        prev_s = c;
        prev_z = record.road_point.z;
        c -= bend_spacing(path, std::fmax(c - current_spacing, 0.0f));
    }
}

void forward_fill(const RoutePath& path, Kept& kept, Vec3 car, float far_limit, int arrow_cap) {
    float prev_s, prev_z, next;
    if (kept.any) {
        prev_s = kept.farthest_s;
        prev_z = kept.farthest_z;
        next = prev_s + bend_spacing(path, prev_s);
    } else {
        prev_s = car_s + settings.Arrows.MinDistance;
        next = prev_s + 1;
        prev_z = ground_under_car(car);
    }
    while (next <= far_limit && kept.count < arrow_cap) {
        PlacedArrow record;
        bool ground_found;
        if (!place_arrow(path, next, guess_z(path, prev_z, prev_s, next), record, ground_found))
            break;
        // An estimated height drifts from the road the further it is carried.
        if (!ground_found &&
            vec3::horizontal_distance(record.road_point, car) > guessed_ground_reach)
            break;
        arrows.push_back(record);
        ++kept.count;
        prev_s = next;
        prev_z = record.road_point.z;
        next += bend_spacing(path, next);
    }
}

void write_status(const RoutePath& path, float off) {
    TextBuilder<48> suffix;
    if (settings.TurnSigns.Enabled)
        suffix.append(", %d turn signs", static_cast<int>(turn_signs.size()));
    if (!live_markers.empty()) suffix.append(", %d markers", static_cast<int>(live_markers.size()));
    std::snprintf(StatusLine, status_line_size,
                  "minimap route (GPS slot %d): %.0f m, at %.0f m (%.1f m off), %d arrows every "
                  "%.0f m%s",
                  route_slot, path.length, car_s, off, static_cast<int>(arrows.size()),
                  current_spacing, suffix.text);
}

}  // namespace

void update_arrows() {
    if (arrows.capacity() < arrows_reserve) arrows.reserve(arrows_reserve);
    uint64_t vehicle[2] = {};
    const char* reason = "";
    if (!check_visibility(vehicle, reason)) {
        hide_all();
        clear_route_path();
        set_status(reason);
        return;
    }
    stage_start();
    uint64_t now = platform::tick_ms();
    Vec3 car = vehicle_position(vehicle);
    Vec3 waypoint;
    bool waypoint_set = has_waypoint(waypoint);

    if (!read_gps_route(car, waypoint, waypoint_set, now)) {
        hide_all();
        clear_route_path();
        set_status(waypoint_set ? "no minimap route to the waypoint" : "no waypoint or GPS route");
        return;
    }
    const RoutePath& path = route_path;
    Vec3 destination = waypoint_set ? waypoint : path.destination;
    if (vec3::horizontal_distance(car, destination) < settings.Route.ArriveDistance) {
        hide_all();
        set_status("arrived");
        return;
    }
    model_box();
    stage_mark(stage_route);

    // Where the car is along the route: near the last place when the route is
    // the same, else anywhere on it.
    bool same_route = path.serial == last_route_serial;
    float s = 0, off = 0;
    bool located = false;
    if (same_route) {
        locate_on_route(path, car, car_s - 150, car_s + 400, s, off);
        located = off <= off_route_limit;
    }
    if (!located) locate_on_route(path, car, -1, 1e30f, s, off);
    if (same_route && s < car_s - 0.05f) back_move_time = now;
    bool reversing = back_move_time != 0 && now - back_move_time < reversing_ms;
    last_route_serial = path.serial;
    car_s = s;
    if (off > off_route_limit) {
        set_status("off the route");
        hide_all();
        return;
    }

    const auto& arrows_settings = settings.Arrows;
    float dt = frame_seconds();
    float v = vehicle_speed(vehicle);
    float k = 1 - std::exp(-1.5f * dt);
    lookahead_m += (v * arrows_settings.SpeedLookahead - lookahead_m) * k;
    smoothed_speed += (v - smoothed_speed) * k;
    current_spacing = std::fmax(smoothed_speed * arrows_settings.SpacingSeconds,
                                arrows_settings.Spacing);
    float far = arrows_settings.MaxDistance + lookahead_m;
    if (far > arrows_settings.SpeedMaxDistance) far = arrows_settings.SpeedMaxDistance;
    if (far < arrows_settings.MaxDistance) far = arrows_settings.MaxDistance;
    int extra = static_cast<int>(std::ceil((far - arrows_settings.MaxDistance) / current_spacing));
    int arrow_cap = std::min(
        absolute_cap,
        static_cast<int>(std::ceil(1.6f * static_cast<float>(arrows_settings.MaxCount + extra))));
    float route_end = path.length - (path.complete ? 3.0f : 1.0f);
    float far_limit = std::fmin(route_end, car_s + far);

    uint32_t color = path.to_waypoint ? WaypointColorHash : MissionColorHash;
    if (color != current_color) {
        current_color = color;
        recolor(arrows);
        recolor(turn_signs);
    }

    keep_pass(path, far_limit);
    std::sort(arrows.begin(), arrows.end(),
              [](const PlacedArrow& a, const PlacedArrow& b) { return a.s < b.s; });
    Kept kept = cap_pass(arrow_cap);
    stage_mark(stage_keep);

    if (reversing && kept.any) backward_fill(path, kept);
    forward_fill(path, kept, car, far_limit, arrow_cap);
    stage_mark(stage_new);

    update_turn_signs(route_path, car_s, lookahead_m);
    spawn_markers(arrows);
    stage_mark(stage_markers);

    fade_markers(arrows, dt);
    fade_markers(turn_signs, dt);
    add_lights();
    stage_mark(stage_rest);

    write_status(path, off);
}
