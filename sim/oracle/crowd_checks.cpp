// Crowding and the status line, judged from the game's objects and the text
// the plug-in draws on screen.
#include "oracle/crowd_checks.h"

#include <cmath>
#include <vector>

#include "text/text_format.h"

namespace sim {

namespace {

constexpr float flurry_radius = 10;  // metres around a sign
constexpr int flurry_count = 4;      // signs within it that make a flurry
constexpr float pile_radius = 0.5f;  // metres around an arrow's centre
constexpr int pile_count = 3;        // arrows within it that make a pile
// A car this near the route the GPS holds drives along it; the plug-in may
// take a moment (its reads of the GPS) to agree.
constexpr float on_route_reach = 3;
constexpr float along_route_angle = 45 * degrees;
constexpr double off_status_grace = 1.0;
constexpr const char* off_route_status = "off the route";

// The most points of `centres` within `radius` of one of them (itself
// included), and that one.
int most_within(const std::vector<Vec3>& centres, float radius, bool horizontal_only, Vec3& where) {
    int most = 0;
    for (const Vec3& a : centres) {
        int count = 0;
        for (const Vec3& b : centres) {
            const float dz = horizontal_only ? 0 : b.z - a.z;
            if (std::hypot(b.x - a.x, b.y - a.y, dz) <= radius) ++count;
        }
        if (count > most) most = count, where = a;
    }
    return most;
}

// On the route and pointing along it: a car driving a street of its route the
// wrong way is leaving the route, however near it is.
bool drives_on_route(const RouteMemory& routes, Vec3 car, float heading) {
    const RouteVersion* route = routes.current();
    if (!route || route->car_s < 0) return false;
    const RouteMatch m = match_on_route(route->line, car, {std::cos(heading), std::sin(heading), 0},
                                        on_route_reach, route->car_s - 50, route->car_s + 50);
    return m.found && m.angle < along_route_angle;
}

}  // namespace

void check_crowding(CheckContext& ctx, const FrameView& view) {
    std::vector<Vec3> signs, arrows;
    for (const auto& [handle, object] : *view.objects) {
        auto it = ctx.seen.find(handle);
        if (it == ctx.seen.end()) continue;
        (it->second.shape.sign ? signs : arrows).push_back(it->second.shape.centre);
    }
    Vec3 where;
    if (!ctx.verdicts.skipped(Check::sign_flurry)) {
        const int most = most_within(signs, flurry_radius, true, where);
        if (most >= flurry_count)
            ctx.verdicts.fail(view, Check::sign_flurry,
                              format("%d turn signs within %.0f m of (%.1f, %.1f)", most, flurry_radius,
                                     where.x, where.y));
        else ctx.verdicts.pass(Check::sign_flurry);
    }
    if (!ctx.verdicts.skipped(Check::arrow_pile)) {
        const int most = most_within(arrows, pile_radius, false, where);
        if (most >= pile_count)
            ctx.verdicts.fail(view, Check::arrow_pile,
                              format("%d arrows within %.1f m of (%.1f, %.1f, %.1f)", most, pile_radius,
                                     where.x, where.y, where.z));
        else ctx.verdicts.pass(Check::arrow_pile);
    }
}

void StatusChecks::check(CheckContext& ctx, const FrameView& view) {
    if (ctx.verdicts.skipped(Check::status_on_route)) return;
    const bool says_off = view.status && view.status->rfind(off_route_status, 0) == 0;
    const bool on_route = !view.hide.reason && !view.arrived && !view.calls_failed &&
                          !view.settings_in_flux &&
                          drives_on_route(ctx.routes, view.car, view.car_heading);
    if (!says_off || !on_route) {
        off_since_ = -1;
        ctx.verdicts.pass(Check::status_on_route);
        return;
    }
    if (off_since_ < 0) off_since_ = view.time;
    if (view.time - off_since_ > off_status_grace)
        ctx.verdicts.fail(view, Check::status_on_route,
                          format("the status says \"%s\" for %.1f s while the car drives on its route",
                                 off_route_status, view.time - off_since_));
    else ctx.verdicts.pass(Check::status_on_route);
}

}  // namespace sim
