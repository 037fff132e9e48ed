// routelume-sim's command line: its options, its usage text, the list of
// scenarios and worlds, and where a scenario named without a path lies.
#pragma once

#include <string>

#include "scenario/run_options.h"

namespace sim {

// The exit codes of routelume-sim.
constexpr int exit_passed = 0;     // every check passed
constexpr int exit_failed = 1;     // a check failed
constexpr int exit_bad_input = 2;  // bad input, or the run could not be made

struct CommandLine {
    enum class Action { run, help, list, describe, street_ends, version } action = Action::run;
    std::string scenario;  // as given: a path, or a name of sim/scenarios/; the world for describe
    std::string world;     // for --street-ends
    RunOptions options;
};

// Reads the arguments over `line`'s defaults; false with what is wrong.
bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string* error);
std::string usage_text();
std::string version_text();
// The scenarios of `scenarios_dir` with their descriptions, then the worlds.
std::string list_text(const std::string& scenarios_dir);
// A world (a name of world_names() or an .osm.pbf path) as JSON: its extent,
// origin and a few places; false with the reason it cannot be loaded.
bool describe_world(const std::string& name, std::string& text, std::string* error);
// The street ends of a world (street_ends), one "x y" line each in whole
// metres; false with the reason when the world does not load.
bool street_ends_text(const std::string& world, std::string& text, std::string* error);
// `arg` itself when it names a file or a path, else scenarios_dir/arg.json.
std::string scenario_path(const std::string& arg, const std::string& scenarios_dir);
// What is said when `path` names no file.
std::string missing_scenario_text(const std::string& path);

}  // namespace sim
