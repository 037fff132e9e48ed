// The driver along the GPS route, and the car in the game.
#include "drive/driving.h"

#include <algorithm>
#include <cmath>

#include "drive/session.h"

namespace sim {

namespace {

constexpr float destination_reached = 12;  // metres: the game ends a route within 8

RouteSignature signature_of(const GpsState& g) {
    RouteSignature s;
    s.active = g.active;
    s.recomputes = g.recomputes;
    if (!g.active) return s;
    s.points = g.route.points.size();
    s.length = g.route.length;
    if (!g.route.points.empty()) s.end = g.route.points.back();
    return s;
}

// The wrong road is left behind: a turn not taken by then never will be.
void drop_detour(Session& s) {
    DriveState& d = s.drive;
    if (!d.turn_note.text.empty()) {
        d.turn_note.detail["taken"] = false;
        s.recording.note(s.frame, "wrong_turn",
                         d.turn_note.text + " (not taken: the route changed first)", d.turn_note.detail);
    }
    d.turn_note = {};
    d.detour.reset();
}

void note_turn_taken(Session& s) {
    DriveState& d = s.drive;
    if (d.turn_note.text.empty() || !d.detour || d.driver.s < d.detour->junction_s) return;
    d.turn_note.detail["taken"] = true;
    s.recording.note(s.frame, "wrong_turn", d.turn_note.text, d.turn_note.detail);
    d.turn_note = {};
}

float target_speed(const Session& s) {
    const DriveState& d = s.drive;
    double t = s.now();
    if (!s.events.player_shown || t < s.sc.start_delay || s.events.standing(t)) return 0;
    if (const TimedEffect* reverse = s.events.active(Effect::reverse, t)) return -reverse->speed;
    if (!d.have_path || (!followed(s) && !d.detour)) return 0;
    return d.limits.cruise;
}

}  // namespace

ModelClass model_of(Vehicle vehicle) {
    switch (vehicle) {
        case Vehicle::car: return ModelClass::car;
        case Vehicle::bike: return ModelClass::bike;
        case Vehicle::boat: return ModelClass::boat;
        case Vehicle::helicopter: return ModelClass::helicopter;
    }
    return ModelClass::car;
}

Vec3 snapped(const Session& s, Vec3 p) {
    RoadPlace place;
    if (snap_to_road(s.world, p, place)) return place.point;
    return p;
}

GpsKind followed_kind(const Session& s) {
    return s.game->gps(GpsKind::waypoint).active || !s.game->gps(GpsKind::mission).active
               ? GpsKind::waypoint
               : GpsKind::mission;
}

const GpsState* followed(const Session& s) {
    const GpsState& g = s.game->gps(followed_kind(s));
    return g.active ? &g : nullptr;
}

// From where the GPS has the car on the route, so that a route passing one
// place twice is taken up at the right pass.
void follow_route(Session& s) {
    const GpsState* g = followed(s);
    if (!g) return;
    set_driver_path(s.drive.driver, make_polyline(g->route.points), s.drive.limits, true,
                    s.game->vehicle().position, g->start_s - 50, g->start_s + 400);
    s.drive.have_path = true;
}

void update_routes(Session& s) {
    DriveState& d = s.drive;
    GpsKind kind = followed_kind(s);
    const GpsState& g = s.game->gps(kind);
    RouteSignature now_seen = signature_of(g);
    bool changed =
        kind != d.route_kind || !(now_seen == d.route_seen[int(kind)]) || d.route_present != g.active;
    if (!changed) return;
    // The waypoint reached while a mission goes on: the mission's end is where
    // the drive goes now, so the car has not arrived.
    if (kind == GpsKind::mission && d.route_kind == GpsKind::waypoint && g.active &&
        !g.route.points.empty())
        set_destination(s, g.route.points.back());
    const bool other_slot = kind != d.route_kind;
    d.route_kind = kind;
    d.route_seen[int(kind)] = now_seen;
    d.route_present = g.active;
    const char* name = kind == GpsKind::waypoint ? "waypoint" : "mission";
    s.oracle.route_changed(g.active ? &g.route : nullptr, s.now(), other_slot);
    s.recording.replay->route(s.frame, g.active ? &g.route : nullptr, name);
    s.recording.replay->waypoint(s.frame, s.game->has_waypoint(), s.game->waypoint());
    if (!g.active) return;
    if (d.detour && g.recomputes == d.detour_recomputes) return;  // still on the wrong road
    drop_detour(s);
    follow_route(s);
}

void into_car(Session& s) {
    s.game->enter_vehicle(model_of(s.sc.vehicle));
    s.game->set_vehicle_pose(driver_position(s.drive.driver), driver_heading(s.drive.driver), 0);
}

void take_detour(Session& s, std::unique_ptr<Detour> detour, std::string text, nlohmann::json detail) {
    DriveState& d = s.drive;
    Vec3 car = driver_position(d.driver);
    float at = d.driver.s;
    set_driver_path(d.driver, detour->path, d.limits, true, car, at - 5, at + 5);
    d.turn_note = {std::move(text), std::move(detail)};
    d.detour = std::move(detour);
}

void move_car(Session& s) {
    DriveState& d = s.drive;
    if (!d.have_path) return;
    float dt = static_cast<float>(s.sc.frame_step);
    drive(d.driver, target_speed(s), dt, d.limits);
    d.driven += std::max(d.driver.velocity, 0.0f) * dt;
    note_turn_taken(s);
    // At the end of a wrong road without a new route, back onto the GPS route.
    if (d.detour && d.driver.s >= d.driver.path.length - 0.5f) {
        drop_detour(s);
        follow_route(s);
    }
    const PlayerState& p = s.game->player();
    if (!p.in_vehicle) return;
    Vec3 at = driver_position(d.driver);
    if (s.game->vehicle().model_class == ModelClass::helicopter) at.z += helicopter_height;
    s.game->set_vehicle_pose(at, driver_heading(d.driver), std::fabs(d.driver.velocity));
}

void set_destination(Session& s, Vec3 destination) {
    s.drive.destination = destination;
    s.drive.has_destination = true;
    s.drive.reached_at = -1;
}

void note_arrival(Session& s) {
    DriveState& d = s.drive;
    // The drive is over once the game itself took the route away at its end.
    if (d.reached_at < 0 && !followed(s) && d.has_destination &&
        horizontal_distance(s.game->vehicle().position, d.destination) < destination_reached) {
        d.reached_at = s.now();
        s.recording.note(s.frame, "arrived", "arrived");
    }
}

}  // namespace sim
