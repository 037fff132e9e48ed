// Every query of the route geometry at one place along a route and at one
// point beside it, each result held to be finite.
#pragma once

#include "route/route.h"

namespace fuzz {

// True when every coordinate is finite and within the range a route point may
// have, so that a query at it is one the plug-in can meet.
bool within_route_range(Vec3 point);
void check_route_queries(const RoutePath& path, float s, Vec3 point, float spacing);

}  // namespace fuzz
