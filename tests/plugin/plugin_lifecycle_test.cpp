// The built module through its two exports, in a substitute host: what init
// refuses and with which code, what it registers and logs, and what shutdown
// undoes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "plugin_under_test.h"

namespace {

using sim::HostOptions;

// Names come in the order of the calls, so the comparisons below check order as well as presence.
std::vector<std::string> services_called(const sim::PluginHost& host) {
    std::vector<std::string> names;
    for (const auto& call : host.service_calls()) names.push_back(call.service);
    return names;
}

TEST(PluginInit, RefusesUnusableTablesWithTheirCodes) {
    struct Case {
        const char* what;
        void (*change)(HostApi& table);
        int32_t result;
    };
    // Each case spoils one property of an otherwise usable table, except the last. That one is
    // both too short and without a log slot, and the mismatch code shows that size and version are
    // checked before slots: a slot may lie beyond the end of a short table.
    const Case cases[] = {
        {"215 bytes", [](HostApi& t) { t.size = 215; }, host_abi_mismatch},
        {"abi_major 2", [](HostApi& t) { t.abi_major = 2; }, host_abi_mismatch},
        {"abi_major 0", [](HostApi& t) { t.abi_major = 0; }, host_abi_mismatch},
        {"abi_minor 4", [](HostApi& t) { t.abi_minor = 4; }, host_abi_mismatch},
        {"no log", [](HostApi& t) { t.log = nullptr; }, host_not_supported},
        {"no invoke", [](HostApi& t) { t.invoke = nullptr; }, host_not_supported},
        {"no register_script", [](HostApi& t) { t.register_script = nullptr; }, host_not_supported},
        {"no wait", [](HostApi& t) { t.wait = nullptr; }, host_not_supported},
        {"a short table without log", [](HostApi& t) { t.size = 200, t.log = nullptr; },
         host_abi_mismatch},
    };
    for (const Case& c : cases) {
        PluginUnderTest plugin;
        // The change is made to a copy, which leaves the host's own table intact for the init at
        // the end of the round.
        HostApi table = plugin.host.table();
        c.change(table);
        PluginInfo info{};
        EXPECT_EQ(plugin.host.init_with(&table, &info), c.result) << c.what;
        EXPECT_TRUE(plugin.host.service_calls().empty()) << c.what << ": nothing is registered or logged";
        // The record was zeroed above, so a size of 0 means that a refused init wrote no size into
        // it.
        EXPECT_EQ(info.size, 0u) << c.what;
        // Nothing was remembered: the host's own table is accepted afterwards.
        EXPECT_EQ(plugin.host.init(), host_ok) << c.what;
    }

    PluginUnderTest plugin;
    PluginInfo info{};
    // A missing table gives the same code as an unusable one, while a missing info record has a
    // different code.
    EXPECT_EQ(plugin.host.init_with(nullptr, &info), host_abi_mismatch);
    EXPECT_EQ(plugin.host.init_with(&plugin.host.table(), nullptr), host_not_supported);
    EXPECT_TRUE(plugin.host.service_calls().empty());
}

TEST(PluginInit, AcceptsANewerMinorVersionAndTheBareRequiredSlots) {
    HostOptions options;
    options.abi_minor = 7;
    // A table larger than the plug-in needs is accepted; only one that is too small is refused.
    options.size = 240;
    options.offer_lookup = options.offer_game_info = options.offer_unregister = false;
    options.offer_draw = options.offer_keyboard = false;
    PluginUnderTest plugin(options);
    EXPECT_EQ(plugin.host.init(), host_ok);
    // Without the optional slots, init neither asks for game information nor registers keyboard or
    // draw. The image base and stamp in the line below are therefore zero.
    EXPECT_EQ(services_called(plugin.host), (std::vector<std::string>{"register_script", "log"}));
    EXPECT_EQ(plugin.log().back(), "Routelume: Routelume 1.6.0 loaded from " + plugin.module_folder() +
                                       " (game image 0x0, build stamp 0)");
    plugin.host.shutdown();
    EXPECT_EQ(plugin.host.service_calls().size(), 2u) << "nothing to unregister with";
}

TEST(PluginInit, FillsThePluginInfoAndLogsWhereItWasLoadedFrom) {
    HostOptions options;
    options.image_base = 0x7FF6A0000000;
    PluginUnderTest plugin(options);
    ASSERT_EQ(plugin.host.init(), host_ok);

    const PluginInfo& info = plugin.host.plugin_info();
    // The record's first eight bytes are compared as raw words, which pins the binary layout and
    // not just the field names. The first word is the record's size, 56.
    uint32_t words[2];
    std::memcpy(words, &info, sizeof words);
    EXPECT_EQ(words[0], 56u);
    // In 16-bit halves this is 1 in the low one and 5 in the high one, which agrees with the
    // refusal of major versions 0 and 2 and of minor version 4.
    EXPECT_EQ(words[1], 0x50001u);
    // The sizes leave the terminator out, so one more byte is read to check that it is there. The
    // expected strings need explicit lengths to keep their zero byte: nine letters and the
    // terminator make 10.
    EXPECT_EQ(std::string(info.name, info.name_size + 1), std::string("Routelume\0", 10));
    EXPECT_EQ(std::string(info.version, info.version_size + 1), std::string("1.6.0\0", 6));
    EXPECT_EQ(std::string(info.description, info.description_size + 1), std::string("Routelume\0", 10));

    // The order matters: game information is asked for first, the script is registered before the
    // optional parts, and the log line comes last, when init can no longer be refused.
    EXPECT_EQ(services_called(plugin.host),
              (std::vector<std::string>{"game_info", "register_script", "register_keyboard",
                                        "register_draw", "log"}));
    EXPECT_EQ(plugin.calls_of("game_info")[0].word, 40u) << "the record's size is set before the call";
    EXPECT_EQ(plugin.log(), (std::vector<std::string>{
                                "Routelume: Routelume 1.6.0 loaded from " + plugin.module_folder() +
                                " (game image 0x7FF6A0000000, build stamp 1794606036)"}));
    EXPECT_EQ(plugin.host.unterminated_texts(), 0u);
}

TEST(PluginInit, ACopyInTheHotReloadFolderBelongsToTheFolderAbove) {
    PluginUnderTest plugin({}, "game/.tamo-hot");
    ASSERT_EQ(plugin.host.init(), host_ok);
    std::string home = plugin.module_folder();
    // Cuts the last folder with its slash, so a path ending in "game/.tamo-hot/" becomes one
    // ending in "game/".
    home.resize(home.size() - std::strlen(".tamo-hot/"));
    // `rfind` with position 0 matches only at the start of the line, which leaves the image
    // details after the bracket unchecked.
    EXPECT_EQ(plugin.log().back().rfind("Routelume: Routelume 1.6.0 loaded from " + home + " (", 0), 0u)
        << plugin.log().back();
}

TEST(PluginInit, LogsTheImageBaseAndStampOfAnyBuild) {
    HostOptions options;
    options.image_base = 0x140000000;
    // The stamp is logged in decimal, unlike the base: 0x12345678 appears as 305419896.
    options.build_stamp = 0x12345678;
    PluginUnderTest plugin(options);
    ASSERT_EQ(plugin.host.init(), host_ok);
    EXPECT_NE(plugin.log().back().find(" (game image 0x140000000, build stamp 305419896)"),
              std::string::npos)
        << plugin.log().back();

    HostOptions failing;
    failing.image_base = 0x140000000;
    // The host has an image base but refuses to tell it. Init still succeeds and logs zeros for
    // both values.
    failing.game_info_result = host_unavailable;
    PluginUnderTest unanswered(failing);
    ASSERT_EQ(unanswered.host.init(), host_ok);
    EXPECT_NE(unanswered.log().back().find(" (game image 0x0, build stamp 0)"), std::string::npos)
        << unanswered.log().back();
}

TEST(PluginInit, ASecondInitIsRefusedAndTheFirstRegistrationStays) {
    PluginUnderTest plugin;
    ASSERT_EQ(plugin.host.init(), host_ok);
    const auto first = plugin.host.service_calls().size();
    EXPECT_EQ(plugin.host.init(), host_already_registered);
    // A table from a different host is refused like the first one's: what counts is that the
    // plug-in is already initialised, not who asks.
    HostOptions other_options;
    sim::PluginHost other(other_options);
    PluginInfo info{};
    EXPECT_EQ(plugin.host.init_with(&other.table(), &info), host_already_registered);
    EXPECT_EQ(plugin.host.service_calls().size(), first);
    EXPECT_TRUE(plugin.host.script_registered());
    // Each pass of the script ends in one wait, so two passes give exactly two; a script
    // registered twice would give more.
    plugin.host.run_passes(2);
    EXPECT_EQ(plugin.calls_of("wait").size(), 2u) << "the first registration's script runs";
}

TEST(PluginInit, ARefusedScriptRegistrationLeavesThePlugInIdle) {
    HostOptions options;
    // The script is the one registration init cannot do without. When it fails, keyboard and draw
    // are not tried, nothing is logged and the info record stays empty.
    options.register_script_result = host_out_of_memory;
    PluginUnderTest plugin(options);
    EXPECT_EQ(plugin.host.init(), host_out_of_memory);
    EXPECT_EQ(services_called(plugin.host), (std::vector<std::string>{"game_info", "register_script"}));
    EXPECT_TRUE(plugin.log().empty());
    EXPECT_EQ(plugin.host.plugin_info().size, 0u);
    plugin.host.shutdown();
    EXPECT_EQ(plugin.host.service_calls().size(), 2u) << "nothing is remembered to shut down";

    // A code the plug-in need not know is handed back unchanged. The refused attempts leave no
    // state behind, so the next init succeeds on the same loaded module.
    plugin.host.options().register_script_result = 12;
    EXPECT_EQ(plugin.host.init(), 12) << "the host's own code, whatever it is";
    plugin.host.options().register_script_result = host_ok;
    EXPECT_EQ(plugin.host.init(), host_ok);
    EXPECT_EQ(plugin.host.plugin_info().size, 56u);
}

TEST(PluginShutdown, UndoesTheRegistrationsWithTheirHandles) {
    PluginUnderTest plugin;
    ASSERT_EQ(plugin.host.init(), host_ok);
    std::vector<uint64_t> handles;
    // The handles are gathered in the order in which shutdown is expected to return them, so index
    // `i` below pairs each handle with its unregister call.
    for (const char* service : {"register_draw", "register_keyboard", "register_script"})
        handles.push_back(plugin.calls_of(service).at(0).word);
    plugin.host.run_pass();

    plugin.host.clear_records();
    // Neither null nor an identical copy ends anything. The table is recognised by its address, so
    // a host has to pass the same pointer to shutdown that it gave to init.
    plugin.host.shutdown_with(nullptr);
    HostApi copy = plugin.host.table();
    plugin.host.shutdown_with(&copy);
    EXPECT_TRUE(plugin.host.service_calls().empty()) << "only the remembered table shuts down";

    plugin.host.shutdown();
    const auto& calls = plugin.host.service_calls();
    ASSERT_EQ(calls.size(), 3u);
    // This is the reverse of the order of registration: draw was registered last and goes first,
    // and the script goes last.
    const char* expected[] = {"unregister_draw", "unregister_keyboard", "unregister_script"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].service, expected[i]);
        EXPECT_EQ(calls[i].word, handles[i]) << "the whole handle word goes back";
    }
    EXPECT_FALSE(plugin.host.script_registered());

    plugin.host.clear_records();
    plugin.host.shutdown();
    EXPECT_TRUE(plugin.host.service_calls().empty()) << "a second shutdown finds nothing";
    // Shutdown forgets the table as well as the handles; otherwise this call would get the code
    // for an existing registration.
    EXPECT_EQ(plugin.host.init(), host_ok) << "a shut-down plug-in takes a new init";
}

TEST(PluginShutdown, SkipsRegistrationsTheHostRefused) {
    HostOptions options;
    options.register_keyboard_result = host_unavailable;
    options.register_draw_result = host_internal;
    PluginUnderTest plugin(options);
    ASSERT_EQ(plugin.host.init(), host_ok) << "refused keyboard and draw registrations are not fatal";
    // Dropping the records of init leaves only what shutdown does: it unregisters the script
    // alone, since the refused registrations gave no handles to return.
    plugin.host.clear_records();
    plugin.host.shutdown();
    EXPECT_EQ(services_called(plugin.host), (std::vector<std::string>{"unregister_script"}));
}

// A host without unregister_script goes on running the loop after shutdown:
// it must neither spin (the host gives up on a script that keeps the turn)
// nor call the table it was told to forget, nor return.
TEST(PluginShutdown, WithoutUnregisterScriptTheLoopOnlyGivesTheThreadUp) {
    HostOptions options;
    options.offer_unregister = false;
    options.stuck_script_ms = 3000;
    PluginUnderTest plugin(options);
    ASSERT_EQ(plugin.host.init(), host_ok);
    // These passes come before shutdown to show the normal case, in which the script gives up its
    // turn through the host's wait and never sleeps by itself.
    plugin.host.run_passes(5);
    EXPECT_EQ(plugin.host.script_sleeps(), 0u) << "a running load waits through the host";
    plugin.host.shutdown();
    // Cleared after shutdown, so the check for no service calls covers just the fifty passes that
    // follow.
    plugin.host.clear_records();

    plugin.host.run_passes(50);
    EXPECT_TRUE(plugin.host.service_calls().empty()) << "no call into the forgotten table";
    EXPECT_EQ(plugin.host.script_sleeps(), 50u) << "one sleep a pass: still running, never spinning";
}

TEST(ModuleExports, AreExactlyTheTwoEntryPoints) {
    // `-D` reads the dynamic symbols and `--defined-only` leaves out those the module imports. The
    // quotes keep a path with spaces in one piece for the shell.
    FILE* nm = popen("nm -D --defined-only '" ROUTELUME_MODULE_PATH "'", "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        char address[64], kind[8], name[400];
        // Each width is one below its array's size, which leaves room for the terminator. Lines
        // without all three fields are skipped.
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) names.insert(name);
    }
    // A failing or absent `nm` gives a non-zero status here, so its output is not mistaken for the
    // module's list of exports.
    ASSERT_EQ(pclose(nm), 0);
    // Comparing whole sets also catches a symbol exported by accident, not just a missing entry
    // point.
    EXPECT_EQ(names, (std::set<std::string>{"tamo_plugin_init", "tamo_plugin_shutdown"}));
}

}  // namespace
