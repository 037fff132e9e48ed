// The simulator's run is cut by system into folders that are layers as
// well: each includes from itself, from the folders below it, and from the
// simulated world they all stand on, never from a folder above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lowest first; README's layout line says the same order.
const std::vector<std::string> run_layers = {"text", "oracle", "scenario", "output", "drive", "run"};
// The simulated world under every layer of the run.
const std::set<std::string> world_folders = {"abi", "game", "host", "world"};

fs::path sim_root() { return fs::path(ROUTELUME_SOURCE_DIR) / "sim"; }

struct SimInclude {
    std::string file;
    std::string target;  // the folder the include names
};

std::vector<SimInclude> includes_in(const std::string& folder) {
    static const std::regex own_include(R"(#include\s*"([a-z_]+)/[^"]+")");
    std::vector<SimInclude> found;
    for (const auto& entry : fs::directory_iterator(sim_root() / folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, own_include))
                found.push_back({folder + "/" + entry.path().filename().string(), m[1]});
        }
    }
    return found;
}

TEST(SimLayers, EveryIncludeOfTheRunPointsDown) {
    size_t seen = 0;
    for (size_t layer = 0; layer < run_layers.size(); ++layer) {
        const auto below_end = run_layers.begin() + static_cast<std::ptrdiff_t>(layer) + 1;
        for (const SimInclude& include : includes_in(run_layers[layer])) {
            ++seen;
            const bool down = std::find(run_layers.begin(), below_end, include.target) != below_end;
            EXPECT_TRUE(down || world_folders.count(include.target))
                << include.file << " includes from " << include.target << ", which is not below "
                << run_layers[layer];
        }
    }
    ASSERT_GT(seen, 100u) << "the simulator's sources were not found under " << sim_root();
}

}  // namespace
