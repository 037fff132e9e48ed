// The drive: the driver follows the route the GPS holds (or a wrong road
// taken on purpose), at the speed the scenario's effects allow, and the car
// in the game goes where the driver is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "drive/detour.h"
#include "drive/driver.h"
#include "game/game.h"
#include "scenario/scenario.h"

namespace sim {

struct Session;

constexpr float helicopter_height = 30;  // metres a helicopter flies above the road
ModelClass model_of(Vehicle vehicle);

// The route the GPS holds, by what tells one route from the next.
struct RouteSignature {
    bool active = false;
    uint32_t recomputes = 0;
    size_t points = 0;
    float length = 0;
    Vec3 end;
    bool operator==(const RouteSignature& o) const {
        return active == o.active && recomputes == o.recomputes && points == o.points &&
               length == o.length && end.x == o.end.x && end.y == o.end.y && end.z == o.end.z;
    }
};

// NOLINTBEGIN(bugprone-exception-escape): the check takes nlohmann::json's noexcept move for one that throws
struct DriveState {
    SpeedLimits limits;
    Driver driver;
    bool have_path = false;
    std::unique_ptr<Detour> detour;  // a wrong road being driven
    // The wrong turn's event, recorded when the car turns (`text` "" once it is).
    struct TurnNote {
        std::string text;
        nlohmann::json detail;
    } turn_note;
    uint32_t detour_recomputes = 0;  // the GPS's recompute count when it was taken
    RouteSignature route_seen[2];
    GpsKind route_kind = GpsKind::waypoint;
    bool route_present = false;
    Vec3 destination;
    bool has_destination = false;
    double reached_at = -1;  // seconds, at the latest destination; -1: not yet
    double driven = 0;       // metres forward
};
// NOLINTEND(bugprone-exception-escape)

// The point on the nearest road (the point itself off every road).
Vec3 snapped(const Session& s, Vec3 p);
// The route the driver follows: the waypoint's, else the mission's.
GpsKind followed_kind(const Session& s);
const GpsState* followed(const Session& s);
// The driver takes the GPS route.
void follow_route(Session& s);
// Tells the checks, the replay and the driver about a new route on the GPS.
void update_routes(Session& s);
// Back into the scenario's vehicle, where the driver is.
void into_car(Session& s);
// A wrong road to drive: the event is recorded once the car turns off the route.
void take_detour(Session& s, std::unique_ptr<Detour> detour, std::string text, nlohmann::json detail);
// One frame of the driver, and the car put where it is.
void move_car(Session& s);
// A new place to drive to (a waypoint set or moved, a mission started): the
// drive is open again, however often the car arrived before.
void set_destination(Session& s, Vec3 destination);
// The car stands within reach of its destination once the game ended the route.
void note_arrival(Session& s);

}  // namespace sim
