// The page rows on their own: the values they take from the file, the texts
// they write, and the poll that turns callbacks into saved keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/host.h"
#include "menu/menu.h"
#include "page_fixture.h"
#include "settings/settings.h"
#include "support/faults.h"

namespace {

// Takes the section as well as the key, since keys such as MarkerScale and Enabled have a row in
// two sections.
PageRow& row(const char* section, const char* key) {
    PageRow* found = find_page_row(section, key);
    EXPECT_NE(found, nullptr) << section << " " << key;
    return *found;
}

// Headings are looked up by their text. When none matches, the failure is recorded and the first
// row is returned, as a reference has to refer to something.
PageRow& label_row(const char* label) {
    for (PageRow& r : menu.rows) {
        if (r.kind == row_label && std::string(r.label) == label) return r;
    }
    ADD_FAILURE() << label;
    return menu.rows[0];
}

class Rows : public PageFolder {};

// The file text replaces the whole settings file for the case, and expected is compared exactly,
// without a tolerance.
struct ValueCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    float expected;
};

// Sliders are held to their ends, so Spacing reads 4 for 3 and 60 for 99, but a fraction within
// them is kept. For a choice, a missing key gives the default, while a value that is empty or not
// in the list gives -1.
const ValueCase value_cases[] = {
    {"slider within its ends", "[Arrows]\nSpacing=25\n", "Arrows", "Spacing", 25},
    {"below the slider's minimum shows the minimum", "[Arrows]\nSpacing=3\n", "Arrows", "Spacing", 4},
    {"above the slider's maximum shows the maximum", "[Arrows]\nSpacing=99\n", "Arrows", "Spacing", 60},
    {"missing key gives the default", "[Arrows]\n", "Arrows", "Spacing", 18},
    {"empty value gives the default", "[Arrows]\nSpacing=   ; none\n", "Arrows", "Spacing", 18},
    {"no number reads 0, then the minimum", "[Arrows]\nSpacing=wide\n", "Arrows", "Spacing", 4},
    {"not a number shows the minimum", "[Arrows]\nSpacing=nan\n", "Arrows", "Spacing", 4},
    {"fraction kept on an integer row", "[Arrows]\nFadeTimeMs=412.5\n", "Arrows", "FadeTimeMs", 412.5f},
    {"real slider", "[Arrows]\nMarkerOpacity=0.25\n", "Arrows", "MarkerOpacity", 0.25f},
    {"real slider below its minimum", "[Arrows]\nMarkerOpacity=0\n", "Arrows", "MarkerOpacity", 0.1f},
    {"same key name, other section", "[Arrows]\nMarkerScale=2\n[TurnSigns]\nMarkerScale=7\n", "TurnSigns",
     "MarkerScale", 7},
    {"toggle off", "[TurnSigns]\nEnabled=0\n", "TurnSigns", "Enabled", 0},
    {"toggle on for any non-zero number", "[Arrows]\nFade=7\n", "Arrows", "Fade", 1},
    {"toggle on for a negative number", "[Arrows]\nFade=-1\n", "Arrows", "Fade", 1},
    {"toggle missing gives its default", "", "TurnSigns", "Keep", 1},
    {"toggle with a comment", "[General]\nRoadVehiclesOnly=0 ; off\n", "General", "RoadVehiclesOnly", 0},
    {"choice by its value", "[Arrows]\nWaypointColor=COLOR_BLUE\n", "Arrows", "WaypointColor", 3},
    {"choice in another letter case", "[Arrows]\nMissionColor=color_red\n", "Arrows", "MissionColor", 2},
    {"choice missing gives its default", "", "Arrows", "MissionColor", 1},
    {"choice that is none of the list", "[Arrows]\nWaypointColor=COLOR_GREEN\n", "Arrows",
     "WaypointColor", -1},
    {"choice left empty", "[Arrows]\nWaypointColor=\n", "Arrows", "WaypointColor", -1},
};

TEST_F(Rows, ValuesComeFromTheFileWithinTheRowsEnds) {
    for (const ValueCase& c : value_cases) {
        SCOPED_TRACE(c.name);
        write_ini(c.file);
        // Read straight after the write, with no settings read in between: these rows take their
        // value from the file itself.
        EXPECT_EQ(row_value(row(c.section, c.key)), c.expected);
    }
}

// File and record are made to disagree on purpose. Hot keys flip these two without touching the
// file, so the page must show the record or it would be out of date.
TEST_F(Rows, EnabledAndDebugFollowTheRecordNotTheFile) {
    write_ini("[General]\nEnabled=0\nDebug=1\n");
    settings.General.Enabled = true;
    settings.General.Debug = false;
    EXPECT_EQ(row_value(row("General", "Enabled")), 1);
    EXPECT_EQ(row_value(row("General", "Debug")), 0);
    settings.General.Enabled = false;
    settings.General.Debug = true;
    EXPECT_EQ(row_value(row("General", "Enabled")), 0);
    EXPECT_EQ(row_value(row("General", "Debug")), 1);
    // A toggle of another section with the same key reads the file.
    write_ini("[TurnSigns]\nEnabled=0\n");
    settings.General.Enabled = true;
    EXPECT_EQ(row_value(row("TurnSigns", "Enabled")), 0);
}

// The other text takes index 5, right after choices 0 to 4, and is compared without regard to
// letter case. If it differs from the file's value, the row has no match and gives -1.
TEST_F(Rows, ChoiceMatchesItsOtherTextAfterTheFiveChoices) {
    write_ini("[Arrows]\nWaypointColor=Color_Green\n");
    PageRow& colour = row("Arrows", "WaypointColor");
    colour.other = "COLOR_GREEN";
    EXPECT_EQ(row_value(colour), 5);
    colour.other = "COLOR_YELLOW";
    EXPECT_EQ(row_value(colour), -1);
}

// A heading goes through the same functions as the other rows, so both must give a harmless result
// for it.
TEST_F(Rows, LabelsHaveNoValueAndNoText) {
    PageRow& heading = label_row("Turn signs");
    EXPECT_EQ(row_value(heading), 0);
    EXPECT_EQ(format_row_value(heading, 1), "");
}

struct FormatCase {
    const char* section;
    const char* key;
    float value;
    const char* expected;
};

// Whole numbers round with halves away from zero: 24.5 gives 25 and -2.5 gives -3. A toggle is on
// above 0.5, not at it. Real values are rounded to the decimals of their step and lose trailing
// zeros, so 2.04 becomes 2.
const FormatCase format_cases[] = {
    {"General", "Enabled", 1, "1"},
    {"General", "Enabled", 0.5f, "0"},
    {"Arrows", "Fade", 0.51f, "1"},
    {"Arrows", "Spacing", 25, "25"},
    {"Arrows", "Spacing", 24.5f, "25"},
    {"Arrows", "Spacing", 24.49f, "24"},
    {"Arrows", "MinDistance", -2.5f, "-3"},
    {"Arrows", "SpacingSeconds", 1.0f, "1"},
    {"Arrows", "SpacingSeconds", 0.8f, "0.8"},
    {"Arrows", "SpacingSeconds", 0, "0"},
    {"Arrows", "MarkerScale", 1.5f, "1.5"},
    {"Arrows", "MarkerScale", 2.04f, "2"},
    {"Arrows", "MarkerOpacity", 0.25f, "0.25"},
    {"Arrows", "MarkerOpacity", 0.3f, "0.3"},
    {"Arrows", "MarkerThickness", 0.05f, "0.05"},
    {"TurnSigns", "Height", 5.5f, "5.5"},
    {"TurnSigns", "Height", 30, "30"},
    {"Arrows", "WaypointColor", 0, "COLOR_PERSONAL"},
    {"Arrows", "WaypointColor", 2, "COLOR_RED"},
    {"Arrows", "MissionColor", 4, "COLOR_ORANGE"},
};

TEST_F(Rows, FormatsValuesAsTheFileHoldsThem) {
    for (const FormatCase& c : format_cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        EXPECT_EQ(format_row_value(row(c.section, c.key), c.value), c.expected);
    }
}

TEST_F(Rows, RealDecimalsFollowTheStepUpToFour) {
    const struct {
        float step;
        float value;
        const char* expected;
    } cases[] = {
        {1, 2.6f, "3"},
        {0.5f, 2.26f, "2.3"},
        {0.001f, 0.12345f, "0.123"},
        {0.12345f, 0.123456f, "0.1235"},
        {0.25f, 0.75f, "0.75"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // Made by hand and not part of menu.rows, so the step can be one that no row of the page
        // has.
        PageRow real{row_float, "Arrows", "Test", "Test", "", 0, 0, 10, c.step, nullptr, 0};
        EXPECT_EQ(format_row_value(real, c.value), c.expected);
    }
}

// Both 5 and -1 lie outside the five choices and give the other text; with that cleared, the
// result is empty.
TEST_F(Rows, ChoiceOutsideTheListWritesTheOtherText) {
    PageRow& colour = row("Arrows", "MissionColor");
    colour.other = "COLOR_GREEN";
    EXPECT_EQ(format_row_value(colour, 5), "COLOR_GREEN");
    EXPECT_EQ(format_row_value(colour, -1), "COLOR_GREEN");
    colour.other.clear();
    EXPECT_EQ(format_row_value(colour, 5), "");
}

TEST_F(Rows, FindsRowsBySectionAndKey) {
    // The two steps tell the rows apart, which proves that the section takes part in the search.
    // Letter case counts, and a null section finds nothing.
    EXPECT_EQ(find_page_row("Arrows", "MarkerScale")->step, 0.1f);
    EXPECT_EQ(find_page_row("TurnSigns", "MarkerScale")->step, 0.5f);
    EXPECT_EQ(find_page_row("Arrows", "Glow"), nullptr);  // in the file, not on the page
    EXPECT_EQ(find_page_row("arrows", "Spacing"), nullptr);
    EXPECT_EQ(find_page_row(nullptr, "Spacing"), nullptr);
}

// ---------------------------------------------------------------------------
// Callbacks and the poll, on the virtual clock
// ---------------------------------------------------------------------------

// The poll works only while a page is registered; it never calls the menu.
class Poll : public PageFolder {
protected:
    void SetUp() override {
        // The base clears menu.ext, so the table has to be set after it.
        PageFolder::SetUp();
        menu.ext = &no_slots_;
    }
    // The clock moves just when the test moves it, which makes limits such as 299 and 300 ms
    // exact.
    void advance_ms(int64_t ms) { sim::VirtualClock::advance_ns(ms * 1'000'000); }

    // Its function slots are left empty, so a poll that called the menu would crash the test
    // instead of passing quietly.
    const MenuExt no_slots_{};
};

TEST_F(Poll, DoesNothingWithoutAPage) {
    write_ini("");
    menu.ext = nullptr;
    row_int_callback(&row("Arrows", "Spacing"), 30);
    advance_ms(300);
    // Starts true so that the test sees the poll set it to false, not merely leave it alone.
    bool saved = true;
    EXPECT_FALSE(poll_page_changes(saved));
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_ini(), "");
}

TEST_F(Poll, WaitsForThreeHundredMillisecondsOfStillness) {
    write_ini("[Arrows]\nSpacing=18\n");
    PageRow& spacing = row("Arrows", "Spacing");
    // The poll gives two answers: saved tells that something was written, and the return value
    // tells that the settings must be read again.
    bool saved = true;
    EXPECT_FALSE(poll_page_changes(saved));
    EXPECT_FALSE(saved);

    // Each callback restarts the wait. After the last one 100 ms pass in the loop, then 199 and 1,
    // so the poll sees 299 ms and holds back, then 300 ms and saves the last value, 25.
    for (int value = 19; value <= 25; ++value) {
        row_int_callback(&spacing, value);
        advance_ms(100);
        EXPECT_FALSE(poll_page_changes(saved));
        EXPECT_FALSE(saved);
    }
    advance_ms(199);
    EXPECT_FALSE(poll_page_changes(saved));
    advance_ms(1);
    EXPECT_TRUE(poll_page_changes(saved));
    EXPECT_TRUE(saved);
    EXPECT_EQ(read_ini(), "[Arrows]\nSpacing=25\n");
    EXPECT_EQ(logged_line("tamo-menu: [Arrows] Spacing=25"), 1);

    // The change was used up by the save, so a later poll finds nothing to write and the log keeps
    // its one line.
    advance_ms(1000);
    EXPECT_FALSE(poll_page_changes(saved));
    EXPECT_FALSE(saved);
    EXPECT_EQ(log_lines_.size(), 1u);
}

TEST_F(Poll, EnabledAndDebugChangeTheRecordWithoutARead) {
    write_ini("[General]\nEnabled=1\nDebug=0\n");
    row_toggle_callback(&row("General", "Enabled"), 0);
    // A toggle state other than 0 means on, so 5 is written as 1.
    row_toggle_callback(&row("General", "Debug"), 5);
    advance_ms(300);
    bool saved = false;
    // Saved but no read needed: the poll has already put both values into the record.
    EXPECT_FALSE(poll_page_changes(saved));
    EXPECT_TRUE(saved);
    EXPECT_FALSE(settings.General.Enabled);
    EXPECT_TRUE(settings.General.Debug);
    EXPECT_EQ(read_ini(), "[General]\nEnabled=0\nDebug=1\n");
}

TEST_F(Poll, EachChangedRowSavedOnceInPageOrder) {
    write_ini("");
    // The callbacks come in the reverse of page order, so the log order below can only come from
    // the poll walking the rows.
    row_float_callback(&row("TurnSigns", "Height"), 7.5f);
    // A choice reports through the integer callback with its index; 2 is written as COLOR_RED.
    row_int_callback(&row("Arrows", "MissionColor"), 2);
    row_toggle_callback(&row("General", "Enabled"), 0);
    advance_ms(300);
    bool saved = false;
    EXPECT_TRUE(poll_page_changes(saved));
    ASSERT_EQ(log_lines_.size(), 3u);
    EXPECT_EQ(log_lines_[0], "tamo-menu: [General] Enabled=0");
    EXPECT_EQ(log_lines_[1], "tamo-menu: [Arrows] MissionColor=COLOR_RED");
    EXPECT_EQ(log_lines_[2], "tamo-menu: [TurnSigns] Height=7.5");
    // Keys missing from an empty file are added with their sections, each after a blank line and
    // with CRLF line ends.
    EXPECT_EQ(read_ini(),
              "\r\n[General]\r\nEnabled=0\r\n\r\n[Arrows]\r\nMissionColor=COLOR_RED\r\n"
              "\r\n[TurnSigns]\r\nHeight=7.5\r\n");
}

TEST_F(Poll, RestoreWritesEveryDefaultAndDropsPendingChanges) {
    write_ini("");
    // Left waiting when the button is pressed. The file must end up with the default 18, not with
    // 40 written before or after the restore.
    row_int_callback(&row("Arrows", "Spacing"), 40);
    restore_press_callback(nullptr);
    advance_ms(300);
    bool saved = false;
    EXPECT_TRUE(poll_page_changes(saved));
    EXPECT_TRUE(saved);
    EXPECT_EQ(logged_line("tamo-menu: settings back to their defaults"), 1);
    EXPECT_EQ(log_lines_.size(), 1u);
    int settings_rows = 0;
    const platform::IniFile file = open_settings_file();
    for (const PageRow& r : menu.rows) {
        if (r.kind == row_label) continue;
        ++settings_rows;
        EXPECT_EQ(r.changed.load(), 0) << r.key;
        // The fallback "missing" is no formatted default, so a key that was not written shows up
        // as a mismatch here.
        EXPECT_EQ(ini_read_text(file, r.section, r.key, "missing"), format_row_value(r, r.default_value))
            << r.section << " " << r.key;
    }
    // Guards the loop itself: with no rows visited, its checks would pass without testing
    // anything.
    EXPECT_EQ(settings_rows, 22);
    EXPECT_EQ(ini_read_text(file, "Arrows", "Spacing", ""), "18");
}

TEST_F(Poll, ACallbackAtTickZeroIsNotLost) {
    const int64_t before = sim::VirtualClock::now_ns();
    // Zero is also the start value of last_change, so a change made at this moment must not be
    // taken for no change at all.
    sim::VirtualClock::set_ns(0);
    write_ini("");
    row_toggle_callback(&row("Arrows", "Fade"), 0);
    advance_ms(400);
    bool saved = false;
    EXPECT_TRUE(poll_page_changes(saved));
    EXPECT_EQ(logged_line("tamo-menu: [Arrows] Fade=0"), 1);
    // Puts the clock back to where it was plus the 400 ms used here, so later tests do not see
    // time run backwards.
    sim::VirtualClock::set_ns(before + 400'000'000);
}

// ---------------------------------------------------------------------------
// Adding and refreshing the whole page
// ---------------------------------------------------------------------------

// A menu that takes every row and keeps the value each row last showed.
class WholePage : public PageFolder {
protected:
    // Static because the table holds plain functions: lambdas without captures cannot reach
    // members of the fixture.
    static inline float shown[64] = {};
    // Gives the row the next handle, which is also its index in shown. Handles wrap at 64, more
    // than the 26 entries of a page, so the entries of one page do not share a slot.
    static uint64_t* keep(uint64_t* item) {
        static uint64_t next = 0;
        *item = ++next % 64;
        return item;
    }
    static MenuExt accepting_menu() {
        MenuExt ext{};
        // The comma expression stores the value under the new handle and then returns 0, the
        // result for an accepted row.
        ext.add_toggle = [](const char*, const char*, const char*, int32_t state, MenuToggleFn, void*,
                            uint64_t* item) { return shown[*keep(item)] = float(state), 0; };
        ext.add_int = [](const char*, const char*, const char*, int32_t value, int32_t, int32_t, int32_t,
                         MenuIntFn, void*,
                         uint64_t* item) { return shown[*keep(item)] = float(value), 0; };
        ext.add_float = [](const char*, const char*, const char*, float value, float, float, float,
                           MenuFloatFn, void*, uint64_t* item) { return shown[*keep(item)] = value, 0; };
        ext.add_choice = [](const char*, const char*, const char*, const char* const*, int32_t,
                            int32_t selected, MenuIntFn, void*,
                            uint64_t* item) { return shown[*keep(item)] = float(selected), 0; };
        // Headings and the button have no value to show, so they just receive a handle.
        ext.add_label = [](const char*, const char*, uint64_t* item) { return keep(item), 0; };
        ext.add_button = [](const char*, const char*, const char*, MenuPressFn, void*, uint64_t* item) {
            return keep(item), 0;
        };
        // The setters write to the same array as the add functions, so shown holds the latest
        // value whichever way it came.
        ext.set_toggle = [](uint64_t item, int32_t state) { shown[item] = float(state); };
        ext.set_int = [](uint64_t item, int32_t value) { shown[item] = float(value); };
        ext.set_float = [](uint64_t item, float value) { shown[item] = value; };
        ext.set_choice = [](uint64_t item, int32_t selected) { shown[item] = float(selected); };
        return ext;
    }
    void SetUp() override {
        PageFolder::SetUp();
        menu.ext = &ext_;
    }
    // Goes through the handle stored in the row, so it is meaningful once add_page_rows() has run.
    float shown_value(const char* section, const char* key) { return shown[row(section, key).item]; }

    const MenuExt ext_ = accepting_menu();
};

TEST_F(WholePage, AddingAndRefreshingReadTheFileOnce) {
    write_ini("[Arrows]\nSpacing=25\nWaypointColor=COLOR_GREEN\n[TurnSigns]\nHeight=7.5\n");
    {
        // Counting covers just this block, so the file access of write_ini() is left out. One open
        // for the whole page means the rows share a single read and show the same state of the
        // file.
        ScopedFaults counting;
        add_page_rows();
        EXPECT_EQ(ScopedFaults::calls(platform::FileCall::open), 1u);
    }
    EXPECT_EQ(shown_value("Arrows", "Spacing"), 25);
    EXPECT_EQ(shown_value("TurnSigns", "Height"), 7.5f);
    EXPECT_EQ(row("Arrows", "WaypointColor").other, "COLOR_GREEN");
    EXPECT_EQ(shown_value("Arrows", "WaypointColor"), 5);  // "Other: COLOR_GREEN", after the five

    write_ini("[Arrows]\nSpacing=30\nWaypointColor=COLOR_RED\n[TurnSigns]\nHeight=9\n");
    {
        ScopedFaults counting;
        // The handles from the first part are still in the rows, so this goes through the setters
        // and adds nothing. The waypoint colour moves from the extra entry 5 to the listed choice
        // 2.
        refresh_page_rows();
        EXPECT_EQ(ScopedFaults::calls(platform::FileCall::open), 1u);
    }
    EXPECT_EQ(shown_value("Arrows", "Spacing"), 30);
    EXPECT_EQ(shown_value("TurnSigns", "Height"), 9);
    EXPECT_EQ(shown_value("Arrows", "WaypointColor"), 2);
}

}  // namespace
