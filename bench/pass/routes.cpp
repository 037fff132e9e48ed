#include "routes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "free_game.h"
#include "world/world.h"

namespace bench {
namespace {

constexpr uint32_t longest_route = 12176;  // the most points a GPS slot takes

// A road whose heading wanders as the sum of two sines of different periods,
// 2 m between points: long gentle sweeps with tighter bends riding on them,
// so that bends of every sharpness pass, many of them near the threshold of
// a turn sign.
std::vector<Vec3> two_sines_route(uint32_t count, float height = 10) {
    std::vector<Vec3> points;
    points.reserve(count);
    float x = 0, y = 0;
    for (uint32_t i = 0; i < count; ++i) {
        points.push_back({x, y, height});
        const float t = static_cast<float>(i);
        const float heading =
            1.9f * std::sin(t * 6.2831853f / 397) + 1.0f * std::sin(t * 6.2831853f / 131);
        x += 2 * std::cos(heading);
        y += 2 * std::sin(heading);
    }
    return points;
}

// Out along the bench's winding road to a dead end and back on its very
// points: the route folds onto itself there, a U-turn the game announces.
BenchRoute dead_end_route() {
    std::vector<Vec3> out = winding_route(longest_route / 2);
    std::vector<Vec3> points = out;
    for (size_t i = out.size() - 1; i-- > 0;) points.push_back(out[i]);
    std::vector<sim::GpsDirection> directions = bend_directions(points);
    const auto fold = static_cast<uint32_t>(out.size() - 1);
    std::erase_if(directions, [&](const sim::GpsDirection& d) {
        return d.point_index + 20 > fold && d.point_index < fold + 20;
    });
    directions.push_back({fold, sim::gps_layout::turn_entry_type, sim::direction_u_turn, sim::side_left});
    std::sort(directions.begin(), directions.end(),
              [](const sim::GpsDirection& a, const sim::GpsDirection& b) {
                  return a.point_index < b.point_index;
              });
    if (directions.size() > 64) directions.resize(64);
    // The measured passes drive through the dead end and back out of it.
    float out_length = 0;
    for (size_t i = 1; i < out.size(); ++i) out_length += vec3::horizontal_distance(out[i - 1], out[i]);
    return {"dead end and U-turn", std::move(points), std::move(directions), out_length - 700};
}

// The drive of scripts/drive (sim/scenarios/monaco_waypoint.json), the
// longest waypoint route of the Monaco scenarios: the car at its start
// pointing toward start_toward, the route the router gives to the waypoint,
// its points and directions as the simulator writes them into the GPS slot.
BenchRoute monaco_route() {
    sim::World world;
    std::string error;
    if (!sim::load_world("monaco", world, &error)) {
        std::fprintf(stderr, "bench: cannot load the monaco world: %s\n", error.c_str());
        std::exit(2);
    }
    const Vec3 start{-1134, -1254, 0}, toward{-1068, -1084, 0}, waypoint{226, -285, 0};
    sim::RoadPlace place, goal;
    const Vec3 wanted = vec3::horizontal_unit(vec3::sub(toward, start));
    if (!sim::snap_to_road(world, start, place, wanted) || !sim::snap_to_road(world, waypoint, goal)) {
        std::fprintf(stderr, "bench: the monaco drive's start or waypoint lies on no road\n");
        std::exit(2);
    }
    Vec3 along = sim::edge_direction_at(world.edges[place.edge], place.along);
    if (vec3::dot(along, wanted) < 0) along = {-along.x, -along.y, 0};
    sim::Route route;
    if (!sim::route_between(world, {place.point, along}, goal.point, route)) {
        std::fprintf(stderr, "bench: the router finds no monaco route\n");
        std::exit(2);
    }
    if (route.points.size() > longest_route) route.points.resize(longest_route);
    std::vector<sim::GpsDirection> directions;
    for (const sim::RouteDirection& d : route.directions)
        if (d.point_index < route.points.size())
            directions.push_back({d.point_index, sim::gps_layout::turn_entry_type, d.kind, d.side});
    return {"Monaco waypoint drive", std::move(route.points), std::move(directions)};
}

BenchRoute make_route(RouteKind kind) {
    switch (kind) {
        case RouteKind::bench_winding: {
            std::vector<Vec3> points = winding_route(longest_route);
            std::vector<sim::GpsDirection> directions = bend_directions(points);
            return {"bench winding", std::move(points), std::move(directions)};
        }
        case RouteKind::two_sines: {
            std::vector<Vec3> points = two_sines_route(longest_route);
            std::vector<sim::GpsDirection> directions = bend_directions(points);
            return {"two sines", std::move(points), std::move(directions)};
        }
        case RouteKind::monaco: return monaco_route();
        case RouteKind::dead_end: return dead_end_route();
    }
    std::abort();
}

}  // namespace

const BenchRoute& bench_route(RouteKind kind) {
    static BenchRoute made[std::size(route_kinds)];
    static bool ready[std::size(route_kinds)] = {};
    const auto i = static_cast<size_t>(kind);
    if (!ready[i]) {
        made[i] = make_route(kind);
        ready[i] = true;
    }
    return made[i];
}

}  // namespace bench
