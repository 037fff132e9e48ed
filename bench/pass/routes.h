// The routes the frame update is measured on: the bench's own winding road,
// one whose heading is the sum of two sines, Monaco's longest waypoint route
// as the simulator's router builds it, and one out to a dead end and back.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/vec3.h"
#include "memory/gps_memory.h"

namespace bench {

enum class RouteKind : int { bench_winding, two_sines, monaco, dead_end };
constexpr RouteKind route_kinds[] = {RouteKind::bench_winding, RouteKind::two_sines, RouteKind::monaco,
                                     RouteKind::dead_end};

struct BenchRoute {
    const char* name;
    std::vector<Vec3> points;
    std::vector<sim::GpsDirection> directions;  // the game's
    float start_s = 100;                        // where the car starts along the route
};

// Each route is made once (Monaco's is read from the city's data file) and kept.
const BenchRoute& bench_route(RouteKind kind);

}  // namespace bench
