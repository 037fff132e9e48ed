// The replay's timeline shows each event at the frame it took effect: a wrong
// turn when the car turns off the route at its junction, not when it was due.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace sim {
namespace {

constexpr const char* wrong_turn_drive = R"({
  "description": "A wrong turn in the grid town",
  "world": "grid",
  "start": [0, 0],
  "start_toward": [120, 0],
  "waypoint": [720, 600],
  "cruise_speed": 12,
  "duration": 20,
  "expect_arrival": false,
  "events": [{"at": 6, "do": "wrong_turn"}]
})";

// The car's place at a frame, from trace.jsonl.
std::pair<float, float> car_at(const std::string& trace_path, uint64_t frame) {
    std::ifstream in(trace_path);
    std::string line;
    for (uint64_t f = 0; f <= frame && std::getline(in, line); ++f) {}
    nlohmann::json j = nlohmann::json::parse(line);
    return {j["car"]["p"][0].get<float>(), j["car"]["p"][1].get<float>()};
}

TEST(EventTiming, AWrongTurnIsRecordedWhenTheCarTurns) {
    std::string folder = fresh_folder("event_timing");
    write_file(folder + "/wrong.json", wrong_turn_drive);
    CliRun run = run_sim({folder + "/wrong.json", "--out", folder + "/run", "--no-progress"}, folder);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    nlohmann::json data = nlohmann::json::parse(replay_data(read_file(folder + "/run/replay.html")));
    const nlohmann::json* turn = nullptr;
    for (const nlohmann::json& e : data["events"]) {
        if (e["kind"] == "wrong_turn") turn = &e;
    }
    ASSERT_NE(turn, nullptr) << data["events"].dump();
    uint64_t frame = (*turn)["frame"];
    EXPECT_EQ((*turn)["detail"]["taken"], true);
    EXPECT_GT(frame, 6u * 60) << "recorded when it was due, before the car reached the junction";
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf((*turn)["text"].get<std::string>().c_str(), "wrong_turn at (%f, %f)", &x, &y), 2)
        << (*turn)["text"];
    auto [cx, cy] = car_at(folder + "/run/trace.jsonl", frame);
    EXPECT_LT(std::hypot(cx - x, cy - y), 3.0f)
        << "the car at (" << cx << ", " << cy << ") at frame " << frame;
}

// With the waypoint cleared no route is left to leave and no wrong turn can be taken: the events check
// fails, unless the event was asked for only where possible.
std::string drive_without_route(const char* if_possible) {
    return std::string(R"({
  "description": "A wrong turn without a route",
  "world": "grid",
  "start": [0, 0],
  "start_toward": [120, 0],
  "waypoint": [720, 600],
  "duration": 4,
  "expect_arrival": false,
  "events": [{"at": 1, "do": "clear_waypoint"}, {"at": 2, "do": "wrong_turn")") +
           if_possible + "}]}";
}

TEST(EventTiming, AWrongTurnWithoutARouteFailsUnlessOnlyIfPossible) {
    std::string folder = fresh_folder("event_timing_no_route");
    struct Case {
        const char* field;
        int exit_code;
    } cases[] = {{"", 1}, {R"(, "if_possible": false)", 1}, {R"(, "if_possible": true)", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        write_file(folder + "/none.json", drive_without_route(c.field));
        CliRun run = run_sim({folder + "/none.json", "--out", folder + "/run", "--no-progress"}, folder);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
        nlohmann::json data = nlohmann::json::parse(replay_data(read_file(folder + "/run/replay.html")));
        bool noted = false;
        for (const nlohmann::json& e : data["events"])
            noted |= e["kind"] == "wrong_turn" && e["detail"]["taken"] == false;
        EXPECT_TRUE(noted) << data["events"].dump();
    }
}

// The car arrives at its first waypoint; within the 10 s the run goes on
// after that, the waypoint moves on.
constexpr const char* moved_after_arrival = R"({
  "description": "The waypoint moves on after the car arrived",
  "world": "grid",
  "start": [0, 0],
  "start_toward": [120, 0],
  "waypoint": [120, 0],
  "cruise_speed": 12,
  "duration": 60,
  "end_after_arrival": 10,
  "events": [{"at": 20, "do": "move_waypoint", "to": [240, 0]}]
})";

TEST(EventTiming, AWaypointMovedAfterArrivingOpensTheDriveAgain) {
    std::string folder = fresh_folder("event_timing_reopen");
    write_file(folder + "/moved.json", moved_after_arrival);
    CliRun run = run_sim({folder + "/moved.json", "--out", folder + "/run", "--no-progress"}, folder);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    nlohmann::json summary = nlohmann::json::parse(read_file(folder + "/run/summary.json"));
    uint64_t frames = summary["frames"];
    EXPECT_GT(frames, 30u * 60)
        << "the run ended 10 s after the first arrival, though the waypoint moved within them";
    EXPECT_LT(frames, 60u * 60) << "the run did not end after the second arrival";
    auto [x, y] = car_at(folder + "/run/trace.jsonl", frames - 1);
    EXPECT_LT(std::hypot(x - 240, y), 20.0f) << "the car ended at (" << x << ", " << y << ")";
}

}  // namespace
}  // namespace sim
