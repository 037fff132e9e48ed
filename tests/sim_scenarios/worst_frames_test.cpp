// The worst frames the summary and the replay name: which frames are kept,
// where a frame's time went, and how its file and game calls read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/game_functions.h"
#include "output/worst_frames.h"

namespace sim {
namespace {

PassTiming pass_of(int64_t pass_ns, int64_t calls_ns = 0) {
    PassTiming timing;
    timing.pass_ns = pass_ns;
    timing.calls_ns = calls_ns;
    return timing;
}

std::vector<uint64_t> frames_of(const std::vector<WorstFrame>& worst) {
    std::vector<uint64_t> frames;
    frames.reserve(worst.size());
    for (const WorstFrame& w : worst) frames.push_back(w.frame);
    return frames;
}

// Own work is the pass without its game calls: a frame slow only inside the
// game's functions is no worst frame of the plug-in.
TEST(WorstFrames, KeepsTheFramesOfMostOwnWorkWorstFirst) {
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> passes;  // (pass, calls) ns, frame = index
        size_t keep;
        std::vector<uint64_t> kept;
    };
    const Case cases[] = {
        {"fewer frames than kept", {{5, 0}, {9, 0}}, 3, {1, 0}},
        {"the costliest, in order", {{5, 0}, {9, 0}, {1, 0}, {7, 0}, {8, 0}}, 3, {1, 4, 3}},
        {"game calls are not own work", {{50, 48}, {9, 0}, {6, 0}}, 2, {1, 2}},
        {"of equal ones the earlier frame", {{4, 0}, {7, 0}, {4, 0}, {7, 0}}, 3, {1, 3, 0}},
        {"none kept", {{4, 0}}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<WorstFrame> worst;
        for (size_t f = 0; f < c.passes.size(); ++f)
            note_frame_cost(worst, c.keep, f, f * 0.5, pass_of(c.passes[f].first, c.passes[f].second));
        EXPECT_EQ(frames_of(worst), c.kept) << c.what;
        for (const WorstFrame& w : worst) EXPECT_DOUBLE_EQ(w.time, w.frame * 0.5) << c.what;
    }
}

TEST(WorstFrames, NamesTheStageTheTimeWentTo) {
    struct Case {
        int64_t stages[frame_stages];
        int64_t pass_ns;
        const char* stage;
    };
    const Case cases[] = {
        {{40, 10, 10, 10, 10}, 100, "route"},
        {{10, 10, 10, 60, 0}, 100, "markers"},
        {{0, 0, 0, 0, 30}, 40, "rest"},
        // More outside the stages than in any one of them: the loop's other
        // steps (a file call, the report).
        {{10, 10, 10, 10, 10}, 200, "loop"},
        {{0, 0, 0, 0, 0}, 100, "loop"},
    };
    for (const Case& c : cases) {
        PassTiming timing = pass_of(c.pass_ns);
        std::copy(std::begin(c.stages), std::end(c.stages), timing.work.stage_ns);
        EXPECT_EQ(costliest_stage(timing), c.stage) << c.pass_ns;
    }
}

TEST(WorstFrames, NamesFileCallsByTheFilesTheRunKnows) {
    const KnownFiles files{"/runs/a/Routelume.ini", "/runs/a/tmp/Routelume.markers"};
    struct Case {
        const char* kind;
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"write", "/runs/a/tmp/Routelume.markers", "ledger write"},
        {"read", "/runs/a/tmp/Routelume.markers", "ledger read"},
        {"stat", "/runs/a/Routelume.ini", "settings-file time"},
        {"write", "/runs/a/Routelume.ini", "settings save"},
        {"read", "/runs/a/Routelume.ini", "settings read"},
        // The plug-in spells its folder its own way.
        {"stat", "/runs/a/./Routelume.ini", "settings-file time"},
        {"temp folder", "", "temp folder"},
        {"delete", "/runs/a/other.txt", "delete other.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_call_name({c.kind, c.path, 0}, files), c.name) << c.kind << " " << c.path;
}

// One frame as the summary lists it: its file calls by name with their count,
// and the game functions that cost it most, at most three.
TEST(WorstFrames, ListsAFramesFileCallsByNameAndItsCostliestGameCalls) {
    const KnownFiles files{"/r/Routelume.ini", "/r/tmp/Routelume.markers"};
    PassTiming timing = pass_of(3'000'000, 1'000'000);
    timing.calls = 9;
    timing.work.stage_ns[1] = 500'000;
    timing.work.files = {{"stat", "/r/Routelume.ini", 100'000},
                         {"write", "/r/tmp/Routelume.markers", 1'200'000},
                         {"stat", "/r/Routelume.ini", 300'000}};
    timing.work.log_lines = 3;
    timing.work.log_ns = 250'000;
    timing.work.natives = {{natives::frame_time, 1, 10'000},
                           {natives::ground_z, 5, 600'000},
                           {natives::create_marker, 2, 300'000},
                           {natives::entity_position, 1, 90'000}};
    std::vector<WorstFrame> worst;
    note_frame_cost(worst, worst_frames_kept, 42, 0.7, timing);
    const nlohmann::ordered_json list = worst_frames_json(worst, files);
    ASSERT_EQ(list.size(), 1u);
    const auto& frame = list[0];
    EXPECT_EQ(frame["frame"], 42);
    EXPECT_DOUBLE_EQ(frame["ms"].get<double>(), 2.0);
    EXPECT_EQ(frame["stage"], "loop");
    EXPECT_DOUBLE_EQ(frame["stages_ms"]["keeping arrows"].get<double>(), 0.5);
    ASSERT_EQ(frame["files"].size(), 2u);
    EXPECT_EQ(frame["files"][0]["call"], "settings-file time");
    EXPECT_EQ(frame["files"][0]["count"], 2);
    EXPECT_DOUBLE_EQ(frame["files"][0]["ms"].get<double>(), 0.4);
    EXPECT_EQ(frame["files"][1]["call"], "ledger write");
    EXPECT_EQ(frame["log"]["lines"], 3);
    EXPECT_DOUBLE_EQ(frame["log"]["ms"].get<double>(), 0.25);
    EXPECT_EQ(frame["calls"]["count"], 9);
    const auto& costliest = frame["calls"]["costliest"];
    ASSERT_EQ(costliest.size(), 3u);
    EXPECT_EQ(costliest[0]["name"], "ground_z");
    EXPECT_EQ(costliest[0]["calls"], 5);
    EXPECT_EQ(costliest[1]["name"], "create_marker");
    EXPECT_EQ(costliest[2]["name"], "entity_position");
    EXPECT_EQ(worst_frames_text(worst, files),
              "  frame 42 (0.70 s): 2.000 ms own work, mostly loop; settings-file time x2 0.400 ms; "
              "ledger write "
              "1.200 ms; 3 log lines 0.250 ms; 9 game calls 1.000 ms (ground_z x5, create_marker x2, "
              "entity_position)\n");
}

}  // namespace
}  // namespace sim
