// The script loop of the built module, pass by pass in the substitute host:
// the settings read at its start, the player read of every pass, hot keys,
// notifications with and without the host's hint function, and the debug text
// drawn by the draw callback.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "plugin_under_test.h"

namespace {

// Windows virtual-key codes. F7 is the default toggle key, which is why the settings summary below
// ends in 0x76.
constexpr int32_t key_f7 = 0x76;
constexpr int32_t key_f8 = 0x77;
constexpr int32_t key_f9 = 0x78;
const std::string settings_summary =
    "Routelume: settings: 10 chevrons every 18 m, turn signs on, toggle key 0x76";

// With no player the frame update never runs, so the on-screen text is only
// the frame-time figures.
constexpr char idle_screen_text[] = "Routelume   | 0.00 ms a frame (peak 0.0)";

// Runs five passes without a player and three with one, counting game calls to tell the loop's own
// player read from the work of the frame update.
TEST(ScriptLoop, ReadsTheSettingsOnceAndThePlayerEveryPass) {
    PluginUnderTest plugin;
    plugin.game.player_exists = false;
    ASSERT_EQ(plugin.host.init(), host_ok);
    EXPECT_EQ(plugin.count_lines(settings_summary), 0) << "init reads no settings";
    EXPECT_FALSE(std::filesystem::exists(plugin.module_folder() + "Routelume.ini"));

    plugin.host.run_passes(5);
    EXPECT_EQ(plugin.count_lines(settings_summary), 1);
    EXPECT_TRUE(std::filesystem::exists(plugin.module_folder() + "Routelume.ini"))
        << "the default file lands beside the module";
    EXPECT_EQ(plugin.game.calls_of(natives::player_character), 5);
    EXPECT_EQ(plugin.game.total_calls(), 5) << "without a player nothing else runs";
    const auto waits = plugin.calls_of("wait");
    ASSERT_EQ(waits.size(), 5u) << "one wait ends each pass";
    for (const auto& wait : waits) EXPECT_EQ(wait.word, 0u);

    plugin.game.player_exists = true;
    plugin.host.run_pass();
    // Five earlier player reads and the one of this pass make 6, so a total above that must come
    // from the frame update.
    EXPECT_GT(plugin.game.total_calls(), 6) << "once a player exists the frame update runs";
    plugin.host.run_passes(2);
    // 5 + 1 + 2 passes give 8 reads; a second read within the frame update would push the count
    // higher.
    EXPECT_EQ(plugin.game.calls_of(natives::player_character), 8)
        << "the frame update reads no player of its own";
    EXPECT_EQ(plugin.count_lines(settings_summary), 1);
    EXPECT_EQ(plugin.host.unterminated_texts(), 0u);
}

TEST(ScriptLoop, KeepsRunningWithoutAPlayerAndReportsAFailingReadOnce) {
    PluginUnderTest plugin;
    // Taken before the handler is replaced, so that calls other than the player read still reach
    // the game double.
    auto game = plugin.game.invoke_handler();
    plugin.host.set_invoke([&](uint64_t id, NativeCall& call) {
        return id == natives::player_character ? int32_t(host_not_found) : game(id, call);
    });
    ASSERT_EQ(plugin.host.init(), host_ok);
    plugin.host.run_passes(4);
    // Four passes fail in the same way but leave one line, which names the native by its id and
    // the result by its name.
    EXPECT_EQ(plugin.count_lines("Routelume: native 0x6471F11FF69D8A77 failed: not_found"), 1);
    EXPECT_EQ(plugin.calls_of("wait").size(), 4u);
}

TEST(ScriptLoop, ShowsTheDebugTextOnScreenInDebugMode) {
    PluginUnderTest plugin;
    plugin.game.player_exists = false;
    plugin.write_settings("[General]\nDebug=1\n");
    ASSERT_EQ(plugin.host.init(), host_ok);
    // The file already says Debug=1, but it is read in the first pass and not by init, so there is
    // nothing to draw yet.
    EXPECT_TRUE(plugin.host.draw(1920, 1080).empty()) << "nothing before the first pass";
    plugin.host.run_passes(3);

    const auto calls = plugin.host.draw(1920, 1080);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].is_text);
    EXPECT_FLOAT_EQ(calls[0].y, 999);
    EXPECT_FLOAT_EQ(calls[0].h, 32.4f);
    EXPECT_FLOAT_EQ(calls[0].a, 0.63f);
    EXPECT_TRUE(calls[1].is_text);
    EXPECT_EQ(calls[1].text, idle_screen_text);
    EXPECT_FLOAT_EQ(calls[1].scale, 1.35f);

    // A tiny screen hits the scale floor: 10 / 800 = 0.0125 becomes 0.25. The text stays centred
    // at 40 / 2 = 20.
    const auto small = plugin.host.draw(40, 10);
    ASSERT_EQ(small.size(), 2u);
    EXPECT_FLOAT_EQ(small[1].scale, 0.25f);
    EXPECT_FLOAT_EQ(small[1].x, 20);
    EXPECT_EQ(plugin.host.unterminated_texts(), 0u);
}

// Hot keys with the toggle key on F8 and the debug key on F9.
class HotKeys : public ::testing::Test {
protected:
    // The file has to be written before the first pass, which reads it. That pass also puts F8 and
    // F9 into effect and sets the screen text that debug_shown() relies on.
    void SetUp() override {
        plugin.game.player_exists = false;
        plugin.write_settings(settings_text);
        ASSERT_EQ(plugin.host.init(), host_ok);
        plugin.host.run_pass();
    }
    // Sends the key down and up without running a pass, so a test decides how many presses fall
    // between two passes.
    void press(int32_t vk, uint32_t flags = 0) {
        plugin.host.key(vk, true, flags);
        plugin.host.key(vk, false, flags);
    }
    int offs() const { return plugin.count_lines("Routelume: Routelume off"); }
    int ons() const { return plugin.count_lines("Routelume: Routelume on"); }
    // Drawing needs both Debug and a screen text. Since SetUp has run a pass, the text is there
    // and the answer depends on Debug alone.
    bool debug_shown() { return !plugin.host.draw(1920, 1080).empty(); }

    // Derived fixtures replace this in their constructors, which run before SetUp writes it to the
    // file.
    std::string settings_text = "[General]\nToggleKey=F8\nDebugKey=F9\n";
    PluginUnderTest plugin;
};

TEST_F(HotKeys, ToggleKeyFlipsTheArrowsWithANotification) {
    press(key_f8);
    plugin.host.run_pass();
    EXPECT_EQ(offs(), 1);
    press(key_f8);
    plugin.host.run_pass();
    EXPECT_EQ(ons(), 1);
    EXPECT_FALSE(debug_shown());
}

TEST_F(HotKeys, OnlyKeyDownEventsWithoutFlagBitThreeCount) {
    struct Event {
        int32_t vk;
        bool down;
        uint32_t flags;
    };
    // 8 is bit three alone and 0xFF contains it, so both key-down events are ignored. F7 is not
    // bound here, and code 0 must match no key.
    for (const Event e : {Event{key_f8, false, 0}, Event{key_f8, true, 8}, Event{key_f8, true, 0xFF},
                          Event{key_f7, true, 0}, Event{0, true, 0}}) {
        plugin.host.key(e.vk, e.down, e.flags);
        // A pass after every event keeps a wrongly accepted one from merging with the next; the
        // first such toggle would show as an "off" line.
        plugin.host.run_pass();
    }
    EXPECT_EQ(offs(), 0);
    EXPECT_FALSE(debug_shown());

    // 0xF7 is 0xFF without bit three (0xFF - 8), so this press counts although all the other low
    // bits are set.
    plugin.host.key(key_f8, true, 0xF7);
    plugin.host.run_pass();
    EXPECT_EQ(offs(), 1) << "other flag bits do not matter";
}

// A press raises a request that the next pass takes. Counted singly, three toggles would log off,
// on, off, and two debug presses would cancel out.
TEST_F(HotKeys, PressesBetweenTwoPassesCountOnce) {
    for (int i = 0; i < 3; ++i) press(key_f8);
    press(key_f9);
    press(key_f9);
    plugin.host.run_pass();
    // The second pass shows that the requests were used up: a toggle request still standing would
    // log "on" here.
    plugin.host.run_pass();
    EXPECT_EQ(offs(), 1);
    EXPECT_EQ(ons(), 0);
    EXPECT_TRUE(debug_shown()) << "two debug presses flipped Debug once";
}

TEST_F(HotKeys, DebugKeyFlipsDebugModeWithoutANotification) {
    press(key_f9);
    plugin.host.run_pass();
    EXPECT_TRUE(debug_shown());
    press(key_f9);
    plugin.host.run_pass();
    EXPECT_FALSE(debug_shown()) << "the text is still there, but Debug is off";
    EXPECT_EQ(offs() + ons(), 0);
}

class HotKeysSharingOneKey : public HotKeys {
protected:
    HotKeysSharingOneKey() { settings_text = "[General]\nToggleKey=F8\nDebugKey=F8\n"; }
};

// One key event must raise both requests; a handler that stopped at the first matching key would
// leave Debug off.
TEST_F(HotKeysSharingOneKey, OnePressFlipsBoth) {
    press(key_f8);
    plugin.host.run_pass();
    EXPECT_EQ(offs(), 1);
    EXPECT_TRUE(debug_shown());
}

class HotKeysWithoutDebugKey : public HotKeys {
protected:
    // The toggle key is not mentioned, so it keeps its default, F7.
    HotKeysWithoutDebugKey() { settings_text = "[General]\nDebugKey=NONE\n"; }
};

TEST_F(HotKeysWithoutDebugKey, NoCodeRaisesTheDebugRequest) {
    for (int32_t vk : {0, key_f7, key_f9, 0x41}) {
        press(vk);
        plugin.host.run_pass();
    }
    EXPECT_FALSE(debug_shown());
    EXPECT_EQ(offs(), 1) << "F7 is the toggle key";
}

// Until the first pass has read the file the default keys apply, and a request raised that early
// is kept for that pass. Afterwards F8 from the file replaces F7.
TEST(HotKeysBeforeTheFirstPass, UseTheDefaultKeys) {
    PluginUnderTest plugin;
    plugin.game.player_exists = false;
    plugin.write_settings("[General]\nToggleKey=F8\n");
    ASSERT_EQ(plugin.host.init(), host_ok);
    plugin.host.key(key_f7, true);
    plugin.host.key(key_f8, true);
    plugin.host.run_pass();
    EXPECT_EQ(plugin.count_lines("Routelume: Routelume off"), 1);
    plugin.host.key(key_f7, true);
    plugin.host.run_pass();
    EXPECT_EQ(plugin.count_lines("Routelume: Routelume on"), 0) << "F7 is no longer the toggle key";
    plugin.host.key(key_f8, true);
    plugin.host.run_pass();
    EXPECT_EQ(plugin.count_lines("Routelume: Routelume on"), 1);
}

// What the game received from one call of the hint function.
struct HintCall {
    uint32_t arg_count;
    std::string title, message;
    // The arguments after the two texts: 7 in all, less title and message, leaves 5.
    uint64_t words[5];
};

// The lookup set up in start() hands out this id, and the invoke handler tells hint calls from
// game calls by it.
constexpr uint64_t hint_id = 0x00000000C0FFEE01;
const std::string not_offered =
    "Routelume: TAMO::_SHOW_HINT is not offered: messages only go to tamo.log";

// A plug-in whose first passes are done, toggled twice by its toggle key.
class Notifications : public ::testing::Test {
protected:
    // Builds a fresh plug-in whose lookup answers with `lookup_result` and `offered_id` and whose
    // hint calls return `hint_result`, then toggles off and on. The handlers must be in place
    // before init and the passes that use them.
    void start(const sim::HostOptions& options, int32_t lookup_result, uint64_t offered_id,
               int32_t hint_result = host_ok) {
        plugin.reset();  // the earlier one gives TMPDIR back first
        plugin = std::make_unique<PluginUnderTest>(options);
        plugin->game.player_exists = false;
        plugin->host.set_lookup([=](const std::string& name, uint64_t& id) {
            if (name == hint_function_name) id = offered_id;
            return lookup_result;
        });
        auto game = plugin->game.invoke_handler();
        // The game's handler and the result are captured by value because the passes a test runs
        // later outlive this function's locals; `this` is needed to reach hints.
        plugin->host.set_invoke([=, this](uint64_t id, NativeCall& call) {
            if (id != hint_id) return game(id, call);
            // Title and message are copied into strings during the call, so the record does not
            // depend on how long the caller's buffers live.
            HintCall hint{call.arg_count,
                          reinterpret_cast<const char*>(call.args[0]),
                          reinterpret_cast<const char*>(call.args[1]),
                          {}};
            std::memcpy(hint.words, &call.args[2], sizeof hint.words);
            hints.push_back(hint);
            return hint_result;
        });
        ASSERT_EQ(plugin->host.init(), host_ok);
        plugin->host.run_pass();
        // Drops what init and the first pass recorded, so lines() and lookups() cover just the two
        // toggles.
        plugin->host.clear_records();
        for (int i = 0; i < 2; ++i) {
            plugin->host.key(key_f7, true);
            plugin->host.run_pass();
        }
    }
    std::vector<std::string> lines() const { return plugin->log(); }
    size_t lookups() const { return plugin->calls_of("lookup").size(); }

    std::unique_ptr<PluginUnderTest> plugin;
    std::vector<HintCall> hints;
};

TEST_F(Notifications, ShowAHintThroughTheHostsFunction) {
    start({}, host_ok, hint_id);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Routelume: Routelume off", "Routelume: Routelume on"}));
    ASSERT_EQ(lookups(), 1u) << "looked up at the first notification only";
    EXPECT_EQ(plugin->calls_of("lookup")[0].text, "TAMO::_SHOW_HINT");
    ASSERT_EQ(hints.size(), 2u);
    for (const auto& [hint, message] :
         {std::pair{hints[0], "Routelume off"}, std::pair{hints[1], "Routelume on"}}) {
        EXPECT_EQ(hint.arg_count, 7u);
        EXPECT_EQ(hint.title, "Routelume");
        EXPECT_EQ(hint.message, message);
        // Compared as a full 64-bit word, so the upper half of the argument must be zero as well.
        EXPECT_EQ(hint.words[0], 0x40200000u);
        for (int i = 1; i < 5; ++i) EXPECT_EQ(hint.words[i], 0u);
    }
    EXPECT_EQ(plugin->host.unterminated_texts(), 0u);
}

TEST_F(Notifications, GoOnlyToTheLogWhenTheHintIsNotOffered) {
    struct Case {
        const char* what;
        int32_t lookup_result;
        uint64_t id;
    };
    // Either sign of a missing function is enough: a failed lookup counts even though an id was
    // filled in, and id 0 counts even though the lookup succeeded.
    for (const Case c : {Case{"lookup fails", host_not_found, hint_id}, Case{"id 0", host_ok, 0}}) {
        // start() renews the plug-in but not this list, which would otherwise keep hints from the
        // case before.
        hints.clear();
        start({}, c.lookup_result, c.id);
        EXPECT_EQ(lines(), (std::vector<std::string>{"Routelume: Routelume off", not_offered,
                                                     "Routelume: Routelume on"}))
            << c.what;
        // The negative answer is remembered: the second toggle neither looks the function up again
        // nor repeats the explanation.
        EXPECT_EQ(lookups(), 1u) << c.what;
        EXPECT_TRUE(hints.empty()) << c.what;
    }
}

TEST_F(Notifications, WithoutALookupSlotNeedNoExplanation) {
    sim::HostOptions options;
    options.offer_lookup = false;
    // The working lookup answer given here is never asked for, as the count of 0 lookups shows.
    start(options, host_ok, hint_id);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Routelume: Routelume off", "Routelume: Routelume on"}));
    EXPECT_EQ(lookups(), 0u);
    EXPECT_TRUE(hints.empty());
}

TEST_F(Notifications, AFailingHintIsReportedOnceLikeAnyCall) {
    start({}, host_ok, hint_id, host_unavailable);
    // The message is logged before the hint is tried, so the failure follows "off". The second
    // toggle calls the hint again, hence two hints, but its failure adds no line.
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"Routelume: Routelume off",
                                        "Routelume: native 0x00000000C0FFEE01 failed: unavailable",
                                        "Routelume: Routelume on"}));
    EXPECT_EQ(hints.size(), 2u);
}

}  // namespace
