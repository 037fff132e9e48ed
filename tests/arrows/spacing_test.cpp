// How far apart and how far ahead the arrows stand: the spacing closing up in
// bends, and the reach and cap that follow the smoothed speed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arrows/arrows.h"
#include "pass/pass.h"
#include "settings/settings.h"
#include "signs/route_fixture.h"

namespace {

constexpr float pi = 3.14159265f;

// ---------------------------------------------------------------------------
// Spacing in a bend
// ---------------------------------------------------------------------------

// 100 m east, then `after` metres at `degrees` to the left.
std::vector<Vec3> bend(float degrees, float after = 100) {
    // Positive degrees turn left because y grows to the left of a heading along +x: 90 gives cos 0
    // and sin 1, so the last point is (100, after).
    const float r = degrees * pi / 180;
    return {{0, 0, 0}, {100, 0, 0}, {100 + after * std::cos(r), after * std::sin(r), 0}};
}

// One call of bend_spacing: s is metres from the route's start and curve_degrees stays in degrees
// here, while the test turns it into radians for the call.
struct SpacingCase {
    const char* name;
    std::vector<Vec3> route;
    float spacing;
    float curve_degrees;
    float s;
    float expected;
};

// With the default `after` the route is 200 m long and its corner is at s = 100. At 90 degrees the
// sum of the 40-degree row gives 18 * 15 / 45 = 6, under half the spacing, so 9 is expected. With
// spacing 4 the half is 2, and the floor of 2.5 wins. The rows at 199.7 and 100.3 both stand 0.3 m
// before the route's end.
const SpacingCase spacing_cases[] = {
    {"straight_keeps_spacing", bend(0), 18, 15, 100, 18},
    {"bend_of_40_closes_up", bend(40), 18, 15, 100, 13.5f},  // 18 * 15 / 20 at the corner
    {"sharp_bend_stops_at_half", bend(90), 18, 15, 100, 9},
    {"small_spacing_floor_is_2_5", bend(90), 4, 15, 100, 2.5f},
    {"curve_degrees_zero_keeps_spacing", bend(90), 18, 0, 100, 18},
    {"near_the_end_keeps_spacing", bend(90), 18, 15, 199.7f, 18},
    {"bend_in_the_last_half_metre_keeps_spacing", bend(90, 0.6f), 18, 15, 100.3f, 18},
    {"far_from_the_bend_keeps_spacing", bend(90), 18, 15, 50, 18},
};

class BendSpacing : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(BendSpacing, ClosesUpInBends) {
    const SpacingCase& c = GetParam();
    const RoutePath path = route_fixture::route_through(c.route);
    EXPECT_NEAR(bend_spacing(path, c.s, c.spacing, c.curve_degrees * radians_per_degree), c.expected,
                1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, BendSpacing, ::testing::ValuesIn(spacing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CurrentSpacing, EighteenAtLoad) { EXPECT_EQ(pass.pace.spacing, 18); }

// ---------------------------------------------------------------------------
// Reach and cap
// ---------------------------------------------------------------------------

struct ReachCase {
    // far_limit is measured from the route's start, not from the car: 100 + 65 = 165 standing, 100
    // + 65 + 40 = 205 with lookahead. At car_s 990 the reach would be 1055, so the end of the
    // route decides.
    const char* name;
    float lookahead_m;
    float spacing;
    float speed_max_distance;
    int32_t max_count;
    float car_s;
    bool complete;
    float far_limit;
    int cap;
};

// MaxDistance 65 on a route of 1000 m.
const ReachCase reach_cases[] = {
    {"standing_reaches_max_distance", 0, 18, 160, 10, 100, true, 165, 16},
    {"lookahead_reaches_further_with_more_arrows", 40, 20, 160, 10, 100, true, 205, 20},
    {"lookahead_stops_at_speed_max_distance", 500, 18, 160, 10, 100, true, 260, 26},
    {"speed_max_distance_below_max_distance_keeps_max_distance", 40, 18, 50, 10, 100, true, 165, 16},
    {"cap_stops_at_the_absolute_cap", 0, 18, 160, 30, 100, true, 165, absolute_cap},
    {"complete_route_stops_3_m_before_its_end", 0, 18, 160, 10, 990, true, 997, 16},
    {"open_route_stops_1_m_before_its_end", 0, 18, 160, 10, 990, false, 999, 16},
};

class ArrowReachTest : public ::testing::TestWithParam<ReachCase> {
protected:
    // The settings are global, so the whole Arrows group is put back after each case, or later
    // tests would run with this case's distances.
    void SetUp() override { saved_ = settings.Arrows; }
    void TearDown() override { settings.Arrows = saved_; }

private:
    decltype(settings.Arrows) saved_{};
};

// The length is asserted first because the limits 997 and 999 are counted back from 1000 m.
// `complete` is set after the route is built, so the row decides it and not the fixture.
TEST_P(ArrowReachTest, FollowsTheLookahead) {
    const ReachCase& c = GetParam();
    settings.Arrows.MaxDistance = 65;
    settings.Arrows.SpeedMaxDistance = c.speed_max_distance;
    settings.Arrows.MaxCount = c.max_count;
    RoutePath path = route_fixture::route_through({{0, 0, 0}, {1000, 0, 0}});
    ASSERT_NEAR(path.length, 1000, 1e-3f);
    path.complete = c.complete;
    const ArrowPace pace{c.lookahead_m, 0, c.spacing};
    const ArrowReach reach = arrow_reach(path, c.car_s, pace);
    EXPECT_NEAR(reach.far_limit, c.far_limit, 1e-3f);
    EXPECT_EQ(reach.cap, c.cap);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrowReachTest, ::testing::ValuesIn(reach_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
