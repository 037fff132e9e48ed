// The arrows' checks, judged from the game's objects and the routes it wrote.
#include "oracle/arrow_checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "oracle/tolerances.h"
#include "text/text_format.h"

namespace sim {

namespace {

constexpr float junction_spread = 1.5f;  // metres between road decks that meet at one junction
constexpr float other_pass_apart = 50;   // metres along the route between two passes by the car

// How far the lowest corner of this arrow lies above the road: Height, less
// the share Sink of its own height that goes into the road.
float lowest_above_road(const ExpectedSettings& settings, const ObjectShape& shape) {
    return settings.arrow_height - settings.sink * (shape.highest - shape.lowest);
}

// Whether the arrow lies ahead of the keep line drawn from another pass of
// the route by the car, `behind` metres back from it as the car's own line
// lies back from where it is now: the plug-in, having read the route afresh,
// may follow that pass instead.
bool ahead_of_another_pass(const RouteVersion& route, const SeenObject& seen, float behind, float keep) {
    const Vec3 forward = seen.shape.forward;
    const bool pointing = std::hypot(forward.x, forward.y) > 0.2f;
    for (float pass : route.car_passes) {
        if (std::fabs(pass - route.car_s) < other_pass_apart) continue;
        RouteMatch m =
            match_on_route(route.line, seen.shape.centre, pointing ? horizontal_unit(forward) : Vec3{},
                           arrow_off_route, pass - near_behind, pass + near_ahead);
        if (m.found && m.s >= pass - behind + keep - 1.0f) return true;
    }
    return false;
}

bool points_somewhere(const ObjectShape& shape) {
    return std::hypot(shape.forward.x, shape.forward.y) > 0.2f;
}

// The best matching route near the car, among those the plug-in may still follow.
RouteMatch best_route_match(const CheckContext& ctx, const ObjectShape& shape, float lifted) {
    RouteMatch best;
    const float centre_above = lifted + 0.5f * (shape.highest - shape.lowest);
    Vec3 heading = horizontal_unit(shape.forward);
    bool pointing = points_somewhere(shape);
    for (const RouteVersion& route : ctx.routes.all()) {
        for (const Stretch& near : stretches_near_car(route)) {
            RouteMatch m = match_on_route(route.line, shape.centre, pointing ? heading : Vec3{},
                                          arrow_off_route, near.from, near.to);
            if (!m.found || std::fabs(m.height - centre_above) > 4) continue;
            if (!best.found || m.angle < best.angle) best = m;
        }
    }
    return best;
}

void judge_along_route(CheckContext& ctx, const FrameView& view, const MarkerObject& object,
                       const ObjectShape& shape, const RouteMatch& best) {
    if (!best.found) {
        ctx.verdicts.fail(view, Check::arrow_along_route,
                          format("arrow %d at (%.1f, %.1f, %.1f) lies more than %.1f m from the route",
                                 object.handle, shape.centre.x, shape.centre.y, shape.centre.z,
                                 arrow_off_route),
                          place_subject(shape.centre));
    } else if (points_somewhere(shape) && best.angle > 10 * degrees) {
        ctx.verdicts.fail(
            view, Check::arrow_along_route,
            format(
                "arrow %d at (%.1f, %.1f) points %.1f degrees away from the route (at %.0f m along it)",
                object.handle, shape.centre.x, shape.centre.y, best.angle / degrees, best.s),
            place_subject(shape.centre));
    } else {
        ctx.verdicts.pass(Check::arrow_along_route);
    }
}

// The road under it: among the surfaces at the route's own height there
// (roads that meet at a junction may lie a little apart), the one nearest
// where the arrow puts the road; so an arrow laid on the road under a
// bridge, or on the bridge over its road, is caught.
void judge_on_road(CheckContext& ctx, const FrameView& view, const MarkerObject& object,
                   const ObjectShape& shape, const RouteMatch& best, float lifted) {
    const float road_expected = shape.lowest - lifted;
    float reference = best.found ? shape.centre.z - best.height : road_expected;
    std::vector<Ground> surfaces = surfaces_at(*view.world, shape.centre.x, shape.centre.y);
    const Ground* road = nullptr;
    auto distance = [&](const Ground& g) {
        bool at_route = std::fabs(g.height - reference) <= junction_spread;
        return at_route ? std::fabs(g.height - road_expected) : 100 + std::fabs(g.height - reference);
    };
    for (const Ground& g : surfaces) {
        if (!road || distance(g) < distance(*road)) road = &g;
    }
    if (!road) {
        ctx.verdicts.fail(view, Check::arrow_on_road,
                          format("arrow %d at (%.1f, %.1f, %.1f) has no ground under it", object.handle,
                                 shape.centre.x, shape.centre.y, shape.centre.z),
                          place_subject(shape.centre));
        return;
    }
    float above = shape.lowest - road->height;
    if (std::fabs(above - lifted) <= 0.5f) {
        ctx.verdicts.pass(Check::arrow_on_road);
    } else {
        ctx.verdicts.fail(view, Check::arrow_on_road,
                          format("arrow %d at (%.1f, %.1f): its lowest corner is %.2f m %s the %s under "
                                 "it (at %.2f m), not "
                                 "%.2f m %s (Height %.2f, Sink %.2f)",
                                 object.handle, shape.centre.x, shape.centre.y, std::fabs(above),
                                 above > 0 ? "above" : "below", road->edge >= 0 ? "road" : "ground",
                                 road->height, std::fabs(lifted), lifted >= 0 ? "above" : "below",
                                 ctx.settings.arrow_height, ctx.settings.sink),
                          place_subject(shape.centre));
    }
}

}  // namespace

void check_new_arrow(CheckContext& ctx, const FrameView& view, const MarkerObject& object,
                     const ObjectShape& shape, bool ground_known) {
    const float lifted = lowest_above_road(ctx.settings, shape);
    const RouteMatch best = best_route_match(ctx, shape, lifted);
    if (!ctx.verdicts.skipped(Check::arrow_along_route))
        judge_along_route(ctx, view, object, shape, best);
    if (ctx.verdicts.skipped(Check::arrow_on_road) || !ground_known) return;
    judge_on_road(ctx, view, object, shape, best, lifted);
}

void check_arrow_behind(CheckContext& ctx, const FrameView& view, const MarkerObject& object,
                        SeenObject& seen) {
    if (ctx.verdicts.skipped(Check::arrow_behind_car) || view.settings_in_flux) return;
    const RouteVersion* route = ctx.routes.current();
    if (!route || ctx.routes.car_history().empty()) return;
    double fade = ctx.settings.fade ? ctx.settings.fade_time_ms / 1000.0 : 0;
    double window = fade + 0.1 + 2 * view.frame_step;
    // Only once the route has been there for a whole fade: before that, arrows
    // of the previous route are still on their way out.
    if (view.time - route->since < window + route_read_grace) return;
    // An object laid behind the line gets the same time to go as one the car
    // passes: the plug-in drops it at its next pass and fades it out.
    if (view.time - seen.since < window) return;
    // And only where the car's way over the whole window is known.
    if (ctx.routes.car_history().front().first > view.time - window + 1e-6) return;
    if (seen.route_serial != route->serial) {
        // Where the route passes the arrow's place twice (out along a street
        // and back), the arrow stands on the pass it points along.
        const Vec3 forward = seen.shape.forward;
        const bool pointing = std::hypot(forward.x, forward.y) > 0.2f;
        RouteMatch m =
            match_on_route(route->line, seen.shape.centre, pointing ? horizontal_unit(forward) : Vec3{},
                           arrow_off_route, route->car_s - near_behind, route->car_s + near_ahead);
        seen.route_serial = route->serial;
        seen.on_route = m.found;
        seen.s = m.s;
    }
    if (!seen.on_route) return;  // not on this route: the along-route check spoke for it
    float car_low = 1e30f;
    for (const auto& [t, s] : ctx.routes.car_history()) {
        if (t >= view.time - window) car_low = std::min(car_low, s);
    }
    float line = car_low + ctx.settings.keep_distance;
    if (seen.s >= line - 1.0f ||
        ahead_of_another_pass(*route, seen, route->car_s - car_low, ctx.settings.keep_distance)) {
        ctx.verdicts.pass(Check::arrow_behind_car);
    } else {
        ctx.verdicts.fail(
            view, Check::arrow_behind_car,
            format("arrow %d at %.1f m along the route stays %.1f m behind the line KeepDistance %.1f m "
                   "ahead of the car (at %.1f m) after its %.0f ms fade",
                   object.handle, seen.s, line - seen.s, ctx.settings.keep_distance, route->car_s,
                   fade * 1000),
            place_subject(seen.shape.centre));
    }
}

void check_arrow_count(CheckContext& ctx, const FrameView& view, int arrows) {
    if (ctx.verdicts.skipped(Check::arrow_count)) return;
    if (arrows <= 30) ctx.verdicts.pass(Check::arrow_count);
    else
        ctx.verdicts.fail(view, Check::arrow_count, format("%d arrows in the world (at most 30)", arrows),
                          "arrows");
}

}  // namespace sim
