// Turn instructions of routes: what a driver is told at each junction, and
// where along the route it is told.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "sketches.h"
#include "world/world.h"

namespace {

using sim::World;

// Drives routes through small sketched road networks and compares the instructions they carry with
// a table. A row names a function that builds its world, a start with a heading, and the points to
// reach; route_through turns these into a Route. An instruction refers to its place by an index
// into the route's points, so the tests look up the point before they compare positions. A last
// test checks the choice between paths of equal length.
struct Expected {
    uint32_t kind;
    uint32_t side;
    float x, y;  // where the instruction stands
};

struct Case {
    const char* name;
    // A function and not a finished World, so the table holds no worlds and the loop builds one
    // when its row comes up.
    std::function<World()> world;
    Vec3 from, heading;
    // The points to reach in order: the last is the destination, those before it are via points.
    std::vector<Vec3> to;
    std::vector<Expected> expected;
};

// A road from the south ends in the middle of one that runs west to east, so a driver coming north
// has to turn.
World t_junction() { return sketch::world_of({{{{0, -200}, {0, 0}}}, {{{-200, 0}, {0, 0}, {200, 0}}}}); }
World crossroads() {
    return sketch::world_of({{{{0, -200}, {0, 0}, {0, 200}}}, {{{-200, 0}, {0, 0}, {200, 0}}}});
}
// Both branches leave at about 15 degrees (80 across on 300 along), so the table expects "keep"
// here and not "turn".
World fork() {
    return sketch::world_of({{{{0, 0}, {300, 0}}}, {{{300, 0}, {600, 80}}}, {{{300, 0}, {600, -80}}}});
}
// The side road at x = 200 has no other way out, so a route through its end must turn round there.
World dead_end() { return sketch::world_of({{{{0, 0}, {200, 0}, {400, 0}}}, {{{200, 0}, {200, 150}}}}); }
World straight() { return sketch::world_of({{{{0, 0}, {300, 0}}}}); }

using namespace sim;
constexpr uint32_t turn = direction_turn, keep = direction_keep, u_turn = direction_u_turn,
                   arrive = direction_arrive;
constexpr uint32_t left = side_left, right = side_right, none = side_none;

// Left and right are the driver's: heading along +x, a destination at y = 12 is on the left. Going
// straight over a junction gives no entry. In the dead-end row the driver comes back down the side
// road heading -y, so going on to x = 350 is a left turn again.
const Case cases[] = {
    {"T junction, right",
     t_junction,
     {0, -150, 10},
     {0, 1, 0},
     {{150, 0, 10}},
     {{turn, right, 0, 0}, {arrive, none, 150, 0}}},
    {"T junction, left",
     t_junction,
     {0, -150, 10},
     {0, 1, 0},
     {{-150, 0, 10}},
     {{turn, left, 0, 0}, {arrive, none, -150, 0}}},
    {"straight over a crossroads",
     crossroads,
     {0, -150, 10},
     {0, 1, 0},
     {{0, 150, 10}},
     {{arrive, none, 0, 150}}},
    {"fork, left branch",
     fork,
     {50, 0, 10},
     {1, 0, 0},
     {{590, 77, 10}},
     {{keep, left, 300, 0}, {arrive, none, 590, 77}}},
    {"fork, right branch",
     fork,
     {50, 0, 10},
     {1, 0, 0},
     {{590, -77, 10}},
     {{keep, right, 300, 0}, {arrive, none, 590, -77}}},
    {"exit ramp off the motorway",
     make_motorway,
     {100, 0, 40},
     {1, 0, 0},
     {{1600, -200, 40}},
     {{keep, right, 1000, 0}, {turn, left, 1250, -200}, {arrive, none, 1600, -200}}},
    {"past the exit and on to a fork",
     make_motorway,
     {100, 0, 40},
     {1, 0, 0},
     {{2900, 265, 40}},
     {{keep, left, 2000, 0}, {arrive, none, 2900, 265}}},
    {"starting against the way",
     t_junction,
     {100, 0, 10},
     {1, 0, 0},
     {{-100, 0, 10}},
     {{u_turn, left, 100, 0}, {arrive, none, -100, 0}}},
    {"round a dead end through a via point",
     dead_end,
     {50, 0, 10},
     {1, 0, 0},
     {{200, 150, 10}, {350, 0, 10}},
     {{turn, left, 200, 0}, {u_turn, left, 200, 150}, {turn, left, 200, 0}, {arrive, none, 350, 0}}},
    {"across a roundabout",
     make_roundabout,
     {200, 0, 25},
     {-1, 0, 0},
     {{-200, 0, 25}},
     {{turn, right, 25, 0}, {turn, right, -25, 0}, {arrive, none, -200, 0}}},
    {"arriving with the destination on the left",
     straight,
     {0, 0, 10},
     {1, 0, 0},
     {{300, 12, 10}},
     {{arrive, left, 300, 0}}},
    {"arriving with the destination on the right",
     straight,
     {0, 0, 10},
     {1, 0, 0},
     {{300, -12, 10}},
     {{arrive, right, 300, 0}}},
};

TEST(Directions, AtJunctionsAndTheEnd) {
    for (const Case& c : cases) {
        // Adds the row's name to failures below, which otherwise show only an entry number.
        SCOPED_TRACE(c.name);
        const World world = c.world();
        Route route;
        ASSERT_TRUE(route_through(world, {c.from, c.heading}, c.to, route));
        // Must hold before the loop, which indexes both lists by the same i. A failed ASSERT ends
        // the whole test, so later rows do not run.
        ASSERT_EQ(route.directions.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const RouteDirection& d = route.directions[i];
            const Expected& e = c.expected[i];
            EXPECT_EQ(d.kind, e.kind) << "entry " << i;
            EXPECT_EQ(d.side, e.side) << "entry " << i;
            ASSERT_LT(d.point_index, route.points.size());
            const Vec3 p = route.points[d.point_index];
            // Compares in the plane only and allows half a unit: the fork's road passes x = 590 at
            // y = 77.33, not at 77.
            EXPECT_LT(std::hypot(p.x - e.x, p.y - e.y), 0.5f)
                << "entry " << i << " at " << p.x << " " << p.y;
        }
        // Instructions follow the order of driving; two may share a point, so equal indexes are
        // allowed.
        for (size_t i = 1; i < route.directions.size(); ++i)
            EXPECT_LE(route.directions[i - 1].point_index, route.directions[i].point_index);
        // The arrival belongs to the very last point of the route.
        EXPECT_EQ(route.directions.back().point_index, route.points.size() - 1);
    }
}

TEST(Directions, FewerTurnsWinBetweenEqualPaths) {
    // Every staircase through the grid is as long as the L; the GPS takes the L.
    const World world = make_grid_town();
    Route route;
    ASSERT_TRUE(route_between(world, {{0, 0, 20}, {1, 0, 0}}, {360, 720, 20}, route));
    // 360 along x and 720 along y make 1080, the shortest length on a grid.
    EXPECT_NEAR(route.length, 1080, 0.5);
    // One turn and the arrival; a staircase would add a turn at each step.
    ASSERT_EQ(route.directions.size(), 2u);
    EXPECT_EQ(route.directions[0].kind, turn);
    // The start heads along +x and the destination lies towards +y, so the single turn is to the
    // left.
    EXPECT_EQ(route.directions[0].side, left);
}

}  // namespace
