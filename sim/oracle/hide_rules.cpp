// The reasons to hide, in the order the plug-in is expected to see them.
#include "oracle/hide_rules.h"

#include "drive/session.h"

namespace sim {

HideState hide_state(const Session& s) {
    const PlayerState& p = s.game->player();
    if (!s.watch.enabled && s.now() >= s.watch.flux_until) return {"off (toggle key)", 0};
    if (!p.present || p.out_of_play) return {"no player", 0};
    if (!p.in_vehicle) return {"not in a vehicle", 0};
    if (s.watch.expected.road_vehicles_only && !is_road_class(s.game->vehicle().model_class))
        return {"not a road vehicle", 0};
    if (s.game->screen_faded()) return {"screen faded", 0};
    // The plug-in reads the GPS at most every 250 ms: a route it still holds
    // may outlast the game's by that long.
    if (!s.game->gps(GpsKind::waypoint).active && !s.game->gps(GpsKind::mission).active) return {"no route", 0.3};
    // Off the route by more than the plug-in allows, from every route it may hold.
    if (s.oracle.distance_to_routes(s.game->vehicle().position) > 21) return {"off the route", 0.3};
    return {};
}

bool arrived(const Session& s) {
    if (!s.drive.has_destination) return false;
    return horizontal_distance(s.game->vehicle().position, s.drive.destination) <
           s.watch.expected.arrive_distance - 0.5f;
}

}  // namespace sim
