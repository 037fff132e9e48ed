// The router: which path it takes, and the points it lays along it.
#include <gtest/gtest.h>

#include <cmath>

#include "sketches.h"
#include "world/world.h"

namespace {

using sim::Route;
using sim::World;

float horizontal(const Vec3& a, const Vec3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

bool passes_near(const Route& route, float x, float y, float within) {
    return sim::distance_to_route(route, {x, y, 0}, 0, route.length, nullptr) < within;
}

// A block: the bottom road from (0,0) to (400,0), optionally bent south by
// `bump`; the other way round is over the top, 1000 m.
World block(double bump, int8_t bottom_oneway) {
    sketch::Points bottom{{0, 0}, {200, -bump}, {400, 0}};
    return sketch::world_of({{bottom, bottom_oneway}, {{{0, 0}, {0, 300}, {400, 300}, {400, 0}}}});
}

TEST(Router, TakesTheShorterOfTwoPaths) {
    struct Case {
        double bump;
        bool over_the_top;
    } cases[] = {{0, false}, {200, false}, {480, true}};
    for (const Case& c : cases) {
        const World world = block(c.bump, 0);
        Route route;
        ASSERT_TRUE(sim::route_between(world, {{0, 0, 10}, {}}, {400, 0, 10}, route)) << c.bump;
        EXPECT_EQ(passes_near(route, 200, 300, 1), c.over_the_top) << c.bump;
        const float bottom = static_cast<float>(2 * std::hypot(200.0, c.bump));
        EXPECT_NEAR(route.length, c.over_the_top ? 1000 : bottom, 0.5) << c.bump;
    }
}

TEST(Router, RespectsOneWayStreets) {
    // The bottom road is one way eastward (1) or westward (-1).
    struct Case {
        int8_t oneway;
        Vec3 from, to;
        bool over_the_top;
    } cases[] = {
        {1, {0, 0, 10}, {400, 0, 10}, false},
        {1, {400, 0, 10}, {0, 0, 10}, true},
        {-1, {0, 0, 10}, {400, 0, 10}, true},
        {-1, {400, 0, 10}, {0, 0, 10}, false},
        // On the one-way road itself with the goal behind: round the block.
        {1, {300, 0, 10}, {100, 0, 10}, true},
    };
    for (const Case& c : cases) {
        const World world = block(0, c.oneway);
        Route route;
        ASSERT_TRUE(sim::route_between(world, {c.from, {}}, c.to, route));
        EXPECT_EQ(passes_near(route, 200, 300, 1), c.over_the_top)
            << int(c.oneway) << " from " << c.from.x;
        EXPECT_LT(horizontal(route.points.front(), c.from), 0.01f);
        EXPECT_LT(horizontal(route.points.back(), c.to), 0.01f);
    }
}

TEST(Router, GoesThroughViaPointsInOrder) {
    const World world = sim::make_grid_town();
    Route direct, mission;
    const Vec3 from{0, 0, 20}, to{720, 0, 20};
    ASSERT_TRUE(sim::route_between(world, {from, {}}, to, direct));
    ASSERT_TRUE(sim::route_through(world, {from, {}}, {{360, 360, 20}, {600, 600, 20}, to}, mission));
    EXPECT_NEAR(direct.length, 720, 0.5);
    EXPECT_TRUE(passes_near(mission, 360, 360, 1));
    EXPECT_TRUE(passes_near(mission, 600, 600, 1));
    EXPECT_GE(mission.length, 360 + 360 + 240 + 240 + 120 + 600 - 1);
    // In order: the first via point comes before the second along the route.
    float s1 = 0, s2 = 0;
    sim::distance_to_route(mission, {360, 360, 0}, 0, mission.length, &s1);
    sim::distance_to_route(mission, {600, 600, 0}, 0, mission.length, &s2);
    EXPECT_LT(s1, s2);
    EXPECT_EQ(mission.destination.x, to.x);
}

TEST(Router, FailsWhereNoPathExists) {
    // Two roads that do not meet, and a one-way street leading away.
    const World world =
        sketch::world_of({{{{0, 0}, {100, 0}}}, {{{0, 300}, {100, 300}}}, {{{100, 0}, {200, 0}}, 1}});
    Route route;
    EXPECT_FALSE(sim::route_between(world, {{0, 0, 10}, {}}, {50, 300, 10}, route));
    EXPECT_FALSE(sim::route_between(world, {{200, 0, 10}, {}}, {0, 0, 10}, route));
    EXPECT_FALSE(
        sim::route_between(world, {{5000, 5000, 10}, {}}, {0, 0, 10}, route));  // nothing to snap to
    EXPECT_TRUE(sim::route_between(world, {{0, 0, 10}, {}}, {200, 0, 10}, route));
}

TEST(Router, PointsAreCloseInBendsAndOnTheRoad) {
    const World world = sim::make_hairpin_climb();
    Route route;
    ASSERT_TRUE(sim::route_between(world, {{-150, 0, 30}, {1, 0, 0}}, {150, 380, 100}, route));
    ASSERT_GT(route.length, 1500);
    ASSERT_EQ(route.points.size(), route.distance.size());
    for (size_t i = 1; i < route.points.size(); ++i) {
        const float gap = route.distance[i] - route.distance[i - 1];
        EXPECT_GT(gap, 0.05f) << i;
        EXPECT_LE(gap, 12.01f) << i;
    }
    int bends = 0;
    for (size_t i = 1; i + 1 < route.points.size(); ++i) {
        const Vec3 &a = route.points[i - 1], &b = route.points[i], &c = route.points[i + 1];
        const float turn = static_cast<float>(
            std::fabs(std::remainder(std::atan2(c.y - b.y, c.x - b.x) - std::atan2(b.y - a.y, b.x - a.x),
                                     2 * M_PI)));
        if (turn < 10 * M_PI / 180) continue;
        ++bends;
        EXPECT_LE(horizontal(a, b), 2.6f) << i;
        EXPECT_LE(horizontal(b, c), 2.6f) << i;
    }
    EXPECT_GT(bends, 20);  // the hairpins
    // Every point lies on a road deck at its own height.
    for (const Vec3& p : route.points) {
        sim::Ground ground;
        ASSERT_TRUE(sim::ground_at(world, p.x, p.y, p.z + 0.5f, ground));
        EXPECT_GE(ground.edge, 0);
        EXPECT_NEAR(ground.height, p.z, 0.05f);
    }
}

TEST(Router, LongRoutesFitOneSlot) {
    // 160 km of straight road: more points than a slot takes at the usual spacing.
    const World world = sketch::world_of({{{{0, 0}, {160000, 0}}}});
    ASSERT_GT(world.edges.size(), 1u);  // edges this long are cut for the segment grid
    Route route;
    ASSERT_TRUE(sim::route_between(world, {{0, 0, 10}, {}}, {160000, 0, 10}, route));
    EXPECT_LE(route.points.size(), sim::max_route_points);
    EXPECT_GT(route.points.size(), sim::max_route_points / 2);
    EXPECT_NEAR(route.length, 160000, 1);
    EXPECT_EQ(route.points.back().x, 160000);
    ASSERT_FALSE(route.directions.empty());
    EXPECT_EQ(route.directions.back().point_index, route.points.size() - 1);
}

TEST(Router, DistanceToRouteAndPointsAlongIt) {
    const World world = block(0, 0);
    Route route;
    ASSERT_TRUE(sim::route_between(world, {{0, 0, 10}, {}}, {400, 0, 10}, route));
    float s = 0;
    EXPECT_NEAR(sim::distance_to_route(route, {150, 20, 0}, 0, route.length, &s), 20, 1e-3);
    EXPECT_NEAR(s, 150, 1e-3);
    // Outside the window the nearest place is the window's end.
    EXPECT_NEAR(sim::distance_to_route(route, {150, 0, 0}, 300, route.length, &s), 150, 13);
    EXPECT_GE(s, 300 - 12.01f);
    const Vec3 p = sim::route_point_at(route, 123);
    EXPECT_NEAR(p.x, 123, 1e-3);
    EXPECT_EQ(sim::route_point_at(route, -5).x, route.points.front().x);
    EXPECT_EQ(sim::route_point_at(route, 1e6f).x, route.points.back().x);
}

}  // namespace
