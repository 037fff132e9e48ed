// A drive with the debug line on: the plug-in says its frame figures are not
// measured under the simulator's clock, the summary and the replay give the
// real ones and name the worst frames, and no timing reaches the trace or the
// log, so two runs write them byte for byte the same.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace sim {
namespace {

// Long enough for a ledger write (every 10 s) and several debug reports.
constexpr const char* debug_drive = R"({
  "description": "A short drive along one street of the grid town with the debug line on",
  "world": "grid",
  "start": [0, 0],
  "start_toward": [120, 0],
  "waypoint": [240, 0],
  "duration": 12,
  "expect_arrival": false,
  "settings": {"General": {"Debug": 1}}
})";

TEST(TimingFigures, ADebugDriveNamesItsWorstFramesAndKeepsTraceAndLogTheSame) {
    const std::string folder = fresh_folder("timing_figures");
    write_file(folder + "/debug.json", debug_drive);
    std::string trace[2], log[2];
    nlohmann::json summary, data;
    for (int run = 0; run < 2; ++run) {
        CliRun result =
            run_sim({folder + "/debug.json", "--out", folder + "/run", "--no-progress"}, folder);
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        trace[run] = read_file(folder + "/run/trace.jsonl");
        log[run] = read_file(folder + "/run/tamo.log");
        summary = nlohmann::json::parse(read_file(folder + "/run/summary.json"));
        data = nlohmann::json::parse(replay_data(read_file(folder + "/run/replay.html")));
        if (run == 0) {
            EXPECT_NE(result.out.find("worst frames (own work, real clock):\n  frame "), std::string::npos)
                << result.out;
        }
    }
    EXPECT_TRUE(trace[0] == trace[1]) << "the trace holds no timing";
    EXPECT_TRUE(log[0] == log[1]) << "the log holds no timing";
    EXPECT_NE(trace[0].find(" | frame time not measured here\""), std::string::npos);
    EXPECT_EQ(trace[0].find(" ms a frame (peak "), std::string::npos);
    EXPECT_NE(log[0].find(" | frame time not measured here\n"), std::string::npos);

    const nlohmann::json& worst = summary["worst_frames"];
    ASSERT_EQ(worst.size(), 5u) << worst.dump();
    const std::set<std::string> stages = {"route",   "keeping arrows", "new arrows",
                                          "markers", "rest",           "loop"};
    std::set<uint64_t> frames;
    double staged_ms = 0;
    for (size_t i = 0; i < worst.size(); ++i) {
        const nlohmann::json& w = worst[i];
        frames.insert(w["frame"].get<uint64_t>());
        EXPECT_GT(w["ms"].get<double>(), 0) << w.dump();
        if (i > 0) {
            EXPECT_LE(w["ms"].get<double>(), worst[i - 1]["ms"].get<double>()) << "worst first";
        }
        EXPECT_EQ(stages.count(w["stage"].get<std::string>()), 1u) << w.dump();
        for (const auto& [stage, ms] : w["stages_ms"].items()) staged_ms += ms.get<double>();
        EXPECT_GT(w["calls"]["count"].get<int>(), 0) << w.dump();
    }
    EXPECT_EQ(frames.size(), worst.size()) << "five different frames";
    EXPECT_GT(staged_ms, 0) << "the frame update's stages are timed: " << worst.dump();
    EXPECT_GT(summary["plugin_own_ms_per_frame"]["max"].get<double>(), 0);
    EXPECT_EQ(data["timing"]["worst"], worst) << "the replay marks the frames the summary names";
}

}  // namespace
}  // namespace sim
