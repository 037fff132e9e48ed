// Carries out a scenario: loads the world, the game, the menu plug-in and
// Routelume.asi, drives, fires the events, runs the checks after every pass
// and writes the run's folder (tamo.log, Routelume.ini, trace.jsonl,
// summary.json, replay.html).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenario/run_options.h"
#include "scenario/scenario.h"

namespace sim {

struct RunResult {
    bool completed = false;  // the run got through (no setup failure)
    uint64_t frames = 0;
    uint64_t checks_passed = 0;
    uint64_t checks_failed = 0;
    std::string summary;  // a few lines for the terminal
    std::string replay_path;
    std::string error;                  // why the run could not be carried out
    std::vector<std::string> warnings;  // what is amiss without failing the run (also in summary.json)
};

RunResult run_scenario(const Scenario& scenario, const RunOptions& options);

}  // namespace sim
