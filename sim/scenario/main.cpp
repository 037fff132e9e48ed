// routelume-sim SCENARIO --out DIR: drives a scenario with the built
// Routelume.asi and writes what happened into DIR. Exit status 0 when every
// check passed, 1 when a check failed, 2 when the run could not be made.
#include <cstdio>
#include <cstring>
#include <string>

#include "scenario/run.h"
#include "scenario/scenario.h"

namespace {

// Goes to stderr even for --help, which keeps stdout for the run's summary.
void usage() {
    std::fprintf(stderr,
                 "usage: routelume-sim SCENARIO.json --out DIR [--module Routelume.asi] [--menu tamo-menu.asi]\n"
                 "                     [--replay-dir sim/replay] [--no-progress]\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenario_path;
    sim::RunOptions options;
    // The folder macros must be string literals, as they are joined to the file names by literal
    // pasting. These defaults are set before the loop so that an option can replace them.
    options.module_path = ROUTELUME_BUILD_DIR "/Routelume.asi";
    options.menu_path = ROUTELUME_BUILD_DIR "/tamo-menu.asi";
    options.replay_dir = ROUTELUME_SOURCE_DIR "/sim/replay";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves `i` on, so the loop skips the value it took. At the end of the arguments it
        // returns false and leaves `out` as it was.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // Starts afresh for each argument; the first one that is not understood, a second scenario
        // among them, prints the usage and ends with 2.
        bool ok = true;
        if (arg == "--out") ok = value(options.out_dir);
        else if (arg == "--module") ok = value(options.module_path);
        else if (arg == "--menu") ok = value(options.menu_path);
        else if (arg == "--replay-dir") ok = value(options.replay_dir);
        else if (arg == "--no-progress") options.progress = false;
        else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && scenario_path.empty()) scenario_path = arg;
        else ok = false;
        if (!ok) {
            usage();
            return 2;
        }
    }
    // Can be judged only after the loop, since the scenario and --out may come in either order.
    if (scenario_path.empty() || options.out_dir.empty()) {
        usage();
        return 2;
    }
    sim::Scenario scenario;
    std::string error;
    // Loaded before anything is run, so a bad scenario file ends here with its reason.
    if (!sim::load_scenario(scenario_path, scenario, &error)) {
        std::fprintf(stderr, "routelume-sim: %s\n", error.c_str());
        return 2;
    }
    sim::RunResult result = sim::run_scenario(scenario, options);
    // A run that was not completed has no verdict to give, so this comes before the count of
    // failed checks is used.
    if (!result.completed) {
        std::fprintf(stderr, "routelume-sim: %s\n", result.error.c_str());
        return 2;
    }
    std::fputs(result.summary.c_str(), stdout);
    // Warnings do not touch the exit status: a run with warnings and no failed check still ends
    // with 0.
    for (const std::string& warning : result.warnings) std::fprintf(stderr, "routelume-sim: warning: %s\n", warning.c_str());
    return result.checks_failed == 0 ? 0 : 1;
}
