// Turn signs through the built module: on a route with a left and a right
// turn, signs stand above the corners as the car drives up to each.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "module_fixture.h"

using module_fixture::ModuleRun;

namespace {

constexpr float road_z = 20;
constexpr uint32_t turn = 2;
constexpr uint32_t right = 1;
constexpr uint32_t left = 2;

// The sign objects: the chevrons made at the signs' scale of 3 (the arrows use 1.5).
std::vector<game_double::MarkerObject> sign_objects(const game_double::GameDouble& game) {
    std::vector<game_double::MarkerObject> out;
    for (const auto& [handle, object] : game.objects)
        if (object.size[0] == 3 && object.alpha > 0) out.push_back(object);
    return out;
}

bool stands_above(const game_double::MarkerObject& object, Vec3 corner) {
    return std::hypot(object.position.x - corner.x, object.position.y - corner.y) < 1 &&
           std::fabs(object.position.z - (corner.z + 5)) < 0.5f;
}

TEST(SignsThroughTheModule, SignsStandAboveTheCornersOfARouteWithTwoTurns) {
    ModuleRun run("[General]\nEnabled=1\n");
    ASSERT_TRUE(run.loaded());
    const std::vector<Vec3> corners{{0, 0, road_z},
                                    {200, 0, road_z},
                                    {200, 200, road_z},
                                    {400, 200, road_z}};
    run.lay_route(corners, {{1, turn, left}, {2, turn, right}});

    // 100 m before the left turn: its sign only.
    run.game.place_car(100);
    run.host->run_passes(120);
    auto signs = sign_objects(run.game);
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_TRUE(stands_above(signs[0], corners[1]))
        << signs[0].position.x << " " << signs[0].position.y << " " << signs[0].position.z;

    // Round the first corner, 100 m before the right turn: the first sign
    // has faded out and the second stands above its corner.
    run.game.place_car(300);
    run.host->run_passes(120);
    signs = sign_objects(run.game);
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_TRUE(stands_above(signs[0], corners[2]))
        << signs[0].position.x << " " << signs[0].position.y << " " << signs[0].position.z;
}

TEST(SignsThroughTheModule, ShapeSourceFindsTheSameCornersWithoutTheGamesDirections) {
    ModuleRun run("[TurnSigns]\nSource=Shape\n");
    ASSERT_TRUE(run.loaded());
    const std::vector<Vec3> corners{{0, 0, road_z},
                                    {200, 0, road_z},
                                    {200, 200, road_z},
                                    {400, 200, road_z}};
    run.lay_route(corners, {});
    run.game.place_car(100);
    run.host->run_passes(120);
    const auto signs = sign_objects(run.game);
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_TRUE(stands_above(signs[0], corners[1]));
}

}  // namespace
