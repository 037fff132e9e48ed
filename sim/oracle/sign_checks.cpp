// The turn signs' checks, against the directions and the bends of the routes.
#include "oracle/sign_checks.h"

#include <cmath>
#include <string>

#include "text/text_format.h"

namespace sim {

namespace {

constexpr float sign_off_route = 1.0f;
// A turn this close to a full reversal, or a route going back this nearly
// the way it came, has no side a player could tell: the sign may point
// either way.
constexpr float reversal_either_side = 6 * degrees;

// Where the plug-in's copy of the route starts, for a sign at s: the GPS lays
// the route from the car, so the last place of the car on it before s; where
// the car is past s (a sign kept behind it), the route as the GPS laid it.
float route_start_for(const RouteVersion& route, float s) {
    float from = -1e30f;
    for (float place : route.car_passes)
        if (place <= s) from = std::max(from, place);
    if (route.car_s >= 0 && route.car_s <= s) from = std::max(from, route.car_s);
    return from;
}

// The turn under a sign as the plug-in measures it; where the route from the
// car is too short before s for that, over the route as the GPS laid it.
SignTurn sign_turn(const RouteVersion& route, float s, float look) {
    SignTurn turn = turn_for_sign(route.line, s, look, route_start_for(route, s), reversal_either_side);
    return turn.measured ? turn : turn_for_sign(route.line, s, look, -1e30f, reversal_either_side);
}

// The side of a game's turn direction at s (+1 left, -1 right), 0 without one.
int game_side_at(const RouteVersion& route, float s) {
    for (const RouteVersion::Turn& turn : route.turns)
        if ((turn.side == side_left || turn.side == side_right) && turn.kind != 0 &&
            turn.kind != direction_arrive && std::fabs(turn.s - s) <= 3)
            return turn.side == side_left ? 1 : -1;
    return 0;
}

// The road's direction over the last `look` metres before s, from the car on.
Vec3 approach(const RouteVersion& route, float s, float look) {
    const Vec3 a = polyline_point(route.line, std::max(s - look, route_start_for(route, s)));
    const Vec3 b = polyline_point(route.line, s);
    return horizontal_unit({b.x - a.x, b.y - a.y, 0});
}

}  // namespace

void check_new_sign(CheckContext& ctx, const FrameView& view, const MarkerObject& object,
                    const ObjectShape& shape) {
    // A route may pass one junction twice near the car: the sign is right
    // when it is right for one of the passes under it, so the best verdict
    // stands, and a pass that fits the sign worse does not undo it.
    struct Verdict {
        int level =
            0;  // 0 not above the route, 1 not at its height, 2 no turn there, 3 wrong side, 4 right
        std::string why;
    } best{0, format("sign %d at (%.1f, %.1f, %.1f) is not above the route", object.handle,
                     shape.centre.x, shape.centre.y, shape.centre.z)};
    auto consider = [&](Verdict v) {
        if (v.level > best.level) best = std::move(v);
    };
    for (const RouteVersion& route : ctx.routes.all()) {
        for (const Stretch& near : stretches_near_car(route)) {
            for (const RouteMatch& m :
                 passes_over(route.line, shape.centre, sign_off_route, near.from, near.to)) {
                if (std::fabs(m.height - ctx.settings.sign_height) > 0.6f) {
                    consider(
                        {1, format("sign %d at (%.1f, %.1f) floats %.2f m above the route, not %.1f m",
                                   object.handle, shape.centre.x, shape.centre.y, m.height,
                                   ctx.settings.sign_height)});
                    continue;
                }
                // The turn it stands for: with the game's directions as the source, a direction
                // there; else (or where the game gives none) a bend of the route.
                const SignTurn turn = sign_turn(route, m.s, ctx.settings.turn_look);
                const int side_of_game = ctx.settings.shape_signs ? 0 : game_side_at(route, m.s);
                const bool shape_turn = side_of_game == 0;
                int side = side_of_game;  // +1 left, -1 right
                if (shape_turn && turn.measured &&
                    std::fabs(turn.turning) >= 0.5f * ctx.settings.turn_degrees * degrees)
                    side = turn.turning > 0 ? 1 : -1;
                if (side == 0) {
                    consider(
                        {2,
                         format("sign %d at %.0f m along the route stands where the route does not turn",
                                object.handle, m.s)});
                    continue;
                }
                // The side as the player sees it: across the road the sign is approached on,
                // for a game's turn the last `TurnLook` metres before it (from the car on).
                const Vec3 before =
                    shape_turn ? turn.before : approach(route, m.s, ctx.settings.turn_look);
                const Vec3 left{-before.y, before.x, 0};
                const int pointing = dot2(horizontal_unit(shape.forward), left) > 0 ? 1 : -1;
                const bool reversal =
                    shape_turn && (turn.folds || std::fabs(std::fabs(turn.turning) - float(M_PI)) <=
                                                     reversal_either_side);
                if (pointing == side || reversal) consider({4, ""});
                else
                    consider({3, format("sign %d at %.0f m along the route points %s, its turn goes %s",
                                        object.handle, m.s, pointing > 0 ? "left" : "right",
                                        side > 0 ? "left" : "right")});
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
