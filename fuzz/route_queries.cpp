/*
 * Puts one built route through its geometry queries, where a failed check aborts, so a return
 * means they all held. Callers filter their points with within_route_range first. The plain
 * queries run before the shape scan, whose samples are then compared with direct measurements.
 */
#include "route_queries.h"

#include <bit>
#include <cmath>

#include "arrows/arrows.h"
#include "settings/settings.h"
#include "signs/shape_scan.h"
#include "support.h"

namespace fuzz {

bool within_route_range(Vec3 p) {
    // A NaN fails these comparisons and infinity exceeds the limit, so neither needs a test of its
    // own.
    return std::fabs(p.x) <= route_coordinate_limit && std::fabs(p.y) <= route_coordinate_limit &&
           std::fabs(p.z) <= route_coordinate_limit;
}

void check_route_queries(const RoutePath& path, float s, Vec3 point, float spacing) {
    check_finite(path.length, "the route length");
    for (const float c : path.cumulative) check_finite(c, "a cumulative distance");
    check_finite(point_at(path, s), "point_at");
    // The segment's end point must exist too: with 2 points, index 1 fails because 1 + 1 is not
    // below 2.
    check(segment_at(path, s) + 1 < path.points.size(), "segment_at names a segment");
    check_finite(tangent_at(path, s), "tangent_at");
    check_finite(signed_angle(tangent_at(path, s), tangent_at(path, s + spacing)), "signed_angle");
    check_finite(bend_spacing(path, s, spacing, settings.Arrows.CurveTurnDegrees * radians_per_degree),
                 "bend_spacing");
    float at = 0, off = 0;
    // At s = 100 the window runs from -50 to 500, so negative bounds are tried as well.
    locate_on_route(path, point, s - 150, s + 400, at, off);
    check_finite(at, "locate_on_route: place");
    check_finite(off, "locate_on_route: offset");
    float angle = 0;
    Vec3 heading;
    if (turn_angle_at(path, s, angle, &heading)) {
        check_finite(angle, "turn_angle_at: angle");
        check_finite(heading, "turn_angle_at: heading");
    }
    // Samples of one shape scan measure what they measure alone, and a turn
    // is sharp exactly where its angle reaches the threshold.
    ShapeScan& scan = shape_scan();
    start_shape_scan(scan, s - 2 * settings.TurnSigns.TurnLook);
    for (int step = 0; step < 4; ++step) {
        const float x = s + shape_sample_m * step;
        float alone = 0, in_scan = 0;
        const bool measured = turn_angle_at(path, x, alone);
        // Bits are compared, so even 0.0 against -0.0 fails; the angles count only where one was
        // measured.
        check(turn_angle_in_scan(path, x, in_scan, scan) == measured &&
                  (!measured || std::bit_cast<uint32_t>(in_scan) == std::bit_cast<uint32_t>(alone)),
              "turn_angle_in_scan: the angle measured alone");
        int32_t side = 0;
        // Either direction counts, and exactly 1.0 is already sharp.
        const bool sharp = measured && std::fabs(alone) >= 1.0f;
        check(sharp_turn_in_scan(path, x, 1.0f, scan, side) == sharp,
              "sharp_turn_in_scan: the angle reaches the threshold");
    }
}

}  // namespace fuzz
