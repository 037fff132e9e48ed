// The replay recorder's data for the page, from a few hand-made frames: the
// host log with its frames, events with kind and detail, the spans the arrows
// hid with their reason, per-frame plots and the timing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario/replay.h"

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
        const float flat[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};     // model -y to world +z
        const float upright[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};   // model -y level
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

}  // namespace
}  // namespace sim
