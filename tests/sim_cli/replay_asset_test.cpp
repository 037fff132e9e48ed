// Without three.js beside the page template (no npm ci in sim/replay) a run
// still gives its checks' verdict: the missing asset is a warning. Without
// the template itself there is no replay to make, which is known at once.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace sim {
namespace {

TEST(ReplayAsset, AMissingThreeJsIsAWarningNotAFailure) {
    std::string folder = fresh_folder("replay_asset");
    std::string replay_dir = folder + "/replay";
    std::filesystem::create_directories(replay_dir);
    std::filesystem::copy_file(std::string(ROUTELUME_SOURCE_DIR) + "/sim/replay/replay.html",
                               replay_dir + "/replay.html");
    write_file(folder + "/short.json", short_drive);

    CliRun run = run_sim({folder + "/short.json", "--out", folder + "/run", "--replay-dir", replay_dir,
                          "--no-progress"},
                         folder);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(" 0 failed"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("warning: replay: cannot copy"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(folder + "/run/replay.html"));

    nlohmann::json summary = nlohmann::json::parse(read_file(folder + "/run/summary.json"));
    ASSERT_EQ(summary["warnings"].size(), 1u);
    EXPECT_NE(summary["warnings"][0].get<std::string>().find("three.min.js"), std::string::npos);
    EXPECT_EQ(summary["checks"]["failed"], 0u);
}

TEST(ReplayAsset, AMissingPageTemplateIsBadInputBeforeTheDrive) {
    std::string folder = fresh_folder("replay_template");
    write_file(folder + "/short.json", short_drive);
    CliRun run = run_sim({folder + "/short.json", "--out", folder + "/run", "--replay-dir",
                          folder + "/none", "--no-progress"},
                         folder);
    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("--replay-dir " + folder + "/none holds no replay.html"), std::string::npos)
        << run.err;
    // No drive, so no replay's path for a page that was never written.
    EXPECT_EQ(run.out.find("replay.html"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(folder + "/run/summary.json"));
}

}  // namespace
}  // namespace sim
