// The per-frame pass: from the car and the route to every chevron's place,
// fade and light, in one order every frame.
#include <bit>
#include <cmath>
#include <cstdio>

#include "arrows/arrows.h"
#include "markers/markers.h"
#include "pass/pass.h"
#include "platform/platform.h"
#include "route/route.h"
#include "settings/settings.h"
#include "signs/signs.h"

PassState pass;

namespace {

constexpr float off_route_limit = 20;  // metres the car may be away from the route
// A move back along the route counts as reversing for this long, so that the
// gap behind the nearest arrow is filled while the car rolls back.
constexpr uint64_t reversing_ms = 3000;
// Arrows in the list: the kept ones and those still fading out. Reserved once
// so that filling the list does not allocate on the per-frame path.
constexpr size_t arrows_reserve = 96;

void set_status(const char* text) {
    std::snprintf(pass.StatusLine, sizeof pass.StatusLine, "%s", text);
    pass.status_figures.shown = false;
}

// A vehicle of the game goes nowhere near this fast: a speed above it is a
// reading gone wrong, and taken for a speed it made the smoothed figures
// infinite, then not a number, for the rest of the load.
constexpr float fastest_speed = 1000;  // m/s

// Nothing stands exactly at the world's origin: a place read as all zeros is
// a call that failed, and the place read last stands in for it. Taken for a
// place, it put the car off the route (every arrow gone at once) and lost
// where along the route the car was. A place that is not a number anywhere
// is as good as failed: no route lies near it, so it too put the car off the
// route.
Vec3 known_place(Vec3 read, Vec3& last) {
    const bool finite = std::isfinite(read.x) && std::isfinite(read.y) && std::isfinite(read.z);
    if (finite && (read.x != 0 || read.y != 0 || read.z != 0)) last = read;
    return last;
}

Vec3 vehicle_position(const uint64_t vehicle[2]) {
    native_begin(natives::entity_position);
    native_push_handle(vehicle);
    native_push(0);
    return known_place(result_vec3(native_invoke()), pass.last_car);
}

float vehicle_speed(const uint64_t vehicle[2]) {
    native_begin(natives::entity_speed);
    native_push_handle(vehicle);
    float v = result_float(native_invoke());
    return v > 0 && v <= fastest_speed ? v : 0;  // backwards (or nonsense) counts as standing
}

float frame_seconds() {
    native_begin(natives::frame_time);
    float dt = result_float(native_invoke());
    // A long frame is cut to 0.2 s; one of no finite length is no reading.
    return dt > 0 && std::isfinite(dt) ? std::fmin(dt, 0.2f) : 0;
}

bool has_waypoint(Vec3& waypoint) {
    native_begin(natives::waypoint_active);
    if (result_int(native_invoke()) == 0) {
        waypoint = {};
        return false;
    }
    native_begin(natives::waypoint_position);
    // A waypoint at the origin would send the route reader to a route of
    // another place.
    waypoint = known_place(result_vec3(native_invoke()), pass.last_waypoint);
    return true;
}

void recolor(std::vector<Chevron>& list) {
    for (Chevron& record : list) {
        if (record.marker != 0) renew_marker(record);
    }
}

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool same_figures(const StatusFigures& a, const StatusFigures& b) {
    return a.slot == b.slot && a.arrows == b.arrows && a.signs == b.signs && a.markers == b.markers &&
           same_bits(a.length, b.length) && same_bits(a.car_s, b.car_s) && same_bits(a.off, b.off) &&
           same_bits(a.spacing, b.spacing);
}

// Formatting floats is a good share of a pass, and the text changes only every
// few passes: it is written again only when one of its figures reads otherwise.
void write_status(const RoutePath& path, float off) {
    const int signs_shown = settings.TurnSigns.Enabled ? static_cast<int>(markers.turn_signs.size()) : -1;
    const int markers_shown = static_cast<int>(markers.live_markers.size());
    const int arrows_shown = static_cast<int>(markers.arrows.size());
    const StatusFigures figures{true,
                                route.slot,
                                arrows_shown,
                                signs_shown,
                                markers_shown,
                                printed_figure(path.length, 0),
                                printed_figure(pass.car_s, 0),
                                printed_figure(off, 1),
                                printed_figure(pass.pace.spacing, 0)};
    const bool all_finite = std::isfinite(path.length) && std::isfinite(pass.car_s) &&
                            std::isfinite(off) && std::isfinite(pass.pace.spacing);
    if (all_finite && pass.status_figures.shown && same_figures(figures, pass.status_figures)) return;
    TextBuilder<48> suffix;
    if (signs_shown >= 0) suffix.append(", %d turn signs", signs_shown);
    if (markers_shown > 0) suffix.append(", %d markers", markers_shown);
    std::snprintf(pass.StatusLine, sizeof pass.StatusLine,
                  "minimap route (GPS slot %d): %.0f m, at %.0f m (%.1f m off), %d arrows every "
                  "%.0f m%s",
                  route.slot, path.length, pass.car_s, off, arrows_shown, pass.pace.spacing, suffix.text);
    pass.status_figures = figures;
    pass.status_figures.shown = all_finite;
}

// Every chevron goes, with the reason the status line gives.
void hide_chevrons(const char* reason) {
    hide_all();
    set_status(reason);
}

// Every chevron goes and the route is forgotten: it is not the one to follow.
void drop_route(const char* reason) {
    hide_all();
    clear_route_path();
    set_status(reason);
}

void reserve_arrows() {
    if (markers.arrows.capacity() < arrows_reserve) markers.arrows.reserve(arrows_reserve);
}

// The player's vehicle when chevrons may show; else every chevron goes.
bool chevrons_may_show(const uint64_t player[2], uint64_t vehicle[2]) {
    const char* reason = "";
    if (check_visibility(player, vehicle, reason)) return true;
    drop_route(reason);
    return false;
}

// The car's place and the route to follow: false, with every chevron gone,
// when there is no route or the car has arrived.
bool read_car_and_route(const uint64_t vehicle[2], uint64_t now, Vec3& car) {
    car = vehicle_position(vehicle);
    Vec3 waypoint;
    bool waypoint_set = has_waypoint(waypoint);
    if (!read_gps_route(car, waypoint, waypoint_set, now)) {
        drop_route(waypoint_set ? "no minimap route to the waypoint" : "no waypoint or GPS route");
        return false;
    }
    Vec3 destination = waypoint_set ? waypoint : route.path.destination;
    if (vec3::horizontal_distance(car, destination) < settings.Route.ArriveDistance) {
        hide_chevrons("arrived");
        return false;
    }
    return true;
}

struct CarOnRoute {
    float off = 0;  // metres away from the route
    bool reversing = false;
};

// Where the car is along the route (kept in pass.car_s): near the last place
// when the route is the same; on a new one near its start, which the GPS lays
// at the car (a route that comes back past the car later is not followed from
// its way back, nor is one that drives the car's street out and back); else
// anywhere on it. False, with every chevron gone, when the car is off it.
bool locate_car(const RoutePath& path, Vec3 car, uint64_t now, CarOnRoute& at) {
    bool same_route = path.serial == pass.last_route_serial;
    const float near = same_route ? pass.car_s : 0;
    float s = 0, off = 0;
    relocate_on_route(path, car, near - 150, near + 400, near, s, off);
    if (off > off_route_limit) locate_on_route(path, car, -1, 1e30f, s, off);
    // Only a place on the route is kept: one reading of the car far off it
    // (a failed call reads as the world's origin) would have the next pass
    // look for the car there, on the way back of a route that passes it twice.
    if (off > off_route_limit) {
        hide_chevrons("off the route");
        return false;
    }
    if (same_route && s < pass.car_s - 0.05f) pass.back_move_time = now;
    at.reversing = pass.back_move_time != 0 && now - pass.back_move_time < reversing_ms;
    at.off = off;
    pass.last_route_serial = path.serial;
    pass.car_s = s;
    return true;
}

// Waypoint and mission routes show in colours of their own.
void follow_route_colour(const RoutePath& path) {
    uint32_t color = path.to_waypoint ? settings.WaypointColorHash : settings.MissionColorHash;
    if (color == markers.current_color) return;
    markers.current_color = color;
    recolor(markers.arrows);
    recolor(markers.turn_signs);
}

// The standing arrows measured again and capped.
KeptArrows keep_arrows(const RoutePath& path, const ArrowReach& reach) {
    keep_arrows_in_reach(path, pass.car_s, pass.pace.spacing, reach.far_limit);
    return cap_arrows(reach.cap);
}

// New arrows in the gaps ahead, and behind while rolling back.
void fill_arrows(const RoutePath& path, Vec3 car, const ArrowReach& reach, bool reversing,
                 KeptArrows& kept) {
    if (reversing && kept.any) backward_fill(path, pass.car_s, pass.pace.spacing, kept);
    forward_fill(path, pass.car_s, pass.pace.spacing, car, reach.far_limit, reach.cap, kept);
}

// The turn signs follow the turns ahead; then every chevron without an
// object gets one, the signs' first.
void show_chevrons(const RoutePath& path) {
    update_turn_signs(path, pass.car_s, pass.pace.lookahead_m);
    spawn_markers(markers.turn_signs);
    spawn_markers(markers.arrows);
}

void fade_and_light(float dt) {
    fade_markers(markers.arrows, dt);
    fade_markers(markers.turn_signs, dt);
    add_lights();
}

}  // namespace

void run_pass(const uint64_t player[2]) {
    reserve_arrows();
    retry_refused_deletes();
    uint64_t vehicle[2] = {};
    if (!chevrons_may_show(player, vehicle)) return;
    stage_start();
    const uint64_t now = platform::tick_ms();
    Vec3 car;
    if (!read_car_and_route(vehicle, now, car)) return;
    const RoutePath& path = route.path;
    load_model_box();
    stage_mark(stage_route);

    CarOnRoute at;
    if (!locate_car(path, car, now, at)) return;
    const float dt = frame_seconds();
    follow_speed(pass.pace, vehicle_speed(vehicle), dt);
    const ArrowReach reach = arrow_reach(path, pass.car_s, pass.pace);
    follow_route_colour(path);
    KeptArrows kept = keep_arrows(path, reach);
    stage_mark(stage_keep);

    fill_arrows(path, car, reach, at.reversing, kept);
    stage_mark(stage_new);

    show_chevrons(path);
    stage_mark(stage_markers);

    fade_and_light(dt);
    stage_mark(stage_rest);

    write_status(path, at.off);
}
