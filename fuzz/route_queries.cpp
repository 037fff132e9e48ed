#include "route_queries.h"

#include <cmath>

#include "signs/signs.h"
#include "support.h"

namespace fuzz {

bool within_route_range(Vec3 p) {
    return std::fabs(p.x) <= route_coordinate_limit && std::fabs(p.y) <= route_coordinate_limit &&
           std::fabs(p.z) <= route_coordinate_limit;
}

void check_route_queries(const RoutePath& path, float s, Vec3 point, float spacing) {
    check_finite(path.length, "the route length");
    for (const float c : path.cumulative) check_finite(c, "a cumulative distance");
    check_finite(point_at(path, s), "point_at");
    check(segment_at(path, s) + 1 < path.points.size(), "segment_at names a segment");
    check_finite(tangent_at(path, s), "tangent_at");
    check_finite(signed_angle(tangent_at(path, s), tangent_at(path, s + spacing)), "signed_angle");
    check_finite(bend_spacing(path, s, spacing), "bend_spacing");
    float at = 0, off = 0;
    locate_on_route(path, point, s - 150, s + 400, at, off);
    check_finite(at, "locate_on_route: place");
    check_finite(off, "locate_on_route: offset");
    float angle = 0;
    Vec3 heading;
    if (turn_angle_at(path, s, angle, &heading)) {
        check_finite(angle, "turn_angle_at: angle");
        check_finite(heading, "turn_angle_at: heading");
    }
}

}  // namespace fuzz
