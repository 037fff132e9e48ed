// The turns ahead: the heading change through a distance, turns from the
// route's shape and turns from the game's directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "route_fixture.h"
#include "settings/settings.h"
#include "signs/signs.h"

using route_fixture::Leg;
using route_fixture::road_of_legs;
using route_fixture::route_through;

namespace {

constexpr float pi = 3.14159265f;
constexpr float degree = 0.017453292f;

class TurnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = Settings();
        route.directions.clear();
        route.directions_valid = false;
    }
    void TearDown() override {
        settings = Settings();
        route.directions.clear();
        route.directions_valid = false;
    }

    std::vector<TurnCandidate> shape(const RoutePath& path, float lo, float hi) {
        std::vector<TurnCandidate> out;
        out.reserve(16);
        turns_from_shape(path, lo, hi, out);
        return out;
    }
    std::vector<TurnCandidate> directions(const RoutePath& path, float lo, float hi) {
        std::vector<TurnCandidate> out;
        out.reserve(16);
        turns_from_directions(path, lo, hi, out);
        return out;
    }
};

// ---------------------------------------------------------------------------
// Heading change through a distance
// ---------------------------------------------------------------------------

TEST_F(TurnsTest, CornerAngleHasItsSizeAndSideAndTheHeadingBeforeIt) {
    struct Case {
        float turn_deg;
    } cases[] = {{90}, {-90}, {45}, {-120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn_deg);
        const RoutePath path = route_through(road_of_legs({{100, c.turn_deg}, {100, 0}}));
        float angle = 0;
        Vec3 heading;
        ASSERT_TRUE(turn_angle_at(path, 100, angle, &heading));
        EXPECT_NEAR(angle, c.turn_deg * degree, 0.02f);
        EXPECT_NEAR(heading.x, 1, 1e-4f);
        EXPECT_NEAR(heading.y, 0, 1e-4f);
        EXPECT_EQ(heading.z, 0);
    }
}

TEST_F(TurnsTest, HairpinsKeepTheirFullAngleAndSide) {
    // A right U-turn over a 10 m link, and one that swings on past the
    // opposite direction: comparing only the two ends would call the second
    // a left turn of about 169 degrees.
    struct Case {
        std::vector<Vec3> corners;
        float expected;
    } cases[] = {
        {{{0, 0, 0}, {100, 0, 0}, {100, -10, 0}, {0, -10, 0}}, -pi},
        {{{0, 0, 0}, {100, 0, 0}, {100, -10, 0}, {0, 10, 0}}, -(pi + std::atan2(20.0f, 100.0f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const RoutePath path = route_through(c.corners);
        float angle = 0;
        ASSERT_TRUE(turn_angle_at(path, 105, angle));
        EXPECT_NEAR(angle, c.expected, 0.05f);
    }
}

TEST_F(TurnsTest, StretchesShorterThanThreeMetresCannotBeMeasured) {
    const RoutePath path = route_through({{0, 0, 0}, {200, 0, 0}});
    struct Case {
        float s;
        bool measured;
    } cases[] = {{0, false},  {2.9f, false},   {3, true},    {20, true},
                 {197, true}, {197.1f, false}, {200, false}, {250, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        float angle = 1;
        EXPECT_EQ(turn_angle_at(path, c.s, angle), c.measured);
        if (c.measured) { EXPECT_NEAR(angle, 0, 1e-5f); }
    }
}

TEST_F(TurnsTest, TooShortOrEmptyRouteCannotBeMeasured) {
    float angle = 0;
    EXPECT_FALSE(turn_angle_at(RoutePath{}, 0, angle));
    EXPECT_FALSE(turn_angle_at(route_through({{0, 0, 0}, {5, 0, 0}}), 2.5f, angle));
}

// ---------------------------------------------------------------------------
// Turns from the route's shape
// ---------------------------------------------------------------------------

TEST_F(TurnsTest, StraightRoadHasNoShapeTurns) {
    EXPECT_TRUE(shape(route_through({{0, 0, 0}, {400, 0, 0}}), 0, 400).empty());
}

TEST_F(TurnsTest, SingleCornerGivesOneTurnOnItsSide) {
    for (float turn : {90.0f, -90.0f}) {
        SCOPED_TRACE(turn);
        const RoutePath path = route_through(road_of_legs({{150, turn}, {150, 0}}));
        const auto turns = shape(path, 0, path.length);
        ASSERT_EQ(turns.size(), 1u);
        EXPECT_EQ(turns[0].turn_side, turn > 0 ? 1 : -1);
        EXPECT_NEAR(turns[0].s, 150, 2);
        EXPECT_LT(turns[0].run_start, 150);
        EXPECT_GT(turns[0].run_end, 150);
        EXPECT_NEAR(turns[0].heading.x, 1, 1e-3f);
        EXPECT_NEAR(turns[0].heading.y, 0, 1e-3f);
        EXPECT_EQ(turns[0].keep, 0);
    }
}

TEST_F(TurnsTest, UTurnIsOneRightTurn) {
    const RoutePath path = route_through({{0, 0, 0}, {100, 0, 0}, {100, -10, 0}, {0, -10, 0}});
    const auto turns = shape(path, 0, path.length);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].turn_side, -1);
    EXPECT_NEAR(turns[0].s, 105, 3);
    float angle = 0;
    ASSERT_TRUE(turn_angle_at(path, turns[0].s, angle));
    EXPECT_NEAR(angle, -pi, 0.1f);
}

// A mission out to a dead end and back folds the route onto itself: one
// U-turn, one sign to the left, wherever the window starts as the car
// drives up to it; a row of turns of alternating sides was a flurry of signs.
TEST_F(TurnsTest, RouteFoldedBackAtADeadEndIsOneLeftUTurn) {
    struct Case {
        const char* what;
        std::vector<Vec3> corners;
        float tip;
    } cases[] = {
        {"straight street", {{0, 0, 0}, {200, 4, 0}, {0, 0, 0}, {0, -100, 0}}, 200},
        {"street with a bend point",
         {{0, 0, 0}, {82.68f, 2.458f, 0}, {223.456f, 4.469f, 0}, {82.68f, 2.458f, 0}, {0, 0, 0}, {0, -100, 0}},
         223.5f},
    };
    for (const float look : {7.5f, 15.0f, 40.0f}) {
        settings.TurnSigns.TurnLook = look;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", TurnLook " << look);
            const RoutePath path = route_through(c.corners);
            for (float car_s = c.tip - 120; car_s < c.tip - 20; car_s += 1.3f) {
                SCOPED_TRACE(car_s);
                std::vector<TurnCandidate> near_tip;
                for (const TurnCandidate& t : shape(path, car_s, car_s + 130))
                    if (std::fabs(t.s - c.tip) < 2 * look + 10) near_tip.push_back(t);
                ASSERT_EQ(near_tip.size(), 1u);
                EXPECT_EQ(near_tip[0].turn_side, 1);
                EXPECT_NEAR(near_tip[0].s, c.tip, 3);
            }
        }
    }
}

// A dead end whose street bends before its end: around the fold the angle is
// half a turn plus the bend, and its side the rounding's, so a row of turns
// of both sides stood at the end of the street. One U-turn to the left at
// the end, and the real corner on the way in keeps its own sign; also where
// the route's end point is a stub a few centimetres long, the via point
// spliced in at an angle.
TEST_F(TurnsTest, DeadEndOfABendingStreetIsOneLeftUTurn) {
    // In along +x, a left corner at 100, up a street that bends at 140 to
    // its end at 160, back the same way, and on past the corner.
    const Vec3 end{112, 56, 0}, stub{112.06f, 56.06f, 0};
    const std::vector<std::vector<Vec3>> routes{
        {{0, 0, 0}, {100, 0, 0}, {100, 40, 0}, end, {100, 40, 0}, {100, 0, 0}, {100, -100, 0}},
        {{0, 0, 0}, {100, 0, 0}, {100, 40, 0}, end, stub, {100, 40, 0}, {100, 0, 0}, {100, -100, 0}}};
    const float corner = 100, tip = 100 + 40 + 20;
    for (const auto& corners : routes) {
        const RoutePath path = route_through(corners);
        for (float car_s = tip - 120; car_s < tip - 20; car_s += 1.3f) {
            SCOPED_TRACE(testing::Message() << corners.size() << " corners, car at " << car_s);
            const auto turns = shape(path, car_s + 8, car_s + 130);
            std::vector<TurnCandidate> near_tip;
            for (const TurnCandidate& t : turns) {
                if (std::fabs(t.s - tip) < 40) near_tip.push_back(t);
                else EXPECT_NEAR(t.s, corner, 3);
            }
            ASSERT_EQ(near_tip.size(), 1u);
            EXPECT_EQ(near_tip[0].turn_side, 1);
            EXPECT_NEAR(near_tip[0].s, tip, 3);
        }
    }
}

// A hairpin that bends round by half a turn or more, on a road that does not
// fold back on itself, has its own side at every sample: one sign on that
// side. Where the route from the car begins in the bend, its first sample of
// 177 deg or more once went left as a U-turn and the rest of the bend right:
// two signs of both sides at one bend (a hill road's 190 deg right hairpin).
TEST_F(TurnsTest, HairpinOfHalfATurnOrMoreKeepsItsSide) {
    const std::vector<Vec3> corners{{0, 0, 0},          {-3.7f, 4.6f, 0},   {-3.7f, 10, 0},
                                    {0.9f, 12.4f, 0},   {9.7f, 4.8f, 0},    {14.4f, -3.8f, 0},
                                    {23.8f, -21.1f, 0}, {25.2f, -27.2f, 0}, {40, -90, 0}};
    for (const float mirror : {1.0f, -1.0f}) {
        SCOPED_TRACE(mirror > 0 ? "right hairpin" : "left hairpin");
        std::vector<Vec3> road;
        road.reserve(corners.size());
        for (const Vec3& c : corners) road.push_back({c.x * mirror, c.y, 0});
        const auto turns = shape(route_through(road), 8, 130);
        ASSERT_EQ(turns.size(), 1u);
        EXPECT_EQ(turns[0].turn_side, mirror > 0 ? -1 : 1);
    }
}

// Two corners of one side, 50 m or 56 m apart: the scan sees two runs
// with a dip between them, 10 m or 16 m wide.
class TwoCornersTest : public TurnsTest {
protected:
    bool sharp_at(const RoutePath& path, float s) {
        float angle = 0;
        return turn_angle_at(path, s, angle) && std::fabs(angle) >= 60 * degree;
    }
};

TEST_F(TwoCornersTest, LeftRunsTenMetresApartBecomeOneTurnAtTheirMiddle) {
    const RoutePath path = route_through(road_of_legs({{100, 90}, {50, 90}, {100, 0}}));
    // The fixture holds two runs: sharp at 120 and 130, not in between.
    ASSERT_TRUE(sharp_at(path, 120));
    ASSERT_TRUE(sharp_at(path, 130));
    for (float s : {122.0f, 124.0f, 126.0f, 128.0f}) ASSERT_FALSE(sharp_at(path, s)) << s;

    const auto turns = shape(path, 0, path.length);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].turn_side, 1);
    EXPECT_FLOAT_EQ(turns[0].s, (turns[0].run_start + turns[0].run_end) / 2);
    EXPECT_NEAR(turns[0].run_start, 80, 2);
    EXPECT_NEAR(turns[0].run_end, 170, 2);
    EXPECT_NEAR(turns[0].s, 125, 2);
}

TEST_F(TwoCornersTest, RightRunsSixteenMetresApartStayTwo) {
    const RoutePath path = route_through(road_of_legs({{100, -90}, {56, -90}, {100, 0}}));
    ASSERT_TRUE(sharp_at(path, 120));
    ASSERT_TRUE(sharp_at(path, 136));
    for (float s = 122; s <= 134; s += 2) ASSERT_FALSE(sharp_at(path, s)) << s;

    const auto turns = shape(path, 0, path.length);
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].turn_side, -1);
    EXPECT_EQ(turns[1].turn_side, -1);
    EXPECT_NEAR(turns[0].s, 100, 2);
    EXPECT_NEAR(turns[1].s, 156, 2);
    // The second turn's heading is the road between the corners.
    EXPECT_NEAR(turns[1].heading.x, 0, 1e-3f);
    EXPECT_NEAR(turns[1].heading.y, -1, 1e-3f);
}

TEST_F(TurnsTest, OppositeRunsAreNeverMerged) {
    // An S-bend: a left corner and a right corner 20 m apart.
    const RoutePath path = route_through(road_of_legs({{100, 90}, {20, -90}, {100, 0}}));
    const auto turns = shape(path, 0, path.length);
    ASSERT_GE(turns.size(), 1u);
    for (size_t i = 1; i < turns.size(); ++i) {
        EXPECT_NE(turns[i].turn_side, turns[i - 1].turn_side);
        EXPECT_GT(turns[i].s, turns[i - 1].s);
    }
}

TEST_F(TurnsTest, CornerRightAtTheRouteStartIsNotFound) {
    // 1.5 m after the start the stretch before any sample that could see the
    // corner whole is under 3 m; later samples see only part of it.
    const RoutePath near_start = route_through({{0, 0, 0}, {1.5f, 0, 0}, {1.5f, 200, 0}});
    EXPECT_TRUE(shape(near_start, 0, near_start.length).empty());
    const RoutePath further = route_through({{0, 0, 0}, {40, 0, 0}, {40, 200, 0}});
    EXPECT_EQ(shape(further, 0, further.length).size(), 1u);
}

TEST_F(TurnsTest, ShapeTurnsOutsideTheWindowAreLeftOut) {
    const RoutePath path = route_through(road_of_legs({{100, 90}, {150, -90}, {150, 0}}));
    ASSERT_EQ(shape(path, 0, path.length).size(), 2u);
    struct Case {
        float lo, hi;
        size_t count;
    } cases[] = {{0, 120, 1}, {120, 400, 1}, {110, 240, 0}, {90, 260, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        const auto turns = shape(path, c.lo, c.hi);
        EXPECT_EQ(turns.size(), c.count);
        for (const TurnCandidate& t : turns) {
            EXPECT_GE(t.s, c.lo);
            EXPECT_LE(t.s, c.hi);
        }
    }
}

TEST_F(TurnsTest, ShapeScanStaysInTheReservedRoom) {
    const RoutePath path = route_through(road_of_legs({{100, 90}, {150, -90}, {150, 0}}));
    std::vector<TurnCandidate> out;
    out.reserve(8);
    const TurnCandidate* room = out.data();
    for (int frame = 0; frame < 3; ++frame) turns_from_shape(path, 0, path.length, out);
    EXPECT_EQ(out.data(), room);
    EXPECT_EQ(out.size(), 2u);
}

TEST_F(TurnsTest, TurnDegreesSetsHowSharpAShapeTurnMustBe) {
    const RoutePath path = route_through(road_of_legs({{100, 45}, {100, 0}}));
    settings.TurnSigns.TurnDegrees = 60;
    EXPECT_TRUE(shape(path, 0, path.length).empty());
    settings.TurnSigns.TurnDegrees = 40;
    EXPECT_EQ(shape(path, 0, path.length).size(), 1u);
}

// ---------------------------------------------------------------------------
// Turns from the game's directions
// ---------------------------------------------------------------------------

constexpr uint32_t right = 1;
constexpr uint32_t left = 2;

class DirectionsTest : public TurnsTest {
protected:
    // A straight road along +x: a direction's x is its s.
    RoutePath road = route_through({{0, 0, 0}, {600, 0, 0}});
    void give(std::vector<GameDirection> list) {
        route.directions = std::move(list);
        route.directions_valid = true;
    }
};

TEST_F(DirectionsTest, SameSideTurnsMergeWithinTwiceTurnLook) {
    struct Case {
        float gap;
        size_t count;
    } cases[] = {{20, 1}, {29.9f, 1}, {31, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        give({{{100, 0, 0}, 2, left}, {{100 + c.gap, 0, 0}, 2, left}});
        const auto turns = directions(road, 0, 500);
        ASSERT_EQ(turns.size(), c.count);
        EXPECT_FLOAT_EQ(turns[0].s, 100);
        EXPECT_FLOAT_EQ(turns[0].run_start, 100);
        EXPECT_FLOAT_EQ(turns[0].run_end, c.count == 1 ? 100 + c.gap : 100);
    }
}

TEST_F(DirectionsTest, MergedRunReachesOnFromItsLastMember) {
    give({{{100, 0, 0}, 2, left}, {{125, 0, 0}, 2, left}, {{150, 0, 0}, 2, left}, {{160, 0, 0}, 2, left}});
    const auto turns = directions(road, 0, 500);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_FLOAT_EQ(turns[0].s, 100);
    EXPECT_FLOAT_EQ(turns[0].run_end, 160);
}

TEST_F(DirectionsTest, LeftAndRightAreNeverMerged) {
    give({{{100, 0, 0}, 2, left}, {{105, 0, 0}, 2, right}});
    const auto turns = directions(road, 0, 500);
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].turn_side, 1);
    EXPECT_EQ(turns[1].turn_side, -1);
}

TEST_F(DirectionsTest, TurnsComeSortedByRouteDistance) {
    give({{{300, 0, 0}, 2, right}, {{100, 0, 0}, 2, left}, {{200, 0, 0}, 6, right}});
    const auto turns = directions(road, 0, 500);
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_FLOAT_EQ(turns[0].s, 100);
    EXPECT_FLOAT_EQ(turns[1].s, 200);
    EXPECT_FLOAT_EQ(turns[2].s, 300);
}

// The game's list need not be in route order: every direction inside the
// window is placed, whatever lies beyond it and wherever that is listed.
TEST_F(DirectionsTest, ListOutOfRouteOrderStillPlacesEveryTurnInTheWindow) {
    struct Case {
        const char* what;
        std::vector<GameDirection> listed;
    } cases[] = {
        {"arrive listed first", {{{590, 0, 0}, 7, left}, {{100, 0, 0}, 2, left}, {{200, 0, 0}, 2, right}}},
        {"a turn beyond the window before those inside",
         {{{500, 0, 0}, 2, right}, {{100, 0, 0}, 2, left}, {{200, 0, 0}, 2, right}}},
        {"arrive between two turns",
         {{{100, 0, 0}, 2, left}, {{590, 0, 0}, 7, right}, {{200, 0, 0}, 2, right}}},
        {"in route order", {{{100, 0, 0}, 2, left}, {{200, 0, 0}, 2, right}, {{590, 0, 0}, 7, right}}},
    };
    // A point every 10 m, as the game's routes have them: one long segment
    // would pass every direction inside any window.
    std::vector<Vec3> points;
    for (int i = 0; i <= 60; ++i) points.push_back({10.0f * static_cast<float>(i), 0, 0});
    const RoutePath street = route_through(points);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        give(c.listed);
        const auto turns = directions(street, 0, 300);
        ASSERT_EQ(turns.size(), 2u);
        EXPECT_FLOAT_EQ(turns[0].s, 100);
        EXPECT_EQ(turns[0].turn_side, 1);
        EXPECT_FLOAT_EQ(turns[1].s, 200);
        EXPECT_EQ(turns[1].turn_side, -1);
    }
}

TEST_F(DirectionsTest, KindsAndSidesThatGiveTurns) {
    struct Case {
        uint32_t kind, side;
        bool keep_setting;
        bool taken;
        int32_t turn_side;
        uint8_t keep;
    } cases[] = {
        {2, left, true, true, 1, 0},    {2, right, true, true, -1, 0}, {1, left, true, true, 1, 0},
        {4, right, true, true, -1, 0},  {5, left, true, true, 1, 0},   {6, right, true, true, -1, 0},
        {0, left, true, false, 0, 0},   {7, right, true, false, 0, 0}, {3, left, true, true, 1, 1},
        {3, right, false, false, 0, 0}, {2, 0, true, false, 0, 0},     {6, 3, true, false, 0, 0},
        {9, left, true, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " side " << c.side << " keep " << c.keep_setting);
        settings.TurnSigns.Keep = c.keep_setting;
        give({{{100, 0, 0}, c.kind, c.side}});
        const auto turns = directions(road, 0, 500);
        ASSERT_EQ(turns.size(), c.taken ? 1u : 0u);
        if (!c.taken) continue;
        EXPECT_EQ(turns[0].turn_side, c.turn_side);
        EXPECT_EQ(turns[0].keep, c.keep);
    }
}

TEST_F(DirectionsTest, DirectionMustLieOnTheRoute) {
    struct Case {
        float off;
        bool taken;
    } cases[] = {{0, true}, {5, true}, {6, false}, {-6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        give({{{100, c.off, 0}, 2, left}});
        const auto turns = directions(road, 0, 500);
        ASSERT_EQ(turns.size(), c.taken ? 1u : 0u);
        if (c.taken) { EXPECT_FLOAT_EQ(turns[0].s, 100); }
    }
}

// The route runs under a junction it reaches later, 3 m beside and 11 m
// above: the junction's direction is not on the stretch under it.
TEST_F(DirectionsTest, DirectionOnABridgeOverTheRouteIsNotOnTheRouteBelow) {
    const RoutePath loop =
        route_through({{0, 0, -11}, {300, 0, -11}, {300, 40, 0}, {100, 40, 0}, {100, 3, 0}, {0, 3, 0}});
    give({{{100, 3, 0}, 2, right}});
    EXPECT_TRUE(directions(loop, 0, 200).empty());
    const auto turns = directions(loop, 500, 600);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_NEAR(turns[0].s, 577, 1e-2f);
}

TEST_F(DirectionsTest, WindowAndHeadingBeforeTheTurn) {
    const RoutePath bend = route_through({{0, 0, 0}, {100, 0, 0}, {100, 300, 0}});
    give({{{100, 0, 0}, 2, left}, {{100, 50, 0}, 2, right}, {{100, 250, 0}, 2, left}});
    const auto turns = directions(bend, 90, 200);
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_NEAR(turns[0].s, 100, 1e-3f);
    EXPECT_NEAR(turns[0].heading.x, 1, 1e-4f);
    EXPECT_NEAR(turns[1].s, 150, 1e-3f);
    EXPECT_NEAR(turns[1].heading.y, 1, 1e-4f);
    EXPECT_EQ(turns[1].heading.z, 0);
}

// A mission out to a via point at the end of a spur and back: the route
// passes the spur's junction J (0, 0), the fork M (0, -50) before it and the
// junction K (0, -100) where it came in once on the way out and once on the
// way back. The game lists a direction for each leg, in route order: left
// into the spur at J (s 300), the U-turn at the via point (500), right out
// of the spur at J (700), keep left at M (750), left at K (800), the arrival.
class OutAndBackTest : public DirectionsTest {
protected:
    const std::vector<Vec3> corners{{0, -300, 0}, {0, -100, 0}, {0, -50, 0},  {0, 0, 0},     {-200, 0, 0},
                                    {0, 0, 0},    {0, -50, 0},  {0, -100, 0}, {200, -100, 0}};
    const std::vector<GameDirection> in_route_order{{{0, 0, 0}, 2, left},    {{-200, 0, 0}, 6, left},
                                                    {{0, 0, 0}, 2, right},   {{0, -50, 0}, 3, left},
                                                    {{0, -100, 0}, 2, left}, {{200, -100, 0}, 7, 0}};

    // The same route as a slot that holds it from the destination back to the
    // car: the builder turns it round, and the game lists its directions from
    // that end too.
    RoutePath from_the_far_end() const {
        std::vector<route_fixture::RawPoint> raw;
        for (auto c = corners.rbegin(); c != corners.rend(); ++c) raw.push_back({c->x, c->y, c->z, 0});
        RoutePath path;
        build_route_path(raw.data(), static_cast<uint32_t>(raw.size()), corners.front(), {}, false, path);
        return path;
    }
};

TEST_F(OutAndBackTest, EachDirectionStandsOnItsOwnLeg) {
    struct Turn {
        float s;
        int32_t side;
        uint8_t keep;
    };
    struct Case {
        const char* what;
        float lo, hi;
        std::vector<Turn> turns;
    } cases[] = {
        {"the spur ahead: only the way in turns at J", 250, 400, {{300, 1, 0}}},
        {"before J: nothing turns at M or K on the way out", 180, 290, {}},
        {"the U-turn inside the stretch searched, the way back beyond it", 250, 450, {{300, 1, 0}}},
        {"the whole spur in one window",
         250,
         850,
         {{300, 1, 0}, {500, 1, 0}, {700, -1, 0}, {750, 1, 1}, {800, 1, 0}}},
        {"the way back at K: all before it passed already", 790, 990, {{800, 1, 0}}},
    };
    for (bool far_end_first : {false, true}) {
        const RoutePath path = far_end_first ? from_the_far_end() : route_through(corners);
        ASSERT_TRUE(path.valid);
        ASSERT_NEAR(path.length, 1000, 1e-3f);
        std::vector<GameDirection> listed = in_route_order;
        if (far_end_first) std::reverse(listed.begin(), listed.end());
        give(listed);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (far_end_first ? ", slot from the far end" : ""));
            const auto turns = directions(path, c.lo, c.hi);
            EXPECT_EQ(turns.size(), c.turns.size());
            if (turns.size() != c.turns.size()) continue;
            for (size_t i = 0; i < turns.size(); ++i) {
                EXPECT_NEAR(turns[i].s, c.turns[i].s, 1e-3f);
                EXPECT_EQ(turns[i].turn_side, c.turns[i].side);
                EXPECT_EQ(turns[i].keep, c.turns[i].keep);
            }
        }
    }
}

TEST_F(DirectionsTest, NoDirectionsGiveNoTurns) {
    give({});
    EXPECT_TRUE(directions(road, 0, 500).empty());
    std::vector<TurnCandidate> out(3);
    turns_from_directions(road, 0, 500, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
