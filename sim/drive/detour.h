// A wrong turn: the road the driver takes at the next junction instead of
// the one the route goes on, and on from there along the straightest roads.
#pragma once

#include <string>

#include "oracle/polyline.h"
#include "world/world.h"

namespace sim {

struct Detour {
    Polyline path;         // the route up to the junction, then the wrong roads
    float junction_s = 0;  // where it leaves the route (along the route and the path alike)
    Vec3 junction;
};

// The first junction at least `ahead` metres beyond `from_s` on the route
// (within `search` metres) where a road branches off at 30 to 150 degrees
// and can be driven that way; the detour follows that road and then the
// straightest way on for about `length` metres. False with a reason.
bool wrong_turn(const World& world, const Polyline& route, float from_s, Detour& detour, std::string* why,
                float ahead = 25, float search = 1500, float length = 400);

}  // namespace sim
