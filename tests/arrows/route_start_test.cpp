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
    for (const PlacedArrow& arrow : markers.arrows) EXPECT_LT(arrow.s, 300) << "an arrow on the way back";
}

// The same out and back, laid 100 m short of the world's origin: the one
// pass whose reading of the car's place fails (a failed call reads as (0, 0,
// 0), off the route by the U-turn) must not leave the car to be looked for
// there, where the way back runs past it.
TEST_F(RouteStart, ABadReadingOfTheCarDoesNotMoveItOntoTheWayBack) {
    std::vector<Vec3> road;
    for (float x = -400; x <= -100; x += 10) road.push_back({x, 0, 10});
    for (float x = -100; x >= -500; x -= 10) road.push_back({x, 1, 10});
    lay_route(road, true);
    game.car_position = {-370, 0.8f, 10.5f};
    passes(3);
    ASSERT_NEAR(::pass.car_s, 30, 0.5f);
    game.car_position = {0, 0, 0};
    pass();
    game.car_position = {-369, 0.8f, 10.5f};
    passes(3);
    EXPECT_NEAR(::pass.car_s, 31, 0.5f);
    ASSERT_FALSE(markers.arrows.empty());
    for (const PlacedArrow& arrow : markers.arrows) EXPECT_LT(arrow.s, 300) << "an arrow on the way back";
}

}  // namespace
