// The ground the game's probe finds: road decks above and below each other,
// the terrain between the roads, and places on the roads.
#include <gtest/gtest.h>

#include <cmath>

#include "sketches.h"
#include "world/world.h"

namespace {

using sim::Ground;
using sim::World;

// Builds a fresh world before each test and looks up its bridge and tunnel edges by their flags,
// so the tests can compare a surface's edge with these indices instead of fixed numbers. If
// several edges carry a flag, the last one counts.
class BridgeWorld : public ::testing::Test {
protected:
    void SetUp() override {
        world = sim::make_bridge_over_road();
        for (size_t e = 0; e < world.edges.size(); ++e) {
            if (world.edges[e].bridge) bridge = static_cast<int32_t>(e);
            if (world.edges[e].tunnel) tunnel = static_cast<int32_t>(e);
        }
        // Terrain surfaces also carry edge -1, so an index left at -1 would match bare terrain. A
        // fatal failure here keeps the test body from running.
        ASSERT_GE(bridge, 0);
        ASSERT_GE(tunnel, 0);
    }
    World world;
    int32_t bridge = -1;
    int32_t tunnel = -1;
};

TEST_F(BridgeWorld, BothDecksWhereTheBridgeCrosses) {
    // The surfaces are expected highest first: the bridge deck at 0, the lower road at 1.
    const std::vector<Ground> surfaces = sim::surfaces_at(world, 0, 0);
    ASSERT_EQ(surfaces.size(), 2u);  // the terrain under the lower road is the road
    const float deck = surfaces[0].height, road = surfaces[1].height;
    EXPECT_EQ(surfaces[0].edge, bridge);
    EXPECT_FALSE(world.edges[surfaces[1].edge].bridge);
    EXPECT_GT(deck - road, 4.5f);  // a lorry fits under it

    // The probe looks down from z_from. Just above the deck it finds the deck; two tolerances
    // below the deck it falls through to the road; 1 m below the road nothing is left to find.
    struct Case {
        float z_from;
        float height;  // expected, or NAN for no ground
        bool on_bridge;
    } cases[] = {
        {deck + 10, deck, true},
        {deck + sim::ground_tolerance * 0.5f, deck, true},
        {deck - 2 * sim::ground_tolerance, road, false},
        {road + 0.5f, road, false},
        {road - 1, NAN, false},
    };
    for (const Case& c : cases) {
        Ground g;
        const bool found = sim::ground_at(world, 0, 0, c.z_from, g);
        // NAN compares unequal even to itself, so the expected miss has to be read with isnan.
        ASSERT_EQ(found, !std::isnan(c.height)) << c.z_from;
        if (!found) continue;
        EXPECT_FLOAT_EQ(g.height, c.height) << c.z_from;
        EXPECT_EQ(g.edge == bridge, c.on_bridge) << c.z_from;
        EXPECT_GT(g.normal.z, 0.99f);
    }
}

TEST_F(BridgeWorld, TunnelUnderTheTerrain) {
    const std::vector<Ground> surfaces = sim::surfaces_at(world, 260, 0);
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[0].edge, -1);
    EXPECT_EQ(surfaces[1].edge, tunnel);
    const float roof = surfaces[0].height, floor = surfaces[1].height;
    EXPECT_GT(roof - floor, 6);
    Ground g;
    // The roof is more than 6 m above the floor, so a start 1.5 m above the floor is still inside
    // the tunnel and must not find the terrain overhead.
    ASSERT_TRUE(sim::ground_at(world, 260, 0, floor + 1.5f, g));
    EXPECT_EQ(g.edge, tunnel);
    ASSERT_TRUE(sim::ground_at(world, 260, 0, roof + 1, g));
    EXPECT_EQ(g.edge, -1);
    EXPECT_FLOAT_EQ(g.height, sim::terrain_height(world.terrain, 260, 0));
}

TEST_F(BridgeWorld, NoGroundOutsideTheWorld) {
    Ground g;
    // The start height of 100 rules out a miss caused by starting too low; only the position can
    // fail here.
    EXPECT_FALSE(sim::ground_at(world, world.bounds_max.x + 1, 0, 100, g));
    EXPECT_FALSE(sim::ground_at(world, 0, world.bounds_min.y - 1, 100, g));
    EXPECT_TRUE(sim::surfaces_at(world, 1e6f, 1e6f).empty());
    // Just inside, away from the roads, there is terrain.
    ASSERT_TRUE(sim::ground_at(world, world.bounds_max.x - 1, 300, 100, g));
    EXPECT_EQ(g.edge, -1);
}

TEST_F(BridgeWorld, SnapTellsTheDecksApartByHeight) {
    const float deck = sim::surfaces_at(world, 0, 0)[0].height;
    sim::RoadPlace place;
    // Both places are within a metre of the crossing in plan, so the height has to settle which
    // deck is meant.
    ASSERT_TRUE(sim::snap_to_road(world, {1, 0, deck + 0.3f}, place));
    EXPECT_EQ(place.edge, bridge);
    ASSERT_TRUE(sim::snap_to_road(world, {0, 1, 15.3f}, place));
    EXPECT_FALSE(world.edges[place.edge].bridge);
    EXPECT_NEAR(place.point.y, 0, 1e-3);
}

TEST(Ground, FollowsTheRoadOnASlope) {
    const World world = sim::make_hairpin_climb();
    int checked = 0;
    for (const sim::RoadEdge& edge : world.edges) {
        for (size_t i = 1; i + 1 < edge.points.size(); i += 3) {
            const Vec3 a = edge.points[i], b = edge.points[i + 1];
            const float run = std::hypot(b.x - a.x, b.y - a.y);
            const float grade = (b.z - a.z) / run;
            // Nearly level pieces are skipped because the last check below needs a normal that
            // visibly leans.
            if (std::fabs(grade) < 0.02f) continue;
            const Vec3 mid{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
            // Beside the centre line, still on the road: the deck, not the hillside.
            const Vec3 side{-(b.y - a.y) / run, (b.x - a.x) / run, 0};
            // The side vector is the unit vector to the left of travel: for a piece running due
            // east it is (0, 1). The deck is level across, so all three offsets expect the height
            // of the middle.
            for (float off : {0.0f, 2.5f, -2.5f}) {
                Ground g;
                ASSERT_TRUE(
                    sim::ground_at(world, mid.x + side.x * off, mid.y + side.y * off, mid.z + 3, g));
                EXPECT_GE(g.edge, 0);
                EXPECT_NEAR(g.height, mid.z, 0.01f);
                // The normal stands square on the road's own slope.
                const float along =
                    (g.normal.x * (b.x - a.x) + g.normal.y * (b.y - a.y)) / run + g.normal.z * grade;
                // This is the dot product of the normal and the road's direction. With a grade of
                // 0.1 eastward the normal is proportional to (-0.1, 0, 1), which gives -0.1 + 0.1
                // = 0.
                EXPECT_NEAR(along, 0, 1e-4f);
                EXPECT_LT(g.normal.z, 1);
            }
            ++checked;
        }
    }
    // Without this count a world with no slopes would pass unchecked.
    EXPECT_GT(checked, 20);
}

TEST(Ground, TerrainNormalFollowsItsSlope) {
    const World world = sim::make_hairpin_climb();
    // Below the climb, away from the roads, the hill rises northward.
    Ground g;
    ASSERT_TRUE(sim::ground_at(world, 600, 100, 1000, g));
    EXPECT_EQ(g.edge, -1);
    const float rise =
        sim::terrain_height(world.terrain, 600, 101) - sim::terrain_height(world.terrain, 600, 99);
    EXPECT_GT(rise, 0.1f);
    // The rise is measured over 2 m, so the slope is rise / 2. A surface of height h has a normal
    // proportional to (-dh/dx, -dh/dy, 1), hence the minus sign.
    EXPECT_NEAR(g.normal.y / g.normal.z, -rise / 2, 1e-3f);
    EXPECT_NEAR(g.normal.x, 0, 1e-4f);
}

TEST(Snap, HeadingPassesOverOneWayStreetsDrivenTheWrongWay) {
    const World world = sim::make_grid_town();
    sim::RoadPlace plain, westward, eastward;
    // y = 240 is one way eastward.
    ASSERT_TRUE(sim::snap_to_road(world, {300, 242, 20}, plain));
    // The last argument is the heading. Driving west rules out the street 2 m away, so the snap
    // has to reach much farther.
    ASSERT_TRUE(sim::snap_to_road(world, {300, 242, 20}, westward, {-1, 0, 0}));
    ASSERT_TRUE(sim::snap_to_road(world, {300, 242, 20}, eastward, {1, 0, 0}));
    EXPECT_NEAR(plain.point.y, 240, 1e-3);
    EXPECT_TRUE(world.edges[plain.edge].oneway);
    EXPECT_EQ(eastward.edge, plain.edge);
    EXPECT_NE(westward.edge, plain.edge);
    EXPECT_NEAR(westward.distance, 60, 5);  // the nearest cross street
    sim::RoadPlace far;
    EXPECT_FALSE(sim::snap_to_road(world, {300, 2000, 20}, far));
}

}  // namespace
