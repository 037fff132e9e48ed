// The game calls the plug-in from several threads: keys from the window
// thread, the draw callback from the render thread, the menu plug-in's
// callbacks from its worker, all while the script thread drives. A storm of
// all three at once must leave the drive as it would be without them: no
// crash, no race (the tsan build runs this), never more objects than arrows
// and signs may be, and the ledger naming every object left at the shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "memory/gps_memory.h"
#include "menu_module.h"
#include "plugin_under_test.h"
#include "support/scratch_folder.h"

namespace {

constexpr int32_t vk_f7 = 0x76, vk_f9 = 0x78, vk_a = 0x41;
constexpr int drive_passes = 1500;

sim::HostOptions options_for(const sim::GpsMemory& memory) {
    sim::HostOptions options;
    options.image_base = memory.image_base();
    options.record_service_calls = false;
    return options;
}

TEST(ThreadStorm, KeysDrawsAndMenuCallbacksWhileADriveRuns) {
    ScratchFolder menu_folder{"routelume-storm"};
    const std::string menu_path = menu_folder.file("tamo-menu.asi");
    std::filesystem::copy_file(MENU_MODULE_PATH, menu_path);
    MenuModule menu;
    ASSERT_TRUE(menu.load(menu_path));

    sim::GpsMemory memory;
    std::vector<sim::GpsPoint> route;
    for (float x = 0; x <= 500; x += 10) route.push_back({x, 0, 0, 0});
    memory.write_route(0, route);
    PluginUnderTest plugin(options_for(memory));
    plugin.game.waypoint_set = true;
    plugin.game.waypoint = {520, 0, 0};
    plugin.game.place_car(0);
    plugin.write_settings("[General]\nDebug=1\nDebugKey=F9\n[Arrows]\nFade=1\n");
    ASSERT_EQ(plugin.host.init(), 0);
    for (int i = 0; i < 300 && !menu.page_registered(); ++i) plugin.host.run_pass();
    ASSERT_TRUE(menu.page_registered());
    const int toggle = menu.find("Fade in and out", TAMO_MENU_TOGGLE);
    const int slider = menu.find("Spacing", TAMO_MENU_ANY_KIND);
    ASSERT_GE(toggle, 0);

    std::atomic<bool> stop{false};
    std::atomic<long> keys{0}, draws{0}, menu_actions{0};
    std::thread key_thread([&] {
        for (int i = 0; !stop; ++i) {
            const int32_t vk = i % 3 == 0 ? vk_f9 : vk_f7;
            plugin.host.key(vk, true, 0);
            plugin.host.key(vk, false, 0);
            ++keys;
        }
    });
    std::thread draw_thread([&] {
        while (!stop) {
            plugin.host.draw(1920, 1080);
            ++draws;
        }
    });
    std::thread menu_thread([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 2 == 0 || slider < 0) menu.flip(toggle);
            else menu.slide(slider, i % 4 == 1 ? 1 : -1);
            ++menu_actions;
        }
    });

    size_t most_objects = 0;
    for (int i = 0; i < drive_passes; ++i) {
        plugin.game.place_car(static_cast<float>(i) * 0.3f);
        plugin.host.run_pass();
        most_objects = std::max(most_objects, plugin.game.objects.size());
    }
    stop = true;
    key_thread.join();
    draw_thread.join();
    menu_thread.join();

    EXPECT_GT(keys, 0);
    EXPECT_GT(draws, 0);
    EXPECT_GT(menu_actions, 0);
    EXPECT_GT(most_objects, 0u);
    EXPECT_LE(most_objects, 30u + 30u);  // arrows and turn signs
    // What stands at the shutdown is in the ledger, for the next load to remove.
    plugin.host.shutdown();
    std::set<int32_t> standing, listed;
    for (const auto& entry : plugin.game.objects) standing.insert(entry.first);
    std::istringstream ledger(read_text_file(plugin.module_folder() + "temp/Routelume.markers"));
    std::string pid;
    ledger >> pid >> pid;
    for (int32_t handle; ledger >> handle;) listed.insert(handle);
    EXPECT_EQ(listed, standing);
    EXPECT_EQ(plugin.host.unterminated_texts(), 0u);
    EXPECT_TRUE(plugin.game.misuse.empty());
}

std::set<int32_t> standing_objects(const PluginUnderTest& plugin) {
    std::set<int32_t> standing;
    for (const auto& entry : plugin.game.objects) standing.insert(entry.first);
    return standing;
}

// Loads that end a few passes after their first ledger write, so that the
// unload often comes while the writer still writes: unloaded and loaded
// again, or inited again in place, while keys and draws arrive from threads
// of their own (the host calls no callback while it loads or unloads). The
// passes do not wait for the writer, as a real host's do not. No write may be
// lost or overtaken: every load removes all the objects the load before it
// left, which only its ledger names, and no thread may run on in a module
// that was unloaded.
TEST(ThreadStorm, LedgerWritesWhileKeysDrawsAndReloadsRace) {
    sim::GpsMemory memory;
    std::vector<sim::GpsPoint> route;
    for (float x = 0; x <= 500; x += 10) route.push_back({x, 0, 0, 0});
    memory.write_route(0, route);
    sim::HostOptions options = options_for(memory);
    options.await_module_work = false;
    PluginUnderTest plugin(options);
    const std::string module = plugin.module_folder() + "Routelume.asi";
    plugin.game.waypoint_set = true;
    plugin.game.waypoint = {520, 0, 0};
    plugin.write_settings("[General]\nDebug=1\nDebugKey=F9\n[Arrows]\nFade=0\n");
    ASSERT_EQ(plugin.host.init(), 0);

    std::shared_mutex host_calls;
    std::atomic<bool> stop{false};
    std::atomic<long> keys{0}, draws{0};
    std::thread key_thread([&] {
        for (int i = 0; !stop; ++i) {
            std::shared_lock calls(host_calls);
            // Not the toggle key: hidden chevrons would leave the ledger little to list.
            plugin.host.key(i % 3 == 0 ? vk_f9 : vk_a, i % 2 == 0, 0);
            ++keys;
        }
    });
    std::thread draw_thread([&] {
        while (!stop) {
            std::shared_lock calls(host_calls);
            plugin.host.draw(1920, 1080);
            ++draws;
        }
    });

    constexpr int loads = 40;
    int cleaned_loads = 0;
    std::set<int32_t> left_by_last;
    for (int load = 0; load < loads; ++load) {
        const int passes = 2 + load % 7;
        for (int i = 0; i < passes; ++i) {
            plugin.game.place_car(
                static_cast<float>((load * 37 + i * 9) % 300));  // a new chevron each pass
            plugin.host.run_pass();
        }
        // The first passes of a load remove what the load before it left.
        bool overlap = false;
        for (int32_t handle : left_by_last) overlap = overlap || plugin.game.objects.count(handle) > 0;
        EXPECT_FALSE(overlap) << "load " << load << " kept objects of the load before it";
        cleaned_loads += left_by_last.empty() ? 0 : 1;

        std::unique_lock calls(host_calls);
        plugin.host.shutdown();
        left_by_last = standing_objects(plugin);
        if (load % 2 == 0) {
            plugin.host.unload();
            ASSERT_TRUE(plugin.host.load(module));
        }
        ASSERT_EQ(plugin.host.init(), 0) << "load " << load;
    }
    stop = true;
    key_thread.join();
    draw_thread.join();

    plugin.host.run_passes(3);
    plugin.host.shutdown();
    std::istringstream ledger(read_text_file(plugin.module_folder() + "temp/Routelume.markers"));
    std::string pid;
    ledger >> pid >> pid;
    std::set<int32_t> listed;
    for (int32_t handle; ledger >> handle;) listed.insert(handle);
    EXPECT_EQ(listed, standing_objects(plugin));
    EXPECT_GT(cleaned_loads, loads / 2) << "too few loads left objects for the next to remove";
    EXPECT_GT(keys, 0);
    EXPECT_GT(draws, 0);
    EXPECT_TRUE(plugin.game.misuse.empty());
}

}  // namespace
