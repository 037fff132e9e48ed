// The reasons to hide, in the order the plug-in is expected to see them.
#include "oracle/hide_rules.h"

#include "oracle/checks.h"
#include "oracle/tolerances.h"

namespace sim {

HideState hide_state(const HideInputs& in, const Oracle& oracle) {
    const PlayerState& p = in.game.player();
    if (in.switched_off) return {"off (toggle key)", 0};
    if (!p.present || p.out_of_play) return {"no player", 0};
    if (!p.in_vehicle) return {"not in a vehicle", 0};
    if (in.settings.road_vehicles_only && !is_road_class(in.game.vehicle().model_class))
        return {"not a road vehicle", 0};
    if (in.game.screen_faded()) return {"screen faded", 0};
    // A route the plug-in still holds may outlast the game's by a read.
    if (!in.game.gps(GpsKind::waypoint).active && !in.game.gps(GpsKind::mission).active)
        return {"no route", route_read_grace};
    // Off the route by more than the plug-in allows, from every route it may hold.
    if (oracle.distance_to_routes(in.game.vehicle().position) > off_route_hide)
        return {"off the route", route_read_grace};
    return {};
}

bool arrived(Vec3 car, const Vec3* destination, const ExpectedSettings& settings) {
    return destination && horizontal_distance(car, *destination) < settings.arrive_distance - 0.5f;
}

}  // namespace sim
