// Whole passes of the frame update: where the arrows go, when they go, and
// what the status line says.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/plugin.h"
#include "plugin_world.h"
#include "settings/settings.h"
#include "support/scratch_folder.h"

using game_double::ObjectEvent;

namespace {

void expect_s(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 0.01f) << i;
}

std::vector<float> every(float first, float step, int count) {
    std::vector<float> s;
    s.reserve(count);
    for (int i = 0; i < count; ++i) s.push_back(first + step * static_cast<float>(i));
    return s;
}

class Placement : public PluginWorld {
protected:
    void SetUp() override {
        PluginWorld::SetUp();
        lay_route(straight(1000), true);
        game.place_car(100);
    }
};

// ---- where the arrows go ------------------------------------------------------------

struct SpacingCase {
    const char* name;
    float speed;  // steady
    float spacing, max_distance, speed_max_distance;
    int max_count;
    std::vector<float> expected;  // route distances ahead of the car
    const char* every_text;
};
void PrintTo(const SpacingCase& c, std::ostream* out) { *out << c.name; }

class Spacing : public Placement, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(Spacing, ArrowsAheadOfTheCar) {
    const SpacingCase& c = GetParam();
    auto& a = settings.Arrows;
    a.Spacing = c.spacing;
    a.MaxDistance = c.max_distance;
    a.SpeedMaxDistance = c.speed_max_distance;
    a.MaxCount = c.max_count;
    steady_speed(c.speed);
    pass();
    std::vector<float> expected;
    for (float s : c.expected) expected.push_back(100 + s);
    expect_s(staying_s(), expected);
    EXPECT_EQ(game.objects.size(), expected.size());
    EXPECT_NE(std::strstr(::pass.StatusLine, c.every_text), nullptr) << ::pass.StatusLine;
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, Spacing,
    ::testing::Values(
        // far 65: 16, 34, 52 (70 is beyond)
        SpacingCase{"standstill", 0, 18, 65, 160, 10, {16, 34, 52}, "3 arrows every 18 m"},
        // 25 would fit; the cap is ceil(1.6 x 10) = 16
        SpacingCase{"standstill_capped", 0, 2, 65, 160, 10, every(16, 2, 16), "every 2 m"},
        // spacing 24, far 65 + 60 = 125
        SpacingCase{"30_mps", 30, 18, 65, 160, 10, {16, 40, 64, 88, 112}, "every 24 m"},
        // far 520: 22 would fit; the cap is ceil(1.6 x (10 + ceil(60 / 24))) = 21
        SpacingCase{"30_mps_capped", 30, 18, 460, 600, 10, every(16, 24, 21), "every 24 m"},
        // far cut to SpeedMaxDistance 100
        SpacingCase{"30_mps_speed_max", 30, 18, 65, 100, 10, {16, 40, 64, 88}, "every 24 m"},
        // SpeedMaxDistance below MaxDistance: far stays 65
        SpacingCase{"speed_max_below_max", 30, 18, 65, 40, 10, {16, 40, 64}, "every 24 m"},
        // cap ceil(1.6 x 3) = 5
        SpacingCase{"standstill_max_count_3", 0, 2, 65, 160, 3, every(16, 2, 5), "every 2 m"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Placement, SpeedIsSmoothedTowardsItsSteadyValues) {
    game.speed = 30;
    passes(600);  // ten seconds
    EXPECT_NEAR(::pass.pace.smoothed_speed, 30, 0.01f);
    EXPECT_NEAR(::pass.pace.lookahead_m, 60, 0.01f);
    EXPECT_NEAR(::pass.pace.spacing, 24, 0.01f);
    game.speed = -5;  // backwards reads as standing
    pass();
    EXPECT_LT(::pass.pace.smoothed_speed, 30);
}

TEST_F(Placement, StandingStillTheArrowsStayAndFadeInOnce) {
    passes(60);
    expect_s(staying_s(), {116, 134, 152});
    int creates = 0;
    for (const auto& event : game.events) creates += event.kind == ObjectEvent::created;
    EXPECT_EQ(creates, 3 * 9);  // the first object and one for each of the 8 steps
    for (const auto& [handle, object] : game.objects) EXPECT_FLOAT_EQ(object.alpha, 1);
}

TEST_F(Placement, StatusLineTellsTheRoute) {
    pass();
    EXPECT_STREQ(::pass.StatusLine,
                 "minimap route (GPS slot 0): 1000 m, at 100 m (0.0 m off), 3 arrows every 18 m, "
                 "3 markers");
    settings.TurnSigns.Enabled = true;
    pass();
    EXPECT_NE(std::strstr(::pass.StatusLine, "every 18 m, 0 turn signs, 3 markers"), nullptr)
        << ::pass.StatusLine;
}

// The car stands, the game refuses the creates of the first pass and takes
// them in the next: only the marker count differs, and the line says so.
TEST_F(Placement, StatusLineFollowsTheMarkerCountAlone) {
    game.refuse_creates = true;
    pass();
    EXPECT_STREQ(::pass.StatusLine,
                 "minimap route (GPS slot 0): 1000 m, at 100 m (0.0 m off), 3 arrows every 18 m");
    game.refuse_creates = false;
    pass();
    EXPECT_STREQ(::pass.StatusLine,
                 "minimap route (GPS slot 0): 1000 m, at 100 m (0.0 m off), 3 arrows every 18 m, "
                 "3 markers");
}

TEST_F(Placement, AShortRouteHasNoRoomForArrows) {
    lay_route(straight(10), true, 0, 40);  // 10 m; the waypoint lies 50 m ahead
    game.place_car(0);
    pass();
    EXPECT_TRUE(markers.arrows.empty());
    EXPECT_STREQ(::pass.StatusLine,
                 "minimap route (GPS slot 0): 10 m, at 0 m (0.0 m off), 0 arrows every 18 m");
}

struct GroundCase {
    const char* name;
    bool ground;
    std::vector<float> expected;
};
void PrintTo(const GroundCase& c, std::ostream* out) { *out << c.name; }

class GuessedGround : public Placement, public ::testing::WithParamInterface<GroundCase> {};

// Without ground, heights are carried on from the car, but only 40 m ahead.
TEST_P(GuessedGround, ReachesOnlyFortyMetresAhead) {
    const GroundCase& c = GetParam();
    lay_route(straight(1000, 5, 0.05f), true);
    game.place_car(100);
    game.ground_present = c.ground;
    pass();
    std::vector<float> expected;
    for (float s : c.expected) expected.push_back(100 + s);
    expect_s(staying_s(), expected);
    for (const Chevron& record : markers.arrows) {
        float road_z = 5 + 0.05f * record.s;
        // No ground: the car's height less 0.7 m, carried along the route's
        // slope from the car's own place: car_s = 100, car z - 0.7 = 9.8
        float expected_z = c.ground ? road_z : 9.8f + 0.05f * (record.s - 100);
        EXPECT_NEAR(record.road_point.z, expected_z, 0.01f);
    }
}

INSTANTIATE_TEST_SUITE_P(Ground, GuessedGround,
                         ::testing::Values(GroundCase{"found", true, {16, 34, 52}},
                                           GroundCase{"none", false, {16, 34}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where no arrow stands yet, the first ones must find the route's own road,
// wherever the car is: on a ramp steeper than the ground probe allows for
// over the 16 m to the first arrow, on a road 4 m under a bridge the route
// takes, 14 m to its side, or in a helicopter over it that reads as a car.
using Ground = bool (*)(Vec3 from, float& height, Vec3& normal);

// The bridge is 10 wide and 10 m up; a road at 6 m runs everywhere under and
// beside it.
bool road_under_bridge(Vec3 from, float& height, Vec3& normal) {
    normal = {0, 0, 1};
    const bool on_bridge = std::fabs(from.y) <= 5 && from.z >= 10;
    if (!on_bridge && from.z < 6) return false;
    height = on_bridge ? 10 : 6;
    return true;
}

// The ramp of the route below (rising 0.35 a metre), level across, so the
// arrows lie flat on it.
bool steep_ramp(Vec3 from, float& height, Vec3& normal) {
    normal = {0, 0, 1};
    height = 10 + 0.35f * from.x;
    return height <= from.z;
}

struct StartCase {
    const char* name;
    float grade;    // the route rises this much a metre
    Vec3 car;       // where the car stands
    Ground ground;  // null: the road of the route
};
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class FirstArrows : public Placement, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FirstArrows, StandOnTheRoutesOwnRoad) {
    const StartCase& c = GetParam();
    lay_route(straight(1000, 10, c.grade), true);
    if (c.ground) game.ground_override = c.ground;
    game.car_position = c.car;
    pass();
    ASSERT_FALSE(markers.arrows.empty()) << ::pass.StatusLine;
    for (const Chevron& record : markers.arrows)
        EXPECT_NEAR(record.road_point.z, 10 + c.grade * record.s, 0.01f) << "at " << record.s;
}

INSTANTIATE_TEST_SUITE_P(
    Start, FirstArrows,
    ::testing::Values(StartCase{"steep_ramp", 0.35f, {100, 0, 45.5f}, steep_ramp},
                      StartCase{"road_under_the_bridge", 0, {100, 14, 6.5f}, road_under_bridge},
                      StartCase{"helicopter_over_the_route", 0, {100, 0, 40}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a call that fails ----------------------------------------------------------------
// A failed game call reads as all zeros.

TEST_F(Placement, ACarPlaceThatCouldNotBeReadKeepsTheArrows) {
    passes(30);
    const std::vector<int32_t> standing = game.alive_handles();
    game.car_position = {};
    pass();
    EXPECT_STRNE(::pass.StatusLine, "off the route");
    EXPECT_EQ(game.alive_handles(), standing);
    EXPECT_NEAR(::pass.car_s, 100, 0.01f);
}

// Driving on while the game refuses every delete for 10 s: each object it
// would not delete is asked for again until it goes, so once the game deletes
// again only the standing chevrons' objects are left.
TEST_F(Placement, ObjectsTheGameWouldNotDeleteGoOnceItDoes) {
    steady_speed(15);
    float s = 100;
    auto drive = [&](int count) {
        for (int i = 0; i < count && !HasFailure(); ++i) {
            game.place_car(s += 0.25f);
            pass();
        }
    };
    drive(30);
    game.failing = {natives::delete_marker};
    drive(600);
    ASSERT_GT(game.objects.size(), markers.arrows.size()) << "no delete was refused";
    game.failing.clear();
    drive(1);
    std::vector<int32_t> owned;
    for (const Chevron& record : markers.arrows)
        if (record.marker != 0) owned.push_back(record.marker);
    std::sort(owned.begin(), owned.end());
    EXPECT_EQ(game.alive_handles(), owned);
    EXPECT_EQ(markers.live_markers.size(), owned.size());
}

// The waypoint lies at the far end of the route of slot 0; slot 1 holds a
// route that starts at the car too and ends nearer the world's origin.
TEST_F(Placement, AWaypointThatCouldNotBeReadKeepsTheRoute) {
    std::vector<Vec3> east = straight(1000);
    for (Vec3& p : east) p.x += 5000;
    lay_route(east, true);
    std::vector<sim::GpsPoint> toward_origin;
    for (float k = 0; k <= 30; ++k) toward_origin.push_back({5100 - 20 * k, -10 * k, 10, 0});
    memory.write_route(1, toward_origin);
    game.place_car(100);
    passes(3);
    ASSERT_EQ(route.slot, 0);
    game.waypoint = {};
    sim::VirtualClock::advance_ns(int64_t{2500} * 1'000'000);  // past the reader's pause and scan
    pass();
    EXPECT_EQ(route.slot, 0);
    for (const Chevron& record : markers.arrows) EXPECT_GT(record.heading.x, 0.99f) << record.s;
}

// ---- a route that drives one street out and back ------------------------------------
// Out along +x for 200 m and back on the same line, its way back a hair
// nearer the car, which stands 0.5 m beside the street 10 m along the way
// out; then on along -y.
TEST_F(Placement, OutAndBackTheCarStaysOnTheWayItDrives) {
    std::vector<Vec3> out_and_back = straight(200);
    for (float x = 190; x >= 0; x -= 10) out_and_back.push_back({x, 0.002f, 10});
    for (float y = -10; y >= -300; y -= 10) out_and_back.push_back({0, y, 10});
    lay_route(out_and_back, true);
    game.place_car(10, 0.5f);
    passes(30);
    EXPECT_NEAR(::pass.car_s, 10, 0.01f);
    expect_s(staying_s(), {26, 44, 62});
    for (const Chevron& record : markers.arrows) EXPECT_GT(record.heading.x, 0.99f) << record.s;
}

// Out along +x to a dead end at x = 60 and back on exactly the same line,
// then on along -y, as a mission to a via point at a dead end gives it.
// Where the two legs meet the way back is as near as the way out: an
// arrow laid on the way back was measured again on the way out, the next
// one was laid on the way back behind it, and so on, a pile on one spot.
struct DeadEndCase {
    const char* name;
    float spacing;
    int max_count;
};
void PrintTo(const DeadEndCase& c, std::ostream* out) { *out << c.name; }

class DeadEnd : public Placement, public ::testing::WithParamInterface<DeadEndCase> {};

TEST_P(DeadEnd, ArrowsKeepTheirSpacingThroughTheReversal) {
    const DeadEndCase& c = GetParam();
    settings.Arrows.Spacing = c.spacing;
    settings.Arrows.MaxCount = c.max_count;
    std::vector<Vec3> dead_end = straight(60);
    for (float x = 50; x >= 0; x -= 10) dead_end.push_back({x, 0, 10});
    for (float y = -10; y >= -300; y -= 10) dead_end.push_back({0, y, 10});
    lay_route(dead_end, true);
    for (float car = 0; car <= 40; car += 0.5f) {
        game.place_car(car);
        pass();
        const std::vector<float> s = staying_s();
        // A reversal is a bend: the arrows close up there, to half the spacing.
        for (size_t i = 1; i < s.size(); ++i)
            ASSERT_GE(s[i] - s[i - 1], c.spacing * 0.5f - 0.01f) << "car at " << car << ", arrow " << i;
        ASSERT_LE(markers.arrows.size(), size_t{absolute_cap}) << "car at " << car;
    }
    for (const Chevron& record : markers.arrows) {
        if (record.leaving) continue;
        // Each points along the pass it stands on.
        EXPECT_NEAR(record.heading.x, record.s < 60 ? 1 : record.s < 120 ? -1 : 0, 0.01f) << record.s;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, DeadEnd,
                         ::testing::Values(DeadEndCase{"defaults", 18, 10},
                                           DeadEndCase{"spacing_10_max_count_20", 10, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- when they go -----------------------------------------------------------------------

struct OffCase {
    const char* name;
    float side;
    bool on_route;
};
void PrintTo(const OffCase& c, std::ostream* out) { *out << c.name; }

class OffRoute : public Placement, public ::testing::WithParamInterface<OffCase> {};

TEST_P(OffRoute, TwentyMetresIsStillOnTheRoute) {
    const OffCase& c = GetParam();
    pass();
    game.place_car(100, c.side);
    pass();
    EXPECT_EQ(std::strcmp(::pass.StatusLine, "off the route") != 0, c.on_route) << ::pass.StatusLine;
    EXPECT_EQ(game.objects.empty(), !c.on_route);
    EXPECT_TRUE(route.path.valid);  // the route stays
}

INSTANTIATE_TEST_SUITE_P(Edge, OffRoute,
                         ::testing::Values(OffCase{"at_20", 20, true}, OffCase{"right_20", -20, true},
                                           OffCase{"at_20_01", 20.01f, false},
                                           OffCase{"far_off", 300, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HideCase {
    const char* name;
    void (*change)(game_double::GameDouble& game, sim::GpsMemory& memory);
    const char* status;
    bool route_kept;
};
void PrintTo(const HideCase& c, std::ostream* out) { *out << c.name; }

class Hidden : public Placement, public ::testing::WithParamInterface<HideCase> {};

TEST_P(Hidden, EverythingGoesAtOnce) {
    const HideCase& c = GetParam();
    passes(5);
    ASSERT_FALSE(game.objects.empty());
    c.change(game, memory);
    sim::VirtualClock::advance_ns(int64_t{300} * 1'000'000);  // past the reader's pause
    pass();
    EXPECT_STREQ(::pass.StatusLine, c.status);
    EXPECT_TRUE(game.objects.empty());
    EXPECT_TRUE(markers.arrows.empty());
    EXPECT_EQ(route.path.valid != 0, c.route_kept);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, Hidden,
    ::testing::Values(
        HideCase{"on_foot", [](auto& g, auto&) { g.in_vehicle = false; }, "not in a vehicle", false},
        HideCase{"switched_off", [](auto&, auto&) { settings.General.Enabled = false; },
                 "off (toggle key)", false},
        HideCase{"screen_faded", [](auto& g, auto&) { g.screen_faded = true; }, "screen faded", false},
        HideCase{"arrived", [](auto& g, auto&) { g.place_car(985); }, "arrived", true},
        HideCase{"route_dropped", [](auto&, auto& m) { m.clear_slot(0); },
                 "no minimap route to the waypoint", false},
        HideCase{"route_dropped_no_waypoint",
                 [](auto& g, auto& m) {
                     g.waypoint_set = false;
                     m.clear_slot(0);
                 },
                 "no waypoint or GPS route", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Placement, NoWaypointAndNoRoute) {
    game.waypoint_set = false;
    game.place_car(600);  // no route end within 150 m
    pass();
    EXPECT_STREQ(::pass.StatusLine, "no waypoint or GPS route");
    EXPECT_TRUE(markers.arrows.empty());
}

TEST_F(Placement, PassedArrowsFadeOut) {
    passes(30);
    game.place_car(102);  // the first arrow (116) is now closer than KeepDistance
    pass();
    ASSERT_EQ(markers.arrows.front().s, 116);
    EXPECT_TRUE(markers.arrows.front().leaving);
    int32_t handle = markers.arrows.front().marker;
    float alpha = game.objects.at(handle).alpha;
    passes(5);
    EXPECT_LT(game.objects.at(markers.arrows.front().marker).alpha, alpha);
    passes(30);
    EXPECT_NE(markers.arrows.front().s, 116);
    expect_s(staying_s(), {134, 152});
}

// An arrow goes once it is KeepDistance ahead of the car, which may lie well
// inside MinDistance, where new arrows start, or behind the car.
TEST_F(Placement, ArrowsStayUntilKeepDistanceNotMinDistance) {
    const struct {
        float keep_distance;
        float car;  // the first arrow stands at 116
        bool leaving;
    } cases[] = {{5, 108, false}, {5, 112, true}, {-5, 118, false}, {-5, 122, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "KeepDistance " << c.keep_distance << ", car at " << c.car);
        hide_all();
        settings.Arrows.KeepDistance = c.keep_distance;
        game.place_car(100);
        passes(30);
        ASSERT_EQ(markers.arrows.front().s, 116);
        game.place_car(c.car);
        pass();
        ASSERT_EQ(markers.arrows.front().s, 116);
        EXPECT_EQ(markers.arrows.front().leaving, c.leaving);
    }
}

struct ShiftCase {
    const char* name;
    float shift;
    bool fade;
    bool kept;
};
void PrintTo(const ShiftCase& c, std::ostream* out) { *out << c.name; }

class RouteMoves : public Placement, public ::testing::WithParamInterface<ShiftCase> {};

// Arrows more than 2 m off a new route go at once, fading or not.
TEST_P(RouteMoves, ArrowsFarFromTheNewRouteGoAtOnce) {
    const ShiftCase& c = GetParam();
    settings.Arrows.Fade = c.fade;
    passes(30);
    std::vector<int32_t> old_objects = game.alive_handles();
    std::vector<Vec3> moved = straight(1000);
    for (Vec3& p : moved) p.y = c.shift;
    lay_route(moved, true);
    int32_t serial = route.path.serial;
    for (int i = 0; i < 20 && route.path.serial == serial; ++i) pass();  // read within 250 ms
    ASSERT_NE(route.path.serial, serial);
    bool any_old = false;
    for (int32_t handle : old_objects) any_old |= game.objects.count(handle) > 0;
    bool any_old_place = false;
    for (const Chevron& record : markers.arrows) any_old_place |= record.road_point.y == 0;
    EXPECT_EQ(any_old_place, c.kept);
    if (!c.kept) {
        EXPECT_FALSE(any_old);
        for (const Chevron& record : markers.arrows) EXPECT_FLOAT_EQ(record.road_point.y, c.shift);
        expect_s(staying_s(), {116, 134, 152});
    }
}

INSTANTIATE_TEST_SUITE_P(Shifts, RouteMoves,
                         ::testing::Values(ShiftCase{"by_2_5_fading", 2.5f, true, false},
                                           ShiftCase{"by_2_5_no_fade", 2.5f, false, false},
                                           ShiftCase{"by_1_5_kept", 1.5f, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- reversing ------------------------------------------------------------------------

TEST_F(Placement, RollingBackFillsTheGapBehindTheNearestArrow) {
    game.place_car(200);
    passes(30);
    expect_s(staying_s(), {216, 234, 252});
    game.place_car(170);
    pass();
    // lower end 170 + 15 + 1 = 186: one arrow at 216 - 18 = 198 fits
    expect_s(staying_s(), {198, 216, 234, 252});
}

TEST_F(Placement, CreepingBackLessThanFiveCentimetresAPassIsNotReversing) {
    game.place_car(200);
    passes(30);
    for (float s = 200; s > 170; s -= 0.04f) {
        game.place_car(s);
        pass();
    }
    EXPECT_EQ(::pass.back_move_time, 0u);
    expect_s(staying_s(), {216, 234, 252});
}

struct ReverseWindowCase {
    const char* name;
    int64_t ms_after;
    bool filled;
};
void PrintTo(const ReverseWindowCase& c, std::ostream* out) { *out << c.name; }

class ReverseWindow : public Placement, public ::testing::WithParamInterface<ReverseWindowCase> {};

// For 3 s after the car rolled back, a gap opening behind the nearest arrow
// is filled; later it is not.
TEST_P(ReverseWindow, LastsThreeSeconds) {
    const ReverseWindowCase& c = GetParam();
    game.place_car(200);
    passes(30);
    game.place_car(199);  // one metre back: reversing, but no gap yet
    pass();
    expect_s(staying_s(), {216, 234, 252});
    sim::VirtualClock::advance_ns(c.ms_after * 1'000'000);
    // A gap opens: arrows may now start at 199 + 2 + 1 and come every 5 m.
    settings.Arrows.MinDistance = 2;
    settings.Arrows.KeepDistance = 2;
    settings.Arrows.Spacing = 5;
    pass();
    if (c.filled) expect_s(staying_s(), {206, 211, 216, 234, 252, 257, 262});
    else expect_s(staying_s(), {216, 234, 252, 257, 262});
}

INSTANTIATE_TEST_SUITE_P(Times, ReverseWindow,
                         ::testing::Values(ReverseWindowCase{"within", 2900, true},
                                           ReverseWindowCase{"after", 3100, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Placement, ReversingNeverGoesBeyondThirtyArrows) {
    settings.Arrows.Spacing = 2;
    settings.Arrows.MaxCount = 30;
    settings.Arrows.MaxDistance = 80;
    game.place_car(300);
    passes(30);
    EXPECT_EQ(staying_s().size(), 30u);  // cap min(30, 48)
    game.place_car(250);
    passes(5);
    EXPECT_LE(staying_s().size(), 30u);
    EXPECT_GE(staying_s().front(), 250 + 16 - 0.01f);
}

// ---- colour ---------------------------------------------------------------------------

TEST_F(Placement, AMissionRouteRecolorsEveryChevronAtItsStep) {
    passes(8);
    for (const auto& [handle, object] : game.objects) ASSERT_EQ(object.colour, waypoint_colour);
    std::vector<std::pair<int32_t, float>> before;  // handle, alpha of its step
    for (const Chevron& record : markers.arrows)
        before.push_back({record.marker, static_cast<float>(record.fade_step) * 0.125f});

    // The waypoint is gone; the game now shows a mission route along the same road.
    memory.clear_slot(0);
    lay_route(straight(1000), false, 1);
    sim::VirtualClock::advance_ns(int64_t{300} * 1'000'000);
    size_t first_event = game.events.size();
    pass();

    EXPECT_EQ(markers.current_color, mission_colour);
    std::vector<float> recreated;
    for (size_t i = first_event; i < game.events.size() && recreated.size() < before.size(); ++i)
        if (game.events[i].kind == ObjectEvent::created) {
            EXPECT_EQ(game.events[i].object.colour, mission_colour);
            recreated.push_back(game.events[i].object.alpha);
        }
    ASSERT_EQ(recreated.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_FLOAT_EQ(recreated[i], before[i].second) << i;
        EXPECT_EQ(game.objects.count(before[i].first), 0u);
    }
    for (const auto& [handle, object] : game.objects) EXPECT_EQ(object.colour, mission_colour);
}

// ---- driving -------------------------------------------------------------------------------

// A drive round a bend: after every pass the arrows lie ahead on the road,
// at least a bend's spacing apart.
TEST_F(Placement, DrivingRoundABendKeepsArrowsAheadOnTheRoad) {
    std::vector<Vec3> road;
    for (float x = 0; x <= 300; x += 10) road.push_back({x, 0, 10});
    for (int i = 1; i <= 9; ++i) {
        float a = static_cast<float>(i) * 3.14159265f / 18;
        road.push_back({300 + 40 * std::sin(a), 40 - 40 * std::cos(a), 10});
    }
    for (float y = 50; y <= 600; y += 10) road.push_back({340, y, 10});
    lay_route(road, true);
    float s = 50;
    game.speed = 15;
    for (int frame = 0; frame < 1800 && !HasFailure(); ++frame) {
        s += game.speed * game.frame_time;
        game.car_position = game.road_at(s);
        game.car_position.z += 0.5f;
        pass();
        std::vector<float> ahead = staying_s();
        for (size_t i = 0; i < ahead.size(); ++i) {
            EXPECT_GE(ahead[i], ::pass.car_s + settings.Arrows.KeepDistance - 0.01f);
            if (i > 0) { EXPECT_GE(ahead[i] - ahead[i - 1], ::pass.pace.spacing * 0.5f - 0.01f); }
        }
        for (const Chevron& record : markers.arrows) {
            Vec3 on_road = game.road_at(record.s);
            EXPECT_NEAR(record.road_point.x, on_road.x, 0.5f);
            EXPECT_NEAR(record.road_point.y, on_road.y, 0.5f);
            EXPECT_NEAR(record.road_point.z, 10, 1e-3f);
        }
    }
    EXPECT_GT(::pass.car_s, 400);
}

}  // namespace

namespace {

// ---- edges a drive meets ---------------------------------------------------------

// Arrows stop 3 m before the route's end: an 18 m route with the car at its
// start has no room for the first arrow (15 m ahead, the minimum distance).
TEST_F(Placement, ARouteJustTooShortForTheFirstArrowShowsNone) {
    lay_route({{0, 0, 0}, {10, 0, 0}, {18, 0, 0}}, true, 0, 40);
    game.place_car(0);
    passes(3);
    EXPECT_TRUE(markers.arrows.empty());
    EXPECT_TRUE(game.objects.empty());
}

// A loading hitch: the pass that spawns the arrows takes a whole second. The
// fade counts at most 0.2 s of it, so the arrows still fade in.
TEST_F(Placement, ALongFrameOnTheSpawningPassDoesNotFinishTheFade) {
    settings.Arrows.Fade = true;
    settings.Arrows.FadeTimeMs = 400;
    game.frame_time = 1;
    pass();
    ASSERT_FALSE(game.objects.empty());
    for (const auto& [handle, object] : game.objects)
        EXPECT_LT(object.alpha, settings.Arrows.MarkerOpacity) << handle;
}

// A re-read while arrows stand takes them all away first: none of them keeps
// the size it was made with once the file says another.
TEST_F(Placement, ReReadingTheSettingsReplacesTheStandingArrows) {
    ScratchFolder folder;
    const std::string home = core.home_folder;
    set_home_folder(folder.path() + "/");
    settings.Arrows.Fade = false;
    passes(3);
    ASSERT_FALSE(game.objects.empty());
    ASSERT_TRUE(write_text_file(folder.file("Routelume.ini"), "[Arrows]\nMarkerScale=3\nFade=0\n"));
    reload_settings();
    pass();
    set_home_folder(home);
    ASSERT_FALSE(game.objects.empty());
    ASSERT_EQ(settings.Arrows.MarkerScale, 3);
    for (const Chevron& arrow : markers.arrows) EXPECT_EQ(arrow.scale, 3) << arrow.s;
}

}  // namespace
