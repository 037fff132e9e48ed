// The run's summary: summary.json in its folder and the few lines for the
// terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Session;

struct RunEnd {
    uint64_t frames = 0;         // frames run
    double wall_seconds = 0;     // real clock
    std::string replay_problem;  // why the replay page could not be written ("" when it was)
    std::vector<std::string> warnings;
};

// Writes summary.json and gives the text summary.
std::string write_summary(const Session& s, const RunEnd& end);

}  // namespace sim
