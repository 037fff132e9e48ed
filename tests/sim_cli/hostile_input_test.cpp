// What a user's machine hands the simulator by mistake: a run folder that is
// someone else's, files that are no files, scenario texts that would write
// into Routelume.ini more than one key. Each is refused as bad input (exit
// code 2), and nothing of the user's is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

struct FolderCase {
    const char* name;
    std::vector<const char*> users_files;  // made in --out before the run, each must be there after it
    int exit_code;
};

class RunFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(RunFolder, IsEmptiedOnlyWhenTheSimulatorMadeIt) {
    const FolderCase& c = GetParam();
    const std::string folder = fresh_folder(std::string("run_folder_") + c.name);
    write_file(folder + "/short.json", short_drive);
    const std::string out = folder + "/out";
    fs::create_directories(out);
    for (const char* file : c.users_files) {
        fs::create_directories(fs::path(out + "/" + file).parent_path());
        write_file(out + "/" + file, "the user's own\n");
    }
    CliRun run = run_sim({folder + "/short.json", "--out", out, "--no-progress"}, folder);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    for (const char* file : c.users_files)
        EXPECT_EQ(read_file(out + "/" + file), "the user's own\n") << file;
    if (c.exit_code == 2) {
        EXPECT_NE(run.err.find("is not empty and no earlier run of routelume-sim made it"),
                  std::string::npos)
            << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunFolder,
    ::testing::Values(FolderCase{"empty", {}, 0}, FolderCase{"users_tmp", {"tmp/thesis.txt"}, 2},
                      FolderCase{"users_hot_folder", {".tamo-hot/notes.txt"}, 2},
                      FolderCase{"users_file_named_as_a_run_file", {"summary.json"}, 2}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(RunFolder, AFolderOfAnEarlierRunIsUsedAgain) {
    const std::string folder = fresh_folder("run_folder_again");
    write_file(folder + "/short.json", short_drive);
    for (int run_number = 0; run_number < 2; ++run_number) {
        CliRun run = run_sim({folder + "/short.json", "--out", folder + "/out", "--no-progress"}, folder);
        EXPECT_EQ(run.exit_code, 0) << run_number << run.out << run.err;
    }
}

// Files the simulator reads that are no regular files: it must neither wait for
// a writer that never comes nor read a device without end.
struct NoFileCase {
    const char* name;
    const char* scenario;  // SPECIAL is replaced by the path of the file under test
    const char* special;   // "fifo", or the path of a device
    const char* complaint;
};

class NoRegularFile : public ::testing::TestWithParam<NoFileCase> {};

TEST_P(NoRegularFile, IsRefusedAtOnce) {
    const NoFileCase& c = GetParam();
    const std::string folder = fresh_folder(std::string("no_file_") + c.name);
    std::string special = c.special;
    if (special == "fifo") {
        special = folder + "/pipe.osm.pbf";
        ASSERT_EQ(mkfifo(special.c_str(), 0600), 0);
    }
    std::string scenario_path = special;
    if (c.scenario) {
        std::string text = c.scenario;
        text.replace(text.find("SPECIAL"), 7, special);
        scenario_path = folder + "/scenario.json";
        write_file(scenario_path, text);
    }
    CliRun run = run_sim({scenario_path, "--out", folder + "/out", "--no-progress"}, folder, 20);
    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(special + ": " + c.complaint), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoRegularFile,
    ::testing::Values(NoFileCase{"fifo_scenario", nullptr, "fifo", "not a regular file"},
                      NoFileCase{"device_scenario", nullptr, "/dev/zero", "not a regular file"},
                      NoFileCase{"fifo_world",
                                 R"({"world": "SPECIAL", "start": [0, 0], "waypoint": [1, 1]})", "fifo",
                                 "not a regular file"}),
    [](const ::testing::TestParamInfo<NoFileCase>& info) { return info.param.name; });

TEST(ScenarioFileSize, AFileBeyondTheCapIsRefused) {
    const std::string folder = fresh_folder("no_file_too_big");
    // A valid scenario, padded past the cap with blanks a JSON reader skips.
    std::string text = short_drive;
    text += std::string((16u << 20) + 1 - text.size(), ' ');
    write_file(folder + "/big.json", text);
    CliRun run = run_sim({folder + "/big.json", "--out", folder + "/out", "--no-progress"}, folder, 20);
    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("big.json: bigger than 16 MiB"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace sim
