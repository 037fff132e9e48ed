// What the summary is written from: the figures counted while the run goes
// and a view of the parts of the run the summary reads.
#pragma once

#include <cstdint>
#include <vector>

#include "game/game.h"
#include "oracle/checks.h"
#include "output/recording.h"
#include "output/worst_frames.h"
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
    std::vector<WorstFrame> worst;  // the frames of most own work, worst first

    size_t per_frame_bytes() const {
        return (plugin_ms.size() + own_ms.size() + calls_ms.size()) * sizeof(double);
    }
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

}  // namespace sim
