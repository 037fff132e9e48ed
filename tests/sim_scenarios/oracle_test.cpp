// The simulator's checks must catch what a player would see go wrong: each
// case puts one fault into an otherwise well-placed set of objects on a road
// of the grid town and expects exactly that check to fail.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "scenario/checks.h"
#include "world/world.h"

namespace sim {
namespace {

constexpr float degrees = 0.017453292f;
constexpr double step = 1.0 / 60;

// R with the model's right, -up and forward axes as columns (row by row).
void set_axes(MarkerObject& o, Vec3 forward, Vec3 up) {
    Vec3 right{forward.y * up.z - forward.z * up.y, forward.z * up.x - forward.x * up.z,
               forward.x * up.y - forward.y * up.x};
    const float r[9] = {right.x, -up.x, forward.x, right.y, -up.y, forward.y, right.z, -up.z, forward.z};
    std::copy(r, r + 9, o.rotation);
}

class Checks : public ::testing::Test {
public:
    void SetUp() override {
        world = make_grid_town();
        // East along y = 0 to the corner at x = 360, then north: a left turn.
        for (float x = 0; x < 360; x += 4) points.push_back(on_road(x, 0));
        for (float y = 0; y <= 360; y += 4) points.push_back(on_road(360, y));
        route.points = points;
        line = make_polyline(points);
        oracle.route_changed(&route, 0);
    }

    Vec3 on_road(float x, float y) {
        Ground g;
        EXPECT_TRUE(ground_at(world, x, y, 1000, g));
        return {x, y, g.height};
    }

    // An arrow lying on the road at s, as the plug-in lays one: flat, its
    // lowest corner 3 cm above the road, pointing along the route.
    MarkerObject arrow(int32_t handle, float s, float turn = 0, float lift = 0, float aside = 0) {
        Vec3 along = polyline_direction(line, s);
        Vec3 p = polyline_point(line, s);
        p.x += -along.y * aside;
        p.y += along.x * aside;
        Vec3 forward{along.x * std::cos(turn) - along.y * std::sin(turn),
                     along.x * std::sin(turn) + along.y * std::cos(turn), 0};
        MarkerObject o;
        o.handle = handle;
        o.size[0] = o.size[2] = o.size[3] = 1.5f;
        o.size[1] = 0.3f;
        o.alpha = 1;
        set_axes(o, forward, {0, 0, 1});
        o.position = p;
        ObjectShape shape = object_shape(o);
        o.position.z += p.z + 0.03f + lift - shape.lowest;
        return o;
    }

    // A turn sign: upright, its centre `height` above the road at s, its tip
    // to the left of the way the route comes (or to the right).
    MarkerObject sign(int32_t handle, float s, bool left, float height = 5) {
        Vec3 heading = polyline_direction(line, s - 10, 5);
        Vec3 tip = left ? Vec3{-heading.y, heading.x, 0} : Vec3{heading.y, -heading.x, 0};
        MarkerObject o;
        o.handle = handle;
        o.size[0] = o.size[1] = o.size[2] = o.size[3] = 3;
        o.alpha = 1;
        set_axes(o, tip, {-heading.x, -heading.y, 0});
        Vec3 at = polyline_point(line, s);
        o.position = at;
        ObjectShape shape = object_shape(o);
        o.position.x += at.x - shape.centre.x;
        o.position.y += at.y - shape.centre.y;
        o.position.z += at.z + height - shape.centre.z;
        return o;
    }

    FrameView frame(double time, float car_s) {
        FrameView v;
        v.frame = static_cast<uint64_t>(std::llround(time / step));
        v.time = time;
        v.frame_step = step;
        v.world = &world;
        v.objects = &objects;
        v.car = polyline_point(line, car_s);
        return v;
    }

    void put(const MarkerObject& o) { objects[o.handle] = o; }
    uint64_t failed(const std::string& check) const {
        auto it = oracle.tallies().find(check);
        return it == oracle.tallies().end() ? 0 : it->second.failed;
    }
    uint64_t passed(const std::string& check) const {
        auto it = oracle.tallies().find(check);
        return it == oracle.tallies().end() ? 0 : it->second.passed;
    }

    World world;
    std::vector<Vec3> points;
    Route route;
    Polyline line;
    Oracle oracle;
    std::map<int32_t, MarkerObject> objects;
};

TEST_F(Checks, WellPlacedArrowsAndSignsPass) {
    for (int i = 0; i < 5; ++i) put(arrow(10 + i, 20 + 18.0f * i));
    put(arrow(20, 350));  // just before the corner
    put(arrow(21, 372));  // just after it, pointing north
    put(sign(30, 360, true));
    oracle.check_frame(frame(1.0, 0));
    EXPECT_EQ(oracle.failed(), 0u) << (oracle.failures().empty() ? "" : oracle.failures()[0].why);
    EXPECT_EQ(passed("arrow_on_road"), 7u);
    EXPECT_EQ(passed("arrow_along_route"), 7u);
    EXPECT_EQ(passed("sign_above_turn"), 1u);
    EXPECT_EQ(passed("sign_side"), 1u);
}

struct Fault {
    const char* name;
    std::function<MarkerObject(Checks&)> make;
    const char* check;  // the one check that must fail
};

class PlacementFaults : public Checks, public ::testing::WithParamInterface<Fault> {};

TEST_P(PlacementFaults, FailTheirCheck) {
    put(arrow(1, 30));
    put(GetParam().make(*this));
    oracle.check_frame(frame(1.0, 0));
    EXPECT_EQ(failed(GetParam().check), 1u) << GetParam().name;
    EXPECT_EQ(oracle.failed(), 1u) << GetParam().name << ": "
                                   << (oracle.failures().empty() ? "" : oracle.failures().back().why);
    ASSERT_FALSE(oracle.failures().empty());
    EXPECT_EQ(oracle.failures()[0].frame, 60u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementFaults,
    ::testing::Values(
        Fault{"floats 0.6 m above the road", [](Checks& c) { return c.arrow(2, 50, 0, 0.6f); }, "arrow_on_road"},
        Fault{"sinks 0.6 m into the road", [](Checks& c) { return c.arrow(2, 50, 0, -0.63f); }, "arrow_on_road"},
        Fault{"points 15 degrees off the road", [](Checks& c) { return c.arrow(2, 50, 15 * degrees); },
              "arrow_along_route"},
        Fault{"points back", [](Checks& c) { return c.arrow(2, 50, 180 * degrees); }, "arrow_along_route"},
        Fault{"lies 4 m beside the route", [](Checks& c) { return c.arrow(2, 50, 0, 0, 4); }, "arrow_along_route"},
        Fault{"points the wrong way round the corner", [](Checks& c) { return c.arrow(2, 380, -90 * degrees); },
              "arrow_along_route"},
        Fault{"sign points right at a left turn", [](Checks& c) { return c.sign(2, 360, false); }, "sign_side"},
        Fault{"sign 2 m too low", [](Checks& c) { return c.sign(2, 360, true, 3); }, "sign_above_turn"},
        Fault{"sign where the road runs straight", [](Checks& c) { return c.sign(2, 150, true); },
              "sign_above_turn"}),
    [](const ::testing::TestParamInfo<Fault>& info) {
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(Checks, AnObjectIsJudgedOnceForItsPose) {
    put(arrow(2, 50, 0, 0.6f));
    for (int i = 0; i < 10; ++i) oracle.check_frame(frame(1.0 + i * step, 0));
    EXPECT_EQ(failed("arrow_on_road"), 1u);
}

TEST_F(Checks, ThirtyArrowsAtMost) {
    for (int i = 0; i < 30; ++i) put(arrow(100 + i, 20 + 5.0f * i));
    oracle.check_frame(frame(1.0, 0));
    EXPECT_EQ(failed("arrow_count"), 0u);
    put(arrow(200, 175));
    oracle.check_frame(frame(1.0 + step, 0));
    EXPECT_EQ(failed("arrow_count"), 1u);
}

TEST_F(Checks, AnArrowBehindTheKeepLineMustBeGoneOnceFaded) {
    // Defaults: KeepDistance 15, a fade of 400 ms. The car stands at 50 m, so
    // the line lies at 65 m: an arrow at 70 m may stay, one at 40 m may
    // only fade out.
    put(arrow(1, 70));
    put(arrow(2, 40));
    double t = 1.0;
    for (; t < 1.5; t += step) oracle.check_frame(frame(t, 50));
    EXPECT_EQ(failed("arrow_behind_car"), 0u) << "still within its fade";
    for (; t < 1.6; t += step) oracle.check_frame(frame(t, 50));
    EXPECT_GT(failed("arrow_behind_car"), 0u);
    EXPECT_NE(oracle.failures()[0].why.find("arrow 2"), std::string::npos) << oracle.failures()[0].why;
}

TEST_F(Checks, AFadeFollowsTheCarAsItDrives) {
    // The car at 10 m/s; each arrow is dropped when the line passes it and
    // fades over 400 ms, so it lies at most 4 m behind the line: no failure.
    std::map<int32_t, double> dropped;
    for (int i = 0; i < 12; ++i) put(arrow(i + 1, 20 + 18.0f * i));
    for (double t = 1.0; t < 8; t += step) {
        float car = static_cast<float>((t - 1.0) * 10);
        for (auto it = objects.begin(); it != objects.end();) {
            float s = 20 + 18.0f * (it->first - 1);
            if (s < car + 15 && !dropped.count(it->first)) dropped[it->first] = t;
            if (dropped.count(it->first) && t - dropped[it->first] > 0.4) it = objects.erase(it);
            else ++it;
        }
        oracle.check_frame(frame(t, car));
    }
    EXPECT_EQ(failed("arrow_behind_car"), 0u) << oracle.failures()[0].why;
    EXPECT_GT(passed("arrow_behind_car"), 100u);
}

TEST_F(Checks, NothingMayStayOnceTheArrowsMustHide) {
    put(arrow(1, 30));
    FrameView v = frame(1.0, 0);
    v.hide = {"screen faded", 0};
    oracle.check_frame(v);  // the pass that sees the fade hides: one pass of grace
    v = frame(1.0 + step, 0);
    v.hide = {"screen faded", 0};
    oracle.check_frame(v);
    EXPECT_EQ(failed("hidden_clean"), 0u);
    v = frame(1.0 + 2 * step, 0);
    v.hide = {"screen faded", 0};
    oracle.check_frame(v);
    EXPECT_EQ(failed("hidden_clean"), 1u);
    EXPECT_NE(oracle.failures()[0].why.find("screen faded"), std::string::npos);
    objects.clear();
    v = frame(1.0 + 3 * step, 0);
    v.hide = {"screen faded", 0};
    oracle.check_frame(v);
    EXPECT_EQ(passed("hidden_clean"), 1u);
}

TEST_F(Checks, AGraceLetsTheGpsReaderCatchUp) {
    put(arrow(1, 30));
    double t = 1.0;
    for (; t < 1.25; t += step) {
        FrameView v = frame(t, 0);
        v.hide = {"no route", 0.3};
        oracle.check_frame(v);
    }
    EXPECT_EQ(failed("hidden_clean"), 0u);
    for (; t < 1.4; t += step) {
        FrameView v = frame(t, 0);
        v.hide = {"no route", 0.3};
        oracle.check_frame(v);
    }
    EXPECT_GT(failed("hidden_clean"), 0u);
}

TEST_F(Checks, NothingAfterArriving) {
    put(arrow(1, 30));
    FrameView v = frame(1.0, 0);
    v.arrived = true;
    oracle.check_frame(v);
    EXPECT_EQ(failed("arrival_clean"), 0u);
    v = frame(1.0 + 2 * step, 0);
    v.arrived = true;
    oracle.check_frame(v);
    EXPECT_EQ(failed("arrival_clean"), 1u);
}

TEST_F(Checks, AReloadCleansUpWhatTheEarlierLoadLeft) {
    put(arrow(5, 30));
    put(arrow(7, 48));
    oracle.reloaded(60, objects);
    oracle.check_frame(frame(1.0, 0));  // the new load's first pass
    objects.erase(5);
    put(arrow(9, 30));
    oracle.check_frame(frame(1.0 + step, 0));
    ASSERT_EQ(failed("reload_clean"), 1u);
    EXPECT_NE(oracle.failures()[0].why.find("(7)"), std::string::npos) << oracle.failures()[0].why;

    Oracle clean;
    clean.route_changed(&route, 0);
    objects.clear();
    put(arrow(5, 30));
    put(arrow(7, 48));
    clean.reloaded(60, objects);
    objects.clear();
    put(arrow(9, 30));
    clean.check_frame(frame(1.0, 0));
    clean.check_frame(frame(1.0 + step, 0));
    EXPECT_EQ(clean.failed(), 0u);
    EXPECT_EQ(clean.tallies().at("reload_clean").passed, 1u);
}

TEST_F(Checks, TheLedgerListsExactlyTheGamesObjects) {
    put(arrow(5, 30));
    put(arrow(-7, 48));
    const std::pair<const char*, bool> cases[] = {
        {"pid 42\n5\n-7\n", true},
        {"pid 42\n-7\n5\n", true},     // any order
        {"pid 42\n5\n", false},        // one missing
        {"pid 42\n5\n-7\n9\n", false}, // one the game does not hold
        {"pid 42\n5\n5\n-7\n", false}, // one twice
        {"pid 41\n5\n-7\n", false},    // another process
        {"5\n-7\n", false},            // no pid line
    };
    for (const auto& [text, good] : cases) {
        Oracle o;
        o.ledger_written(frame(1.0, 0), text, 42);
        EXPECT_EQ(o.failed(), good ? 0u : 1u) << text;
    }
}

TEST_F(Checks, TheSettingsFileKeepsItsLines) {
    const std::string first = "; comment\n[Arrows]\nSpacing=18       ; metres\nFade=1\n";
    const std::pair<const char*, bool> cases[] = {
        {"; comment\n[Arrows]\nSpacing=25       ; metres\nFade=1\n", true},
        {"; comment\n[Arrows]\nSpacing=25 ; metres\nFade=1\n", true},
        {"; comment\n[Arrows]\nSpace=18       ; metres\nFade=1\n", false},
        {"; comment\n[Arrows]\nFade=1\n", false},
        {"; other\n[Arrows]\nSpacing=18       ; metres\nFade=1\n", false},
    };
    for (const auto& [last, good] : cases) {
        Oracle o;
        o.settings_file(first, last, 10, 1.0);
        EXPECT_EQ(o.failed(), good ? 0u : 1u) << last;
    }
}

TEST_F(Checks, MisusedGameCallsFail) {
    std::vector<MisuseError> errors{{3, 0xAD5DE3C4D6CD6A2C, "handle in the high half"}};
    FrameView v = frame(1.0, 0);
    v.game_errors = &errors;
    oracle.check_frame(v);
    oracle.check_frame(v);  // each error counts once
    EXPECT_EQ(failed("game_calls"), 1u);
}

TEST_F(Checks, SkippedChecksAreNotRun) {
    Oracle o({"arrow_on_road"});
    o.route_changed(&route, 0);
    put(arrow(2, 50, 0, 0.8f));
    o.check_frame(frame(1.0, 0));
    EXPECT_EQ(o.failed(), 0u);
}

TEST(ExpectedSettings, FollowThePlugInsBounds) {
    ExpectedSettings d = expected_settings("");
    EXPECT_FLOAT_EQ(d.keep_distance, 15);
    EXPECT_EQ(d.fade_time_ms, 400);
    ExpectedSettings e = expected_settings(
        "[Arrows]\nMinDistance=10\nKeepDistance=40\nFadeTimeMs=0\nFade=0\n[TurnSigns]\nHeight=99\n"
        "[Route]\nArriveDistance=\n[General]\nEnabled=0\n");
    EXPECT_FLOAT_EQ(e.keep_distance, 10);  // at most MinDistance
    EXPECT_EQ(e.fade_time_ms, 1);
    EXPECT_FALSE(e.fade);
    EXPECT_FLOAT_EQ(e.sign_height, 30);
    EXPECT_FLOAT_EQ(e.arrive_distance, 20);
    EXPECT_FALSE(e.enabled);
    EXPECT_FLOAT_EQ(expected_settings("[Arrows]\nKeepDistance=-5\n").keep_distance, -5);
}

}  // namespace
}  // namespace sim
