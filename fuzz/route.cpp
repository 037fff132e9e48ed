// Route building and every query on arbitrary points: for route points that
// qualify (as the GPS reader takes them) and finite query input in the same
// range, no query gives a non-finite result.
#include <cmath>
#include <vector>

#include "route/route.h"
#include "route_queries.h"
#include "settings/settings.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input{data, size};
    const Vec3 car{input.number(), input.number(), input.number()};
    const Vec3 waypoint{input.number(), input.number(), input.number()};
    const bool has_waypoint = input.byte() % 2 == 1;
    const float s = input.number(), spacing = input.number();
    settings.Arrows.CurveTurnDegrees = static_cast<float>(input.byte() % 91);
    if (!fuzz::within_route_range(car) || !fuzz::within_route_range(waypoint) || !std::isfinite(s) ||
        !std::isfinite(spacing))
        return 0;
    const std::string_view raw = input.rest();
    const auto count = static_cast<uint32_t>(raw.size() / 16);
    if (!route_points_qualify(raw.data(), count)) return 0;
    static RoutePath path;
    if (!build_route_path(raw.data(), count, car, waypoint, has_waypoint, path)) return 0;
    fuzz::check(path.points.size() >= 2 && path.cumulative.size() == path.points.size(),
                "a built route has its points and their distances");
    fuzz::check_route_queries(path, s, car, spacing);
    fuzz::check_route_queries(path, path.length * 0.5f, waypoint, 18);
    return 0;
}
