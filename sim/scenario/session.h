// One run of a scenario as its parts share it: the world, the game, the host
// with the plug-in, the menu plug-in, the oracle and the outputs, each part's
// own state in its own record (the drive's, the events', the file watch's,
// the recording's, the figures for the summary).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/game.h"
#include "host/host.h"
#include "scenario/checks.h"
#include "scenario/driving.h"
#include "scenario/events.h"
#include "scenario/file_watch.h"
#include "scenario/menu_link.h"
#include "scenario/recording.h"
#include "scenario/run.h"
#include "scenario/scenario.h"
#include "scenario/worst_frames.h"
#include "world/world.h"

namespace sim {

// Where the run's files go.
struct RunPaths {
    std::string out, ini, ledger, hot;
};

// Counted while the run goes, for the summary.
struct RunFigures {
    uint64_t natives = 0;
    uint64_t natives_max = 0;
    // Real clock, per pass: the whole pass, the plug-in's own work in it, and
    // the time inside the game's functions.
    std::vector<double> plugin_ms, own_ms, calls_ms;
    std::vector<WorstFrame> worst;  // the frames of most own work, worst first
};

struct Session {
    Session(const Scenario& scenario, const RunOptions& options)
        : sc(scenario), opt(options), oracle(scenario.skip_checks) {}

    const Scenario& sc;
    RunOptions opt;
    RunPaths paths;
    World world;
    std::unique_ptr<Game> game;
    std::unique_ptr<PluginHost> host;
    MenuLink menu;
    Oracle oracle;

    uint64_t frame = 0;
    uint64_t frames = 0;  // the most the scenario runs
    DriveState drive;
    EventState events;
    FileWatch watch;
    Recording recording;
    RunFigures figures;

    double now() const { return static_cast<double>(frame) * sc.frame_step; }
    // What the checks see now (before the frame's hide rules are known).
    FrameView view() const;
    KnownFiles known_files() const { return {paths.ini, paths.ledger}; }
    void fail(Check check, const std::string& why) { oracle.report(view(), check, why); }
};

}  // namespace sim
