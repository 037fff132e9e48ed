// The turn signs: which turns get one, how a standing sign follows its turn,
// how signs come and go, and how a sign is turned and lifted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "arrows/arrows.h"
#include "markers/markers.h"
#include "route_fixture.h"
#include "settings/settings.h"
#include "signs/signs.h"
#include "support/game_double.h"

using game_double::GameDouble;
using game_double::ObjectEvent;
using game_double::ScopedGameHost;
using route_fixture::route_through;

namespace {

// Side codes as route.directions carry them. A sign stores its side differently, as turn_side 1
// for left and -1 for right.
constexpr uint32_t right = 1;
constexpr uint32_t left = 2;
constexpr uint32_t turn = 2;
constexpr uint32_t keep = 3;
constexpr float road_z = 12;

// Runs the sign code against a game double. The settings, markers and route it works on are
// globals that outlive a test, so they are reset both before and after each one; a handle or
// setting left behind would change the next test.
class TurnSignsTest : public ::testing::Test {
protected:
    GameDouble game;
    // Declared after game because it is built on it: members are destroyed in reverse order, so
    // the host goes while the game it refers to still exists.
    ScopedGameHost host{game};
    RoutePath path;

    void SetUp() override {
        reset();
        // A straight road along +x: a direction's x is its route distance.
        lay({{0, 0, road_z}, {600, 0, road_z}});
    }
    void TearDown() override { reset(); }
    // Also called for each row of the tables below. It drops the sign records and the double's
    // objects together, so no record keeps a handle to a missing object. It leaves path, the laid
    // road, ground_present and the refuse switches alone; a test that changes those keeps them
    // until its fixture ends.
    void reset() {
        settings = Settings();
        markers.turn_signs.clear();
        markers.arrows.clear();
        markers.live_markers.clear();
        route.directions.clear();
        route.directions_valid = false;
        game.objects.clear();
        game.events.clear();
    }

    // The route and the ground come from the same corners, so they agree in height. A test that
    // needs them apart assigns path directly and keeps the road laid before. The ASSERT ends only
    // this helper, not the test that called it.
    void lay(const std::vector<Vec3>& corners) {
        path = route_through(corners);
        ASSERT_TRUE(path.valid);
        game.set_road(corners);
    }
    // The game's directions, one per route distance on the straight road.
    struct At {
        // Used as the direction's x, so it is a route distance only while the road is straight
        // along +x from 0.
        float s;
        uint32_t side;
        uint32_t kind = turn;
    };
    // An empty list still sets directions_valid: that is a readable block naming no turn, which
    // differs from having no readable block. Clear the flag after this call to get the second.
    void give(const std::vector<At>& list) {
        route.directions.clear();
        for (const At& at : list) route.directions.push_back({{at.s, 0, road_z}, at.kind, at.side});
        route.directions_valid = true;
    }
    // The order matters: the update decides which sign records stand and how they are posed, then
    // the spawn step asks for objects for them. No time passes here, so a sign fades only when a
    // test calls fade_markers itself.
    void frame(float car_s, float lookahead = 0) {
        update_turn_signs(path, car_s, lookahead);
        spawn_markers(markers.turn_signs);
    }

    // Sorted, so that a comparison does not depend on the order in which the signs were added.
    std::vector<float> sign_distances() const {
        std::vector<float> out;
        for (const Chevron& sign : markers.turn_signs) out.push_back(std::round(sign.s));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Counts creations since the last reset, including those of objects deleted since, so a
    // replacement shows up even when the number of objects stays the same.
    size_t creates() const {
        return std::count_if(game.events.begin(), game.events.end(),
                             [](const ObjectEvent& e) { return e.kind == ObjectEvent::created; });
    }
};

// ---------------------------------------------------------------------------
// Which turns get a sign
// ---------------------------------------------------------------------------

TEST_F(TurnSignsTest, WindowGrowsWithTheLookAheadUpToItsCap) {
    // With the car at 100, the turns stand in pairs 1 m to either side of an expected edge: 108,
    // 230, 290 and 360. A look-ahead of 200 would reach 430 without the cap.
    struct Case {
        float lookahead;
        std::vector<float> seen;
    } cases[] = {
        {0, {109, 229}},                        // standstill: car_s + 8 .. car_s + 130
        {60, {109, 229, 231, 289}},             // up to car_s + 190
        {200, {109, 229, 231, 289, 291, 359}},  // never beyond car_s + 160 + 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lookahead);
        reset();
        // Neighbours are on opposite sides because turns of one side this close would merge into
        // one sign and hide the edge between them.
        give({{107, left},
              {109, right},
              {229, left},
              {231, right},
              {289, left},
              {291, right},
              {359, left},
              {361, right}});
        frame(100, c.lookahead);
        EXPECT_EQ(sign_distances(), c.seen);
    }
}

TEST_F(TurnSignsTest, SignStaysUntilTheCarIsMinDistanceFromTheTurn) {
    // The turn is at 100. A distance of 8 lets the sign stand until the car is at 92; a negative
    // one keeps it past the turn, with -10 until 110.
    struct Case {
        float min_distance;
        float car_s;
        bool leaving;
    } cases[] = {{8, 91, false}, {8, 93, true}, {-10, 109, false}, {-10, 111, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min_distance << " at " << c.car_s);
        reset();
        settings.TurnSigns.MinDistance = c.min_distance;
        give({{100, left}});
        // The sign has to stand first, with its turn well ahead, so that the second frame tests
        // how it leaves and not whether it is made.
        frame(50);
        ASSERT_EQ(markers.turn_signs.size(), 1u);
        frame(c.car_s);
        // A leaving sign keeps its record while it fades, so the count stays at one in both
        // outcomes.
        ASSERT_EQ(markers.turn_signs.size(), 1u);
        EXPECT_EQ(markers.turn_signs[0].leaving, c.leaving);
    }
}

TEST_F(TurnSignsTest, SourceChoice) {
    // A left corner at s 150; the game's block, when read, names a right turn at 60.
    struct Case {
        const char* name;
        bool source_game;
        bool route_valid;
        bool block_read;
        bool block_has_turn;
        std::vector<float> seen;
        int32_t side;
    } cases[] = {
        {"game directions", true, true, true, true, {60}, -1},
        {"no readable block: the shape", true, true, false, false, {150}, 1},
        {"readable but empty: nothing", true, true, true, false, {}, 0},
        {"route not valid: the shape", true, false, true, true, {150}, 1},
        {"shape asked for", false, true, true, true, {150}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        lay({{0, 0, road_z}, {150, 0, road_z}, {150, 300, road_z}});
        settings.TurnSigns.UseGameDirections = c.source_game;
        // Cleared only now because lay() asserts that the path is valid.
        path.valid = c.route_valid ? 1 : 0;
        if (c.block_has_turn) give({{60, right}});
        // Has to follow give(), which sets the flag to true.
        route.directions_valid = c.block_read;
        // Without look-ahead the window would end at 130 and miss the corner at 150; with 60 it
        // ends at 190.
        frame(0, 60);
        std::vector<float> seen;
        // Rounded to even metres, since a corner found from the shape may lie slightly off:
        // anything from 149 to just under 151 counts as 150.
        for (const Chevron& sign : markers.turn_signs) seen.push_back(std::round(sign.s / 2) * 2);
        EXPECT_EQ(seen, c.seen);
        for (const Chevron& sign : markers.turn_signs) EXPECT_EQ(sign.turn_side, c.side);
    }
}

// ---------------------------------------------------------------------------
// A new sign
// ---------------------------------------------------------------------------

TEST_F(TurnSignsTest, NewSignStandsOnTheGroundAndGetsItsObjectAtOnce) {
    // The route runs half a metre above the ground the game knows.
    path = route_through({{0, 0, road_z + 0.5f}, {600, 0, road_z + 0.5f}});
    give({{100, right}});
    frame(0);
    ASSERT_EQ(markers.turn_signs.size(), 1u);
    const Chevron& sign = markers.turn_signs[0];
    // Only path was replaced, so the ground is still the one SetUp laid at 12, while the route
    // runs at 12.5. The sign takes the ground's height.
    EXPECT_FLOAT_EQ(sign.road_point.z, road_z);
    EXPECT_NEAR(sign.road_point.x, 100, 1e-3f);
    EXPECT_EQ(sign.turn_side, -1);
    EXPECT_FALSE(sign.keep);
    EXPECT_TRUE(sign.posed);
    EXPECT_FALSE(sign.leaving);
    EXPECT_FLOAT_EQ(sign.scale, 3);
    EXPECT_FLOAT_EQ(sign.opacity, 1);
    EXPECT_FLOAT_EQ(sign.thickness, 1);
    EXPECT_EQ(sign.normal.z, 1);
    // A marker of 0 means that the sign has no object.
    ASSERT_NE(sign.marker, 0);
    ASSERT_EQ(game.objects.count(sign.marker), 1u);
    const auto& object = game.objects.at(sign.marker);
    EXPECT_EQ(object.alpha, 0);  // fades in
    EXPECT_FLOAT_EQ(object.size[1], 3);
}

TEST_F(TurnSignsTest, WithoutGroundTheSignKeepsTheRoutesHeight) {
    path = route_through({{0, 0, road_z + 0.5f}, {600, 0, road_z + 0.5f}});
    // The ground lookup now finds nothing, so the route's own 12.5 has to stand in for it.
    game.ground_present = false;
    give({{100, left}});
    frame(0);
    ASSERT_EQ(markers.turn_signs.size(), 1u);
    EXPECT_FLOAT_EQ(markers.turn_signs[0].road_point.z, road_z + 0.5f);
}

TEST_F(TurnSignsTest, WithoutFadeANewSignShowsAtFullOpacity) {
    settings.Arrows.Fade = false;
    settings.TurnSigns.MarkerOpacity = 0.5f;
    give({{100, left}});
    frame(0);
    ASSERT_EQ(markers.turn_signs.size(), 1u);
    EXPECT_FLOAT_EQ(game.objects.at(markers.turn_signs[0].marker).alpha, 0.5f);
    // Step 8 is the last of the fade, so the object is created at the full MarkerOpacity of 0.5
    // and needs no fade_markers call.
    EXPECT_EQ(markers.turn_signs[0].fade_step, 8);
}

// ---------------------------------------------------------------------------
// Following the turn
// ---------------------------------------------------------------------------

TEST_F(TurnSignsTest, ObjectIsOnlyReplacedWhenTheTurnReallyMoved) {
    struct Case {
        const char* name;
        float new_s;
        uint32_t new_kind;
        bool replaced;
    } cases[] = {
        {"moved 1.5 m", 101.5f, turn, false},
        {"moved 3 m", 103, turn, true},
        {"same place, now a keep", 100, keep, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        give({{100, left}});
        frame(0);
        ASSERT_EQ(markers.turn_signs.size(), 1u);
        fade_markers(markers.turn_signs, 0.15f);  // 400 ms fade: step 3 of 8
        // A step part of the way shows below whether the opacity carries over: a restarted fade
        // would read 0 and a finished one 8.
        ASSERT_EQ(markers.turn_signs[0].fade_step, 3);
        const int32_t before = markers.turn_signs[0].marker;
        const size_t made = creates();

        give({{c.new_s, left, c.new_kind}});
        frame(0);
        ASSERT_EQ(markers.turn_signs.size(), 1u);
        const Chevron& sign = markers.turn_signs[0];
        // The distance follows the turn even when the object does not, so after a small move s
        // reads 101.5 while road_point stays at 100.
        EXPECT_NEAR(sign.s, c.new_s, 1e-3f);
        EXPECT_FALSE(sign.leaving);
        EXPECT_EQ(sign.fade_step, 3);
        if (!c.replaced) {
            EXPECT_EQ(sign.marker, before);
            EXPECT_EQ(creates(), made);
            EXPECT_NEAR(sign.road_point.x, 100, 1e-3f);
            continue;
        }
        EXPECT_NE(sign.marker, before);
        EXPECT_EQ(game.objects.count(before), 0u);
        EXPECT_EQ(creates(), made + 1);
        EXPECT_NEAR(sign.road_point.x, c.new_s, 1e-3f);
        EXPECT_EQ(sign.keep, c.new_kind == keep);
        // The new object is created at the step the old one had reached, 3 / 8 = 0.375, so the
        // swap does not make the sign blink.
        EXPECT_FLOAT_EQ(game.objects.at(sign.marker).alpha, 3 * 0.125f);
        // The old handle has to leave this list along with its object, and the new one has to
        // enter it.
        EXPECT_EQ(markers.live_markers, std::vector<int32_t>{sign.marker});
    }
}

TEST_F(TurnSignsTest, LeftSignIsNeverTakenOverByARightTurn) {
    give({{100, left}});
    frame(0);
    give({{100, right}});
    frame(0);
    // The turn is at the same place but on the other side, so the old sign leaves and a second is
    // added behind it. The indices below rely on standing signs keeping their place in the list.
    ASSERT_EQ(markers.turn_signs.size(), 2u);
    EXPECT_EQ(markers.turn_signs[0].turn_side, 1);
    EXPECT_TRUE(markers.turn_signs[0].leaving);
    EXPECT_EQ(markers.turn_signs[1].turn_side, -1);
    EXPECT_FALSE(markers.turn_signs[1].leaving);
}

TEST_F(TurnSignsTest, FirstOfTwoTurnsNearOneSignTakesIt) {
    settings.TurnSigns.TurnLook = 4;  // game turns 8 m apart stay two
    give({{100, left}});
    frame(0);
    const int32_t first_object = markers.turn_signs.at(0).marker;
    // The later turn is nearer to the sign; the earlier one still comes first.
    give({{94, left}, {103, left}});
    // The sign at 100 is 6 m from the turn at 94 and 3 m from the one at 103. Turns claim signs in
    // route order, so 94 takes it and 103 gets a new one. Being 9 m apart, they are just beyond
    // the merging distance of twice TurnLook, 8 m.
    frame(0);
    ASSERT_EQ(markers.turn_signs.size(), 2u);
    EXPECT_NEAR(markers.turn_signs[0].s, 94, 1e-3f);
    EXPECT_NEAR(markers.turn_signs[0].road_point.x, 94, 1e-3f);
    EXPECT_NE(markers.turn_signs[0].marker, first_object);  // moved 6 m
    EXPECT_NEAR(markers.turn_signs[1].s, 103, 1e-3f);
    EXPECT_FALSE(markers.turn_signs[0].leaving);
    EXPECT_FALSE(markers.turn_signs[1].leaving);
}

TEST_F(TurnSignsTest, LongRunReachesFurtherForItsSign) {
    struct Case {
        const char* name;
        std::vector<At> turns;
        size_t signs;
    } cases[] = {
        // Four left turns merged into one at 100 running to 160: reach 40 m.
        {"run of 60 m", {{100, left}, {125, left}, {150, left}, {160, left}}, 1},
        // A single turn reaches 25 m only.
        {"single turn", {{100, left}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The sign at 70 is 30 m short of the turn at 100 that follows: within the 40 m reach of
        // the long run, beyond the 25 m of a single turn.
        give({{70, left}});
        frame(0, 60);
        ASSERT_EQ(markers.turn_signs.size(), 1u);
        give(c.turns);
        // The look-ahead extends the window to 190, so the whole run up to 160 lies inside it.
        frame(0, 60);
        ASSERT_EQ(markers.turn_signs.size(), c.signs);
        if (c.signs == 1) {
            EXPECT_NEAR(markers.turn_signs[0].road_point.x, 100, 1e-3f);
            EXPECT_FALSE(markers.turn_signs[0].leaving);
        } else {
            EXPECT_TRUE(markers.turn_signs[0].leaving);
            EXPECT_NEAR(markers.turn_signs[1].road_point.x, 100, 1e-3f);
        }
    }
}

// ---------------------------------------------------------------------------
// Coming and going
// ---------------------------------------------------------------------------

TEST_F(TurnSignsTest, SignsFadeOutWhenPassedAndBackWhenTheirTurnReturns) {
    // In the first row the list stays and the car moves: at 95 it is closer than the minimum
    // distance of 8 m, at 80 it is clear again. In the second the car stands still and the list is
    // emptied.
    struct Case {
        const char* name;
        float car_gone, car_back;  // where the car is while the turn is gone and back
        bool game_drops_turn;
    } cases[] = {
        {"passed by the car, then reversing", 95, 80, false},
        {"no longer named by the game", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        give({{100, left}});
        frame(0);
        // Half a second in all, longer than the 400 ms fade, so the sign is fully shown before it
        // has to leave.
        for (int i = 0; i < 30; ++i) fade_markers(markers.turn_signs, 1.0f / 60);
        ASSERT_FLOAT_EQ(markers.turn_signs.at(0).fade_level, 1);

        if (c.game_drops_turn) give({});
        frame(c.car_gone);
        ASSERT_EQ(markers.turn_signs.size(), 1u);
        EXPECT_TRUE(markers.turn_signs[0].leaving);
        // A quarter of the fade time, so the sign is still partly visible when its turn returns.
        fade_markers(markers.turn_signs, 0.1f);
        EXPECT_LT(markers.turn_signs[0].fade_level, 1);
        EXPECT_GT(markers.turn_signs[0].fade_level, 0);

        give({{100, left}});
        frame(c.car_back);
        // The returning turn takes back the leaving sign; a second one beside it would make the
        // count two.
        ASSERT_EQ(markers.turn_signs.size(), 1u);
        EXPECT_FALSE(markers.turn_signs[0].leaving);
        const float faded = markers.turn_signs[0].fade_level;
        fade_markers(markers.turn_signs, 0.1f);
        EXPECT_GT(markers.turn_signs[0].fade_level, faded);
        EXPECT_NE(markers.turn_signs[0].marker, 0);
    }
}

TEST_F(TurnSignsTest, FadedOutSignIsGoneAndALaterTurnGetsANewOne) {
    give({{100, left}});
    frame(0);
    give({});
    frame(0);
    // One second outlasts the fade. fade_markers itself drops the record and its object at the
    // end, with no further update in between.
    for (int i = 0; i < 60; ++i) fade_markers(markers.turn_signs, 1.0f / 60);
    EXPECT_TRUE(markers.turn_signs.empty());
    EXPECT_TRUE(game.objects.empty());
    give({{100, left}});
    frame(0);
    ASSERT_EQ(markers.turn_signs.size(), 1u);
    EXPECT_FALSE(markers.turn_signs[0].leaving);
}

TEST_F(TurnSignsTest, SwitchedOffSignsFadeOrGoAtOnce) {
    for (bool fade : {true, false}) {
        SCOPED_TRACE(fade);
        reset();
        settings.Arrows.Fade = fade;
        // Only 20 m apart, but on opposite sides, so they stay two signs.
        give({{100, left}, {120, right}});
        frame(0);
        ASSERT_EQ(markers.turn_signs.size(), 2u);
        ASSERT_EQ(game.objects.size(), 2u);
        settings.TurnSigns.Enabled = false;
        // The update has to run once more after the switch: it is what marks the signs as leaving,
        // or removes them when there is no fade.
        frame(0);
        if (fade) {
            ASSERT_EQ(markers.turn_signs.size(), 2u);
            EXPECT_TRUE(markers.turn_signs[0].leaving);
            EXPECT_TRUE(markers.turn_signs[1].leaving);
            EXPECT_EQ(game.objects.size(), 2u);
        } else {
            EXPECT_TRUE(markers.turn_signs.empty());
            EXPECT_TRUE(game.objects.empty());
            EXPECT_TRUE(markers.live_markers.empty());
        }
    }
}

TEST_F(TurnSignsTest, SignWithoutObjectGoesAtOnce) {
    game.refuse_creates = true;
    give({{100, left}});
    frame(0);
    ASSERT_EQ(markers.turn_signs.size(), 1u);
    EXPECT_EQ(markers.turn_signs[0].marker, 0);
    give({});
    frame(0);
    // Fade is on here, but a sign without an object has nothing to fade, so it is dropped at once
    // and does not linger as leaving.
    EXPECT_TRUE(markers.turn_signs.empty());
}

TEST_F(TurnSignsTest, RefusedObjectIsAskedForAgainNextFrame) {
    // Refuses a single creation. The record stays with marker 0, and the next spawn_markers call
    // tries again for it.
    game.refuse_next_creates = 1;
    give({{100, left}});
    frame(0);
    ASSERT_EQ(markers.turn_signs.size(), 1u);
    EXPECT_EQ(markers.turn_signs[0].marker, 0);
    frame(0);
    EXPECT_NE(markers.turn_signs[0].marker, 0);
}

// ---------------------------------------------------------------------------
// Pose
// ---------------------------------------------------------------------------

struct Axes {
    Vec3 pointing;  // where the chevron's tip points
    Vec3 up;        // where its face looks
};
// The rotation is stored row by row, so elements 2, 5 and 8 form its third column, which is the
// model's +z axis in the world; 1, 4 and 7 are its +y axis, negated here.
Axes axes_of(const Chevron& sign) {
    const float* r = sign.rotation;
    // The model points along its +z and its up is its -y.
    return {{r[2], r[5], r[8]}, {-r[1], -r[4], -r[7]}};
}

// The road runs along +x, so left is +y and right is -y. A keep sign's tip dips below the
// horizontal by KeepAngle: at 30 degrees, keep left points to (0, cos 30, -sin 30) = (0, 0.866,
// -0.5).
TEST_F(TurnSignsTest, SignPointsToItsSideAndKeepSignsTipTowardTheLane) {
    const float c30 = std::cos(30 * 0.017453292f);
    struct Case {
        const char* name;
        uint32_t kind, side;
        float keep_angle;
        Vec3 pointing;
    } cases[] = {
        {"keep left, 30", keep, left, 30, {0, c30, -0.5f}},
        {"keep right, 30", keep, right, 30, {0, -c30, -0.5f}},
        {"keep left, 0", keep, left, 0, {0, 1, 0}},
        {"turn left ignores the angle", turn, left, 30, {0, 1, 0}},
        {"turn right", turn, right, 30, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        settings.TurnSigns.KeepAngle = c.keep_angle;
        give({{100, c.side, c.kind}});
        frame(0);
        ASSERT_EQ(markers.turn_signs.size(), 1u);
        const Axes axes = axes_of(markers.turn_signs[0]);
        EXPECT_NEAR(axes.pointing.x, c.pointing.x, 1e-4f);
        EXPECT_NEAR(axes.pointing.y, c.pointing.y, 1e-4f);
        EXPECT_NEAR(axes.pointing.z, c.pointing.z, 1e-4f);
        // Its face looks back down the road, at the driver.
        EXPECT_NEAR(axes.up.x, -1, 1e-4f);
        EXPECT_NEAR(axes.up.y, 0, 1e-4f);
        EXPECT_NEAR(axes.up.z, 0, 1e-4f);
    }
}

TEST_F(TurnSignsTest, ChevronCentreFloatsHeightAboveTheRoadPoint) {
    struct Case {
        float height, scale;
        uint32_t kind;
        Vec3 heading_to;  // the road after the first corner
    } cases[] = {
        {5, 3, turn, {0, 1, 0}},
        {12, 1, keep, {0, 1, 0}},
        {0.5f, 10, turn, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        reset();
        settings.TurnSigns.Height = c.height;
        settings.TurnSigns.MarkerScale = c.scale;
        // The turn sits on a diagonal leg, so the pose is not axis-aligned.
        lay({{0, 0, road_z}, {100, 0, road_z}, {100 + 300 * c.heading_to.x, 300 * c.heading_to.y, road_z}});
        // Set directly because give() places directions on the x axis only, and this turn lies on
        // the second leg.
        route.directions = {{{100 + 50 * c.heading_to.x, 50 * c.heading_to.y, road_z}, c.kind, left}};
        route.directions_valid = true;
        // On the diagonal leg the turn at (150, 50) has a route distance of 100 + 70.7 = 170.7,
        // which needs the look-ahead: the window then ends at 190 and not at 130.
        frame(0, 60);
        ASSERT_EQ(markers.turn_signs.size(), 1u);
        const Chevron& sign = markers.turn_signs[0];
        const Vec3 lo = markers.model.box_min;
        const Vec3 hi = markers.model.box_max;
        // The centre of the model's box need not be its origin, so it is worked out first, in the
        // sign's size. Thickness stretches the model's y axis only.
        const Vec3 local{sign.scale * (lo.x + hi.x) / 2, sign.scale * sign.thickness * (lo.y + hi.y) / 2,
                         sign.scale * (lo.z + hi.z) / 2};
        const float* r = sign.rotation;
        // Rotates that centre into the world and adds the marker position. It is this point, not
        // the marker position, that has to float Height above the road point, whatever the scale
        // or rotation.
        const Vec3 centre{sign.marker_position.x + r[0] * local.x + r[1] * local.y + r[2] * local.z,
                          sign.marker_position.y + r[3] * local.x + r[4] * local.y + r[5] * local.z,
                          sign.marker_position.z + r[6] * local.x + r[7] * local.y + r[8] * local.z};
        EXPECT_NEAR(centre.x, sign.road_point.x, 1e-3f);
        EXPECT_NEAR(centre.y, sign.road_point.y, 1e-3f);
        EXPECT_NEAR(centre.z, sign.road_point.z + c.height, 1e-3f);
    }
}

// The record is filled in by hand and given no heading, so there is no direction to build the pose
// from.
TEST_F(TurnSignsTest, PoseOfASignWithoutHeadingStillGivesAPosedRecord) {
    Chevron sign;
    sign.turn_side = 1;
    sign.scale = 3;
    sign.thickness = 1;
    sign.road_point = {5, 6, 7};
    pose_turn_sign(sign);
    EXPECT_TRUE(sign.posed);
    // The posed flag alone would not reveal a bad matrix: isfinite also rejects the NaN that
    // scaling a zero-length direction to unit length would give.
    for (float v : sign.rotation) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(sign.marker_position.z));
}

}  // namespace
