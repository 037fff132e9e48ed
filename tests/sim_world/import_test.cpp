// The OpenStreetMap import: the Monaco extract as a whole, and a small file
// written here whose tags each show one rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <osmium/builder/attr.hpp>
#include <osmium/io/header.hpp>
#include <osmium/io/any_compression.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/xml_output.hpp>
#include <osmium/io/writer.hpp>

#include "world/world.h"

namespace {

using sim::RoadEdge;
using sim::World;

// Loads the Monaco world on the first call and hands the same one to every later caller, so the
// tests share one import. It is const because a change by one test would show in the others. A
// failed load is reported in the test that called first and is not tried again.
const World& monaco() {
    static World world;
    // The initializer of a static local runs once, which makes this flag the guard for the load.
    // It must come after the world it fills.
    static bool loaded = [] {
        std::string error;
        const bool ok = sim::load_world("monaco", world, &error);
        EXPECT_TRUE(ok) << error;
        std::printf("monaco loaded in %.3f s: %zu nodes, %zu edges\n", world.stats.load_seconds,
                    world.nodes.size(), world.edges.size());
        return ok;
    }();
    (void)loaded;
    return world;
}

TEST(MonacoImport, CountsAreThoseOfTheExtract) {
    const World& world = monaco();
    const sim::WorldStats& s = world.stats;
    EXPECT_GT(s.ways_read, s.drivable_ways);  // footways, steps and the like are left out
    // Bands rather than exact counts let small changes in the extract pass.
    EXPECT_GE(s.drivable_ways, 1500u);
    EXPECT_LE(s.drivable_ways, 2000u);
    EXPECT_GE(s.way_nodes, 13000u);
    EXPECT_LE(s.way_nodes, 20000u);
    EXPECT_GT(s.oneway_ways, 300u);
    EXPECT_GT(s.bridge_ways, 20u);
    EXPECT_GT(s.tunnel_ways, 40u);
    EXPECT_GT(s.layered_ways, 50u);
    // The statistics above count ways, while this loop counts edges. One way can become several
    // edges, so the one-way bound is higher here: 500 edges against 300 ways.
    size_t oneway = 0, bridges = 0, tunnels = 0, roundabouts = 0;
    for (const RoadEdge& e : world.edges) {
        oneway += e.oneway;
        bridges += e.bridge;
        tunnels += e.tunnel;
        roundabouts += e.roundabout;
    }
    EXPECT_GT(oneway, 500u);
    EXPECT_GT(bridges, 20u);
    EXPECT_GT(tunnels, 40u);
    EXPECT_GT(roundabouts, 10u);
}

TEST(MonacoImport, EdgesAreConsistentAndHeightsSmooth) {
    const World& world = monaco();
    float lowest = 1e9f, highest = -1e9f, steepest = 0;
    for (const RoadEdge& e : world.edges) {
        // Fatal, because front() and back() below need points and the loop indexes both arrays
        // with one counter.
        ASSERT_GE(e.points.size(), 2u);
        ASSERT_EQ(e.points.size(), e.distance.size());
        const Vec3 from = world.nodes[e.from].position, to = world.nodes[e.to].position;
        // Compared exactly: an edge's ends take the node's own position, so roads that meet at a
        // node leave no gap or step between them.
        EXPECT_EQ(from.x, e.points.front().x);
        EXPECT_EQ(to.z, e.points.back().z);
        EXPECT_FLOAT_EQ(e.length, e.distance.back());
        for (size_t i = 1; i < e.points.size(); ++i) {
            const float step = e.distance[i] - e.distance[i - 1];
            ASSERT_GE(step, 0);
            ASSERT_LE(step, 12.01f);  // heights are sampled at least every 12 m
            // On a very short step a small height difference gives a large ratio: 0.1 m over 0.2 m
            // is already 0.5, past the limit checked below.
            if (step > 1)
                steepest = std::max(steepest, std::fabs(e.points[i].z - e.points[i - 1].z) / step);
        }
        for (const Vec3& p : e.points) lowest = std::min(lowest, p.z), highest = std::max(highest, p.z);
    }
    // From the harbour up the slopes behind it, with no step in any road.
    EXPECT_LT(lowest, 20);
    EXPECT_GT(highest, 300);
    EXPECT_LT(highest, 600);
    EXPECT_LT(steepest, 0.45f);
}

TEST(MonacoImport, BridgesRideAboveAndTunnelsBelowTheTerrain) {
    const World& world = monaco();
    int bridges_above = 0, tunnels_below = 0, bridges = 0, tunnels = 0;
    for (const RoadEdge& e : world.edges) {
        if (!e.bridge && !e.tunnel) continue;
        // The middle is measured because a structure's ends join the roads at either side and may
        // lie near the ground.
        const Vec3 mid = sim::edge_point_at(e, e.length / 2);
        const float ground = sim::terrain_height(world.terrain, mid.x, mid.y);
        // The comparison adds 0 or 1, so each pair holds the total and the number that clear the
        // terrain by more than 2 m.
        if (e.bridge) ++bridges, bridges_above += mid.z > ground + 2;
        if (e.tunnel) ++tunnels, tunnels_below += mid.z < ground - 2;
    }
    // Very short structures between others may stay near the ground; most do not.
    EXPECT_GT(bridges_above, bridges * 3 / 4);
    EXPECT_GT(tunnels_below, tunnels * 3 / 4);
}

// Compares a fresh load with the shared one index by index, so the order of the edges has to
// repeat as well as their contents. Heights are compared exactly, with no tolerance for rounding.
TEST(MonacoImport, LoadsTheSameTwice) {
    World again;
    ASSERT_TRUE(sim::load_world("monaco", again));
    const World& world = monaco();
    ASSERT_EQ(again.edges.size(), world.edges.size());
    ASSERT_EQ(again.nodes.size(), world.nodes.size());
    for (size_t i = 0; i < world.edges.size(); i += 97) {
        EXPECT_EQ(again.edges[i].way_id, world.edges[i].way_id);
        EXPECT_EQ(again.edges[i].points.back().z, world.edges[i].points.back().z);
    }
}

TEST(WorldLoading, NamesAndFailures) {
    // Every name the game offers has to load and yield roads, not merely be listed.
    for (const std::string& name : sim::world_names()) {
        World world;
        std::string error;
        EXPECT_TRUE(sim::load_world(name, world, &error)) << name << ": " << error;
        EXPECT_FALSE(world.edges.empty()) << name;
    }
    World world;
    std::string error;
    EXPECT_FALSE(sim::load_world("atlantis", world, &error));
    // The message has to name what was asked for, both for an unknown world name and for a file
    // path that does not exist.
    EXPECT_NE(error.find("atlantis"), std::string::npos);
    EXPECT_FALSE(sim::load_world("/nonexistent/nowhere.osm.pbf", world, &error));
    EXPECT_NE(error.find("nowhere"), std::string::npos);
}

// A small extract: each way shows one tagging rule.
class SmallExtract : public ::testing::Test {
protected:
    // Runs once before the first test of the suite: it writes the extract to a temporary file and
    // loads it into the static world that all the tests below read. They must leave that world
    // unchanged.
    static void SetUpTestSuite() {
        using namespace osmium::builder::attr;
        path_ = (std::filesystem::temp_directory_path() / "routelume_small_extract.osm.pbf").string();
        osmium::memory::Buffer buffer{1 << 16, osmium::memory::Buffer::auto_grow::yes};
        // A row of nodes 0.001 degrees apart (about 80 m east, 111 m north).
        for (int i = 0; i < 20; ++i) {
            // Ids 1 to 10 form the southern row and 11 to 20 the northern one. Node 12 has i = 11,
            // so it is in column 1 of row 1, at 7.401, 43.731.
            const int column = i % 10, row = i / 10;
            osmium::builder::add_node(buffer, _id(i + 1), _version(1),
                                      _location(7.40 + 0.001 * column, 43.73 + 0.001 * row));
        }
        // Ways are appended after the nodes and with rising ids, the usual order in an
        // OpenStreetMap file.
        auto way = [&](int id, std::initializer_list<osmium::object_id_type> nodes,
                       std::initializer_list<std::pair<const char*, const char*>> tags) {
            osmium::builder::add_way(buffer, _id(id), _version(1), _nodes(nodes), _tags(tags));
        };
        way(100, {1, 2}, {{"highway", "primary"}, {"oneway", "yes"}});
        way(101, {2, 3}, {{"highway", "secondary"}, {"oneway", "-1"}});
        // No oneway tag here, on the link below or on the roundabout: these show which classes and
        // tags imply a direction by themselves.
        way(102, {3, 4}, {{"highway", "motorway"}});
        way(103, {4, 5}, {{"highway", "motorway_link"}});
        way(104, {5, 6}, {{"highway", "tertiary"}, {"junction", "roundabout"}});
        way(105, {6, 7}, {{"highway", "residential"}, {"bridge", "yes"}});
        way(106, {7, 8}, {{"highway", "residential"}, {"tunnel", "yes"}, {"layer", "-2"}});
        way(107, {8, 9}, {{"highway", "service"}, {"tunnel", "building_passage"}});
        way(108, {9, 10}, {{"highway", "footway"}});
        way(109, {11, 12}, {{"highway", "cycleway"}});
        way(110, {12, 13, 14}, {{"highway", "living_street"}, {"layer", "x"}});
        way(111, {14, 18, 99}, {{"highway", "unclassified"}});  // one node outside the extract
        way(112, {15, 16}, {{"highway", "primary"}, {"area", "yes"}});
        way(113, {16, 17}, {{"highway", "trunk_link"}, {"oneway", "no"}});
        osmium::io::Header header;
        // The box reaches 7.41 while the easternmost node is at 7.409, so its centre differs from
        // the centre of the nodes. The projection test depends on that.
        header.add_box(osmium::Box{7.40, 43.73, 7.41, 43.731});
        // Allowing an overwrite lets a run succeed when an earlier one left its file behind.
        osmium::io::Writer writer{path_, header, osmium::io::overwrite::allow};
        writer(std::move(buffer));
        // Closing finishes the file and raises any write error. It has to come before the load,
        // which would otherwise read an incomplete file.
        writer.close();
        std::string error;
        ASSERT_TRUE(sim::load_world(path_, world_, &error)) << error;
    }
    static void TearDownTestSuite() { std::filesystem::remove(path_); }

    // Finds the first edge made from a way, or null when the import dropped the way, which is how
    // the tests see that a way was left out.
    static const RoadEdge* edge_of(int64_t way_id) {
        for (const RoadEdge& e : world_.edges)
            if (e.way_id == way_id) return &e;
        return nullptr;
    }

    static inline std::string path_;
    static inline World world_;
};

TEST_F(SmallExtract, KeepsOnlyDrivableClasses) {
    EXPECT_EQ(world_.stats.ways_read, 14u);
    // Fourteen ways are written; the footway, the cycleway and the area are dropped, which leaves
    // eleven.
    EXPECT_EQ(world_.stats.drivable_ways, 11u);
    for (int64_t dropped : {108, 109, 112}) EXPECT_EQ(edge_of(dropped), nullptr) << dropped;
    ASSERT_NE(edge_of(113), nullptr);
    // A link class is stored as its main class plus a flag, so trunk_link becomes trunk with link
    // set.
    EXPECT_TRUE(edge_of(113)->link);
    EXPECT_EQ(edge_of(113)->road_class, sim::RoadClass::trunk);
    // The way that leaves the extract keeps the part inside it.
    ASSERT_NE(edge_of(111), nullptr);
    // Way 111 lists nodes 14, 18 and 99, but 99 is never written, so the edge must end at 18.
    EXPECT_EQ(world_.nodes[edge_of(111)->to].osm_id, 18);
}

TEST_F(SmallExtract, OneWayRules) {
    // A motorway and a roundabout are one way without a tag, a motorway link is not, and an
    // explicit "no" leaves a road open both ways.
    struct Case {
        int64_t way;
        bool oneway;
    } cases[] = {{100, true}, {101, true},  {102, true}, {103, false},
                 {104, true}, {105, false}, {113, false}};
    for (const Case& c : cases) {
        const RoadEdge* e = edge_of(c.way);
        ASSERT_NE(e, nullptr) << c.way;
        EXPECT_EQ(e->oneway, c.oneway) << c.way;
    }
    // oneway=-1 is driven against the way's own node order.
    const RoadEdge* reversed = edge_of(101);
    // The way lists 2 then 3, yet its edge runs from 3 to 2: a one-way edge is turned round at
    // import so that travel goes from its start to its end.
    EXPECT_EQ(world_.nodes[reversed->from].osm_id, 3);
    EXPECT_EQ(world_.nodes[reversed->to].osm_id, 2);
    EXPECT_TRUE(edge_of(104)->roundabout);
}

TEST_F(SmallExtract, LevelsOfStructures) {
    EXPECT_EQ(edge_of(105)->layer, 1);  // a bridge without a layer tag is one up
    EXPECT_EQ(edge_of(106)->layer, -2);
    EXPECT_TRUE(edge_of(106)->tunnel);
    EXPECT_FALSE(edge_of(107)->tunnel);  // a passage under a building stays at street level
    EXPECT_EQ(edge_of(110)->layer, 0);   // an unreadable layer counts as none
    const RoadEdge* tunnel = edge_of(106);
    const Vec3 mid = sim::edge_point_at(*tunnel, tunnel->length / 2);
    // Taken at the middle, since the tunnel's ends have to meet the streets.
    EXPECT_LT(mid.z, sim::terrain_height(world_.terrain, mid.x, mid.y) - 5);
}

TEST_F(SmallExtract, ProjectsAroundTheCentre) {
    EXPECT_NEAR(world_.origin_lon, 7.405, 1e-9);
    EXPECT_NEAR(world_.origin_lat, 43.7305, 1e-9);
    // Node 1 lies 0.005 degrees west and 0.0005 south of the centre.
    const RoadEdge* e = edge_of(100);
    const Vec3 p = world_.nodes[e->from].position;
    // The length of one degree along a circle of this radius, about 111195 m. East-west distances
    // shrink by the cosine of the latitude, so node 1 lies about 402 m west and 56 m south of the
    // origin.
    const double metres_per_degree = 6371008.8 * M_PI / 180;
    EXPECT_NEAR(p.x, -0.005 * metres_per_degree * std::cos(43.7305 * M_PI / 180), 0.05);
    EXPECT_NEAR(p.y, -0.0005 * metres_per_degree, 0.05);
}

// A place far from Monaco, written in each form the import reads: its roads
// lie level, and only its bridge stands above them.
class LevelExtract : public ::testing::TestWithParam<const char*> {};

// Runs once for each file suffix. The same street is written, loaded and checked each time, so a
// difference between the runs comes from the file format.
TEST_P(LevelExtract, RoadsLieOnLevelGroundWithTheBridgeAbove) {
    using namespace osmium::builder::attr;
    // The suffix makes the path differ for each run, and osmium picks the format and compression
    // from it.
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string("routelume_level") + GetParam())).string();
    osmium::memory::Buffer buffer{1 << 16, osmium::memory::Buffer::auto_grow::yes};
    // A street of 600 m running east, in Oakland, with a bridge in its middle.
    for (int i = 0; i < 7; ++i)
        osmium::builder::add_node(buffer, _id(i + 1), _version(1),
                                  _location(-122.305 + 0.00113 * i, 37.807));
    // The three ways share nodes 3 and 5, which joins the bridge to the street at both ends.
    osmium::builder::add_way(buffer, _id(1), _version(1), _nodes({1, 2, 3}),
                             _tag("highway", "residential"));
    osmium::builder::add_way(buffer, _id(2), _version(1), _nodes({3, 4, 5}),
                             _tags({{"highway", "residential"}, {"bridge", "yes"}}));
    osmium::builder::add_way(buffer, _id(3), _version(1), _nodes({5, 6, 7}),
                             _tag("highway", "residential"));
    osmium::io::Header header;
    // The centre of this box falls about 10 m east of node 4, the middle of the bridge, so x in
    // the loaded world is roughly the distance from the bridge's middle.
    header.add_box(osmium::Box{-122.306, 37.806, -122.297, 37.808});
    {
        osmium::io::Writer writer{path, header, osmium::io::overwrite::allow};
        writer(std::move(buffer));
        writer.close();
    }
    World world;
    std::string error;
    ASSERT_TRUE(sim::load_world(path, world, &error)) << error;
    // The world is in memory by now, so the file can go before the checks.
    std::filesystem::remove(path);
    // Starts far below any height, so an import that lost the bridge flag fails the last check.
    float bridge_top = -1e30f;
    for (const RoadEdge& edge : world.edges) {
        for (const Vec3& p : edge.points) {
            EXPECT_NEAR(sim::terrain_height(world.terrain, p.x, p.y), 2, 1e-4) << GetParam();
            if (edge.bridge) bridge_top = std::max(bridge_top, p.z);
            else if (std::fabs(p.x) > 250) {
                // The streets may climb towards the bridge, which spans about x = -109 to 90. Only
                // points beyond 250 m, at least 140 m from it, are held to the ground level of 2.
                EXPECT_NEAR(p.z, 2, 1e-3) << GetParam() << " way " << edge.way_id;
            }
        }
    }
    // Ground lies at 2, so the bridge has to rise at least 5 m above it.
    EXPECT_GT(bridge_top, 7) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Forms, LevelExtract, ::testing::Values(".osm.pbf", ".osm", ".osm.bz2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the suffixes with their dots cannot be used directly.
                             return std::string(info.param) == ".osm.pbf" ? "pbf"
                                    : std::string(info.param) == ".osm"   ? "xml"
                                                                          : "xml_bzip2";
                         });

// Where a route can only turn back: a dead end, and the far side of a
// cul-de-sac's turning loop; a junction and a through road are neither.
TEST(StreetEnds, DeadEndsAndTheFarSideOfTurningLoops) {
    using namespace osmium::builder::attr;
    const std::string path =
        (std::filesystem::temp_directory_path() / "routelume_street_ends.osm").string();
    osmium::memory::Buffer buffer{1 << 16, osmium::memory::Buffer::auto_grow::yes};
    // About 88 m east and 111 m north a step: a street from node 1 east to a
    // junction (2), on east to node 3, and north from the junction into a
    // turning loop 4-5-6-4 whose far corner is node 5, 44 m east and 133 m
    // north of node 4.
    const double at[][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {1.5, 2.2}, {0.5, 2}};
    for (int i = 0; i < 6; ++i)
        osmium::builder::add_node(buffer, _id(i + 1), _version(1),
                                  _location(-122.3 + 0.001 * at[i][0], 37.8 + 0.001 * at[i][1]));
    // Node 2 is in the middle of this way and becomes a junction only because the next way starts
    // there.
    osmium::builder::add_way(buffer, _id(1), _version(1), _nodes({1, 2, 3}),
                             _tag("highway", "residential"));
    osmium::builder::add_way(buffer, _id(2), _version(1), _nodes({2, 4}), _tag("highway", "residential"));
    // The first and last node are the same, which closes the loop at node 4.
    osmium::builder::add_way(buffer, _id(3), _version(1), _nodes({4, 5, 6, 4}),
                             _tag("highway", "residential"));
    {
        // No header is passed, so the file carries no bounding box. The checks below therefore
        // measure from loaded node positions and not from fixed coordinates.
        osmium::io::Writer writer{path, osmium::io::overwrite::allow};
        writer(std::move(buffer));
        writer.close();
    }
    World world;
    std::string error;
    ASSERT_TRUE(sim::load_world(path, world, &error)) << error;
    std::filesystem::remove(path);
    auto node_at = [&](int64_t id) {
        for (const sim::RoadNode& n : world.nodes)
            if (n.osm_id == id) return n.position;
        // A lambda that returns a value cannot use the fatal ASSERT macros, so a missing node is
        // recorded as a failure and a zero position is returned.
        ADD_FAILURE() << "no node " << id;
        return Vec3{};
    };
    const std::vector<Vec3> ends = sim::street_ends(world);
    // Exactly three, so neither the junction at node 2 nor the loop's entry at node 4 may be
    // reported.
    ASSERT_EQ(ends.size(), 3u);
    // Searches the whole list because the order of the ends is not part of the check. Height is
    // ignored, so the wanted point can leave z at 0.
    auto is_end = [&](Vec3 want) {
        return std::any_of(ends.begin(), ends.end(),
                           [&](const Vec3& p) { return std::hypot(p.x - want.x, p.y - want.y) < 0.5f; });
    };
    const Vec3 loop_node = node_at(4);
    EXPECT_TRUE(is_end(node_at(1)));
    EXPECT_TRUE(is_end(node_at(3)));
    // The expected end is corner 5, about 140 m from node 4 in a straight line against about 120 m
    // for corner 6. Halfway round the loop, at about 175 m, would be a different point beyond
    // corner 5.
    EXPECT_TRUE(is_end({loop_node.x + 43.9f, loop_node.y + 133.4f, 0}));
}

// The second real city, as Debian's python-osmnx-doc ships it.
TEST(OaklandImport, LoadsAroundItsCentreOnLevelGround) {
    const std::string file = sim::city_file("oakland");
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing: install python-osmnx-doc";
    // The bounds are read on their own, without loading the world, so the origin below is checked
    // against a separate reading of the file.
    sim::ExtractBounds bounds;
    ASSERT_TRUE(sim::read_extract_bounds(file, bounds));
    EXPECT_NEAR(bounds.min_lon, -122.30258, 1e-7);
    EXPECT_NEAR(bounds.max_lat, 37.80914, 1e-7);
    World world;
    std::string error;
    ASSERT_TRUE(sim::load_world("oakland", world, &error)) << error;
    EXPECT_EQ(world.name, "oakland");
    // Loaded by name, the world must be centred on the middle of the file's own box.
    EXPECT_NEAR(world.origin_lat, (bounds.min_lat + bounds.max_lat) / 2, 1e-9);
    EXPECT_NEAR(world.origin_lon, (bounds.min_lon + bounds.max_lon) / 2, 1e-9);
    EXPECT_GT(world.edges.size(), 20u);
    // Ordinary roads must stay below 3 m, close to level ground; only edges marked as bridges may
    // rise higher, up to 12 m.
    for (const RoadEdge& edge : world.edges)
        for (const Vec3& p : edge.points) EXPECT_LT(p.z, edge.bridge ? 12 : 3) << edge.way_id;
}

}  // namespace
