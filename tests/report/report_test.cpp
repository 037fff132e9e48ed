// The debug report, written against a game double: each section's lines, in
// order, with what the report reads and the two sets of counters it empties.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "arrows/arrows.h"
#include "pass/pass.h"
#include "plugin/plugin.h"
#include "core/core.h"
#include "markers/markers.h"
#include "route/route.h"
#include "settings/settings.h"
#include "signs/route_fixture.h"
#include "support/game_double.h"

using game_double::GameDouble;
using game_double::ScopedGameHost;
using route_fixture::route_through;

namespace {

const std::string prefix = "Routelume: ";

// Every test drives write_debug_report through the global settings, route, markers and pass
// objects. Those outlive a test, so the fixture resets them both before and after each one and
// takes the report's lines from the game double's log.
class ReportTest : public ::testing::Test {
protected:
    GameDouble game;
    // Declared after game because it holds on to it: members are destroyed in reverse order, so
    // the host goes before the double it was built from.
    ScopedGameHost host{game};

    void SetUp() override {
        reset();
        native_stats_text(5);  // calls of earlier tests are not this test's
        game.reset_calls();
    }
    void TearDown() override { reset(); }
    // Puts back the globals these tests write to, field by field for route, markers and pass. A
    // test that sets another field of them has to add it here, or the value reaches the next test.
    void reset() {
        settings = Settings();
        route.path = RoutePath();
        markers.arrows.clear();
        markers.turn_signs.clear();
        pass.car_s = 0;
        route.directions.clear();
        route.directions_valid = false;
        for (double& time : pass.stage_times) time = 0;
    }

    // The log is emptied first, so the returned copy holds the lines of this one report even when
    // a test asks for several. The screen text becomes the first line.
    std::vector<std::string> report(const char* screen_text = "screen text") {
        game.log_lines.clear();
        write_debug_report(screen_text, game.character);
        return game.log_lines;
    }
    // The report's lines that start with `start` (after the prefix).
    std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                            const std::string& start) {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the very start of the line, which makes it a
        // prefix test.
        for (const std::string& line : lines)
            if (line.rfind(prefix + start, 0) == 0) out.push_back(line);
        return out;
    }
    // Gives the line only if exactly one matches. Otherwise it returns text such as "(0 lines)" or
    // "(2 lines)", so a missing or repeated line fails the caller's comparison with a readable
    // message instead of an index out of range.
    std::string line_starting(const std::vector<std::string>& lines, const std::string& start) {
        const auto found = lines_starting(lines, start);
        return found.size() == 1
                   ? found[0]
                   : std::string("(").append(std::to_string(found.size())).append(" lines)");
    }

    // Sets the fields the tests vary and leaves the others at Chevron's defaults. In the turn sign
    // lines, side 1 is printed as left and the other sides as right.
    static Chevron chevron(float s, Vec3 at, int32_t marker, int32_t fade, bool leaving,
                           int32_t side = 0) {
        Chevron a;
        a.s = s;
        a.marker_position = at;
        a.marker = marker;
        a.fade_step = fade;
        a.leaving = leaving;
        a.turn_side = side;
        return a;
    }
};

TEST_F(ReportTest, SectionsComeInTheirOrder) {
    route.path = route_through({{0, 0, 0}, {100, 0, 0}, {100, 300, 0}});
    pass.car_s = 10;
    markers.arrows = {chevron(26, {26, 0, 0}, 5, 8, false), chevron(44, {44, 0, 0}, 6, 8, false)};
    markers.turn_signs = {chevron(100, {100, 0, 5}, 7, 8, false, 1)};
    route.directions = {{{100, 0, 0}, 2, 2}};
    route.directions_valid = true;

    const auto lines = report("minimap route (GPS slot 0) | 0.50 ms a frame (peak 1.0)");
    // Two arrows, one sign and a directions block that was read are set up above, so each optional
    // section has something to print. The first entry is the screen text handed to the report.
    const char* starts[] = {"minimap route (GPS slot 0) | 0.50 ms a frame (peak 1.0)",
                            "  time over 3 s: ",
                            "  car (",
                            "  waypoint (",
                            "  arrow 0 ",
                            "  arrow 1 ",
                            "  turn sign 0: ",
                            "  sharpest turn in the next 150 m: ",
                            "  game directions:"};
    // Has to stop the test on a mismatch, since the loop below uses one index for both arrays.
    ASSERT_EQ(lines.size(), std::size(starts));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(prefix + starts[i], 0), 0u) << lines[i];
    EXPECT_EQ(lines[0], prefix + starts[0]);
}

TEST_F(ReportTest, TimeSplitReportsAndEmptiesTheStageTimesAndCallStatistics) {
    // 5.75 is exact in binary and lies halfway between 5.7 and 5.8. Printing one decimal takes the
    // even digit, hence "rest 5.8" below.
    const double times[5] = {1.5, 2, 3, 4, 5.75};
    for (int i = 0; i < 5; ++i) pass.stage_times[i] = times[i];
    // Three calls of one native and one of another make the 4 natives expected in the line, listed
    // with x3 and x1.
    for (int i = 0; i < 3; ++i) {
        native_begin(natives::frame_time);
        native_invoke();
    }
    native_begin(natives::waypoint_active);
    native_invoke();

    // The count is 4 and not 6 because the statistics are taken before the report asks the game
    // about the car. Those two calls are left over for the second report.
    const std::string first = line_starting(report(), "  time over 3 s:");
    EXPECT_EQ(first.rfind(prefix + "  time over 3 s: route 1.5 ms, keeping arrows 2.0, new arrows 3.0, "
                                   "markers 4.0, rest 5.8; 4 natives, ",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find(" EB31C3C7A18DFDD6 x3 "), std::string::npos) << first;
    EXPECT_NE(first.find(" 3954A11BDFD4E440 x1 "), std::string::npos) << first;
    for (double time : pass.stage_times) EXPECT_EQ(time, 0);

    // The next report covers only what came after: the first report's own
    // two car calls.
    const std::string second = line_starting(report(), "  time over 3 s:");
    EXPECT_EQ(second.rfind(prefix + "  time over 3 s: route 0.0 ms, keeping arrows 0.0, new arrows 0.0, "
                                    "markers 0.0, rest 0.0; 2 natives, ",
                           0),
              0u)
        << second;
}

TEST_F(ReportTest, CarLineAsksOnlyForTheVehicleAndItsPosition) {
    // In a vehicle the report makes two calls, one for the vehicle and one for its position. On
    // foot the second call is left out and the position prints as zeros, although the double still
    // holds a car position.
    struct Case {
        bool in_vehicle;
        const char* car;
        int calls;
    } cases[] = {{true, "car (1.5 -2.2 30.1)", 2}, {false, "car (0.0 0.0 0.0)", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_vehicle);
        // The coordinates include exact halves of the last printed digit: -2.25 becomes -2.2 and
        // 110.75 becomes 110.8, each going to the even digit.
        route.path = route_through({{10.5f, 20, 0}, {110.75f, -20, 0}});
        game.in_vehicle = c.in_vehicle;
        game.car_position = {1.5f, -2.25f, 30.125f};
        // Setting up the case must not count, as total_calls is compared with the report's own
        // calls below.
        game.reset_calls();
        const auto lines = report();
        EXPECT_EQ(line_starting(lines, "  car ("),
                  prefix + "  " + c.car + ", route start (10.5 20.0) end (110.8 -20.0)");
        EXPECT_EQ(game.total_calls(), c.calls);
        EXPECT_EQ(game.calls_of(natives::character_vehicle), 1);
    }
}

TEST_F(ReportTest, EmptyRouteGivesZeroEndsNoSamplesAndNoSharpestTurn) {
    // The car is asked from the game and so is printed without a route, while both route ends fall
    // back to zeros.
    game.car_position = {3, 4, 5};
    const auto lines = report();
    EXPECT_EQ(line_starting(lines, "  car ("),
              prefix + "  car (3.0 4.0 5.0), route start (0.0 0.0) end (0.0 0.0)");
    // The line stops at the colon because there are no points to sample. The waypoint shown is the
    // empty path's destination, not something asked from the game.
    EXPECT_EQ(line_starting(lines, "  waypoint ("), prefix + "  waypoint (0 0), first 330 m every 30 m:");
    EXPECT_TRUE(lines_starting(lines, "  sharpest").empty());
    EXPECT_TRUE(lines_starting(lines, "  game directions").empty());
}

TEST_F(ReportTest, SamplesFollowThirtyMetreMarksFromTheLastPointListed) {
    // With points 50 m apart the mark starts at 0 and the point at 0 is listed; the mark goes to
    // 30 and the next point at or past it is 50; the mark goes to 60 and the next is 100. The
    // twelve marks from 0 to 330 thus reach the point at 550. With points 10 m apart each mark
    // falls on a point.
    struct Case {
        float spacing;
        std::string samples;
    } cases[] = {
        // Each listed point moves the mark 30 m on from the mark, not from the point.
        {50,
         " (0 0 0) (50 0 0) (100 0 0) (150 0 0) (200 0 0) (250 0 0) (300 0 0) (350 0 0)"
         " (400 0 0) (450 0 0) (500 0 0) (550 0 0)"},
        {10,
         " (0 0 0) (30 0 0) (60 0 0) (90 0 0) (120 0 0) (150 0 0) (180 0 0) (210 0 0)"
         " (240 0 0) (270 0 0) (300 0 0) (330 0 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        std::vector<Vec3> points;
        // The bound is inclusive, so the last point is at 1000 m for both spacings and gives the
        // waypoint (1000 0).
        for (int i = 0; i * c.spacing <= 1000; ++i) points.push_back({i * c.spacing, 0, 0});
        route.path = route_through(points);
        EXPECT_EQ(line_starting(report(), "  waypoint ("),
                  prefix + "  waypoint (1000 0), first 330 m every 30 m:" + c.samples);
    }
}

TEST_F(ReportTest, SampleCoordinatesDropTheirFraction) {
    // Fractions are cut towards zero, not rounded or floored: -0.5 prints as 0 without a sign,
    // -4.9 as -4 and 3.7 as 3.
    route.path = route_through({{-0.5f, -4.9f, 3.7f}, {-100.9f, -4.9f, -2.2f}});
    // Set apart from the route's last point, so the line shows that the waypoint comes from the
    // destination.
    route.path.destination = {-12.7f, 45.2f, 0};
    EXPECT_EQ(line_starting(report(), "  waypoint ("),
              prefix + "  waypoint (-12 45), first 330 m every 30 m: (0 -4 3) (-100 -4 -2)");
}

TEST_F(ReportTest, FirstFourArrowsAreListed) {
    // Five arrows, one more than the report lists. The marker and the fade step grow with the
    // index, so a line that mixed up two arrows would not match, and only arrow 1 is leaving.
    for (int i = 0; i < 5; ++i)
        markers.arrows.push_back(chevron(20.0f + i, {1, 2, 3.26f}, 4097 + i, i, i == 1));
    const auto lines = lines_starting(report(), "  arrow ");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], prefix + "  arrow 0 s=20.0 at (1.0 2.0 3.3) marker 4097 fade 0/8");
    EXPECT_EQ(lines[1], prefix + "  arrow 1 s=21.0 at (1.0 2.0 3.3) marker 4098 fade 1/8 leaving");
    EXPECT_EQ(lines[3].rfind(prefix + "  arrow 3 s=23.0", 0), 0u);

    markers.arrows.clear();
    EXPECT_TRUE(lines_starting(report(), "  arrow ").empty());
}

TEST_F(ReportTest, EverySignIsListedWithItsSide) {
    pass.car_s = 20.5f;
    // Side 0 is printed as a right turn just like -1. Only the last sign is leaving, which the
    // final check looks for.
    for (int32_t side : {1, 0, -1})
        markers.turn_signs.push_back(chevron(100, {100, 0, 17}, 12, 8, side == -1, side));
    const auto lines = lines_starting(report(), "  turn sign ");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], prefix +
                            "  turn sign 0: left turn at s=100.0 (car at 20.5), "
                            "pos (100.0 0.0 17.0), marker 12, fade 8/8, leaving 0");
    EXPECT_EQ(lines[1].rfind(prefix + "  turn sign 1: right turn ", 0), 0u);
    EXPECT_EQ(lines[2].rfind(prefix + "  turn sign 2: right turn ", 0), 0u);
    EXPECT_NE(lines[2].find("leaving 1"), std::string::npos);
}

TEST_F(ReportTest, SharpestTurnLooksOnlyAtTheNext150Metres) {
    // The second case has its corner at 200 m, outside the 150 m looked at. The line is still
    // printed then, with 0 degrees, the side "right" and s=0.
    struct Case {
        const char* name;
        std::vector<Vec3> corners;
        float car;
        const char* angle_and_side;
        // The angle is found near a corner rather than exactly on it, so a range is accepted: 84
        // to 116 for the corner at 100 m.
        float from, to;  // where its s may lie
    } cases[] = {
        {"left corner ahead", {{0, 0, 0}, {100, 0, 0}, {100, 200, 0}}, 0, "90 deg left", 84, 116},
        {"corner beyond 150 m", {{0, 0, 0}, {200, 0, 0}, {200, 100, 0}}, 0, "0 deg right", 0, 0},
        // 20 m before the end, the corner 10 m ahead is found and the one
        // behind is not.
        {"20 m before the end",
         {{0, 0, 0}, {100, 0, 0}, {100, 10, 0}, {280, 10, 0}, {280, 0, 0}},
         270,
         "90 deg right",
         270,
         296},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        route.path = route_through(c.corners);
        pass.car_s = c.car;
        const std::string line = line_starting(report(), "  sharpest turn");
        std::smatch found;
        // regex_match needs the whole line to fit, so extra text at the end fails too. The groups
        // are the angle with its side, the place along the route and the route length.
        const std::regex pattern(
            "Routelume:   sharpest turn in the next 150 m: (\\d+ deg \\w+) at s=([0-9.]+) "
            "\\(a sign takes 60\\), route (\\d+) m");
        ASSERT_TRUE(std::regex_match(line, found, pattern)) << line;
        EXPECT_EQ(found[1].str(), c.angle_and_side);
        const float s = std::stof(found[2].str());
        EXPECT_GE(s, c.from);
        EXPECT_LE(s, c.to);
        // The length is printed in whole metres, so the real length is rounded before comparing.
        EXPECT_EQ(std::stof(found[3].str()), std::round(route.path.length));
    }
}

TEST_F(ReportTest, GameDirectionsWithNamesAndDistancesAhead) {
    route.path = route_through({{0, 0, 0}, {600, 0, 0}});
    pass.car_s = 20;
    // Distances run along the route from the car: 100 - 20 gives 80 m. The third entry lies 3 m
    // beside the road and still gives 280. Kind 9 has no name and prints as "?", side 2 is left, 1
    // is right, and sides 0 and 7 print no side.
    route.directions = {{{100, 0, 0}, 2, 2}, {{200, 0, 0}, 9, 1}, {{300, 3, 0}, 3, 0}, {{50, 0, 0}, 6, 7}};
    route.directions_valid = true;
    EXPECT_EQ(line_starting(report(), "  game directions:"),
              prefix +
                  "  game directions: turn left at 80 m; ? right at 180 m; keep at 280 m;"
                  " U-turn at 30 m;");

    // A block that was read but holds no entries keeps its heading, unlike a block that was not
    // read.
    route.directions.clear();
    EXPECT_EQ(line_starting(report(), "  game directions:"), prefix + "  game directions:");
}

TEST_F(ReportTest, GameDirectionsNeedARouteAndAReadBlock) {
    struct Case {
        bool route_valid, block_read;
        size_t lines;
    } cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.route_valid << c.block_read);
        route.path = route_through({{0, 0, 0}, {600, 0, 0}});
        // Overwrites the flag while the points stay in place, so it is the flag that suppresses
        // the line and not an empty path.
        route.path.valid = c.route_valid;
        route.directions_valid = c.block_read;
        route.directions = {{{100, 0, 0}, 2, 2}};
        EXPECT_EQ(lines_starting(report(), "  game directions:").size(), c.lines);
    }
}

TEST_F(ReportTest, LongDirectionListIsCutNotOverrun) {
    route.path = route_through({{0, 0, 0}, {6000, 0, 0}});
    route.directions_valid = true;
    // An entry takes up to 25 characters, as in " turn (4) left at 5670 m;", so 64 of them would
    // need almost 1600.
    for (int i = 0; i < 64; ++i) route.directions.push_back({{i * 90.0f, 0, 0}, 4, 2});
    const std::string line = line_starting(report(), "  game directions:");
    EXPECT_LE(line.size(), prefix.size() + 899);
    // The list has to be filled close to the limit. Dropping it altogether would satisfy the upper
    // bound alone.
    EXPECT_GT(line.size(), 800u);
}

}  // namespace
