// The turn signs' checks, against the directions and the bends of the routes.
#include "scenario/sign_checks.h"

#include <cmath>
#include <string>

#include "scenario/text_format.h"

namespace sim {

namespace {

constexpr float sign_off_route = 1.0f;

}  // namespace

void check_new_sign(CheckContext& ctx, const FrameView& view, const MarkerObject& object, const ObjectShape& shape) {
    // A route may pass one junction twice near the car: the sign is right
    // when it is right for one of the passes under it, so the best verdict
    // stands, and a pass that fits the sign worse does not undo it.
    struct Verdict {
        int level = 0;  // 0 not above the route, 1 not at its height, 2 no turn there, 3 wrong side, 4 right
        std::string why;
    } best{0, format("sign %d at (%.1f, %.1f, %.1f) is not above the route", object.handle, shape.centre.x,
                     shape.centre.y, shape.centre.z)};
    auto consider = [&](Verdict v) {
        if (v.level > best.level) best = std::move(v);
    };
    for (const RouteVersion& route : ctx.routes.all()) {
        for (const Stretch& near : stretches_near_car(route)) {
            for (const RouteMatch& m : passes_over(route.line, shape.centre, sign_off_route, near.from, near.to)) {
                if (std::fabs(m.height - ctx.settings.sign_height) > 0.6f) {
                    consider({1, format("sign %d at (%.1f, %.1f) floats %.2f m above the route, not %.1f m",
                                        object.handle, shape.centre.x, shape.centre.y, m.height,
                                        ctx.settings.sign_height)});
                    continue;
                }
                // The turn it stands for: a direction of the game there, else a bend of the route.
                int side = 0;  // +1 left, -1 right
                for (const RouteVersion::Turn& turn : route.turns) {
                    if ((turn.side == side_left || turn.side == side_right) && turn.kind != 0 &&
                        turn.kind != direction_arrive && std::fabs(turn.s - m.s) <= 3) {
                        side = turn.side == side_left ? 1 : -1;
                        break;
                    }
                }
                if (side == 0) {
                    float turning = turning_through(route.line, m.s, ctx.settings.turn_look);
                    if (std::fabs(turning) >= 0.5f * ctx.settings.turn_degrees * degrees) side = turning > 0 ? 1 : -1;
                }
                if (side == 0) {
                    consider({2, format("sign %d at %.0f m along the route stands where the route does not turn",
                                        object.handle, m.s)});
                    continue;
                }
                Vec3 a = polyline_point(route.line, m.s - ctx.settings.turn_look), b = polyline_point(route.line, m.s);
                Vec3 before = horizontal_unit({b.x - a.x, b.y - a.y, 0});
                Vec3 left{-before.y, before.x, 0};
                int pointing = dot2(horizontal_unit(shape.forward), left) > 0 ? 1 : -1;
                if (pointing == side) consider({4, ""});
                else consider({3, format("sign %d at %.0f m along the route points %s, its turn goes %s", object.handle,
                                         m.s, pointing > 0 ? "left" : "right", side > 0 ? "left" : "right")});
            }
        }
    }
    if (!ctx.verdicts.skipped(Check::sign_above_turn)) {
        if (best.level >= 3) ctx.verdicts.pass(Check::sign_above_turn);
        else ctx.verdicts.fail(view, Check::sign_above_turn, best.why, place_subject(shape.centre));
    }
    if (!ctx.verdicts.skipped(Check::sign_side) && best.level >= 3) {
        if (best.level == 4) ctx.verdicts.pass(Check::sign_side);
        else ctx.verdicts.fail(view, Check::sign_side, best.why, place_subject(shape.centre));
    }
}

}  // namespace sim
