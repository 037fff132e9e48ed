// One run of a scenario as the drive and the run share it: the world, the
// game, the host with the plug-in, the menu plug-in, the oracle and the
// outputs, each part's own state in its own record (the drive's, the
// events', the file watch's, the recording's, the figures for the summary).
// The oracle and the outputs never see it whole: they are handed views of
// what they judge and write (FrameView, HideInputs, RecordingView, SummaryView).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "drive/driving.h"
#include "drive/events.h"
#include "drive/file_watch.h"
#include "drive/menu_link.h"
#include "game/game.h"
#include "host/host.h"
#include "oracle/checks.h"
#include "output/recording.h"
#include "output/summary.h"
#include "scenario/run_options.h"
#include "scenario/scenario.h"
#include "world/world.h"

namespace sim {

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
    void fail(Check check, const std::string& why) { oracle.report(view(), check, why); }
};

}  // namespace sim
