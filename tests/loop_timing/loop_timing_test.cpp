#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include "abi/game_functions.h"
#include "menu_module.h"
#include "plugin_under_test.h"
#include "support/scratch_folder.h"

// The host's hooks, called here as the module calls them.
extern "C" void tamo_os_file_begin(const char* kind, const char* path);
extern "C" void tamo_os_file_end();

namespace {

std::string debug_text(sim::PluginHost& host) {
    for (const auto& call : host.draw(1920, 1080))
        if (call.is_text) return call.text;
    return {};
}

bool shows_peak(const std::string& text, const char* peak) {
    return text.find(std::string("(peak ") + peak + ")") != std::string::npos;
}

// The "(peak N)" of the debug line is the slowest frame since the last report
// (every 3 s), not the slowest ever.
TEST(LoopTiming, ThePeakIsTheWorstFrameSinceTheLastReport) {
    PluginUnderTest plugin;
    plugin.write_settings("[General]\nDebug=1\n");
    std::atomic<int64_t> slow_ns{0};
    auto game = plugin.game.invoke_handler();
    plugin.host.set_invoke([&](uint64_t id, NativeCall& call) {
        // The frame update asks this once a pass: a slow answer makes a slow frame.
        if (id == natives::character_out_of_play) sim::VirtualClock::advance_ns(slow_ns.exchange(0));
        return game(id, call);
    });
    ASSERT_EQ(plugin.host.init(), host_ok);
    plugin.host.run_passes(5);  // the first report went out at the first pass
    slow_ns = 8'000'000;
    plugin.host.run_pass();
    ASSERT_TRUE(shows_peak(debug_text(plugin.host), "8.0")) << debug_text(plugin.host);
    plugin.host.run_passes(200);  // 3.3 s: one more report
    EXPECT_TRUE(shows_peak(debug_text(plugin.host), "0.0")) << debug_text(plugin.host);
}

// A host whose clock stands still while the plug-in works (the simulator's)
// says so, and the debug line and the report's time split then say their
// figures are not measured rather than showing zeros (the split counts the
// calls, the most called first); a host that does not say so gets the figures.
TEST(LoopTiming, TheDebugFiguresSayWhenTheHostsClockDoesNotTimeTheWork) {
    struct Case {
        bool times_work;
        const char* shown;
        const char* not_shown;
        const char* split;  // how the report's time split begins
    };
    const Case cases[] = {
        {true, " ms a frame (peak 8.0)", "not measured", "Routelume:   time over 3 s: route "},
        {false, " | frame time not measured here", " ms a frame",
         "Routelume:   time over 3 s: not measured here; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times_work ? "timed" : "untimed");
        sim::VirtualClock::set_times_work(c.times_work);
        PluginUnderTest plugin;
        plugin.write_settings("[General]\nDebug=1\n");
        auto game = plugin.game.invoke_handler();
        plugin.host.set_invoke([&](uint64_t id, NativeCall& call) {
            if (id == natives::character_out_of_play) sim::VirtualClock::advance_ns(8'000'000);
            return game(id, call);
        });
        ASSERT_EQ(plugin.host.init(), host_ok);
        plugin.host.run_passes(2);
        const std::string text = debug_text(plugin.host);
        sim::VirtualClock::set_times_work(true);
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_EQ(text.find(c.not_shown), std::string::npos) << text;
        std::string split;
        for (const std::string& line : plugin.host.log_lines())
            if (line.rfind("Routelume:   time over 3 s:", 0) == 0) split = line;
        EXPECT_EQ(split.rfind(c.split, 0), 0u) << split;
        EXPECT_EQ(split.find(" ms") == std::string::npos, !c.times_work) << split;
    }
}

// The host learns a pass's file calls from the module's notes, each with its
// kind, path and real time; a note from a thread other than the script's
// belongs to no pass.
TEST(LoopTiming, TheHostHearsThePassesFileCallsFromTheScriptThreadOnly) {
    PluginUnderTest plugin;
    plugin.write_settings("[General]\nDebug=1\n");
    ASSERT_EQ(plugin.host.init(), host_ok);
    tamo_os_file_begin("write", "/elsewhere/not-the-plugin");
    tamo_os_file_end();
    plugin.host.run_pass();  // reads the settings, cleans the ledger up
    const std::string settings = plugin.module_folder() + "Routelume.ini";
    std::vector<std::string> calls;
    for (const sim::FileCallTiming& call : plugin.host.last_pass_timing().work.files) {
        calls.push_back(call.kind + " " + call.path);
        EXPECT_GE(call.ns, 0) << calls.back();
    }
    const auto made = [&](const std::string& call) {
        return std::count(calls.begin(), calls.end(), call) > 0;
    };
    EXPECT_TRUE(made("stat " + settings) && made("read " + settings) && made("temp folder "))
        << ::testing::PrintToString(calls);
    EXPECT_FALSE(made("write /elsewhere/not-the-plugin"));
    plugin.host.run_pass();
    EXPECT_TRUE(plugin.host.last_pass_timing().work.files.empty()) << "a pass of no file call lists none";
}

// Without a page the menu plug-in is looked for again once more than 2000 ms
// have passed since the last look: not at exactly 2000.
TEST(LoopTiming, TheMenuIsLookedForAgainAfterTwoSeconds) {
    sim::HostOptions options;
    options.frame_ns = 1'000'000;  // a pass every millisecond
    PluginUnderTest plugin(options);
    plugin.game.player_exists = false;
    ASSERT_EQ(plugin.host.init(), host_ok);
    const uint64_t first_look = sim::VirtualClock::now_ms();
    plugin.host.run_pass();  // looks, finds none

    ScratchFolder folder{"routelume-menu-retry"};
    const std::string path = folder.file("tamo-menu.asi");
    std::filesystem::copy_file(MENU_MODULE_PATH, path);
    MenuModule menu;
    ASSERT_TRUE(menu.load(path));
    uint64_t found_at = 0;
    for (int i = 0; i < 2100 && found_at == 0; ++i) {
        const uint64_t pass_start = sim::VirtualClock::now_ms();
        plugin.host.run_pass();
        if (menu.page_registered()) found_at = pass_start;
    }
    EXPECT_EQ(found_at - first_look, 2001u);
}

}  // namespace
