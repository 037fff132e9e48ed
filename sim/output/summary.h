// The run's summary: summary.json in its folder and the few lines for the
// terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/summary_view.h"

namespace sim {

struct RunEnd {
    uint64_t frames = 0;         // frames run
    double wall_seconds = 0;     // real clock
    std::string replay_problem;  // why the replay page could not be written ("" when it was)
    std::vector<std::string> warnings;
};

// What the summary says of the objects left in the world at the end: right
// when the ledger lists them all, unless a clean-up check failed, for then
// the objects may be there for the wrong reason.
std::string objects_left_text(size_t left, size_t unlisted, bool cleanup_failed);

// Writes summary.json and gives the text summary.
std::string write_summary(const SummaryView& s, const RunEnd& end);

}  // namespace sim
