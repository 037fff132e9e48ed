// Routes for the turn and sign tests: built through the route builder from
// corner points, as the GPS reader would hand them over.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "route/route.h"

namespace route_fixture {

struct RawPoint {
    float x, y, z;
    uint32_t word;
};

// The route through `corners`, starting at the first one; empty when it
// cannot be built.
inline RoutePath route_through(const std::vector<Vec3>& corners) {
    std::vector<RawPoint> raw;
    raw.reserve(corners.size());
    for (const Vec3& c : corners) raw.push_back({c.x, c.y, c.z, 0});
    RoutePath path;
    if (!build_route_path(raw.data(), static_cast<uint32_t>(raw.size()), corners.front(), {}, false,
                          path)) {
        return {};
    }
    return path;
}

// Corners of a road that starts above the origin heading +x and, after each
// straight leg, turns by the leg's angle (degrees, positive to the left).
struct Leg {
    float length;
    float turn_after;
};
inline std::vector<Vec3> road_of_legs(const std::vector<Leg>& legs, float z = 0) {
    std::vector<Vec3> corners{{0, 0, z}};
    float heading = 0;
    for (const Leg& leg : legs) {
        const Vec3 last = corners.back();
        corners.push_back(
            {last.x + leg.length * std::cos(heading), last.y + leg.length * std::sin(heading), z});
        heading += leg.turn_after * 0.017453292f;
    }
    return corners;
}

}  // namespace route_fixture
