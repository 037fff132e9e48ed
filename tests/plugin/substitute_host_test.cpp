// The substitute host itself: the hand-over with the script thread at every
// wait, virtual time per pass, the log file, and unloading.
#include <gtest/gtest.h>

#include "plugin_under_test.h"

namespace {

// The log with the scratch folder's name taken out, so that two runs compare.
std::vector<std::string> log_without_folder(const PluginUnderTest& plugin) {
    std::vector<std::string> lines;
    for (std::string line : plugin.log()) {
        // Repeats until the folder no longer occurs, since a line may name it more than once. It
        // ends because the replacement does not contain the folder's path.
        for (size_t at; (at = line.find(plugin.module_folder())) != std::string::npos;)
            line.replace(at, plugin.module_folder().size(), "<home>/");
        lines.push_back(line);
    }
    return lines;
}

// Ten passes with key presses at fixed passes and debug mode on.
std::vector<std::string> scripted_run(const sim::HostOptions& options) {
    // A new plug-in with its own scratch folder for every call, so no settings file or log carries
    // over between runs.
    PluginUnderTest plugin(options);
    plugin.write_settings("[General]\nDebug=1\nDebugKey=F9\n");
    EXPECT_EQ(plugin.host.init(), host_ok);
    for (int pass = 0; pass < 10; ++pass) {
        // Keys go in before the pass that handles them: passes 3 and 6 toggle off and on again,
        // and pass 8 flips Debug, which the file had switched on.
        if (pass == 3 || pass == 6) plugin.host.key(0x76, true);
        if (pass == 8) plugin.host.key(0x78, true);
        plugin.host.run_pass();
    }
    return log_without_folder(plugin);
}

TEST(SubstituteHost, TheSamePassesGiveTheSameLog) {
    const auto first = scripted_run({});
    EXPECT_EQ(scripted_run({}), first);
    // Two empty logs would be equal too, so this makes sure that there was something to compare.
    EXPECT_GE(first.size(), 4u);
}

TEST(SubstituteHost, AppendsEveryLogLineToTheLogFile) {
    // Declared before the plug-in, so the folder with the log file is removed after the host is
    // gone.
    ScratchFolder out;
    sim::HostOptions options;
    options.log_path = out.file("tamo.log");
    ASSERT_TRUE(write_text_file(options.log_path, "an earlier run\n"));
    PluginUnderTest plugin(options);
    ASSERT_EQ(plugin.host.init(), host_ok);
    plugin.host.run_passes(2);
    std::string expected = "an earlier run\n";
    // The records are not cleared in this test, so log() still holds the lines written by init, as
    // the file does.
    for (const auto& line : plugin.log()) expected += line + "\n";
    // Read while the host is still alive, so its lines must have reached the file without waiting
    // for it to close.
    EXPECT_EQ(read_text_file(options.log_path), expected);
    EXPECT_GE(plugin.log().size(), 2u);
}

TEST(SubstituteHost, RunsTheScriptOnlyInsideAPassAndAdvancesTimeAfterIt) {
    sim::HostOptions options;
    options.frame_ns = 20'000'000;
    PluginUnderTest plugin(options);
    plugin.game.player_exists = false;  // the loop's own read is the only call of a pass
    std::vector<uint64_t> player_read_times;
    auto game = plugin.game.invoke_handler();
    plugin.host.set_invoke([&](uint64_t id, NativeCall& call) {
        if (id == natives::player_character) player_read_times.push_back(sim::VirtualClock::now_ms());
        return game(id, call);
    });
    ASSERT_EQ(plugin.host.init(), host_ok);
    const uint64_t start = sim::VirtualClock::now_ms();
    EXPECT_TRUE(player_read_times.empty()) << "the script starts with the first pass";
    for (int pass = 0; pass < 3; ++pass) {
        plugin.host.run_pass();
        EXPECT_EQ(player_read_times.size(), size_t(pass + 1)) << "one loop pass per host pass";
    }
    // A frame of 20,000,000 ns is 20 ms. Time moves after the script has run, so the first read
    // sees `start` itself, the third start + 40, and the clock ends at start + 60.
    EXPECT_EQ(player_read_times, (std::vector<uint64_t>{start, start + 20, start + 40}));
    EXPECT_EQ(sim::VirtualClock::now_ms(), start + 60);
    EXPECT_EQ(plugin.host.passes(), 3u);
}

TEST(SubstituteHost, AnUnregisteredOrUnloadedScriptNeverRunsAgain) {
    PluginUnderTest plugin;
    ASSERT_EQ(plugin.host.init(), host_ok);
    plugin.host.run_passes(2);
    plugin.host.shutdown();
    // The game double keeps counting across shutdown and a new init, so the checks compare against
    // snapshots and not against 0.
    const int calls = plugin.game.total_calls();
    plugin.host.run_passes(3);
    EXPECT_EQ(plugin.game.total_calls(), calls);

    ASSERT_EQ(plugin.host.init(), host_ok) << "a new registration gets a new script thread";
    plugin.host.run_passes(2);
    const int later_calls = plugin.game.total_calls();
    EXPECT_GT(later_calls, calls);

    plugin.host.unload();
    EXPECT_FALSE(plugin.host.script_registered());
    plugin.host.run_passes(2);
    // A key event or a draw after unloading must simply come to nothing, as there is no callback
    // left to receive it.
    plugin.host.key(0x76, true);
    EXPECT_TRUE(plugin.host.draw(1920, 1080).empty());
    EXPECT_EQ(plugin.game.total_calls(), later_calls);
    EXPECT_EQ(plugin.host.init(), host_unavailable) << "no module is loaded";
}

// Switching the recording off affects the service calls alone; the log lines are still kept.
TEST(SubstituteHost, CanLeaveServiceCallsUnrecorded) {
    sim::HostOptions options;
    options.record_service_calls = false;
    PluginUnderTest plugin(options);
    ASSERT_EQ(plugin.host.init(), host_ok);
    plugin.host.run_passes(2);
    EXPECT_TRUE(plugin.host.service_calls().empty());
    EXPECT_FALSE(plugin.log().empty());
}

}  // namespace
