// The sharpest-turn line turns radians into whole degrees by dividing by
// 0.017453292. Multiplying by the reciprocal instead rounds the last bit the
// other way for a few angles; where the degrees lie just below a half, that
// shows as a whole degree more. The routes here have such angles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arrows/arrows.h"
#include "core/core.h"
#include "pass/pass.h"
#include "plugin/plugin.h"
#include "route/route.h"
#include "settings/settings.h"
#include "signs/route_fixture.h"
#include "signs/signs.h"
#include "support/game_double.h"

namespace {

using game_double::GameDouble;
using game_double::ScopedGameHost;
using route_fixture::route_through;

struct DegreeCase {
    const char* name;
    Vec3 end;           // the route runs from (0 0) to (100 0), then here
    float sharpest_s;   // where the route's sharpest angle is measured
    float angle;        // that angle, radians
    const char* shown;  // degrees and side as the line must show them
};

const DegreeCase degree_cases[] = {
    {"left, 53.4999962 degrees", {159.482315f, 80.3856583f, 0}, 92, 0.933751106f, "53 deg left"},
    {"right, 122.4999985 degrees", {46.2700729f, -84.3391647f, 0}, 108, -2.13802838f, "122 deg right"},
};

std::string sharpest_turn_line(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (line.find("sharpest turn") != std::string::npos) return line;
    return {};
}

TEST(ReportDegrees, AreTheRadiansDividedByTheFactor) {
    GameDouble game;
    ScopedGameHost host{game};
    settings = Settings();
    markers.arrows.clear();
    markers.turn_signs.clear();
    route.directions.clear();
    route.directions_valid = false;
    pass.car_s = 0;
    for (const DegreeCase& c : degree_cases) {
        SCOPED_TRACE(c.name);
        route.path = route_through({{0, 0, 0}, {100, 0, 0}, c.end});
        // The route must still give the angle this case was chosen for.
        float angle = 0;
        ASSERT_TRUE(turn_angle_at(route.path, c.sharpest_s, angle));
        ASSERT_EQ(angle, c.angle);

        game.log_lines.clear();
        write_debug_report("screen text", game.character);
        const std::string line = sharpest_turn_line(game.log_lines);
        char expected[64];
        std::snprintf(expected, sizeof expected, ": %s at s=%.1f ", c.shown, c.sharpest_s);
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
    route.path = RoutePath();
}

}  // namespace
