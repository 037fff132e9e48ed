// A scenario's settings as a player's: in Routelume.ini before the plug-in
// starts, and judged by the oracle with the plug-in's own defaults.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "oracle/expected_settings.h"
#include "text/ini_edit.h"

namespace sim {
namespace {

// The grid town's first corners, with the signs and arrows raised and more
// arrows, further apart: each of them judged from the first frame on.
constexpr const char* raised_drive = R"({
  "description": "The grid town's first corners with the signs and arrows raised",
  "world": "grid",
  "start": [0, 0],
  "start_toward": [120, 0],
  "mission": [[120, 120], [240, 240]],
  "cruise_speed": 12,
  "duration": 12,
  "expect_arrival": false,
  "settings": {"TurnSigns": {"Height": 10}, "Arrows": {"Height": 1, "MaxCount": 14, "Spacing": 22}}
})";

TEST(ScenarioSettings, AreInForceFromThePlugInsStart) {
    std::string folder = fresh_folder("scenario_settings");
    write_file(folder + "/raised.json", raised_drive);
    CliRun run = run_sim({folder + "/raised.json", "--out", folder + "/run", "--no-progress"}, folder);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string log = read_file(folder + "/run/tamo.log");
    // Its first read has them; the file needs neither writing nor reading again.
    size_t first = log.find("Routelume: settings: ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Routelume: settings: 14 chevrons every 22 m,"), first) << log;
    EXPECT_EQ(log.find("Routelume: settings: ", first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("wrote the default"), std::string::npos) << log;
    // The player's file is the plug-in's whole default file with the values put in.
    std::string ini = read_file(folder + "/run/Routelume.ini");
    EXPECT_EQ(ini.rfind("; Routelume settings. Delete this file to get the defaults back.", 0), 0u) << ini;
    EXPECT_EQ(ini_value(ini, "TurnSigns", "Height", ""), "10");
    EXPECT_EQ(ini_value(ini, "Arrows", "Spacing", ""), "22");
}

TEST(ScenarioSettings, TheOraclesDefaultsAreThoseOfThePlugInsDefaultFile) {
    std::string folder = fresh_folder("oracle_defaults");
    write_file(folder + "/short.json", short_drive);
    CliRun run = run_sim({folder + "/short.json", "--out", folder + "/run", "--no-progress"}, folder);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string written = read_file(folder + "/run/Routelume.ini");
    for (const ExpectedKey& k : expected_keys())
        EXPECT_NE(ini_value(written, k.section, k.key, "(absent)"), "(absent)")
            << k.section << " " << k.key;
    // The file as the plug-in writes it reads as no file at all.
    EXPECT_TRUE(expected_settings(written) == expected_settings(""));
}

// The same corners with the arrows raised a metre and a half; the player
// deletes Routelume.ini on the way, which brings back the default height.
constexpr const char* deleted_file_drive = R"({
  "description": "Routelume.ini deleted on the way through the grid town",
  "world": "grid",
  "start": [0, 0],
  "start_toward": [120, 0],
  "mission": [[120, 120], [240, 240]],
  "cruise_speed": 12,
  "duration": 16,
  "expect_arrival": false,
  "settings": {"Arrows": {"Height": 1.5}},
  "events": [{"at": 5, "do": "delete_ini"}]
})";

TEST(ScenarioSettings, ADeletedFileBringsBackTheDefaultsForThePlugInAndTheOracle) {
    std::string folder = fresh_folder("deleted_settings");
    write_file(folder + "/deleted.json", deleted_file_drive);
    CliRun run = run_sim({folder + "/deleted.json", "--out", folder + "/run", "--no-progress"}, folder);
    // The arrows laid after the re-read lie at the default height: an oracle
    // still holding them to 1.5 m fails them.
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string log = read_file(folder + "/run/tamo.log");
    EXPECT_NE(log.find("wrote the default"), std::string::npos) << log;
    std::string ini = read_file(folder + "/run/Routelume.ini");
    EXPECT_EQ(ini_value(ini, "Arrows", "Height", ""), "0.03") << ini;
}

}  // namespace
}  // namespace sim
