// The simulator's checks must catch what a player would see go wrong: each
// case puts one fault into an otherwise well-placed set of objects on a road
// of the grid town and expects exactly that check to fail.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "oracle/checks.h"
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
        Fault{"floats 0.6 m above the road", [](Checks& c) { return c.arrow(2, 50, 0, 0.6f); },
              "arrow_on_road"},
        Fault{"sinks 0.6 m into the road", [](Checks& c) { return c.arrow(2, 50, 0, -0.63f); },
              "arrow_on_road"},
        Fault{"points 15 degrees off the road", [](Checks& c) { return c.arrow(2, 50, 15 * degrees); },
              "arrow_along_route"},
        Fault{"points back", [](Checks& c) { return c.arrow(2, 50, 180 * degrees); }, "arrow_along_route"},
        Fault{"lies 4 m beside the route", [](Checks& c) { return c.arrow(2, 50, 0, 0, 4); },
              "arrow_along_route"},
        Fault{"points the wrong way round the corner",
              [](Checks& c) { return c.arrow(2, 380, -90 * degrees); }, "arrow_along_route"},
        Fault{"sign points right at a left turn", [](Checks& c) { return c.sign(2, 360, false); },
              "sign_side"},
        Fault{"sign 2 m too low", [](Checks& c) { return c.sign(2, 360, true, 3); }, "sign_above_turn"},
        Fault{"sign where the road runs straight", [](Checks& c) { return c.sign(2, 150, true); },
              "sign_above_turn"}),
    [](const ::testing::TestParamInfo<Fault>& info) {
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Out along y = 0 to x = 360 and back: the route passes the junction at
// x = 240 twice near the car, turning left (north) there on the way out. A
// sign pointing north stands for that turn, whatever the way back does there.
struct WayBack {
    const char* name;
    std::vector<RouteDirection> directions;  // at the junction on the way back
};

class TwoLegs : public Checks, public ::testing::WithParamInterface<WayBack> {
public:
    static constexpr uint32_t out_leg = 60, back_leg = 120;  // the points at (240, 0)

    void SetUp() override {
        world = make_grid_town();
        for (float x = 0; x < 360; x += 4) points.push_back(on_road(x, 0));
        for (float x = 360; x >= 0; x -= 4) points.push_back(on_road(x, 0));
        route.points = points;
        route.directions = {{out_leg, 2, side_left}};
        for (const RouteDirection& d : GetParam().directions) route.directions.push_back(d);
        line = make_polyline(points);
        oracle.route_changed(&route, 0);
    }
};

TEST_P(TwoLegs, ASignRightForTheWayOutPasses) {
    put(sign(1, 240, true));
    oracle.check_frame(frame(1.0, 0));
    EXPECT_EQ(oracle.failed(), 0u) << (oracle.failures().empty() ? "" : oracle.failures()[0].why);
    EXPECT_EQ(passed("sign_above_turn"), 1u);
    EXPECT_EQ(passed("sign_side"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoLegs,
                         ::testing::Values(WayBack{"turns left there", {{TwoLegs::back_leg, 2, side_left}}},
                                           WayBack{"runs straight on there", {}}),
                         [](const ::testing::TestParamInfo<WayBack>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Signs from the route's shape (Source=Shape) at a hairpin: east along y = 0
// for 300 m, round a left bend of radius 5 through `bend` degrees, then on.
// The plug-in turns such a sign by the route's direction 15 to 30 m before
// it, so one standing past the apex points north, to the left of the way in,
// though the last 15 m of road before it already run back north-west.
struct HairpinSign {
    const char* name;
    float bend;         // degrees, left
    float past_apex;    // metres along the route from the apex to the sign
    bool tip_left;      // of the way the route comes from
    const char* fails;  // the check that must fail, or null
};

class HairpinSigns : public Checks, public ::testing::WithParamInterface<HairpinSign> {
public:
    static constexpr float radius = 5, straight = 300;

    void SetUp() override {
        world = make_grid_town();
        oracle.set_settings(expected_settings("[TurnSigns]\nSource=Shape\n"));
        for (float x = 0; x < straight; x += 2) points.push_back(on_road(x, 0));
        const float bend = GetParam().bend * degrees;
        for (float a = 0; a < bend; a += 0.1f)
            points.push_back(on_road(straight + radius * std::sin(a), radius * (1 - std::cos(a))));
        const Vec3 end{straight + radius * std::sin(bend), radius * (1 - std::cos(bend)), 0};
        for (float d = 0; d <= 100; d += 2)
            points.push_back(on_road(end.x + d * std::cos(bend), end.y + d * std::sin(bend)));
        route.points = points;
        line = make_polyline(points);
        oracle.route_changed(&route, 0);
    }

    MarkerObject sign_past_apex() {
        const float s = straight + radius * GetParam().bend * degrees / 2 + GetParam().past_apex;
        MarkerObject o;
        o.handle = 1;
        o.size[0] = o.size[1] = o.size[2] = o.size[3] = 3;
        o.alpha = 1;
        set_axes(o, {0, GetParam().tip_left ? 1.0f : -1.0f, 0}, {-1, 0, 0});
        const Vec3 at = polyline_point(line, s);
        o.position = at;
        const ObjectShape shape = object_shape(o);
        o.position.x += at.x - shape.centre.x;
        o.position.y += at.y - shape.centre.y;
        o.position.z += at.z + 5 - shape.centre.z;
        return o;
    }
};

TEST_P(HairpinSigns, AreJudgedByTheWayTheyAreApproached) {
    put(sign_past_apex());
    oracle.check_frame(frame(1.0, 0));
    const HairpinSign& c = GetParam();
    EXPECT_EQ(oracle.failed(), c.fails ? 1u : 0u)
        << c.name << ": " << (oracle.failures().empty() ? "" : oracle.failures()[0].why);
    if (c.fails) EXPECT_EQ(failed(c.fails), 1u) << c.name;
    else EXPECT_EQ(passed("sign_side"), 1u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HairpinSigns,
    ::testing::Values(HairpinSign{"left past the apex of 161 degrees", 161, 14, true, nullptr},
                      HairpinSign{"left at the apex of 161 degrees", 161, 0, true, nullptr},
                      HairpinSign{"right past the apex of 161 degrees", 161, 14, false, "sign_side"},
                      HairpinSign{"right at a reversal of 177 degrees", 177, 4, false, nullptr},
                      HairpinSign{"left at a reversal of 177 degrees", 177, 4, true, nullptr},
                      HairpinSign{"right at 170 degrees", 170, 4, false, "sign_side"}),
    [](const ::testing::TestParamInfo<HairpinSign>& info) {
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// East for 300 m, 40 deg to the left for 20 m to a dead end, and back the
// same way: around the fold the turning is half a turn plus or minus the
// bend, 20 deg and more away from it, and which side the plug-in's U-turn
// sign points is no side a player could tell. Either side passes.
class DeadEndSigns : public Checks, public ::testing::WithParamInterface<bool> {
public:
    void SetUp() override {
        world = make_grid_town();
        oracle.set_settings(expected_settings("[TurnSigns]\nSource=Shape\n"));
        std::vector<Vec3> way_in;
        for (float x = 0; x < 300; x += 2) way_in.push_back(on_road(x, 0));
        for (float d = 0; d <= 20; d += 2)
            way_in.push_back(on_road(300 + d * std::cos(40 * degrees), d * std::sin(40 * degrees)));
        points = way_in;
        for (size_t i = way_in.size() - 1; i-- > 0;) points.push_back(way_in[i]);
        route.points = points;
        line = make_polyline(points);
        oracle.route_changed(&route, 0);
    }
};

// The car 12 m before the end, as the plug-in's route from the car sees it.
TEST_P(DeadEndSigns, PassPointingEitherWay) {
    const float tip = line.distance[line.points.size() / 2];
    put(sign(1, tip - 4, GetParam()));
    oracle.check_frame(frame(1.0, tip - 12));
    EXPECT_EQ(oracle.failed(), 0u) << (oracle.failures().empty() ? "" : oracle.failures()[0].why);
    EXPECT_EQ(passed("sign_side"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sides, DeadEndSigns, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "left" : "right");
                         });

// An arrow of the given size whose lowest corner lies this far above the
// road, judged with these settings: Height lifts it, Sink pushes a share of
// its own height into the road.
struct LiftCase {
    const char* name;
    const char* ini;
    float scale, thickness;
    float lowest_above;
    bool on_road;
};

class ArrowLift : public Checks, public ::testing::WithParamInterface<LiftCase> {};

TEST_P(ArrowLift, FollowsHeightAndSink) {
    const LiftCase& c = GetParam();
    oracle.set_settings(expected_settings(c.ini));
    MarkerObject o = arrow(2, 50);
    o.size[0] = o.size[2] = o.size[3] = c.scale;
    o.size[1] = c.scale * c.thickness;
    o.position.z += polyline_point(line, 50).z + c.lowest_above - object_shape(o).lowest;
    put(o);
    oracle.check_frame(frame(1.0, 0));
    EXPECT_EQ(failed("arrow_on_road"), c.on_road ? 0u : 1u)
        << (oracle.failures().empty() ? "" : oracle.failures().back().why);
    EXPECT_EQ(failed("arrow_along_route"), 0u)
        << (oracle.failures().empty() ? "" : oracle.failures().back().why);
}

// The chevron model's box is 0.158 m high: at MarkerScale 10 and
// MarkerThickness 1 an arrow lying flat is 1.58 m high.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArrowLift,
    ::testing::Values(
        LiftCase{"defaults", "", 1.5f, 0.2f, 0.03f, true},
        LiftCase{"height_1", "[Arrows]\nHeight=1\n", 1.5f, 0.2f, 1.0f, true},
        LiftCase{"height_1_not_followed", "[Arrows]\nHeight=1\n", 1.5f, 0.2f, 0.03f, false},
        LiftCase{"height_5_still_on_the_route", "[Arrows]\nHeight=5\n", 1.5f, 0.2f, 5.0f, true},
        LiftCase{"sink", "[Arrows]\nSink=0.9\n", 10, 1, 0.03f - 0.9f * 1.58f, true},
        LiftCase{"sink_not_followed", "[Arrows]\nSink=0.9\n", 10, 1, 0.03f, false},
        LiftCase{"sink_above_its_bound", "[Arrows]\nSink=2\n", 10, 1, 0.03f - 0.9f * 1.58f, true}),
    [](const ::testing::TestParamInfo<LiftCase>& info) { return info.param.name; });

TEST_F(Checks, AnObjectIsJudgedOnceForItsPose) {
    put(arrow(2, 50, 0, 0.6f));
    for (int i = 0; i < 10; ++i) oracle.check_frame(frame(1.0 + i * step, 0));
    EXPECT_EQ(failed("arrow_on_road"), 1u);
}

// An arrow laid in a pass whose ground the game answered badly stands at the
// plug-in's guess, 0.7 m under the car's origin: not held to the road, nor
// are its later objects at the same place (a fade step made in a good pass).
// An arrow laid elsewhere in a good pass is.
TEST_F(Checks, AnArrowLaidWhereTheGroundWasAnsweredBadlyIsNotHeldToTheRoad) {
    put(arrow(2, 50, 0, -0.67f));
    FrameView bad = frame(1.0, 0);
    bad.ground_unknown = true;
    oracle.check_frame(bad);
    objects.clear();
    MarkerObject step_later = arrow(3, 50, 0, -0.67f);
    put(step_later);
    oracle.check_frame(frame(1.0 + step, 0));
    EXPECT_EQ(failed("arrow_on_road"), 0u);
    EXPECT_EQ(passed("arrow_along_route"), 2u);
    put(arrow(4, 80, 0, -0.67f));
    oracle.check_frame(frame(1.0 + 2 * step, 0));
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

// What a player sees at a glance: signs crowding one spot, chevrons piled
// on one another.
TEST_F(Checks, AFlurryOfSignsAndAPileOfArrowsFail) {
    struct Case {
        const char* name;
        std::vector<float> sign_s, arrow_s;
        uint64_t flurry, pile;
    } cases[] = {
        {"three signs over a corner, arrows 0.6 m apart", {352, 360, 368}, {100, 100.6f, 101.2f}, 0, 0},
        {"four signs within 10 m", {354, 358, 362, 366}, {}, 1, 0},
        {"three arrows on one spot", {}, {100, 100.2f, 100.4f}, 0, 1},
    };
    int32_t handle = 100;
    double time = 1;
    uint64_t flurries = 0, piles = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objects.clear();
        for (float at : c.sign_s) put(sign(handle++, at, true));
        for (float at : c.arrow_s) put(arrow(handle++, at));
        oracle.check_frame(frame(time, 0));
        time += 1;
        flurries += c.flurry;
        piles += c.pile;
        EXPECT_EQ(failed("sign_flurry"), flurries);
        EXPECT_EQ(failed("arrow_pile"), piles);
    }
}

// The status line calls a car that drives along its route off it: after a
// second that fails; driving the route's street the wrong way it may say so.
TEST_F(Checks, OffTheRouteInTheStatusWhileOnItFails) {
    const std::string off = "off the route | 0.00 ms a frame (peak 0.0)";
    const std::string on = "minimap route (GPS slot 2): 700 m, at 0 m (0.0 m off), 3 arrows every 18 m";
    struct Step {
        double time;
        const std::string* status;
        bool against;
        uint64_t failed;  // so far
    } steps[] = {{1.0, &on, false, 0},  {1.5, &off, false, 0}, {2.4, &off, false, 0},
                 {2.6, &off, false, 1}, {3.0, &off, true, 1},  {3.2, &off, false, 1},
                 {4.3, &off, false, 2}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.time);
        FrameView v = frame(st.time, 100);
        const Vec3 along = polyline_direction(line, 100);
        v.car_heading = std::atan2(along.y, along.x) + (st.against ? 3.14159265f : 0);
        v.status = st.status;
        oracle.check_frame(v);
        EXPECT_EQ(failed("status_on_route"), st.failed);
    }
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

TEST_F(Checks, AnArrowLaidBehindTheKeepLineHasItsFadeToGo) {
    // Where the route passes one street twice, an arrow laid on the way back
    // measures as lying on the way out, behind the line: each pass lays a new
    // object there and drops the one of the pass before.
    double t = 1.0;
    for (int handle = 1; t < 3; t += step, ++handle) {
        objects.clear();
        put(arrow(handle, 40));
        oracle.check_frame(frame(t, 50));
    }
    EXPECT_EQ(failed("arrow_behind_car"), 0u) << oracle.failures()[0].why;
}

TEST_F(Checks, AnArrowOnTheWayBackOfAStreetStandsOnTheWayBack) {
    // East from x = 60 to 112 and back west to 64 on the same street; the
    // car stands at the start. An arrow at x = 70 pointing west lies on the
    // way back, 94 m along the route, not 10 m along the way out, behind
    // the line 15 m ahead of the car.
    std::vector<Vec3> out_and_back;
    for (float x = 60; x <= 112; x += 4) out_and_back.push_back(on_road(x, 0));
    for (float x = 108; x >= 64; x -= 4) out_and_back.push_back(on_road(x, 0));
    route.points = out_and_back;
    line = make_polyline(out_and_back);
    oracle.route_changed(&route, 0);
    put(arrow(1, 94));
    for (double t = 1.0; t < 2; t += step) oracle.check_frame(frame(t, 0));
    EXPECT_EQ(failed("arrow_behind_car"), 0u) << oracle.failures()[0].why;
    EXPECT_GT(passed("arrow_behind_car"), 0u);
}

TEST_F(Checks, ArrowsFromWhereTheCarMeetsTheWayBackLeg) {
    // Round the block and back west along the street it left by: the car on
    // the way out at x = 100 is on the way back too, 1340 m along the route.
    // Reading the route afresh the plug-in may find it on either pass, and
    // arrows ahead of it on the way back are along the route and ahead of
    // its keep line.
    std::vector<Vec3> round_and_back;
    for (float x = 0; x < 360; x += 4) round_and_back.push_back(on_road(x, 0));
    for (float y = 0; y < 360; y += 4) round_and_back.push_back(on_road(360, y));
    for (float y = 360; y > 0; y -= 4) round_and_back.push_back(on_road(360, y));
    for (float x = 360; x >= 0; x -= 4) round_and_back.push_back(on_road(x, 0));
    route.points = round_and_back;
    line = make_polyline(round_and_back);
    oracle.route_changed(&route, 0);
    oracle.check_frame(frame(1.0, 100));
    put(arrow(1, 1360));
    put(arrow(2, 1378));
    for (double t = 1.0 + step; t < 2.5; t += step) oracle.check_frame(frame(t, 100));
    EXPECT_EQ(oracle.failed(), 0u) << oracle.failures()[0].why;
    EXPECT_EQ(passed("arrow_along_route"), 2u);
    EXPECT_GT(passed("arrow_behind_car"), 0u);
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
        {"pid 42\n-7\n5\n", true},      // any order
        {"pid 42\n5\n", false},         // one missing
        {"pid 42\n5\n-7\n9\n", false},  // one the game does not hold
        {"pid 42\n5\n5\n-7\n", false},  // one twice
        {"pid 41\n5\n-7\n", false},     // another process
        {"5\n-7\n", false},             // no pid line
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

// Edits of Routelume.ini by the user. The car stands at the start of the
// fixture's route (so the spacing is the Spacing setting itself), with a row
// of arrows every 18 m and a sign at the corner; at 2 s the file is edited,
// and from a given time on the world is what the plug-in then shows.
constexpr const char* reread = "Routelume: Routelume.ini changed: settings read again";
constexpr double edited_at = 2.0;

class UserEdits : public Checks {
public:
    // Arrows at these distances along the route, with handles from `first`.
    void row(std::initializer_list<float> at, int32_t first) {
        for (float s : at) put(arrow(first++, s));
    }
    void row_every(float from, float gap, int count, int32_t first) {
        for (int i = 0; i < count; ++i) put(arrow(first + i, from + gap * i));
    }
    void before_edit() {
        row_every(16, 18, 5, 1);
        put(sign(90, 360, true));
    }
    // Frames from `from` to `to` with the car standing at the route's start;
    // `world` changes the objects before a frame's checks, `log` gives its
    // line for the host.
    void drive(double from, double to, const std::function<void(double)>& world,
               const std::function<const char*(double)>& log) {
        for (double t = from; t < to - 1e-9; t += step) {
            world(t);
            FrameView v = frame(t, 0);
            if (const char* line = log(t)) oracle.host_logged(v, line);
            oracle.check_frame(v);
        }
    }
    std::string failures() const {
        std::string out;
        for (const CheckFailure& f : oracle.failures())
            out += "\n  " + f.check + " at " + std::to_string(f.time) + ": " + f.why;
        return out;
    }
};

struct EditCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    const char* line;  // what the host receives at `logged` (null: nothing)
    double logged;     // seconds after the edit
    double shown;      // seconds after the edit the world changes
    std::function<void(UserEdits&, double since)> world;  // the objects then, `since` the change
    uint64_t passed;                                      // verdicts of ini_edit_applied
    uint64_t failed;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class EditCases : public UserEdits, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditCases, AreJudgedByTheLogAndTheWorld) {
    const EditCase& c = GetParam();
    before_edit();
    drive(
        1.0, edited_at, [](double) {}, [](double) -> const char* { return nullptr; });
    oracle.ini_edited(frame(edited_at, 0), c.section, c.key, expected_settings(""),
                      expected_settings(std::string("[") + c.section + "]\n" + c.key + "=" + c.value +
                                        "\n"));
    double logged = edited_at + c.logged, shown = edited_at + c.shown;
    drive(
        edited_at, edited_at + 14,
        [&](double t) {
            if (t < shown - 1e-9) return;
            objects.clear();
            c.world(*this, t - shown);
        },
        [&](double t) { return c.line && std::fabs(t - logged) < step / 2 ? c.line : nullptr; });
    oracle.finish(frame(edited_at + 14, 0));
    EXPECT_EQ(failed("ini_edit_applied"), c.failed) << c.name << failures();
    EXPECT_EQ(passed("ini_edit_applied"), c.passed) << c.name << failures();
    EXPECT_EQ(oracle.failed(), c.failed) << c.name << ": no other check may fail" << failures();
}

// A new row as the plug-in lays it after a re-read, starting 1 m further on
// than the old one so that no arrow of it stands where one stood.
std::function<void(UserEdits&, double)> new_row(float gap) {
    return [gap](UserEdits& c, double) { c.row_every(17, gap, 8, 100); };
}
// Rows closed up around the corner at 360 m, where a bend's gaps outnumber
// the straight ones: after a raise to 30 m, and after a lowering to 8 m that
// the plug-in did not take (18 m on the straight).
void raised_with_bend(UserEdits& c, double) {
    c.row({240, 270, 300, 330, 336, 342, 348, 354, 366, 372, 378, 384}, 100);
}
void kept_with_bend(UserEdits& c, double) {
    c.row({270, 288, 306, 324, 342, 348, 354, 366, 372, 378}, 100);
}
void sign_stays(UserEdits& c, double) { c.put(c.sign(91, 360, true)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, EditCases,
    ::testing::Values(
        EditCase{"spacing read again and shown", "Arrows", "Spacing", "8", reread, 0.6, 0.6, new_row(8),
                 2, 0},
        EditCase{"spacing raised", "Arrows", "Spacing", "25", reread, 1.0, 1.0, new_row(25), 2, 0},
        EditCase{"re-read in the pass of the edit", "Arrows", "Spacing", "8", reread, 0, 0, new_row(8), 2,
                 0},
        EditCase{"re-read at 1.5 s", "Arrows", "Spacing", "8", reread, 1.5, 1.5, new_row(8), 2, 0},
        EditCase{"no re-read in the log", "Arrows", "Spacing", "8", nullptr, 0, 0.6, new_row(8), 0, 1},
        EditCase{"another line instead of the re-read", "Arrows", "Spacing", "8",
                 "Routelume: settings: 10 chevrons every 8 m, turn signs on, toggle key 0x76", 0.6, 0.6,
                 new_row(8), 0, 1},
        EditCase{"re-read 2 s late", "Arrows", "Spacing", "8", reread, 2.0, 2.0, new_row(8), 0, 1},
        EditCase{"new arrows keep the old spacing", "Arrows", "Spacing", "8", reread, 0.6, 0.6,
                 new_row(18), 1, 1},
        EditCase{"raised, but new arrows keep the old spacing", "Arrows", "Spacing", "25", reread, 0.6,
                 0.6, new_row(18), 1, 1},
        EditCase{"old row still standing, new arrows beyond it", "Arrows", "Spacing", "8", reread, 0.6,
                 0.6,
                 [](UserEdits& c, double) {
                     c.row_every(16, 18, 5, 1);
                     c.row_every(97, 8, 4, 100);
                 },
                 2, 0},
        EditCase{"old row standing, no new arrows", "Arrows", "Spacing", "8", reread, 0.6, 0.6,
                 [](UserEdits& c, double) { c.row_every(16, 18, 5, 1); }, 1, 1},
        EditCase{"raised, closed up in the bend", "Arrows", "Spacing", "30", reread, 0.6, 0.6,
                 raised_with_bend, 2, 0},
        EditCase{"lowered, but only the bend closed up", "Arrows", "Spacing", "8", reread, 0.6, 0.6,
                 kept_with_bend, 1, 1},
        EditCase{"SpacingSeconds at a standstill", "Arrows", "SpacingSeconds", "0", reread, 0.6, 0.6,
                 new_row(18), 1, 0},
        EditCase{"a key without a visible effect", "Arrows", "MaxCount", "20", reread, 0.6, 0.6,
                 new_row(18), 1, 0},
        EditCase{"signs off and gone", "TurnSigns", "Enabled", "0", reread, 0.6, 0.6, new_row(18), 2, 0},
        EditCase{"signs off, one faded out in time", "TurnSigns", "Enabled", "0", reread, 0.6, 0.6,
                 [](UserEdits& c, double since) {
                     if (since < 0.4) sign_stays(c, since);
                 },
                 2, 0},
        EditCase{"signs off, one fading too long", "TurnSigns", "Enabled", "0", reread, 0.6, 0.6,
                 [](UserEdits& c, double since) {
                     if (since < 0.6) sign_stays(c, since);
                 },
                 1, 1},
        EditCase{"signs off, one stays", "TurnSigns", "Enabled", "0", reread, 0.6, 0.6, sign_stays, 1, 1},
        EditCase{"signs off, one comes back later", "TurnSigns", "Enabled", "0", reread, 0.6, 0.6,
                 [](UserEdits& c, double since) {
                     if (since > 8) sign_stays(c, since);
                 },
                 1, 1}),
    [](const ::testing::TestParamInfo<EditCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(UserEdits, AtSpeedTheSpacingFollowsTheTime) {
    // The car at 15 m/s with SpacingSeconds 0.8: 12 m between arrows whenever
    // Spacing is below that, so going from 8 to 4 shows nothing.
    struct Case {
        const char* value;
        float gap;  // of the row laid after the re-read
        uint64_t passed, failed;
    };
    const Case cases[] = {{"4", 12, 1, 0}, {"25", 25, 2, 0}, {"25", 12, 1, 1}};
    for (const Case& c : cases) {
        Oracle o;
        o.route_changed(&route, 0);
        objects.clear();
        auto run = [&](double from, double to) {
            for (double t = from; t < to - 1e-9; t += step) {
                FrameView v = frame(t, static_cast<float>(15 * t));
                if (std::fabs(t - 2.2) < step / 2) {
                    row_every(60, c.gap, 6, 100);
                    o.host_logged(v, reread);
                }
                o.check_frame(v);
            }
        };
        run(0, 2.0);
        o.ini_edited(frame(2.0, 30), "Arrows", "Spacing", expected_settings("[Arrows]\nSpacing=8\n"),
                     expected_settings(std::string("[Arrows]\nSpacing=") + c.value + "\n"));
        run(2.0, 2.5);
        o.finish(frame(2.5, 37.5f));
        auto tally =
            o.tallies().count("ini_edit_applied") ? o.tallies().at("ini_edit_applied") : CheckTally{};
        EXPECT_EQ(tally.passed, c.passed) << c.value << " with gaps of " << c.gap;
        EXPECT_EQ(tally.failed, c.failed) << c.value << " with gaps of " << c.gap;
        EXPECT_EQ(o.failed(), c.failed);
    }
}

TEST_F(UserEdits, TheLastEditOfTheSpacingIsWhatTheArrowsShow) {
    // Two edits within a second, both taken by one re-read.
    before_edit();
    oracle.ini_edited(frame(edited_at, 0), "Arrows", "Spacing", expected_settings(""),
                      expected_settings("[Arrows]\nSpacing=8\n"));
    oracle.ini_edited(frame(edited_at + 0.3, 0), "arrows", "spacing",
                      expected_settings("[Arrows]\nSpacing=8\n"),
                      expected_settings("[Arrows]\nSpacing=25\n"));
    double logged = edited_at + 0.9;
    drive(
        edited_at, edited_at + 3,
        [&](double t) {
            if (t < logged - 1e-9) return;
            objects.clear();
            row_every(17, 25, 6, 100);
        },
        [&](double t) { return std::fabs(t - logged) < step / 2 ? reread : nullptr; });
    oracle.finish(frame(edited_at + 3, 0));
    EXPECT_EQ(failed("ini_edit_applied"), 0u) << failures();
    EXPECT_EQ(passed("ini_edit_applied"), 3u);  // two re-reads, one spacing
}

TEST_F(UserEdits, TurnSignsSwitchedOnAgainMayComeBack) {
    before_edit();
    ExpectedSettings off = expected_settings("[TurnSigns]\nEnabled=0\n");
    oracle.ini_edited(frame(edited_at, 0), "TurnSigns", "Enabled", expected_settings(""), off);
    oracle.set_settings(off);
    double logged = edited_at + 0.5, on_again = edited_at + 3;
    drive(
        edited_at, edited_at + 5,
        [&](double t) {
            objects.erase(90);
            if (t >= on_again) {
                oracle.set_settings(expected_settings(""));
                put(sign(91, 360, true));
            }
        },
        [&](double t) { return std::fabs(t - logged) < step / 2 ? reread : nullptr; });
    oracle.finish(frame(edited_at + 5, 0));
    EXPECT_EQ(failed("ini_edit_applied"), 0u) << failures();
    EXPECT_EQ(passed("ini_edit_applied"), 2u);
}

TEST_F(UserEdits, NoVerdictWithoutWhatItNeeds) {
    struct Case {
        const char* name;
        double logged;  // seconds after the edit; the line is logged then
        double ended;   // seconds after the edit the run ends
        std::vector<std::string> skipped;
        uint64_t passed, failed;
    };
    const Case cases[] = {
        {"a re-read before the edit", -0.5, 3, {}, 0, 1},
        {"the run ends before the re-read was due", 5, 1, {}, 0, 1},
        {"the run ends before the arrows were measured", 0.5, 1, {}, 1, 1},
        {"the check skipped", 5, 3, {"ini_edit_applied"}, 0, 0},
    };
    for (const Case& c : cases) {
        Oracle o(c.skipped);
        o.route_changed(&route, 0);
        objects.clear();
        // The arrows of the re-read only come after the run's end.
        double t = 1.0;
        auto run_until = [&](double end) {
            for (; t < end - 1e-9; t += step) {
                FrameView v = frame(t, 0);
                if (std::fabs(t - (edited_at + c.logged)) < step / 2) o.host_logged(v, reread);
                o.check_frame(v);
            }
        };
        run_until(edited_at);
        o.ini_edited(frame(edited_at, 0), "Arrows", "Spacing", expected_settings(""),
                     expected_settings("[Arrows]\nSpacing=8\n"));
        run_until(edited_at + c.ended);
        o.finish(frame(edited_at + c.ended, 0));
        auto tally =
            o.tallies().count("ini_edit_applied") ? o.tallies().at("ini_edit_applied") : CheckTally{};
        EXPECT_EQ(tally.passed, c.passed) << c.name;
        EXPECT_EQ(tally.failed, c.failed) << c.name;
    }
}

TEST(ExpectedSettings, SpacingAndSignsFollowThePlugInsBounds) {
    ExpectedSettings d = expected_settings("");
    EXPECT_FLOAT_EQ(d.spacing, 18);
    EXPECT_FLOAT_EQ(d.spacing_seconds, 0.8f);
    EXPECT_FLOAT_EQ(d.curve_turn_degrees, 15);
    EXPECT_TRUE(d.signs_enabled);
    ExpectedSettings e = expected_settings(
        "[Arrows]\nSpacing=1\nSpacingSeconds=9\nCurveTurnDegrees=100\n[TurnSigns]\nEnabled=0\n");
    EXPECT_FLOAT_EQ(e.spacing, 2);
    EXPECT_FLOAT_EQ(e.spacing_seconds, 5);
    EXPECT_FLOAT_EQ(e.curve_turn_degrees, 90);
    EXPECT_FALSE(e.signs_enabled);
    EXPECT_FLOAT_EQ(expected_settings("[Arrows]\nSpacingSeconds=-1\nCurveTurnDegrees=-5\n").spacing_seconds,
                    0);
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
