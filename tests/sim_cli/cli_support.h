// Runs the built routelume-sim in a folder of its own and keeps its exit
// code, standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct CliRun {
    int exit_code = -1;
    std::string out, err;
};

// `args` go to the command line quoted; the run's folder is `folder`. With a
// time limit the simulator is killed after that many seconds (exit code 124).
CliRun run_sim(const std::vector<std::string>& args, const std::string& folder, int time_limit_s = 0);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
// The data a run's replay.html holds (between the template's text before and
// after its data marker).
std::string replay_data(const std::string& page);
// A fresh, empty folder for one test under the build folder.
std::string fresh_folder(const std::string& name);

// A short drive on the grid town that passes its checks.
constexpr const char* short_drive = R"({
  "description": "A short drive along one street of the grid town",
  "world": "grid",
  "start": [0, 0],
  "start_toward": [120, 0],
  "waypoint": [240, 0],
  "duration": 6,
  "expect_arrival": false
})";

}  // namespace sim
