// How a scenario is run: the options the command line gives, and where the
// run's files then go.
#pragma once

#include <string>

namespace sim {

struct RunOptions {
    std::string out_dir;
    std::string module_path;  // the built Routelume.asi; copied into out_dir before loading
    std::string menu_path;    // the built tamo-menu.asi
    std::string replay_dir;   // sim/replay: the page template and node_modules/three
    bool progress = true;     // the progress bar on a terminal
};

// Where the run's files go.
struct RunPaths {
    std::string out, ini, ledger, hot;
};

}  // namespace sim
