// The built module driven through its exports: a copy of it in a temporary
// folder of its own with its settings file, loaded by the substitute host,
// with a game double answering its game calls and the GPS slots in memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "memory/gps_memory.h"
#include "support/environment_override.h"
#include "support/game_double.h"
#include "support/scratch_folder.h"

namespace module_fixture {

class ModuleRun {
public:
    // `ini` is the settings file the module finds beside itself.
    explicit ModuleRun(const std::string& ini) {
        const std::string module = folder_.file("Routelume.asi");
        EXPECT_TRUE(copy_file_to(ROUTELUME_MODULE_PATH, module));
        EXPECT_TRUE(write_text_file(folder_.file("Routelume.ini"), ini));

        sim::HostOptions options;
        options.image_base = gps.image_base();
        options.build_stamp = gps.build_stamp();
        host = std::make_unique<sim::PluginHost>(options);
        host->set_invoke(game.invoke_handler());
        std::string error;
        loaded_ = host->load(module, &error);
        EXPECT_TRUE(loaded_) << error;
        if (loaded_) { EXPECT_EQ(host->init(), 0); }
    }
    ~ModuleRun() {
        if (host && loaded_) {
            host->shutdown();
            host->unload();
        }
    }
    ModuleRun(const ModuleRun&) = delete;
    ModuleRun& operator=(const ModuleRun&) = delete;

    bool loaded() const { return loaded_; }

    // The road in the game and its GPS route in slot 0, points every metre,
    // with the game's turn directions at the given corners.
    struct Turn {
        size_t corner;  // index into the road's corners
        uint32_t kind;
        uint32_t side;  // 1 right, 2 left
    };
    void lay_route(const std::vector<Vec3>& corners, const std::vector<Turn>& turns) {
        game.set_road(corners);
        std::vector<sim::GpsPoint> points;
        std::vector<size_t> corner_index;
        for (size_t i = 0; i + 1 < corners.size(); ++i) {
            corner_index.push_back(points.size());
            const Vec3 a = corners[i];
            const Vec3 b = corners[i + 1];
            const float length = std::hypot(b.x - a.x, b.y - a.y);
            for (int m = 0; m < static_cast<int>(length); ++m) {
                const float t = m / length;
                points.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), 0});
            }
        }
        corner_index.push_back(points.size());
        points.push_back({corners.back().x, corners.back().y, corners.back().z, 0});
        std::vector<sim::GpsDirection> directions;
        directions.reserve(turns.size());
        for (const Turn& t : turns)
            directions.push_back({static_cast<uint32_t>(corner_index[t.corner]),
                                  sim::gps_layout::turn_entry_type, t.kind, t.side});
        gps.write_route(0, points, directions);
        game.waypoint_set = true;
        game.waypoint = corners.back();
    }

    // The log lines since load, without anything before `from`.
    std::vector<std::string> log_since(size_t from) const {
        const auto& lines = host->log_lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
    }

    sim::GpsMemory gps;
    game_double::GameDouble game;
    std::unique_ptr<sim::PluginHost> host;

private:
    ScratchFolder folder_{"routelume-signs"};
    // The marker ledger goes into the temporary folder: keep it in ours.
    EnvironmentOverride tmpdir_{"TMPDIR", folder_.path()};
    bool loaded_ = false;
};

}  // namespace module_fixture
