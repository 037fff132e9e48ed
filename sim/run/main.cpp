// routelume-sim SCENARIO --out DIR: drives a scenario with the built
// Routelume.asi and writes what happened into DIR. Exit status 0 when every
// check passed, 1 when a check failed, 2 on bad input or when the run could
// not be made (command_line.h).
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "run/run.h"
#include "scenario/command_line.h"
#include "scenario/scenario.h"

// glibc raises its mmap threshold to the size of every mapped block freed, so
// once the replay recorder's lists have grown a few times their next buffers
// come from the heap, and the room they leave there stays resident. The
// resident size then grows with the order of those moves, not with what the
// process holds, and the soak, which judges it, could no longer tell a leak.
// A fixed threshold keeps each large buffer mapped on its own and returned
// when freed.
void keep_large_blocks_mapped() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// A world's description printed, or why the world could not be loaded.
int print_world_text(bool made, const std::string& text, const std::string& error, const char* hint) {
    if (!made) {
        std::fprintf(stderr, "routelume-sim: %s%s\n", error.c_str(), hint);
        return sim::exit_bad_input;
    }
    std::fputs(text.c_str(), stdout);
    return sim::exit_passed;
}

int main(int argc, char** argv) {
    keep_large_blocks_mapped();
    const std::string scenarios_dir = ROUTELUME_SOURCE_DIR "/sim/scenarios";
    sim::CommandLine line;
    line.options.module_path = ROUTELUME_BUILD_DIR "/Routelume.asi";
    line.options.menu_path = ROUTELUME_BUILD_DIR "/tamo-menu.asi";
    line.options.replay_dir = ROUTELUME_SOURCE_DIR "/sim/replay";
    std::string error;
    if (!sim::parse_command_line(argc, argv, line, &error)) {
        std::fprintf(stderr, "routelume-sim: %s\n%s", error.c_str(), sim::usage_text().c_str());
        return sim::exit_bad_input;
    }
    if (line.action == sim::CommandLine::Action::help) {
        std::fputs(sim::usage_text().c_str(), stdout);
        return sim::exit_passed;
    }
    if (line.action == sim::CommandLine::Action::version) {
        std::fputs(sim::version_text().c_str(), stdout);
        return sim::exit_passed;
    }
    if (line.action == sim::CommandLine::Action::describe) {
        std::string text;
        const bool made = sim::describe_world(line.scenario, text, &error);
        return print_world_text(made, text, error, " (routelume-sim --list shows the worlds)");
    }
    if (line.action == sim::CommandLine::Action::list) {
        std::fputs(sim::list_text(scenarios_dir).c_str(), stdout);
        return sim::exit_passed;
    }
    if (line.action == sim::CommandLine::Action::street_ends) {
        std::string text;
        const bool made = sim::street_ends_text(line.world, text, &error);
        return print_world_text(made, text, error, "");
    }
    sim::Scenario scenario;
    const std::string path = sim::scenario_path(line.scenario, scenarios_dir);
    if (!sim::load_scenario(path, scenario, &error)) {
        if (!std::filesystem::exists(path)) error = sim::missing_scenario_text(path);
        std::fprintf(stderr, "routelume-sim: %s\n", error.c_str());
        return sim::exit_bad_input;
    }
    sim::RunResult result = sim::run_scenario(scenario, line.options);
    if (!result.completed) {
        std::fprintf(stderr, "routelume-sim: %s\n", result.error.c_str());
        return sim::exit_bad_input;
    }
    std::fputs(result.summary.c_str(), stdout);
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "routelume-sim: warning: %s\n", warning.c_str());
    return result.checks_failed == 0 ? sim::exit_passed : sim::exit_failed;
}
