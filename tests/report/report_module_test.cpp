// The debug report through the built module: every section in the host's
// log while driving, and the first report after debug mode was off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "signs/module_fixture.h"

using module_fixture::ModuleRun;

namespace {

constexpr float road_z = 20;

const std::vector<Vec3> corners{{0, 0, road_z}, {200, 0, road_z}, {200, 200, road_z}, {400, 200, road_z}};

// The lines of the last report in `lines`: from its time split back one
// line (the on-screen text) to the line before the next report or the end.
std::vector<std::string> last_report(const std::vector<std::string>& lines) {
    size_t start = lines.size();
    for (size_t i = lines.size(); i-- > 1;) {
        if (lines[i].rfind("Routelume:   time over 3 s:", 0) == 0) {
            start = i - 1;
            break;
        }
    }
    return {lines.begin() + static_cast<std::ptrdiff_t>(start), lines.end()};
}

TEST(ReportThroughTheModule, DebugModeLogsEverySection) {
    ModuleRun run("[General]\nDebug=1\n");
    ASSERT_TRUE(run.loaded());
    run.lay_route(corners, {{1, 2, 2}, {2, 2, 1}});
    run.game.place_car(100);
    run.host->run_passes(200);  // more than 3 s: at least two reports

    // Each line by its section, the arrows (up to four) as one.
    const auto report = last_report(run.host->log_lines());
    ASSERT_FALSE(report.empty());
    const char* sections[] = {
        "Routelume: minimap route (GPS slot 0): ",
        "Routelume:   time over 3 s: route ",
        "Routelume:   car (100.0 0.0 20.5), route start (0.0 0.0) end (400.0 200.0)",
        "Routelume:   waypoint (400 200), first 330 m every 30 m: (0 0 20) (30 0 20) ",
        "Routelume:   arrow ",
        "Routelume:   turn sign 0: left turn at s=200.0 (car at 100.0), pos (",
        "Routelume:   sharpest turn in the next 150 m: 90 deg left at s=",
        "Routelume:   game directions: turn left at 100 m; turn right at 300 m;"};
    std::vector<std::string> seen;
    int arrow_lines = 0;
    for (const std::string& line : report) {
        std::string section = "(unknown) " + line;
        for (const char* start : sections)
            if (line.rfind(start, 0) == 0) section = start;
        if (section == sections[4]) ++arrow_lines;
        if (seen.empty() || seen.back() != section) seen.push_back(section);
    }
    EXPECT_EQ(seen, std::vector<std::string>(std::begin(sections), std::end(sections)));
    EXPECT_GE(arrow_lines, 1);
    EXPECT_LE(arrow_lines, 4);
    EXPECT_NE(report[0].find(" ms a frame (peak "), std::string::npos) << report[0];
}

TEST(ReportThroughTheModule, FirstReportAfterAMinuteCoversEveryCallSinceLoad) {
    ModuleRun run("[General]\nDebug=0\nDebugKey=F8\n");
    ASSERT_TRUE(run.loaded());
    run.lay_route(corners, {{1, 2, 2}});
    run.game.place_car(100);
    run.host->run_passes(3600);  // a minute at 60 passes a second
    run.host->key(0x77, true);   // F8: debug on
    run.host->run_passes(1);

    // Every game call the host saw up to the report is in its statistics.
    unsigned invokes = 0;
    std::string split;
    for (const sim::ServiceCall& call : run.host->service_calls()) {
        if (call.service == "invoke") ++invokes;
        if (call.service == "log" && call.text.rfind("Routelume:   time over 3 s:", 0) == 0) {
            split = call.text;
            break;
        }
    }
    ASSERT_FALSE(split.empty());
    EXPECT_GT(invokes, 3600u * 5);
    EXPECT_NE(split.find("; " + std::to_string(invokes) + " natives, "), std::string::npos)
        << invokes << ": " << split;
}

}  // namespace
