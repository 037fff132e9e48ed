// The run's summary: summary.json in its folder and the few lines for the
// terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "oracle/checks.h"
#include "output/recording.h"
#include "scenario/run_options.h"
#include "scenario/scenario.h"

namespace sim {

// Counted while the run goes, for the summary.
struct RunFigures {
    uint64_t natives = 0;
    uint64_t natives_max = 0;
    // Real clock, per pass: the whole pass, the plug-in's own work in it, and
    // the time inside the game's functions.
    std::vector<double> plugin_ms, own_ms, calls_ms;
};

// What the drive came to.
struct DriveFigures {
    double driven = 0;       // metres forward
    double reached_at = -1;  // seconds; -1: never arrived
};

// What the summary is written from.
struct SummaryView {
    const Scenario& sc;
    const Game* game;
    const RunFigures& figures;
    DriveFigures drive;
    const Oracle& oracle;
    const Recording& recording;
    const RunPaths& paths;
};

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
