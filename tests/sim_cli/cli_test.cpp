// routelume-sim's command line as a user meets it: help, lists, errors of
// bad input with exit code 2, scenarios by name, and the summary of a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "scenario/command_line.h"

namespace sim {
namespace {

struct CliCase {
    // Names both the gtest case and its folder, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // An element that is exactly FILE or OUT becomes a path in the case's folder; other arguments
    // are passed on as written.
    std::vector<std::string> args;
    const char* file_text;  // written to FILE, which an arg may name; null: none
    int exit_code;
    const char* in_stdout;  // "" : not looked at
    const char* in_stderr;
};

class Cli : public ::testing::TestWithParam<CliCase> {};

// Runs one row of the table as a child process. The texts are looked for as substrings, so a row
// pins only the part of the output it is about.
TEST_P(Cli, AnswersWithItsExitCodeAndText) {
    const CliCase& c = GetParam();
    std::string folder = fresh_folder(std::string("cli_") + c.name);
    std::vector<std::string> args;
    // The paths can be filled in only here, because they depend on the case's folder. Nothing
    // creates the OUT folder beforehand.
    for (const std::string& a : c.args)
        args.push_back(a == "FILE" ? folder + "/scenario.json" : a == "OUT" ? folder + "/run" : a);
    // Without a text, FILE names a file that does not exist. The rows that do so expect a
    // complaint about the command line, which therefore has to come before any complaint about the
    // missing file.
    if (c.file_text) write_file(folder + "/scenario.json", c.file_text);
    CliRun run = run_sim(args, folder);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    // An empty expected text is found at position 0, so it matches whatever was printed.
    EXPECT_NE(run.out.find(c.in_stdout), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.in_stderr), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cli,
    ::testing::Values(
        CliCase{"help",
                {"--help"},
                nullptr,
                0,
                "exit codes:\n  0  every check passed\n  1  a check failed\n  2  bad input",
                ""},
        CliCase{"list",
                {"--list"},
                nullptr,
                0,
                "  wrong_turn          A wrong turn in the grid town: off the route, hidden, the GPS "
                "recomputes",
                ""},
        CliCase{"list_worlds", {"--list"}, nullptr, 0, "worlds:\n  monaco ", ""},
        CliCase{"list_second_city",
                {"--list"},
                nullptr,
                0,
                "\n  oakland             OpenStreetMap roads of West Oakland, California (from Debian's "
                "python-osmnx-doc)\n"
                "                      bounds -122.30258,37.80615 to -122.29825,37.80914 (lon,lat), "
                "origin 37.807645,-122.300415 (lat,lon)\n",
                ""},
        CliCase{
            "street_ends", {"--street-ends", "oakland"}, nullptr, 0, "-271 44\n-254 356\n846 1105\n", ""},
        CliCase{"street_ends_unknown_world",
                {"--street-ends", "atlantis"},
                nullptr,
                2,
                "",
                "routelume-sim: no world named \"atlantis\""},
        CliCase{
            "unknown_option", {"--foo"}, nullptr, 2, "", "routelume-sim: unknown option --foo\nusage:"},
        CliCase{"no_out", {"FILE"}, nullptr, 2, "", "no --out folder given"},
        CliCase{"missing_value", {"FILE", "--out"}, nullptr, 2, "", "--out needs a value"},
        CliCase{"malformed_json",
                {"FILE", "--out", "OUT"},
                "{\n  \"start\": [0, 0]\n  \"waypoint\": [1, 1]\n}",
                2,
                "",
                "not valid JSON: parse error at line 3, column 12"},
        CliCase{"unknown_check",
                {"FILE", "--out", "OUT"},
                R"({"start": [0, 0], "waypoint": [1, 1], "skip_checks": ["sign_sides"]})",
                2,
                "",
                "unknown check \"sign_sides\" (known: arrow_on_road,"},
        CliCase{"version", {"--version"}, nullptr, 0, "routelume-sim 1.6.0\n", ""},
        CliCase{"list_takes_no_scenario",
                {"--list", "extra"},
                nullptr,
                2,
                "",
                "routelume-sim: --list takes no scenario (extra): it lists them all\n"},
        CliCase{"option_as_folder",
                {"FILE", "--out", "--no-progress"},
                nullptr,
                2,
                "",
                "--out needs a value, not the option --no-progress\n"},
        CliCase{"unknown_name",
                {"no_such_scenario", "--out", "OUT"},
                nullptr,
                2,
                "",
                "no scenario file " ROUTELUME_SOURCE_DIR
                "/sim/scenarios/no_such_scenario.json (routelume-sim --list shows the scenarios)\n"}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

// A path that is wrong is named once, with what is wrong with it.
TEST(CliPathErrors, NameThePathOnce) {
    const std::string folder = fresh_folder("cli_path_once");
    // Never created, so loading the world has to fail.
    const std::string world = folder + "/no_such_world.osm.pbf";
    // The path goes into the JSON without escaping, so the build folder's path must hold no quote
    // or backslash.
    write_file(folder + "/scenario.json",
               R"({"world": ")" + world + R"(", "start": [0, 0], "waypoint": [1, 1]})");
    CliRun run = run_sim({folder + "/scenario.json", "--out", folder + "/run", "--no-progress"}, folder);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    // Compares the whole of stderr rather than searching it: a second mention of the path or one
    // more line would fail the test.
    EXPECT_EQ(run.err, "routelume-sim: cannot load the world " + world + ": no such file\n");
}

// The slash decides. A bare name gets the scenarios folder in front, and .json behind unless it is
// there already; anything with a slash, even ./x.json, stays unchanged.
TEST(ScenarioPath, ANameIsLookedForAmongTheScenariosAPathIsTakenAsItIs) {
    EXPECT_EQ(scenario_path("wrong_turn", "/s"), "/s/wrong_turn.json");
    EXPECT_EQ(scenario_path("wrong_turn.json", "/s"), "/s/wrong_turn.json");
    EXPECT_EQ(scenario_path("sim/scenarios/wrong_turn.json", "/s"), "sim/scenarios/wrong_turn.json");
    EXPECT_EQ(scenario_path("./x.json", "/s"), "./x.json");
}

// The name has 29 characters and the column 20, so padding alone would leave no gap before the
// description. list_text is called directly here, without a child process.
TEST(ScenarioList, ANameLongerThanItsColumnIsFollowedByOneSpace) {
    std::string folder = fresh_folder("cli_long_name");
    write_file(folder + "/a_name_longer_than_its_column.json", short_drive);
    // The description comes from short_drive, so changing its wording there breaks this search.
    EXPECT_NE(list_text(folder).find("\n  a_name_longer_than_its_column A short drive along one street"),
              std::string::npos)
        << list_text(folder);
}

TEST(CliRunSummary, SaysHowManyObjectsWereLeftAndWhetherTheLedgerHasThem) {
    std::string folder = fresh_folder("cli_summary");
    write_file(folder + "/short.json", short_drive);
    CliRun run = run_sim({folder + "/short.json", "--out", folder + "/run", "--no-progress"}, folder);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // If the run wrote no summary, the empty text makes parse throw, which gtest reports as a
    // failure.
    nlohmann::json summary = nlohmann::json::parse(read_file(folder + "/run/summary.json"));
    // The drive ends on the way: the arrows it shows then stay for the next load.
    uint64_t left = summary["objects"]["left_at_end"];
    // With nothing left over, the line checked below would say nothing about the ledger.
    EXPECT_GT(left, 0u);
    // The number is taken from summary.json and looked for in the printed line, so the two must
    // agree: with 3 left, stdout has to contain " alive at most, 3 left at the end" and the
    // verdict "right".
    EXPECT_NE(run.out.find(
                  " alive at most, " + std::to_string(left) +
                  " left at the end (right: the marker ledger lists them for the next load to delete)\n"),
              std::string::npos)
        << run.out;
}

// Real times differ between machines and runs, so the test checks the labels, the order of the
// figures and that some time was measured, but no fixed duration.
TEST(CliRunSummary, SplitsThePlugInsTimeIntoItsOwnWorkAndTheGameCalls) {
    std::string folder = fresh_folder("cli_timing");
    write_file(folder + "/short.json", short_drive);
    CliRun run = run_sim({folder + "/short.json", "--out", folder + "/run", "--no-progress"}, folder);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("plug-in time: own work median "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("; inside game calls median "), std::string::npos) << run.out;
    nlohmann::json summary = nlohmann::json::parse(read_file(folder + "/run/summary.json"));
    for (const char* key : {"plugin_own_ms_per_frame", "game_calls_ms_per_frame"}) {
        const nlohmann::json& spread = summary[key];
        EXPECT_EQ(spread["clock"], "real") << key;
        // Equal values are allowed, since frames that took equally long can make the median, p99
        // and max coincide.
        EXPECT_LE(spread["median"].get<double>(), spread["p99"].get<double>()) << key;
        EXPECT_LE(spread["p99"].get<double>(), spread["max"].get<double>()) << key;
    }
    // The game's functions run inside the passes: some of their time is measured.
    EXPECT_GT(summary["game_calls_ms_per_frame"]["max"].get<double>(), 0.0);
    // Real-clock figures stay out of the trace.
    EXPECT_EQ(read_file(folder + "/run/trace.jsonl").find("_ms"), std::string::npos);
}

}  // namespace
}  // namespace sim
