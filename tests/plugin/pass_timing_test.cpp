// The substitute host splits a pass's real time into the plug-in's own work
// and the time spent inside the game's functions (the invoke handler), so
// that a slow simulated game is not counted as the plug-in's cost.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "plugin_under_test.h"

namespace {

TEST(PassTiming, TimeInsideGameCallsIsToldFromThePluginsOwnWork) {
    PluginUnderTest plugin;
    plugin.game.player_exists = false;  // one game call a pass: the player read
    auto game = plugin.game.invoke_handler();
    constexpr auto slow_call = std::chrono::milliseconds(3);
    plugin.host.set_invoke([&](uint64_t id, NativeCall& call) {
        std::this_thread::sleep_for(slow_call);
        return game(id, call);
    });
    EXPECT_EQ(plugin.host.last_pass_timing().pass_ns, 0) << "nothing measured before a pass";
    ASSERT_EQ(plugin.host.init(), host_ok);
    for (int pass = 0; pass < 3; ++pass) {
        int calls_before = plugin.game.total_calls();
        plugin.host.run_pass();
        const sim::PassTiming& timing = plugin.host.last_pass_timing();
        EXPECT_EQ(timing.calls, uint32_t(plugin.game.total_calls() - calls_before)) << "pass " << pass;
        // The sleep lies inside the calls' time, and the calls inside the pass.
        EXPECT_GE(timing.calls_ns, timing.calls * std::chrono::nanoseconds(slow_call).count())
            << "pass " << pass;
        EXPECT_GE(timing.pass_ns, timing.calls_ns) << "pass " << pass;
        EXPECT_EQ(timing.own_ns(), timing.pass_ns - timing.calls_ns);
    }
}

TEST(PassTiming, APassWithoutAScriptMeasuresNoCalls) {
    PluginUnderTest plugin;
    plugin.host.run_pass();  // not initialised: no script registered
    EXPECT_EQ(plugin.host.last_pass_timing().calls, 0u);
    EXPECT_EQ(plugin.host.last_pass_timing().calls_ns, 0);
}

}  // namespace
