// The settings page end to end: the built plug-in, loaded by the substitute
// host, finds the substitute menu plug-in loaded beside it in this process,
// and the test acts on the page as a player would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "menu_module.h"
#include "settings/settings.h"
#include "support/environment_override.h"
#include "support/scratch_folder.h"

namespace {

// Built from pointer and size, so comparisons with a saved file cover the whole embedded text and
// do not depend on a terminator.
const std::string default_text(default_ini_text, default_ini_size);
// Stands without the "Routelume: " prefix because logged() adds it before comparing.
constexpr const char* reread_line = "Routelume.ini changed: settings read again";
constexpr const char* added_line =
    "settings page added to tamo-menu (Extensions & Custom Menus > GPS Heads-Up Display)";

// The default file with one piece of text replaced, which must be there once.
std::string default_with(std::initializer_list<std::pair<std::string, std::string>> edits) {
    // Edits are applied in order, so a text must be unique in what the earlier edits left. That is
    // why many of them carry a trailing blank or run into the next line: "Enabled=1" alone would
    // not single out the General key.
    std::string text = default_text;
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
        // Text that was not found is already reported above; the guard keeps replace() from
        // throwing on npos, so the remaining edits still run.
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

// One menu module serves the whole test, while start() gives the plug-in a new folder, host and
// log. Loops can therefore call start() repeatedly and count log lines from zero, but a menu
// setting made with configure() or refuse() lasts until it is changed back.
class MenuPage : public ::testing::Test {
public:
    void SetUp() override {
        const std::string menu_path = folder_.file("tamo-menu.asi");
        std::filesystem::copy_file(MENU_MODULE_PATH, menu_path);
        ASSERT_TRUE(menu_.load(menu_path));
    }

    void TearDown() override {
        // The plug-in shuts down while the menu is still loaded, so that it can remove its page
        // before the code holding that page goes away.
        stop();
        // Some tests have unloaded the menu themselves by now, so unload() is expected to succeed
        // on a module that is already gone.
        EXPECT_TRUE(menu_.unload());
        host_.reset();
    }

    // A fresh copy of the plug-in in a folder of its own, with this settings
    // file (none: no file), through its first pass.
    void start(const std::optional<std::string>& ini = default_text) {
        // A previous run is shut down before its host is destroyed, which lets one test start the
        // plug-in several times.
        stop();
        host_.reset();
        // The counter gives "run-1", "run-2" and so on. A copy under a new path loads as a module
        // with its own globals, even when an earlier copy is still mapped.
        run_folder_ = folder_.file("run-" + std::to_string(++runs_)) + "/";
        std::filesystem::create_directory(run_folder_);
        std::filesystem::copy_file(ROUTELUME_MODULE_PATH, run_folder_ + "Routelume.asi");
        if (ini) write_ini(*ini);
        host_ = std::make_unique<sim::PluginHost>();
        // No player: the frame update stays off and the page is all there is.
        host_->set_invoke([](uint64_t, NativeCall& call) {
            call.result_count = 0;
            return int32_t(host_ok);
        });
        std::string error;
        ASSERT_TRUE(host_->load(run_folder_ + "Routelume.asi", &error)) << error;
        ASSERT_EQ(host_->init(), 0);
        // The page is registered during this pass, so a test can look at its rows as soon as
        // start() returns.
        host_->run_pass();
        // Set after the load and init checks have passed, so stop() does not shut down a plug-in
        // that never started.
        running_ = true;
    }

    void stop() {
        // Makes a second stop() harmless, as when a test stops the plug-in and TearDown() follows.
        // The host is kept, so its log can still be read after shutdown.
        if (!running_) return;
        host_->shutdown();
        running_ = false;
    }

    // Rounds up to whole 60 Hz frames, so at least the asked time goes by. For 150 ms, 166,666,666
    // / 16,666,667 gives 9 passes, which is 150,000,003 ns.
    void run_ms(int64_t ms) {
        const int64_t frame_ns = 16'666'667;
        host_->run_passes(static_cast<int>((ms * 1'000'000 + frame_ns - 1) / frame_ns));
    }
    // Long enough for the page to be still and the poll to save.
    void settle() { run_ms(400); }
    // Sends just the key going down, then one pass in which the plug-in can act on it.
    void press_key(int32_t vk) {
        host_->key(vk, true);
        host_->run_pass();
    }

    std::string ini_path() const { return run_folder_ + "Routelume.ini"; }
    std::string read_ini() const { return read_text_file(ini_path()); }
    void write_ini(const std::string& text) const {
        EXPECT_TRUE(write_text_file(ini_path(), text)) << ini_path();
    }

    // Counts lines that match in full, so a longer line with the same start does not count. The
    // log belongs to the current host and starts empty with each start().
    int logged(const std::string& line) const {
        int count = 0;
        for (const std::string& l : host_->log_lines()) count += l == "Routelume: " + line;
        return count;
    }
    // Counts lines, not occurrences. The part "tamo-menu: [" picks out the lines for single saved
    // keys, while plain "tamo-menu" also matches the line that reports the added page.
    int logged_containing(const std::string& part) const {
        int count = 0;
        for (const std::string& l : host_->log_lines()) count += l.find(part) != std::string::npos;
        return count;
    }

    // Labels can repeat: "Size" stands once under the arrows and once under the turn signs. The
    // occurrence counts from 0 among the entries that match label and kind.
    int index_of(const char* label, int kind = TAMO_MENU_ANY_KIND, int occurrence = 0) const {
        const int index = menu_.find(label, kind, occurrence);
        EXPECT_GE(index, 0) << label;
        return index;
    }

    // Declared first because tmpdir_ takes its path from it. Members are destroyed in reverse
    // order, so the folder outlives the others that use it.
    ScratchFolder folder_{"routelume-menu"};
    // The plug-in keeps its marker ledger in the temporary folder.
    EnvironmentOverride tmpdir_{"TMPDIR", folder_.path()};
    MenuModule menu_;
    std::unique_ptr<sim::PluginHost> host_;
    std::string run_folder_;
    int runs_ = 0;
    // True from a successful start() until stop(). It does not tell whether the module is still
    // mapped, which can outlast shutdown.
    bool running_ = false;
};

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

TEST_F(MenuPage, FirstPassAddsThePageWithEveryRowAndTheButton) {
    start();
    ASSERT_TRUE(menu_.page_registered());
    EXPECT_EQ(menu_.page_text(TAMO_MENU_TEXT_TITLE), "GPS Heads-Up Display");
    EXPECT_EQ(
        menu_.page_text(TAMO_MENU_TEXT_PAGE_DESCRIPTION),
        "Arrows on the road along your GPS route, and turn signs above it. Saved to Routelume.ini.");
    EXPECT_EQ(logged(added_line), 1);
    // Fatal on a mismatch, because the loop below reads 26 entries by index.
    ASSERT_EQ(menu_.item_count(), 26);

    std::vector<int> kinds;
    kinds.reserve(26);
    for (int i = 0; i < 26; ++i) kinds.push_back(menu_.item(i).kind);
    // The zeros at 0, 4 and 18 are headings and the last entry is the button, which leaves 22 rows
    // that hold a setting.
    const std::vector<int> expected_kinds = {0, 1, 1, 1, 0, 3, 3, 3, 2, 4, 4, 2, 3,
                                             2, 2, 2, 1, 2, 0, 1, 1, 2, 3, 3, 2, TAMO_MENU_BUTTON};
    EXPECT_EQ(kinds, expected_kinds);
    EXPECT_EQ(menu_.label(0), "General");
    EXPECT_EQ(menu_.label(18), "Turn signs");
    EXPECT_EQ(menu_.label(25), "Restore defaults");
    EXPECT_EQ(menu_.description(25), "Puts every setting on this page back to its default.");

    const TamoMenuItem spacing = menu_.item(index_of("Spacing (m)"));
    EXPECT_EQ(spacing.value, 18);
    EXPECT_EQ(spacing.minimum, 4);
    EXPECT_EQ(spacing.maximum, 60);
    EXPECT_EQ(spacing.step, 1);
    // Occurrence 1 is the size of the turn signs, with a step of 0.5; the arrows' own size comes
    // first and moves in steps of 0.1.
    const TamoMenuItem size = menu_.item(index_of("Size", TAMO_MENU_FLOAT, 1));
    EXPECT_EQ(size.value, 3);
    EXPECT_EQ(size.minimum, 0.5);
    EXPECT_EQ(size.step, 0.5);
    EXPECT_EQ(menu_.value("Show the arrows"), 1);
    EXPECT_EQ(menu_.value("Debug line"), 0);
    EXPECT_EQ(menu_.value("Colour on missions"), 1);

    // Long enough for two retry periods of 2 s, so a page registered a second time would show in
    // both counts.
    run_ms(5000);
    EXPECT_EQ(menu_.stats().register_page_calls, 1);
    EXPECT_EQ(logged(added_line), 1);
}

// The middle three fields go into the menu's configuration as they are; used tells whether the
// plug-in should register its page through such a table.
struct TableCase {
    const char* name;
    int32_t offer_table;
    uint16_t version;
    uint32_t size;
    bool used;
};

// Each rejected case departs from a usable table in one respect. 119 bytes sits just under the
// limit, and 128 shows that a larger size is accepted while another version is not.
const TableCase table_cases[] = {
    {"no table", 0, 1, 120, false},  {"version 2", 1, 2, 120, false}, {"version 0", 1, 0, 120, false},
    {"112 bytes", 1, 1, 112, false}, {"119 bytes", 1, 1, 119, false}, {"a larger table", 1, 1, 128, true},
};

TEST_F(MenuPage, UsesOnlyAVersionOneTableOfAtLeast120Bytes) {
    for (const TableCase& c : table_cases) {
        SCOPED_TRACE(c.name);
        // Set before start(), because the first attempt to register already happens in the first
        // pass.
        TamoMenuConfig config = menu_.config();
        config.offer_table = c.offer_table;
        config.version = c.version;
        config.size = c.size;
        menu_.configure(config);
        // The count of earlier cases is taken off below. Five seconds then hold attempts at about
        // 0, 2 and 4 s, which makes three.
        const int calls_before = menu_.stats().get_ext_calls;
        start();
        run_ms(5000);
        EXPECT_EQ(menu_.page_registered(), c.used);
        EXPECT_EQ(menu_.stats().register_page_calls, c.used ? 1 : 0);
        // Tried at once, then every 2 s without a word in the log.
        if (!c.used) { EXPECT_EQ(menu_.stats().get_ext_calls - calls_before, 3); }
        // With a usable table the one match is the line for the added page; a rejected table must
        // leave no trace in the log.
        EXPECT_EQ(logged_containing("tamo-menu"), c.used ? 1 : 0);
        stop();
        EXPECT_FALSE(menu_.page_registered());
    }
}

TEST_F(MenuPage, RefusedRegistrationIsRetriedEveryTwoSecondsSilently) {
    TamoMenuConfig config = menu_.config();
    config.register_page_result = 7;
    menu_.configure(config);
    start();
    // Attempts fall at about 0, 2 and 4 s. The extra 100 ms lets the third one happen in spite of
    // rounding to frames.
    run_ms(4100);
    EXPECT_FALSE(menu_.page_registered());
    EXPECT_EQ(menu_.stats().register_page_calls, 3);
    EXPECT_EQ(logged_containing("tamo-menu"), 0);

    config.register_page_result = 0;
    menu_.configure(config);
    // The fourth attempt is due at about 6 s and this run ends near 6.2 s, so exactly one attempt
    // meets the menu that now accepts.
    run_ms(2100);
    EXPECT_TRUE(menu_.page_registered());
    EXPECT_EQ(menu_.item_count(), 26);
    EXPECT_EQ(logged(added_line), 1);
}

struct RefusalCase {
    int32_t code;
    const char* name;
};

// Codes without a name in the plug-in, negative or positive, must read "unknown" in the log; 3 and
// 8 check that known codes get their own names.
const RefusalCase refusal_cases[] = {
    {12, "unknown"}, {-1, "unknown"}, {9, "unknown"}, {3, "not_supported"}, {8, "internal"}};

TEST_F(MenuPage, ARefusedRowIsLoggedLeftOutAndNeverRefreshed) {
    for (const RefusalCase& c : refusal_cases) {
        SCOPED_TRACE(c.code);
        // The refusal is kept by the menu and applies when rows are added, so it has to be in
        // place before start(). Code 0 at the end of the loop lifts it for the next case.
        menu_.refuse("Spacing (m)", c.code);
        start();
        EXPECT_EQ(logged(std::string("tamo-menu refused the row Spacing (m) (") + c.name + ")"), 1);
        EXPECT_EQ(menu_.find("Spacing (m)"), -1);
        EXPECT_EQ(menu_.item_count(), 25);
        EXPECT_EQ(logged(added_line), 1);

        // A hand edit refreshes every other row, and never the refused one.
        write_ini(default_with({{"Spacing=18 ", "Spacing=30 "}, {"MarkerTilt=0 ", "MarkerTilt=20"}}));
        // The file is checked about once a second, so 1100 ms is enough for one check to find the
        // edit.
        run_ms(1100);
        EXPECT_EQ(menu_.value("Tilt (degrees)"), 20);
        // The first count proves that a refresh took place; without it, zero unknown handles would
        // also be the result of no refresh at all.
        EXPECT_GT(menu_.stats().set_calls, 0);
        EXPECT_EQ(menu_.stats().set_unknown_calls, 0);
        stop();
        menu_.refuse("Spacing (m)", 0);
    }
}

// A refused button costs the page one entry, 26 less 1, while the headings and settings stay
// registered.
TEST_F(MenuPage, ARefusedButtonLeavesTheRowsInPlace) {
    menu_.refuse("Restore defaults", 5);
    start();
    EXPECT_TRUE(menu_.page_registered());
    EXPECT_EQ(menu_.item_count(), 25);
    EXPECT_EQ(menu_.find("Restore defaults"), -1);
    EXPECT_EQ(logged(added_line), 1);
}

// ---------------------------------------------------------------------------
// Changes made on the page
// ---------------------------------------------------------------------------

TEST_F(MenuPage, DraggingSpacingSavesOnceWhenThePageIsStill) {
    start();
    const int spacing = index_of("Spacing (m)");
    // Seven steps take the value from 18 to 25. They come 100 ms apart, so each one restarts the
    // 300 ms wait and nothing is written in the 700 ms of dragging.
    for (int step = 0; step < 7; ++step) {
        ASSERT_EQ(menu_.slide(spacing, 1), 0);
        run_ms(100);
    }
    EXPECT_EQ(menu_.item(spacing).value, 25);
    run_ms(150);  // 250 ms after the last step: still waiting
    EXPECT_EQ(logged_containing("tamo-menu: [Arrows] Spacing="), 0);
    EXPECT_EQ(read_ini(), default_text);

    settle();
    // One line for seven steps: just the value the drag ended on is saved, and the settings are
    // read again once for it.
    EXPECT_EQ(logged_containing("tamo-menu: [Arrows] Spacing="), 1);
    EXPECT_EQ(logged("tamo-menu: [Arrows] Spacing=25"), 1);
    EXPECT_EQ(logged(reread_line), 1);
    EXPECT_EQ(read_ini(), default_with({{"Spacing=18 ", "Spacing=25 "}}));
    // No temporary file may be left beside the settings after a save.
    EXPECT_FALSE(std::filesystem::exists(ini_path() + ".tmp"));

    // The plug-in's own save is not taken for a hand edit later.
    run_ms(3000);
    EXPECT_EQ(logged(reread_line), 1);
    EXPECT_EQ(menu_.item(spacing).value, 25);
}

// The switch acts on the settings in memory directly, so the saved key needs no new read. The 3 s
// that follow also show that the file check does not mistake this save for a hand edit.
TEST_F(MenuPage, SwitchingTheArrowsOffWritesZeroWithoutARead) {
    start();
    ASSERT_EQ(menu_.flip(index_of("Show the arrows")), 0);
    settle();
    EXPECT_EQ(logged("tamo-menu: [General] Enabled=0"), 1);
    EXPECT_EQ(read_ini(), default_with({{"Enabled=1\nToggleKey", "Enabled=0\nToggleKey"}}));
    run_ms(3000);
    EXPECT_EQ(logged(reread_line), 0);
    EXPECT_EQ(menu_.value("Show the arrows"), 0);
}

// The starting file changes toggles, sliders and a colour, so that each of these kinds of row has
// something to put back.
TEST_F(MenuPage, RestoreDefaultsWritesEveryDefault) {
    const std::string changed = default_with({
        {"Enabled=1\nToggleKey", "Enabled=0\nToggleKey"},
        {"Spacing=18 ", "Spacing=30 "},
        {"MarkerTilt=0 ", "MarkerTilt=20"},
        {"WaypointColor=COLOR_PERSONAL", "WaypointColor=COLOR_RED"},
        {"Fade=1 ", "Fade=0 "},
        {"MaxDistance=130", "MaxDistance=200"},
    });
    start(changed);
    EXPECT_EQ(menu_.value("Spacing (m)"), 30);
    ASSERT_EQ(menu_.press(index_of("Restore defaults", TAMO_MENU_BUTTON)), 0);
    settle();
    EXPECT_EQ(logged("tamo-menu: settings back to their defaults"), 1);
    // Restoring is logged as one line of its own, not as a line for each key.
    EXPECT_EQ(logged_containing("tamo-menu: ["), 0);
    EXPECT_EQ(logged(reread_line), 1);
    // Equal to the last byte: the shorter and longer values must give back the comment columns of
    // the default file too.
    EXPECT_EQ(read_ini(), default_text);
    EXPECT_EQ(menu_.value("Spacing (m)"), 18);
    EXPECT_EQ(menu_.value("Tilt (degrees)"), 0);
    EXPECT_EQ(menu_.value("Colour to waypoint"), 0);
    EXPECT_EQ(menu_.value("Show the arrows"), 1);
    EXPECT_EQ(menu_.value("Shown from (m)"), 130);
}

// The page clamps 3 to the slider's minimum of 4 for display alone. If showing a row counted as a
// change, the user's 3 would be overwritten without anyone touching the page.
TEST_F(MenuPage, AValueBelowTheSliderShowsItsMinimumAndWritesNothing) {
    const std::string file = default_with({{"Spacing=18 ", "Spacing=3  "}});
    start(file);
    EXPECT_EQ(menu_.value("Spacing (m)"), 4);
    run_ms(3000);
    EXPECT_EQ(read_ini(), file);
    EXPECT_EQ(logged_containing("tamo-menu: ["), 0);
}

TEST_F(MenuPage, RealSlidersWriteOnlyTheDecimalsTheirStepNeeds) {
    // A short file without comments, so a value ends its line and the search for
    // "SpacingSeconds=1\n" cannot match "1.0".
    start("[Arrows]\nSpacingSeconds=2\nMarkerOpacity=1\n");
    const struct {
        const char* label;
        // Chooses how the slider moves: by a number of steps from where it stands, or straight to
        // the value in amount.
        bool by_steps;
        double amount;
        const char* line;
    } cases[] = {
        {"Spacing at speed (s)", false, 1.0, "SpacingSeconds=1\n"},
        {"Spacing at speed (s)", false, 0.8, "SpacingSeconds=0.8\n"},
        {"Opacity", false, 0.25, "MarkerOpacity=0.25\n"},
        {"Opacity", true, 3, "MarkerOpacity=0.4\n"},
        {"Spacing at speed (s)", true, -8, "SpacingSeconds=0\n"},
    };
    // The cases build on one another. Opacity is first set to 0.25, then three steps of 0.05 bring
    // it to 0.4; the spacing goes from 0.8 down eight steps to 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.amount));
        const int index = index_of(c.label);
        ASSERT_EQ(c.by_steps ? menu_.slide(index, static_cast<int>(c.amount))
                             : menu_.slide_to(index, c.amount),
                  0);
        settle();
        EXPECT_NE(read_ini().find(c.line), std::string::npos) << read_ini();
    }
    // Each case settles before the next one, so five changes give five saves and five reads.
    EXPECT_EQ(logged(reread_line), 5);
}

TEST_F(MenuPage, ColourListsShowLabelsAndWriteColourNames) {
    start();
    const std::vector<std::string> labels = {"Waypoint colour", "Pink", "Red", "Blue", "Orange"};
    const struct {
        const char* label;
        const char* from;
        const char* to;
    } cases[] = {
        // A shorter name is padded so that the comment keeps its column.
        {"Colour to waypoint", "WaypointColor=COLOR_PERSONAL ;", "WaypointColor=COLOR_RED      ;"},
        {"Colour on missions", "MissionColor=COLOR_PINK ;", "MissionColor=COLOR_RED  ;"},
    };
    std::string expected = default_text;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int index = index_of(c.label);
        EXPECT_EQ(menu_.choices(index), labels);
        // Choices count from 0, so 2 is "Red" in the list above.
        ASSERT_EQ(menu_.pick(index, 2), 0);
        settle();
        // The expected text carries the first change into the second case, because both are made
        // in the same file.
        expected.replace(expected.find(c.from), std::string(c.from).size(), c.to);
        EXPECT_EQ(read_ini(), expected);
        EXPECT_EQ(menu_.item(index).value, 2);
    }
    EXPECT_EQ(logged(reread_line), 2);
}

// A name the list does not hold becomes a sixth entry, index 5, on that row alone; the mission
// colour keeps its five.
TEST_F(MenuPage, AColourNameOutsideTheListIsOfferedAsOther) {
    start(default_with({{"WaypointColor=COLOR_PERSONAL", "WaypointColor=color_green"}}));
    const int waypoint = index_of("Colour to waypoint");
    const std::vector<std::string> with_other = {"Waypoint colour",   "Pink", "Red", "Blue", "Orange",
                                                 "Other: color_green"};
    EXPECT_EQ(menu_.choices(waypoint), with_other);
    EXPECT_EQ(menu_.item(waypoint).value, 5);
    EXPECT_EQ(menu_.choices(index_of("Colour on missions")).size(), 5u);

    ASSERT_EQ(menu_.pick(waypoint, 3), 0);
    settle();
    EXPECT_EQ(logged("tamo-menu: [Arrows] WaypointColor=COLOR_BLUE"), 1);
    // The extra entry must survive picking blue, or the user could not get back to their own
    // colour. It is written as it was spelled, in small letters.
    ASSERT_EQ(menu_.pick(waypoint, 5), 0);
    settle();
    EXPECT_EQ(logged("tamo-menu: [Arrows] WaypointColor=color_green"), 1);
    EXPECT_EQ(read_ini(), default_with({{"WaypointColor=COLOR_PERSONAL", "WaypointColor=color_green"}}));
    EXPECT_EQ(menu_.item(waypoint).value, 5);
}

TEST_F(MenuPage, HandEditsBringTheRowsInStepWithinASecond) {
    start();
    // The opacity edit runs into the following line to be unique in the file, and the blanks it
    // drops keep the comment in its column.
    write_ini(default_with({
        {"Spacing=18 ", "Spacing=30 "},
        {"MarkerOpacity=1         ; ... this opaque (0 to 1)\nMarkerThickness",
         "MarkerOpacity=0.5       ; ... this opaque (0 to 1)\nMarkerThickness"},
        {"Fade=1 ", "Fade=0 "},
        {"MissionColor=COLOR_PINK", "MissionColor=COLOR_BLUE"},
        {"Height=5 ", "Height=12.5"},
        {"RoadVehiclesOnly=1", "RoadVehiclesOnly=0"},
    }));
    run_ms(1100);
    EXPECT_EQ(logged(reread_line), 1);
    EXPECT_EQ(menu_.value("Spacing (m)"), 30);
    EXPECT_EQ(menu_.value("Opacity"), 0.5);
    EXPECT_EQ(menu_.value("Fade in and out"), 0);
    EXPECT_EQ(menu_.value("Colour on missions"), 3);
    EXPECT_EQ(menu_.value("Height (m)"), 12.5);
    EXPECT_EQ(menu_.value("Only in road vehicles"), 0);
    // Refreshing a row must not count as a change made on the page, or each hand edit would be
    // written back by the plug-in.
    EXPECT_EQ(logged_containing("tamo-menu: ["), 0);
}

// Five changes made in one quiet period give five key lines but a single read. One step up takes
// the size from 1.5 to 1.6, and one step down takes the angle from 30 to 25.
TEST_F(MenuPage, PageChangesKeepEveryOtherByteOfTheFile) {
    start();
    ASSERT_EQ(menu_.slide(index_of("Spacing (m)"), 2), 0);
    ASSERT_EQ(menu_.pick(index_of("Colour on missions"), 3), 0);
    ASSERT_EQ(menu_.flip(index_of("Fade in and out")), 0);
    ASSERT_EQ(menu_.slide(index_of("Size", TAMO_MENU_FLOAT, 0), 1), 0);
    ASSERT_EQ(menu_.slide(index_of("Keep sign angle"), -1), 0);
    settle();
    EXPECT_EQ(read_ini(), default_with({
                              {"Spacing=18 ", "Spacing=20 "},
                              {"MissionColor=COLOR_PINK ;", "MissionColor=COLOR_BLUE ;"},
                              {"Fade=1 ", "Fade=0 "},
                              {"MarkerScale=1.5 ", "MarkerScale=1.6 "},
                              {"KeepAngle=30 ", "KeepAngle=25 "},
                          }));
    EXPECT_EQ(logged_containing("tamo-menu: ["), 5);
    EXPECT_EQ(logged(reread_line), 1);
}

// ---------------------------------------------------------------------------
// Hot keys and shutdown
// ---------------------------------------------------------------------------

TEST_F(MenuPage, HotKeyFlipsShowOnThePageWithoutTheFile) {
    const std::string file = default_with({{"DebugKey=NONE", "DebugKey=F8"}});
    start(file);
    // One pass after the key is enough for the row to show the flip; unlike a change on the page
    // it has no quiet time to wait for.
    host_->key(0x77, true);  // F8
    host_->run_pass();
    EXPECT_EQ(menu_.value("Debug line"), 1);
    host_->key(0x76, true);  // F7
    host_->run_pass();
    EXPECT_EQ(menu_.value("Show the arrows"), 0);
    // Two seconds cover both the save delay and a file check: the flip is neither written to the
    // file nor undone by what the file says.
    run_ms(2000);
    EXPECT_EQ(read_ini(), file);
    EXPECT_EQ(menu_.value("Debug line"), 1);
}

// The removal must be an explicit call to the menu during shutdown, hence the count as well as the
// registration itself.
TEST_F(MenuPage, ShutdownRemovesThePageWhileTheMenuIsThere) {
    start();
    const uint64_t page = menu_.page().handle;
    ASSERT_NE(page, 0u);
    stop();
    EXPECT_EQ(menu_.stats().unregister_page_calls, 1);
    EXPECT_FALSE(menu_.page_registered());
}

// The menu would call a row's callback after our unload: the one that holds
// the page is asked to drop it through the table it hands out now.
TEST_F(MenuPage, ShutdownRemovesThePageThroughTheTableTheMenuHandsOutNow) {
    start();
    TamoMenuConfig config = menu_.config();
    config.second_table = 1;
    menu_.configure(config);
    stop();
    EXPECT_EQ(menu_.stats().unregister_page_calls, 1);
    EXPECT_FALSE(menu_.page_registered());
}

// Nothing to drop the page with: the rows' callbacks must still find code and
// rows after the host unloads the plug-in.
TEST_F(MenuPage, ShutdownKeepsThePlugInLoadedWhenTheMenuHandsOutNoTable) {
    start();
    TamoMenuConfig config = menu_.config();
    config.offer_table = 0;
    menu_.configure(config);
    stop();
    ASSERT_TRUE(menu_.page_registered());
    EXPECT_EQ(
        logged("tamo-menu hands out no table to remove the settings page with: Routelume stays loaded"),
        1);
    host_->unload();
    // RTLD_NOLOAD maps nothing and gives a handle just when the module is already loaded. That
    // handle adds a reference, which dlclose() gives back.
    void* still = dlopen((run_folder_ + "Routelume.asi").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still) dlclose(still);
    // Flipping the row runs its callback inside the plug-in after the host has let go of it, so
    // the call must still find mapped code and live row data.
    EXPECT_EQ(menu_.flip(index_of("Show the arrows")), 0);
    EXPECT_EQ(menu_.stats().callbacks_run, 1);
}

// A menu plug-in unloaded while the page is bound: whatever would call into it
// next finds it gone, and the page comes back once the menu is loaded again.
TEST_F(MenuPage, AMenuUnloadedWhileBoundIsNotCalledAndGetsThePageWhenBack) {
    struct Case {
        const char* what;
        void (*act)(MenuPage& test);
    };
    const Case cases[] = {
        {"hot key", [](MenuPage& t) { t.press_key(0x76); }},  // F7 flips a row the page shows
        {"hand edit",
         [](MenuPage& t) {
             t.write_ini(default_with({{"Spacing=18 ", "Spacing=30 "}}));
             t.run_ms(1100);
         }},
    };
    const std::string menu_path = folder_.file("tamo-menu.asi");
    // Both cases do something that would normally refresh a row, once from a key and once from the
    // file, while the menu is gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_TRUE(menu_.page_registered());
        // Any call through the old table now would crash this test.
        ASSERT_TRUE(menu_.unload());
        c.act(*this);
        ASSERT_TRUE(menu_.load(menu_path));
        // The attempt to find a menu comes every 2 s, so this leaves room for one after the
        // reload.
        run_ms(2100);
        EXPECT_TRUE(menu_.page_registered());
        EXPECT_EQ(menu_.item_count(), 26);
        // One line from start() and one from the second registration, in the same log.
        EXPECT_EQ(logged(added_line), 2);
        EXPECT_EQ(menu_.stats().set_unknown_calls, 0);
        stop();
        EXPECT_FALSE(menu_.page_registered());
    }
}

// A change still waiting for the page to be still is written before the file
// is read again, or the plug-in goes; otherwise it is lost without a word.
TEST_F(MenuPage, AChangeWaitingForQuietIsWrittenBeforeAReadOrAnUnload) {
    const std::string spacing_25 = "Spacing=25 ";
    {
        SCOPED_TRACE("a hand edit read while the change waits");
        start();
        run_ms(900);  // the next file check comes some 100 ms from here
        // The change comes at about 900 ms and would be saved on its own near 1200. The run below
        // ends near 1100, so a saved value can only come from the file check in between.
        ASSERT_EQ(menu_.slide_to(index_of("Spacing (m)"), 25), 0);
        write_ini(default_with({{"MarkerTilt=0 ", "MarkerTilt=20"}}));
        run_ms(200);
        EXPECT_EQ(logged(reread_line), 1);
        // Both edits are present: the waiting change went into the file as edited by hand and did
        // not put back an older copy.
        EXPECT_EQ(read_ini(),
                  default_with({{"Spacing=18 ", spacing_25}, {"MarkerTilt=0 ", "MarkerTilt=20"}}));
        EXPECT_EQ(menu_.value("Spacing (m)"), 25);
        EXPECT_EQ(menu_.value("Tilt (degrees)"), 20);
        settle();
        run_ms(2000);
        EXPECT_EQ(logged("tamo-menu: [Arrows] Spacing=25"), 1);
        EXPECT_EQ(logged(reread_line), 1) << "the plug-in's own save is no hand edit";
    }
    {
        SCOPED_TRACE("an unload while the change waits");
        start();
        ASSERT_EQ(menu_.slide_to(index_of("Spacing (m)"), 25), 0);
        // One frame is far short of the 300 ms wait, so it must be the shutdown that writes the
        // change.
        host_->run_pass();
        stop();
        EXPECT_EQ(read_ini(), default_with({{"Spacing=18 ", spacing_25}}));
        EXPECT_EQ(logged("tamo-menu: [Arrows] Spacing=25"), 1);
    }
}

TEST_F(MenuPage, ShutdownWithTheMenuGoneCallsNothing) {
    start();
    ASSERT_TRUE(menu_.page_registered());
    // Any call into the unloaded module now would crash this test.
    ASSERT_TRUE(menu_.unload());
    stop();
    // The one match is the line for the page added at the start; shutdown adds none about the
    // menu.
    EXPECT_EQ(logged_containing("tamo-menu"), 1);
}

}  // namespace
