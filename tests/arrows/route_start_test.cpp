// A new route is followed from where the GPS lays it at the car, its start,
// even when it comes back past the car later on.
#include <vector>

#include "markers/markers.h"
#include "plugin_world.h"

namespace {

class RouteStart : public PluginWorld {};

// Out 300 m along +x and back 1 m beside it, on past the start: the car
// stands 30 m from the start, 0.2 m from the way back and 0.8 m from the way out.
TEST_F(RouteStart, ANewRouteThatComesBackPastTheCarIsFollowedFromItsStart) {
    std::vector<Vec3> road;
    for (float x = 0; x <= 300; x += 10) road.push_back({x, 0, 10});
    for (float x = 300; x >= -100; x -= 10) road.push_back({x, 1, 10});
    lay_route(road, true);
    game.car_position = {30, 0.8f, 10.5f};
    passes(3);
    EXPECT_NEAR(::pass.car_s, 30, 0.5f);
    ASSERT_FALSE(markers.arrows.empty());
    for (const Chevron& arrow : markers.arrows) EXPECT_LT(arrow.s, 300) << "an arrow on the way back";
}

// The same out and back, laid 100 m short of the world's origin: a pass that
// finds the car off the route (a failed call that reads as (0, 0, 0), or a
// real reading 30 m past the U-turn) must not leave the car to be looked for
// there, near the way back, which runs past the car again.
struct BadReading {
    const char* name;
    Vec3 car;
};
void PrintTo(const BadReading& c, std::ostream* out) { *out << c.name; }

class OffRouteReading : public RouteStart, public ::testing::WithParamInterface<BadReading> {};

TEST_P(OffRouteReading, DoesNotMoveTheCarOntoTheWayBack) {
    std::vector<Vec3> road;
    for (float x = -400; x <= -100; x += 10) road.push_back({x, 0, 10});
    for (float x = -100; x >= -500; x -= 10) road.push_back({x, 1, 10});
    lay_route(road, true);
    game.car_position = {-370, 0.8f, 10.5f};
    passes(3);
    ASSERT_NEAR(::pass.car_s, 30, 0.5f);
    game.car_position = GetParam().car;
    pass();
    game.car_position = {-369, 0.8f, 10.5f};
    passes(3);
    EXPECT_NEAR(::pass.car_s, 31, 0.5f);
    ASSERT_FALSE(markers.arrows.empty());
    for (const Chevron& arrow : markers.arrows) EXPECT_LT(arrow.s, 300) << "an arrow on the way back";
}

INSTANTIATE_TEST_SUITE_P(Readings, OffRouteReading,
                         ::testing::Values(BadReading{"all_zeros", {0, 0, 0}},
                                           BadReading{"past_the_u_turn", {-70, 0.5f, 10.5f}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The car 500 m along a first route; then a new route starts at the car, runs
// 350 m on and comes back 2 m beside the way out, past the car again 700 m
// along it. The new route is followed from its start, not from where the car
// was along the old one (from there its way back is in reach).
TEST_F(RouteStart, ANewRouteIsNotFollowedFromTheOldRoutesPlace) {
    lay_route(straight(1000), true);
    game.car_position = {500, 0, 10.5f};
    passes(3);
    ASSERT_NEAR(::pass.car_s, 500, 0.5f);
    std::vector<Vec3> road;
    for (float x = 500; x <= 850; x += 10) road.push_back({x, 0, 10});
    for (float x = 850; x >= 0; x -= 10) road.push_back({x, 2, 10});
    lay_route(road, true);
    passes(60);  // the reader takes the new route at its next look
    EXPECT_NEAR(::pass.car_s, 0, 0.5f);
    ASSERT_FALSE(markers.arrows.empty());
    for (const Chevron& arrow : markers.arrows) EXPECT_LT(arrow.s, 350) << "an arrow on the way back";
}

}  // namespace
