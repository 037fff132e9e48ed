// Where the oracle finds the car along the routes it remembers.
#include <gtest/gtest.h>

#include "oracle/route_memory.h"

namespace sim {
namespace {

// Out 300 m along +x and back 1 m beside it, on past the start: the GPS lays
// it at a car 30 m from the start, 0.2 m from the way back and 0.8 m from the way out.
Route out_and_back() {
    Route route;
    for (float x = 0; x <= 300; x += 10) route.points.push_back({x, 0, 10});
    for (float x = 300; x >= -100; x -= 10) route.points.push_back({x, 1, 10});
    return route;
}

TEST(RouteMemory, ANewRouteThatComesBackPastTheCarIsFollowedFromItsStart) {
    RouteMemory memory;
    const Route route = out_and_back();
    memory.route_changed(&route, 0);
    memory.track_car(0, {30, 0.8f, 10.5f});
    ASSERT_NE(memory.current(), nullptr);
    EXPECT_NEAR(memory.current()->car_s, 30, 0.5f);
    memory.track_car(0.1, {31, 0.8f, 10.5f});
    EXPECT_NEAR(memory.current()->car_s, 31, 0.5f);
}

TEST(RouteMemory, ACarFarFromANewRoutesStartIsFoundAnywhereOnIt) {
    RouteMemory memory;
    const Route route = out_and_back();
    memory.route_changed(&route, 0);
    memory.track_car(0, {-80, 1.5f, 10.5f});
    ASSERT_NE(memory.current(), nullptr);
    EXPECT_NEAR(memory.current()->car_s, 301 + 380, 1.0f);
}

TEST(RouteMemory, ACarThatLeftTheRouteIsFoundWhereItMeetsALaterPartOfIt) {
    RouteMemory memory;
    const Route route = out_and_back();
    memory.route_changed(&route, 0);
    memory.track_car(0, {30, 0.8f, 10.5f});
    // Off the road past the route's start, onto the way home beyond the
    // stretch around its last place.
    memory.track_car(4, {-60, 1.5f, 10.5f});
    ASSERT_NE(memory.current(), nullptr);
    EXPECT_NEAR(memory.current()->car_s, 301 + 360, 1.0f);
}

// How long a replaced route still counts: the plug-in reads its slot again
// within 250 ms, but keeps a slot until it looks at them all, up to 2 s on.
struct Replacement {
    const char* name;
    bool other_slot;
    double seconds;
    bool still_counts;
};

class ReplacedRoutes : public ::testing::TestWithParam<Replacement> {};

TEST_P(ReplacedRoutes, CountForWhileThePlugInMayStillFollowThem) {
    RouteMemory memory;
    const Route first = out_and_back();
    Route second = first;
    second.points.erase(second.points.begin());
    memory.route_changed(&first, 0);
    memory.route_changed(&second, 10, GetParam().other_slot);
    memory.track_car(10 + GetParam().seconds, {30, 0.8f, 10.5f});
    EXPECT_EQ(memory.all().size(), GetParam().still_counts ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedRoutes,
                         ::testing::Values(Replacement{"same_slot_soon", false, 1.4, true},
                                           Replacement{"same_slot_later", false, 1.7, false},
                                           Replacement{"other_slot_two_seconds_on", true, 2.2, true},
                                           Replacement{"other_slot_later", true, 2.6, false}),
                         [](const ::testing::TestParamInfo<Replacement>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace sim
