// The replay recorder's data for the page, from a few hand-made frames: the
// host log with its frames, events with kind and detail, the spans the arrows
// hid with their reason, per-frame plots and the timing, the terrain's grid.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/replay.h"

namespace sim {
namespace {

using nlohmann::json;

class Recorder : public ::testing::Test {
public:
    void SetUp() override {
        for (float x = 0; x <= 200; x += 10) route.points.push_back({x, 0, 0});
        recorder.route(0, &route, "waypoint");
    }

    // A chevron lying on the road at x (face up), or a sign standing there.
    static MarkerObject chevron(int32_t handle, float x, bool sign = false) {
        MarkerObject o;
        o.handle = handle;
        o.position = {x, 0, sign ? 5.0f : 0.1f};
        const float flat[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};    // model -y to world +z
        const float upright[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // model -y level
        std::copy(sign ? upright : flat, (sign ? upright : flat) + 9, o.rotation);
        o.size[0] = o.size[1] = o.size[2] = o.size[3] = 1;
        o.alpha = 1;
        return o;
    }

    void frame(uint64_t f, const std::string& status, Vec3 car = {0, 0, 0}) {
        FrameRecord r;
        r.frame = f;
        r.car = car;
        r.status = &status;
        r.objects = &objects;
        recorder.frame(r);
        recorder.timing(0.5 + f, 0.25);
    }

    json data() { return json::parse(recorder.data_json()); }

    World world;
    Route route;
    ReplayRecorder recorder{world, "fixture", "a few frames", 1.0 / 60};
    std::map<int32_t, MarkerObject> objects;
};

TEST_F(Recorder, HiddenSpansStartOnlyAfterArrowsShowedAndCarryTheStatusReason) {
    frame(0, "no player");  // nothing shown yet: not a hidden span
    frame(1, "no player");
    objects = {{1, chevron(1, 20)}, {2, chevron(2, 38)}, {3, chevron(3, 56)}, {4, chevron(4, 100, true)}};
    for (uint64_t f = 2; f < 5; ++f) frame(f, "minimap route (GPS slot 2): 200 m");
    objects.clear();
    for (uint64_t f = 5; f < 8; ++f) frame(f, "screen faded | 0.00 ms a frame (peak 0.0)");
    objects = {{5, chevron(5, 30)}};
    frame(8, "minimap route (GPS slot 2): 200 m");
    objects.clear();
    frame(9, "minimap route (GPS slot 2): 200 m");  // no hide reason on the status line
    frame(10, "");
    recorder.finish(11, {});

    json d = data();
    EXPECT_EQ(d["hidden"], json::parse(R"([[5, 8, "screen faded"], [9, 11, ""]])"));
    EXPECT_EQ(d["plots"]["arrows"], json::parse("[0, 0, 3, 3, 3, 0, 0, 0, 1, 0, 0]"));
    EXPECT_EQ(d["plots"]["signs"], json::parse("[0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0]"));
    // The two arrows nearest the car (at x = 0) along the route: 20 and 38.
    EXPECT_EQ(d["plots"]["spacing"][2], 18.0);
    EXPECT_TRUE(d["plots"]["spacing"][0].is_null());
    EXPECT_TRUE(d["plots"]["spacing"][8].is_null()) << "one arrow has no spacing";
    ASSERT_EQ(d["timing"]["own_ms"].size(), 11u);
    EXPECT_EQ(d["timing"]["own_ms"][3], 3.5);
    EXPECT_EQ(d["timing"]["calls_ms"][3], 0.25);
}

TEST_F(Recorder, SpacingIsMeasuredAroundTheCarAsItDrives) {
    objects = {{1, chevron(1, 20)}, {2, chevron(2, 38)}, {3, chevron(3, 70)}, {4, chevron(4, 90, true)}};
    frame(0, "", {0, 0, 0});
    frame(1, "", {60, 0, 0});  // nearest now: 70 and 38
    frame(2, "", {80, 0, 0});  // the sign at 90 does not count: 70 and 38
    recorder.finish(3, {});
    EXPECT_EQ(data()["plots"]["spacing"], json::parse("[18.0, 32.0, 32.0]"));
}

TEST_F(Recorder, LogLinesKeepTheFrameTheyWereWrittenIn) {
    recorder.log_lines(0, {"loaded"});
    recorder.log_lines(1, {"loaded"});  // nothing new
    recorder.log_lines(3, {"loaded", "settings read", "changed"});
    frame(0, "");
    recorder.finish(4, {});
    EXPECT_EQ(data()["log"], json::parse(R"([[0, "loaded"], [3, "settings read"], [3, "changed"]])"));
}

TEST_F(Recorder, EventsCarryTheirKindTextAndDetail) {
    recorder.event(4, "menu", "menu: wider spacing", {{"row", "Spacing (m)"}, {"value", "25"}});
    recorder.event(9, "arrived", "arrived");
    frame(0, "");
    recorder.finish(10, {});
    EXPECT_EQ(data()["events"], json::parse(R"j([
        {"frame": 4, "kind": "menu", "text": "menu: wider spacing", "detail": {"row": "Spacing (m)", "value": "25"}},
        {"frame": 9, "kind": "arrived", "text": "arrived", "detail": {}}])j"));
}


// A sloped, wavy terrain under one straight road from (x0, 0) to (x1, 0).
World terrain_world(float x0, float x1) {
    World world;
    world.terrain.base = 2;
    world.terrain.rise = 80;
    world.terrain.rise_length = 700;
    world.terrain.coast_direction[0] = 0.8f;
    world.terrain.coast_direction[1] = 0.6f;
    world.terrain.wave_amplitude = 6;
    world.terrain.wave_length = 300;
    RoadEdge road;
    road.half_width = 5;
    for (float x = x0; x <= x1; x += 50)
        road.points.push_back({x, 0, terrain_height(world.terrain, x, 0)});
    world.edges.push_back(road);
    return world;
}

struct TerrainCase {
    const char* name;
    float road_from, road_to;  // the road's x span; the car drives its first 100 m
    double step;               // the grid step wanted
};

class TerrainGrid : public ::testing::TestWithParam<TerrainCase> {};

TEST_P(TerrainGrid, CoversTheShownRoadsWithTheTerrainsHeights) {
    const TerrainCase& c = GetParam();
    World world = terrain_world(c.road_from, c.road_to);
    ReplayRecorder recorder{world, "terrain", "a straight road", 1.0 / 60};
    const std::map<int32_t, MarkerObject> none;
    const std::string status;
    for (uint64_t f = 0; f < 2; ++f) {
        FrameRecord r;
        r.frame = f;
        r.car = {c.road_from + 100.0f * f, 0, 0};
        r.status = &status;
        r.objects = &none;
        recorder.frame(r);
    }
    recorder.finish(2, {});
    const json d = json::parse(recorder.data_json());
    const json& t = d["terrain"];
    const double step = t["step"], x0 = t["origin"][0], y0 = t["origin"][1];
    const int columns = t["columns"], rows = t["rows"];
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(std::fmod(x0, step), 0.0) << "the corners lie on whole steps";
    EXPECT_EQ(std::fmod(y0, step), 0.0);
    ASSERT_EQ(t["z"].size(), static_cast<size_t>(columns) * rows);
    // About 60000 heights at most: all but the rims that round the grid out to whole steps.
    EXPECT_LE((columns - 2) * (rows - 2), 60000);
    // Over the drive's bounds and the whole road, its half width included.
    const json& b = d["bounds"];
    EXPECT_LE(x0, std::min(b[0].get<double>(), c.road_from - 5.0));
    EXPECT_LE(y0, std::min(b[1].get<double>(), -5.0));
    EXPECT_GE(x0 + (columns - 1) * step, std::max(b[2].get<double>(), c.road_to + 5.0));
    EXPECT_GE(y0 + (rows - 1) * step, std::max(b[3].get<double>(), 5.0));
    EXPECT_LT(x0 + (columns - 2) * step, std::max(b[2].get<double>(), c.road_to + 5.0))
        << "no column beyond what is needed";
    for (int row = 0; row < rows; row += 7)
        for (int column = 0; column < columns; column += 5) {
            const float x = static_cast<float>(x0 + column * step),
                        y = static_cast<float>(y0 + row * step);
            const double z = t["z"][static_cast<size_t>(row) * columns + column];
            ASSERT_NEAR(z, terrain_height(world.terrain, x, y), 0.05) << "at " << x << ", " << y;
            ASSERT_EQ(z, std::round(z * 10) / 10) << "to 0.1 m";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, TerrainGrid,
    ::testing::Values(TerrainCase{"ShortDriveAtTheFinestStep", -200, 200, 4},
                      TerrainCase{"LongRoadOutOfTheBoundsAtACoarserStep", -200, 12000, 13}),
    [](const ::testing::TestParamInfo<TerrainCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sim
