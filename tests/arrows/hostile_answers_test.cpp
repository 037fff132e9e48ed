// Game answers no game should give (a speed or a frame time that is not a
// number or is absurdly large, places that are not numbers) read as calls
// that failed: one such frame leaves the standing arrows as they were, and
// nothing of the pass's own state stays poisoned for the rest of the load.
#include <cmath>
#include <functional>
#include <limits>

#include "host/host.h"
#include "markers/markers.h"
#include "plugin_world.h"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct HostileCase {
    const char* name;
    std::function<void(game_double::GameDouble&)> spoil;
};
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileAnswer : public PluginWorld, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override {
        PluginWorld::SetUp();
        lay_route(straight(1000), true);
        game.place_car(100);
    }
    void expect_state_finite() {
        EXPECT_TRUE(std::isfinite(::pass.pace.lookahead_m)) << ::pass.pace.lookahead_m;
        EXPECT_TRUE(std::isfinite(::pass.pace.smoothed_speed)) << ::pass.pace.smoothed_speed;
        EXPECT_TRUE(std::isfinite(::pass.pace.spacing)) << ::pass.pace.spacing;
        EXPECT_TRUE(std::isfinite(::pass.car_s)) << ::pass.car_s;
    }
};

// The car stands at 100 m with its three arrows faded in; one frame answers
// nonsense, then the game answers as before.
TEST_P(HostileAnswer, OneFrameLeavesTheArrowsAsTheyStood) {
    passes(60);
    const std::vector<int32_t> standing = game.alive_handles();
    ASSERT_EQ(standing.size(), 3u);
    const Vec3 car = game.car_position, waypoint = game.waypoint;
    const float speed = game.speed, frame_time = game.frame_time;
    GetParam().spoil(game);
    // The game's clock moves on by a true frame, whatever the game answers.
    sim::VirtualClock::advance_ns(16'666'667);
    game.begin_pass();
    uint64_t player[2];
    read_player(player);
    run_pass(player);
    check_invariants();
    EXPECT_EQ(game.alive_handles(), standing) << ::pass.StatusLine;
    expect_state_finite();
    game.car_position = car;
    game.waypoint = waypoint;
    game.speed = speed;
    game.frame_time = frame_time;
    passes(60);
    expect_state_finite();
    EXPECT_EQ(game.alive_handles(), standing) << ::pass.StatusLine;
    EXPECT_NEAR(::pass.car_s, 100, 0.01f);
    EXPECT_NEAR(::pass.pace.lookahead_m, 0, 0.01f);
    EXPECT_NEAR(::pass.pace.spacing, 18, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(
    Natives, HostileAnswer,
    ::testing::Values(HostileCase{"speed_infinite", [](auto& g) { g.speed = inf; }},
                      HostileCase{"speed_3e38", [](auto& g) { g.speed = 3e38f; }},
                      HostileCase{"speed_not_a_number", [](auto& g) { g.speed = nan; }},
                      HostileCase{"frame_time_infinite", [](auto& g) { g.frame_time = inf; }},
                      HostileCase{"frame_time_not_a_number", [](auto& g) { g.frame_time = nan; }},
                      HostileCase{"car_not_a_number", [](auto& g) { g.car_position.y = nan; }},
                      HostileCase{"car_infinite", [](auto& g) { g.car_position.x = inf; }},
                      HostileCase{"waypoint_not_a_number", [](auto& g) { g.waypoint.x = nan; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A speed read while driving that is far past anything a car does: the
// smoothed speed keeps to the car's own.
TEST_F(PluginWorld, AnAbsurdSpeedWhileDrivingIsNoReading) {
    lay_route(straight(1000), true);
    game.place_car(100);
    steady_speed(20);
    pass();
    game.speed = 3e38f;
    pass();
    game.speed = 20;
    passes(10);
    EXPECT_NEAR(::pass.pace.smoothed_speed, 20, 1);
    EXPECT_NEAR(::pass.pace.lookahead_m, 40, 2);
}

// The ground answers its height but a normal that is not a number: no
// chevron may be handed to the game at no place (the double fails the test
// on a create with a pose value that is not finite).
TEST_F(PluginWorld, GroundWithANormalThatIsNoNumberIsNoGround) {
    lay_route(straight(1000), true);
    game.place_car(100);
    game.ground_override = [](Vec3 from, float& height, Vec3& normal) {
        height = from.z - 0.5f;
        normal = {0, nan, 1};
        return true;
    };
    passes(30);
    EXPECT_FALSE(markers.arrows.empty()) << ::pass.StatusLine;
    for (const Chevron& arrow : markers.arrows) {
        EXPECT_FLOAT_EQ(arrow.normal.z, 1) << arrow.s;
        EXPECT_TRUE(std::isfinite(arrow.marker_position.z)) << arrow.s;
    }
}

}  // namespace
