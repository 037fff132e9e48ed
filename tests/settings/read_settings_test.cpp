// read_settings over small files: defaults, bounds, the special keys, the
// default file and the log lines.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "settings/settings.h"
#include "support/plugin_folder.h"

namespace {

using Field = double (*)();

// Every field of the record by name, for comparing whole records.
std::vector<std::pair<std::string, double>> all_fields(const Settings& s) {
    // Numbers, flags and name hashes all become doubles, which hold a float or a 32-bit integer
    // exactly, so two records compare with one ==. A new setting has to be added here by hand to
    // take part. WaypointColorHash and MissionColorHash are not in the list, so tests that care
    // about them check them separately.
    const auto& g = s.General;
    const auto& a = s.Arrows;
    const auto& t = s.TurnSigns;
    return {
        {"Enabled", g.Enabled},
        {"ToggleKey", g.ToggleKey},
        {"DebugKey", g.DebugKey},
        {"Debug", g.Debug},
        {"RoadVehiclesOnly", g.RoadVehiclesOnly},
        {"ArriveDistance", s.Route.ArriveDistance},
        {"Height", a.Height},
        {"Sink", a.Sink},
        {"Spacing", a.Spacing},
        {"MinDistance", a.MinDistance},
        {"MaxDistance", a.MaxDistance},
        {"SpacingSeconds", a.SpacingSeconds},
        {"MaxCount", a.MaxCount},
        {"CurveTurnDegrees", a.CurveTurnDegrees},
        {"SpeedLookahead", a.SpeedLookahead},
        {"SpeedMaxDistance", a.SpeedMaxDistance},
        {"MarkerScale", a.MarkerScale},
        {"MarkerOpacity", a.MarkerOpacity},
        {"MarkerThickness", a.MarkerThickness},
        {"MarkerTilt", a.MarkerTilt},
        {"WaypointColor", colour_name_hash(a.WaypointColor)},
        {"MissionColor", colour_name_hash(a.MissionColor)},
        {"Fade", a.Fade},
        {"FadeTimeMs", a.FadeTimeMs},
        {"KeepDistance", a.KeepDistance},
        {"Glow", a.Glow},
        {"GlowColor red", a.GlowColor[0]},
        {"GlowColor green", a.GlowColor[1]},
        {"GlowColor blue", a.GlowColor[2]},
        {"GlowIntensity", a.GlowIntensity},
        {"GlowRange", a.GlowRange},
        {"GlowOffset", a.GlowOffset},
        {"GlowMaxLights", a.GlowMaxLights},
        {"TurnSigns MarkerScale", t.MarkerScale},
        {"TurnSigns MarkerOpacity", t.MarkerOpacity},
        {"TurnSigns Enabled", t.Enabled},
        {"Source", t.UseGameDirections},
        {"Keep", t.Keep},
        {"KeepAngle", t.KeepAngle},
        {"TurnDegrees", t.TurnDegrees},
        {"TurnLook", t.TurnLook},
        {"TurnSigns Height", t.Height},
        {"TurnSigns MaxDistance", t.MaxDistance},
        {"TurnSigns MinDistance", t.MinDistance},
    };
}

// read() replaces the whole file and reads it into the global `settings`, which keeps its values
// between calls. Some tests below build on that, reading one file to set a value and a second to
// see whether it stays; those that must not depend on it assign a new Settings first.
class ReadSettings : public PluginFolder {
protected:
    void read(const std::string& ini) {
        write_ini(ini);
        read_settings();
    }
};

// ---------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------

struct Bound {
    // The fixed range of one key and a way to fetch the value kept. The getters capture nothing,
    // so they convert to plain function pointers and the table needs no objects behind them.
    const char* section;
    const char* key;
    double low;   // -infinity: none
    double high;  // +infinity: none
    // Decides how the probe is written and how far it stands from the end of the range: 1 for an
    // integer, 0.01 otherwise.
    bool integer;
    Field field;
};

// Stands for a missing upper end as it is and for a missing lower end with a minus sign.
constexpr double none = std::numeric_limits<double>::infinity();

// Keys without a fixed range are left out. That includes MaxDistance and KeepDistance of [Arrows],
// whose limits move with MinDistance; key_cases and the test on the order of keys cover them.
const Bound bounds[] = {
    {"Arrows", "Sink", 0, 0.9, false, [] { return double(settings.Arrows.Sink); }},
    {"Arrows", "Spacing", 2, none, false, [] { return double(settings.Arrows.Spacing); }},
    {"Arrows", "SpacingSeconds", 0, 5, false, [] { return double(settings.Arrows.SpacingSeconds); }},
    {"Arrows", "MaxCount", 1, 30, true, [] { return double(settings.Arrows.MaxCount); }},
    {"Arrows", "CurveTurnDegrees", 0, 90, false, [] { return double(settings.Arrows.CurveTurnDegrees); }},
    {"Arrows", "SpeedLookahead", 0, 10, false, [] { return double(settings.Arrows.SpeedLookahead); }},
    {"Arrows", "MarkerScale", 0.2, 10, false, [] { return double(settings.Arrows.MarkerScale); }},
    {"Arrows", "MarkerOpacity", 0, 1, false, [] { return double(settings.Arrows.MarkerOpacity); }},
    {"Arrows", "MarkerThickness", 0.05, 1, false, [] { return double(settings.Arrows.MarkerThickness); }},
    {"Arrows", "MarkerTilt", 0, 80, false, [] { return double(settings.Arrows.MarkerTilt); }},
    {"Arrows", "FadeTimeMs", 1, none, true, [] { return double(settings.Arrows.FadeTimeMs); }},
    {"Arrows", "GlowIntensity", 0, 2000, false, [] { return double(settings.Arrows.GlowIntensity); }},
    {"Arrows", "GlowRange", 0.5, 40, false, [] { return double(settings.Arrows.GlowRange); }},
    {"Arrows", "GlowMaxLights", 0, none, true, [] { return double(settings.Arrows.GlowMaxLights); }},
    {"TurnSigns", "MarkerScale", 0.2, 10, false, [] { return double(settings.TurnSigns.MarkerScale); }},
    {"TurnSigns", "MarkerOpacity", 0, 1, false, [] { return double(settings.TurnSigns.MarkerOpacity); }},
    {"TurnSigns", "KeepAngle", 0, 80, false, [] { return double(settings.TurnSigns.KeepAngle); }},
    {"TurnSigns", "TurnDegrees", 10, 170, false, [] { return double(settings.TurnSigns.TurnDegrees); }},
    {"TurnSigns", "TurnLook", 4, 60, false, [] { return double(settings.TurnSigns.TurnLook); }},
    {"TurnSigns", "Height", 0.5, 30, false, [] { return double(settings.TurnSigns.Height); }},
    {"TurnSigns", "MaxDistance", 20, 400, false, [] { return double(settings.TurnSigns.MaxDistance); }},
    {"TurnSigns", "MinDistance", -20, 100, false, [] { return double(settings.TurnSigns.MinDistance); }},
};

std::string number_text(double value, bool integer) {
    char text[64];
    if (integer) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    } else {
        // Plain %g keeps six digits and would write the Spacing probe 1000002 as 1e+06, which is
        // another float than the one expected.
        std::snprintf(text, sizeof text, "%.9g", value);
    }
    return text;
}

// Below, on and just inside each end of the range: the value read and the value kept.
std::vector<std::pair<double, double>> bound_probes(const Bound& b) {
    // MaxCount, with its range of 1 to 30, is probed with 0, 0, 1, 2, 29, 30, 31 and 1030, and
    // must keep 1, 1, 1, 2, 29, 30, 30 and 30. For an integer the first two probes fall together;
    // for a float they are a far and a near miss.
    const double step = b.integer ? 1 : 0.01;
    std::vector<std::pair<double, double>> probes;
    if (b.low != -none) {
        probes.insert(probes.end(), {{b.low - 1, b.low},
                                     {b.low - step, b.low},
                                     {b.low, b.low},
                                     {b.low + step, b.low + step}});
    }
    if (b.high != none) {
        probes.insert(probes.end(), {{b.high - step, b.high - step},
                                     {b.high, b.high},
                                     {b.high + step, b.high},
                                     {b.high + 1000, b.high}});
    } else {
        // Needs a finite lower end: minus infinity plus a million is still minus infinity.
        probes.push_back({b.low + 1e6, b.low + 1e6});  // no upper end
    }
    return probes;
}

TEST_F(ReadSettings, EveryBoundHolds) {
    for (const Bound& b : bounds) {
        for (const auto& [value, expected] : bound_probes(b)) {
            const std::string text = number_text(value, b.integer);
            SCOPED_TRACE(std::string("[") + b.section + "] " + b.key + "=" + text);
            read("[" + std::string(b.section) + "]\n" + b.key + "=" + text + "\n");
            // The table holds doubles and the record may hold floats. Narrowing both sides lets
            // 0.9 compare with the float nearest to 0.9.
            EXPECT_FLOAT_EQ(float(b.field()), float(expected));
        }
    }
}

TEST_F(ReadSettings, TextThatIsNoNumberEndsInsideTheBounds) {
    for (const Bound& b : bounds) {
        // What such text becomes depends on the key: Spacing gives its lower bound 2 for abc and
        // nan, but its default 18 for inf. So this test asks just for the range, and key_cases
        // pins exact results.
        for (const char* text : {"abc", "nan", "-inf", "inf"}) {
            SCOPED_TRACE(std::string("[") + b.section + "] " + b.key + "=" + text);
            read("[" + std::string(b.section) + "]\n" + b.key + "=" + text + "\n");
            const double value = b.field();
            EXPECT_FALSE(std::isnan(value));
            EXPECT_GE(value, b.low);
            // For a key without an upper end `high` is infinity and this comparison asks for
            // nothing more; the "inf Spacing" row of key_cases states what such a key takes.
            EXPECT_LE(value, b.high);
        }
    }
}

// ---------------------------------------------------------------------------
// Single keys and the keys that depend on others
// ---------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    // The whole text of the file, so that a row can set several keys that depend on each other
    // while `field` looks at one of them.
    const char* ini;
    Field field;
    double expected;
};

// Named getters, since many rows share them. They read the global record when called, so the call
// has to come after read().
double max_distance() { return settings.Arrows.MaxDistance; }
double keep_distance() { return settings.Arrows.KeepDistance; }
double spacing() { return settings.Arrows.Spacing; }
double max_count() { return settings.Arrows.MaxCount; }
double toggle_key() { return settings.General.ToggleKey; }
double debug_key() { return settings.General.DebugKey; }
double source() { return settings.TurnSigns.UseGameDirections; }
double height() { return settings.Arrows.Height; }
double fade() { return settings.Arrows.Fade; }
double min_distance() { return settings.Arrows.MinDistance; }
double speed_max_distance() { return settings.Arrows.SpeedMaxDistance; }
double glow_offset() { return settings.Arrows.GlowOffset; }
double sign_height() { return settings.TurnSigns.Height; }

// The rows fix an order of steps. The comment and the blanks before it are cut first, then an
// empty rest takes the default, and what remains is read as a number and bounded. So "Spacing=;25"
// gives the default 18, while "Spacing=wide" reads as 0 and is raised to 2. A default is bounded
// too where another key sets the limit: MinDistance=100 alone lifts the default MaxDistance of 65
// to 105.
const KeyCase key_cases[] = {
    {"MaxDistance raised to MinDistance + 5", "[Arrows]\nMinDistance=15\nMaxDistance=10\n", max_distance,
     20},
    {"MaxDistance on MinDistance + 5", "[Arrows]\nMinDistance=15\nMaxDistance=20\n", max_distance, 20},
    {"MaxDistance above MinDistance + 5", "[Arrows]\nMinDistance=15\nMaxDistance=20.5\n", max_distance,
     20.5},
    {"MaxDistance follows a raised MinDistance", "[Arrows]\nMinDistance=100\n", max_distance, 105},
    {"empty KeepDistance is MinDistance", "[Arrows]\nMinDistance=12\nKeepDistance=\n", keep_distance, 12},
    {"missing KeepDistance is MinDistance", "[Arrows]\nMinDistance=-3\n", keep_distance, -3},
    {"KeepDistance lowered to MinDistance", "[Arrows]\nMinDistance=15\nKeepDistance=40\n", keep_distance,
     15},
    {"negative KeepDistance stays", "[Arrows]\nMinDistance=15\nKeepDistance=-5\n", keep_distance, -5},
    {"KeepDistance commented out is MinDistance", "[Arrows]\nKeepDistance=  ; later\n", keep_distance, 15},
    {"Spacing 1", "[Arrows]\nSpacing=1\n", spacing, 2},
    {"Spacing that is no number", "[Arrows]\nSpacing=wide\n", spacing, 2},
    {"MaxCount 0", "[Arrows]\nMaxCount=0\n", max_count, 1},
    {"MaxCount 99", "[Arrows]\nMaxCount=99\n", max_count, 30},
    {"MaxCount that is no number", "[Arrows]\nMaxCount=many\n", max_count, 1},
    {"MaxCount 2.5 reads as 2", "[Arrows]\nMaxCount=2.5\n", max_count, 2},
    {"MaxCount 0x10 reads as 0", "[Arrows]\nMaxCount=0x10\n", max_count, 1},
    {"value with a comment", "[Arrows]\nSpacing=25   \t; wide\n", spacing, 25},
    {"value that starts with a comment", "[Arrows]\nSpacing=;25\n", spacing, 18},
    {"empty value gives the default", "[Arrows]\nSpacing=\n", spacing, 18},
    {"unbounded value taken as read", "[Arrows]\nHeight=-1.25\n", height, -1.25},
    // A setting without bounds cannot tame a number that is not finite: it
    // takes its default, as an empty value would.
    {"huge value gives the default", "[Arrows]\nHeight=1e300\n", height, 0.03f},
    {"nan Height gives the default", "[Arrows]\nHeight=nan\n", height, 0.03f},
    {"inf MaxDistance gives the default", "[Arrows]\nMaxDistance=inf\n", max_distance, 65},
    {"MaxDistance beyond a float gives the default", "[Arrows]\nMaxDistance=1e39\n", max_distance, 65},
    {"inf MinDistance gives the default", "[Arrows]\nMinDistance=inf\n", min_distance, 15},
    {"inf MinDistance leaves MaxDistance its own", "[Arrows]\nMinDistance=inf\nMaxDistance=80\n",
     max_distance, 80},
    {"nan KeepDistance is MinDistance", "[Arrows]\nMinDistance=12\nKeepDistance=nan\n", keep_distance, 12},
    {"nan SpeedMaxDistance gives the default", "[Arrows]\nSpeedMaxDistance=nan\n", speed_max_distance,
     160},
    {"-inf GlowOffset gives the default", "[Arrows]\nGlowOffset=-inf\n", glow_offset, 0.6f},
    {"a clamped nan ends on the lower bound", "[TurnSigns]\nHeight=nan\n", sign_height, 0.5f},
    {"a clamped inf ends on the upper bound", "[TurnSigns]\nHeight=inf\n", sign_height, 30},
    {"names matched without case", "[arrows]\nspacing=30\n", spacing, 30},
    {"bool 0", "[Arrows]\nFade=0\n", fade, 0},
    {"bool any non-zero", "[Arrows]\nFade=-3\n", fade, 1},
    {"bool that is no number", "[Arrows]\nFade=yes\n", fade, 0},
    {"ToggleKey by name", "[General]\nToggleKey=numpad5\n", toggle_key, 0x65},
    {"ToggleKey empty is off", "[General]\nToggleKey=\n", toggle_key, 0},
    {"ToggleKey unknown falls back to F7", "[General]\nToggleKey=WHAT\n", toggle_key, 0x76},
    {"DebugKey missing is off", "[General]\n", debug_key, 0},
    {"DebugKey unknown is off", "[General]\nDebugKey=WHAT\n", debug_key, 0},
    {"DebugKey by code", "[General]\nDebugKey=0x7A\n", debug_key, 0x7A},
    {"Source Shape in lower case", "[TurnSigns]\nSource=shape\n", source, 0},
    {"Source Shape with a comment", "[TurnSigns]\nSource=SHAPE ; bends\n", source, 0},
    {"Source Game", "[TurnSigns]\nSource=Game\n", source, 1},
    {"Source empty", "[TurnSigns]\nSource=\n", source, 1},
    {"Source other word", "[TurnSigns]\nSource=Shapes\n", source, 1},
    {"Source Shape with a tab before its comment", "[TurnSigns]\nSource=Shape\t;\n", source, 0},
    // A bound with only a lower end tames a value that is no number with that
    // end, as a clamp does: not with the default.
    {"nan Spacing ends on its lower bound", "[Arrows]\nSpacing=nan\n", spacing, 2},
    {"-inf Spacing ends on its lower bound", "[Arrows]\nSpacing=-inf\n", spacing, 2},
    // Nothing above tames an infinity: the default, as for an unbounded setting.
    {"inf Spacing gives the default", "[Arrows]\nSpacing=inf\n", spacing, 18},
    {"Spacing beyond a float gives the default", "[Arrows]\nSpacing=1e39\n", spacing, 18},
};

TEST_F(ReadSettings, KeysReadAndBounded) {
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.name);
        // Without a new record a key that was not read at all could still hold the value of the
        // row before and pass by it.
        settings = Settings{};
        read(c.ini);
        EXPECT_FLOAT_EQ(float(c.field()), float(c.expected));
    }
}

// MaxDistance and KeepDistance are bounded by MinDistance as read, wherever
// the keys stand in the file and whichever of the three the table reads first.
TEST_F(ReadSettings, RelationsToMinDistanceHoldWhateverTheOrder) {
    const struct {
        const char* ini;
        // What must stand after the whole file is read. In the first row 50 is below 100 + 5 and
        // becomes 105, and 150 is above 100 and becomes 100. Had MaxDistance been bounded against
        // the default MinDistance of 15, its 50 would have stayed. In the last row nan first
        // becomes the default 65, which is then raised to 70 + 5.
        float min_distance, max_distance, keep_distance;
    } cases[] = {
        {"[Arrows]\nKeepDistance=150\nMaxDistance=50\nMinDistance=100\n", 100, 105, 100},
        {"[Arrows]\nMaxDistance=50\nMinDistance=100\nKeepDistance=150\n", 100, 105, 100},
        {"[Arrows]\nMaxDistance=30\nKeepDistance=\nMinDistance=40\n", 40, 45, 40},
        {"[Arrows]\nKeepDistance=inf\nMinDistance=-10\nMaxDistance=-30\n", -10, -5, -10},
        {"[Arrows]\nKeepDistance=-2\nMaxDistance=200\nMinDistance=30\n", 30, 200, -2},
        {"[Arrows]\nMaxDistance=nan\nMinDistance=70\n", 70, 75, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        // The rows leave out keys or give them values that do not count, so nothing of an earlier
        // row may remain.
        settings = Settings{};
        read(c.ini);
        EXPECT_FLOAT_EQ(settings.Arrows.MinDistance, c.min_distance);
        EXPECT_FLOAT_EQ(settings.Arrows.MaxDistance, c.max_distance);
        EXPECT_FLOAT_EQ(settings.Arrows.KeepDistance, c.keep_distance);
    }
}

struct ColourCase {
    const char* text;
    // The values 1, 2, 3 mean that the colour read before has to stand.
    int32_t expected[3];
};

TEST_F(ReadSettings, GlowColorReplacedOnlyWhenAllThreeScan) {
    // A blank behind a comma is accepted, but one in front of a comma ends the scan after the
    // first number. The numbers are taken without bounds, so -5 and 300 stay as they are.
    const ColourCase cases[] = {
        {"10,20,30", {10, 20, 30}}, {"10, 20, 30", {10, 20, 30}}, {"-5,300,7 ; no bounds", {-5, 300, 7}},
        {"10 ,20,30", {1, 2, 3}},   {"10,20", {1, 2, 3}},         {"", {1, 2, 3}},
        {"red", {1, 2, 3}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A known colour goes in first. A kept 1, 2, 3 can then be told from the default 255, 110,
        // 0 and from a half-replaced colour such as 10, 2, 3.
        read("[Arrows]\nGlowColor=1,2,3\n");
        read(std::string("[Arrows]\nGlowColor=") + c.text + "\n");
        const int32_t* rgb = settings.Arrows.GlowColor;
        EXPECT_EQ(std::vector<int32_t>(rgb, rgb + 3), std::vector<int32_t>(c.expected, c.expected + 3));
    }
    // A missing key brings the default back, whereas the empty value in the table above kept the
    // colour.
    read("[Arrows]\n");
    EXPECT_EQ(settings.Arrows.GlowColor[0], 255);
    EXPECT_EQ(settings.Arrows.GlowColor[1], 110);
    EXPECT_EQ(settings.Arrows.GlowColor[2], 0);
}

TEST_F(ReadSettings, ArriveDistanceKeptWhenRemoved) {
    read("[Route]\n");
    // The default shows just here, so this step needs a record whose ArriveDistance has not been
    // set yet. After the 50 below, a missing, empty or non-finite value leaves the 50 alone.
    EXPECT_EQ(settings.Route.ArriveDistance, 20);
    read("[Route]\nArriveDistance=50\n");
    EXPECT_EQ(settings.Route.ArriveDistance, 50);
    read("[Route]\n");
    EXPECT_EQ(settings.Route.ArriveDistance, 50);
    read("[Route]\nArriveDistance=\n");
    EXPECT_EQ(settings.Route.ArriveDistance, 50);
    // Most unbounded keys would go back to their default on nan; here that would show as 20.
    read("[Route]\nArriveDistance=nan\n");
    EXPECT_EQ(settings.Route.ArriveDistance, 50);
}

// A file far larger than any settings file a player writes is not read at all
// (on every key it would stall the game): the record stays, one line says why.
TEST_F(ReadSettings, OversizedFileIsNotRead) {
    // 30 is neither the default 18 nor the 40 of the second file, so keeping, resetting and
    // reading each end in a different number.
    read("[Arrows]\nSpacing=30\n");
    ASSERT_EQ(settings.Arrows.Spacing, 30);
    std::string huge = "[Arrows]\nSpacing=40\n";
    // The filler alone reaches the limit and the lines before it push the file over. It is one
    // long comment, so the text would read as Spacing=40 and its size is the sole reason to refuse
    // it.
    huge.append(settings_file_max_bytes, ';');
    read(huge);
    EXPECT_EQ(settings.Arrows.Spacing, 30);
    EXPECT_EQ(logged("more than a settings file holds: not read, the settings stay as they were"), 1);
    // This counts both reads, so the refused file must not add a summary of its own.
    EXPECT_EQ(logged("settings: "), 1) << "only the first read gives the summary";
}

// The limit is the largest file read: a file of exactly that size is read,
// one byte more is not.
TEST_F(ReadSettings, FileOfTheLimitIsReadAndOneByteMoreIsNot) {
    const struct {
        uint64_t size;
        float spacing;  // after a first read of Spacing=30
    } cases[] = {{settings_file_max_bytes, 40}, {settings_file_max_bytes + 1, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Read again for each size, or the second row would start from the 40 the first one left.
        read("[Arrows]\nSpacing=30\n");
        std::string text = "[Arrows]\nSpacing=40\n";
        // Pads to the exact byte count and leaves the two lines at the front whole, so the files
        // differ in one byte of comment.
        text.resize(c.size, ';');
        read(text);
        EXPECT_EQ(settings.Arrows.Spacing, c.spacing);
    }
}

// Notepad saves "UTF-8 with BOM" with three bytes in front of the first
// header: the section behind them is read as any other.
TEST_F(ReadSettings, Utf8ByteOrderMarkIsSkipped) {
    // A hex escape runs on as long as hex digits follow. It ends here because '[' is none; a
    // letter from a to f or a digit in that place would need a literal of its own. If the mark
    // were taken as part of the header, [Arrows] would not be found and Spacing would be the
    // default 18.
    read("\xEF\xBB\xBF[Arrows]\nSpacing=30\n[TurnSigns]\nEnabled=0\n");
    EXPECT_EQ(settings.Arrows.Spacing, 30);
    EXPECT_FALSE(settings.TurnSigns.Enabled);
}

// UTF-16 ("Unicode" in Notepad) is no text the readers take key by key: the
// settings read last stay, and one line says why, once per read.
TEST_F(ReadSettings, Utf16FileIsNotRead) {
    for (const bool little_endian : {true, false}) {
        SCOPED_TRACE(little_endian ? "little-endian" : "big-endian");
        read("[Arrows]\nSpacing=30\n");
        // The read of 30 has logged its own summary, which would spoil the count of all lines
        // below.
        log_lines_.clear();
        read(utf16_text("[Arrows]\r\nSpacing=40\r\n", little_endian));
        EXPECT_EQ(settings.Arrows.Spacing, 30);
        EXPECT_EQ(logged_line(
                      ini_path() +
                      " is saved as UTF-16 (\"Unicode\"): not read, the settings stay as they were; "
                      "save it as UTF-8"),
                  1);
        // Not even a summary may stand beside the reason, since no settings were taken from the
        // file.
        EXPECT_EQ(log_lines_.size(), 1u);
    }
}

// A settings file that is there but cannot be read (here its read fails
// once) would give every key its default until the file changes again: the
// settings read last stay, and one line says why.
TEST_F(ReadSettings, UnreadableFileKeepsTheSettings) {
    read("[Arrows]\nSpacing=30\n");
    ASSERT_EQ(settings.Arrows.Spacing, 30);
    // A reference into shared test state, so whatever is set here also holds inside the reader.
    // The table is armed after the first read, which has to succeed.
    platform::FaultTable& faults = platform::test_state().faults;
    faults = platform::FaultTable{};
    faults.armed = true;
    faults.fail_call[static_cast<size_t>(platform::FileCall::read)] = 1;
    read("[Arrows]\nSpacing=40\n");
    // Set back at once, so that the read at the end of the test meets no fault.
    faults = platform::FaultTable{};
    EXPECT_EQ(settings.Arrows.Spacing, 30);
    EXPECT_EQ(logged("could not read " + ini_path() + ": the settings stay as they were"), 1);
    read("[Arrows]\nSpacing=40\n");
    EXPECT_EQ(settings.Arrows.Spacing, 40) << "the next read that works takes the file";
}

// Every key of the table stands in the default file, in its section, with the
// table's default: the file a player gets says what the plug-in assumes.
TEST(SettingsTable, DefaultFileHoldsEveryKeyWithItsDefault) {
    // An empty table would pass the loop without checking anything.
    ASSERT_GT(setting_count, 40u);
    for (size_t i = 0; i < setting_count; ++i) {
        const SettingDef& def = setting_table[i];
        SCOPED_TRACE(std::string(def.section) + " " + def.key);
        const std::string text(default_ini_text, default_ini_size);
        // The line ends on both sides make the header a line of its own, so a section named inside
        // a comment does not match. A header on the very first line would not match either, as
        // nothing precedes it.
        const size_t section = text.find("\n[" + std::string(def.section) + "]\n");
        ASSERT_NE(section, std::string::npos);
        // Starts at the section, because a key such as MarkerScale stands in both [Arrows] and
        // [TurnSigns].
        const size_t line = text.find("\n" + std::string(def.key) + "=", section);
        ASSERT_NE(line, std::string::npos);
        const size_t next_section = text.find("\n[", section + 1);
        // The search for the key runs to the end of the file and may hit a later section, so the
        // line found must come before the next header. The last section has no next header.
        EXPECT_TRUE(next_section == std::string::npos || line < next_section) << "in another section";
        // Skips the line end, the key and the equals sign; the 2 is for the first and the last of
        // these.
        const size_t value = line + 2 + std::strlen(def.key);
        // The value ends at the first blank, semicolon or line end, so "Fade=1    ; fade" yields
        // "1".
        std::string written = text.substr(value, text.find_first_of(" ;\n", value) - value);
        // A text default must match letter for letter, a number by its value, so 1 and 1.0 are
        // equal. A row with neither a text nor DefaultRule::value is checked for the presence of
        // its key alone.
        if (def.text) {
            EXPECT_EQ(written, def.text);
        } else if (def.rule == DefaultRule::value) {
            EXPECT_FLOAT_EQ(std::strtof(written.c_str(), nullptr), def.initial);
        }
    }
}

// Each line of the default file is blank, a comment, a section's header or a
// key of the table in its own section, each key once: a note that runs over
// two lines goes on as a comment, not as a line the reader would take.
TEST(SettingsTable, DefaultFileHasNoLineButTheTablesKeys) {
    std::vector<std::string> keys_seen;
    std::string section;
    const std::string text(default_ini_text, default_ini_size);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // The last line needs its line end too.
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        // Moved on before the tests below, since their `continue` would otherwise come back to the
        // same line without end.
        at = end + 1;
        // Spaces alone count as blank. A line that starts with a tab goes on to the key checks and
        // fails there.
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == ';') continue;
        // front() needs a line that is not empty; empty ones have already been skipped, as the
        // search above finds nothing in them.
        if (line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // Takes all before the equals sign, blanks included, so "Fade =1" would not match the
        // table's "Fade". Without an equals sign this is the whole line, which the assertion below
        // refuses.
        const std::string key = line.substr(0, line.find('='));
        SCOPED_TRACE(line);
        ASSERT_NE(line.find('='), std::string::npos);
        const auto in_table = [&](size_t i) {
            return section == setting_table[i].section && key == setting_table[i].key;
        };
        size_t row = 0;
        while (row < setting_count && !in_table(row)) ++row;
        EXPECT_LT(row, setting_count) << "not a key of the table";
        // Section and key together, because the same key may stand once in each of two sections.
        const std::string full = std::string(section).append(" ").append(key);
        EXPECT_EQ(std::count(keys_seen.begin(), keys_seen.end(), full), 0) << "written twice";
        keys_seen.push_back(full);
    }
    // No line is outside the table and none comes twice, so equal counts mean that no key of the
    // table is missing from the file.
    EXPECT_EQ(keys_seen.size(), setting_count);
}

// The page shows its rows in the order of their places; two rows on one place
// would leave that order to the table's.
TEST(SettingsTable, PageRowsHaveAPlaceEachOfTheirOwn) {
    std::vector<uint16_t> places;
    for (size_t i = 0; i < setting_count; ++i) {
        const PageRowDef& page = setting_table[i].page;
        // A row of this kind takes no part in either check, and its place is not noted for the
        // others.
        if (page.kind == row_label) continue;
        SCOPED_TRACE(setting_table[i].key);
        // Zero is refused, so a row whose place was left at zero fails here even if it is the only
        // one.
        EXPECT_GT(page.place, 0);
        EXPECT_EQ(std::count(places.begin(), places.end(), page.place), 0);
        places.push_back(page.place);
    }
}

// A new record holds the table's defaults, and reading a file without keys
// gives them again.
TEST_F(ReadSettings, EmptyFileGivesTheDefaultsOfANewRecord) {
    // Neither number is a default, so the defaults seen afterwards must come from the read.
    settings.Arrows.Spacing = 44;
    settings.General.ToggleKey = 5;
    read("");
    const Settings fresh;
    EXPECT_EQ(settings.Arrows.Spacing, fresh.Arrows.Spacing);
    EXPECT_EQ(settings.General.ToggleKey, fresh.General.ToggleKey);
    EXPECT_EQ(settings.Arrows.GlowColor[1], 110);
    EXPECT_EQ(fresh.Arrows.WaypointColor, "COLOR_PERSONAL");
    EXPECT_TRUE(fresh.TurnSigns.UseGameDirections);
    // No file has been read into this record, so it has to hold 15 by itself; after a read the
    // same 15 comes from MinDistance.
    EXPECT_EQ(fresh.Arrows.KeepDistance, 15);
}

TEST_F(ReadSettings, ColourNamesStoredAsReadAndHashed) {
    read("[Arrows]\nWaypointColor=color_red ; mine\nMissionColor=NOT_A_COLOUR\n");
    EXPECT_EQ(settings.Arrows.WaypointColor, "color_red");
    // The hash equals that of COLOR_RED because case does not count, while the name above keeps
    // the spelling of the file.
    EXPECT_EQ(settings.WaypointColorHash, 0x333FC632u);
    EXPECT_EQ(settings.Arrows.MissionColor, "NOT_A_COLOUR");
    // An unknown name is not refused or replaced: it is stored and hashed as any other.
    EXPECT_EQ(settings.MissionColorHash, colour_name_hash("NOT_A_COLOUR"));
    // With the keys gone both names return to their defaults, and the hashes have to follow or
    // they would belong to the names read before.
    read("[Arrows]\n");
    EXPECT_EQ(settings.Arrows.WaypointColor, "COLOR_PERSONAL");
    EXPECT_EQ(settings.WaypointColorHash, colour_name_hash("COLOR_PERSONAL"));
    EXPECT_EQ(settings.MissionColorHash, colour_name_hash("COLOR_PINK"));
    EXPECT_EQ(logged("BUG:"), 0);
}

TEST_F(ReadSettings, TabBeforeACommentIsNoPartOfTheName) {
    // Tabs and spaces in front of the semicolon are cut in whatever mix they come. A tab left on
    // the name would go into its hash and give another colour.
    read("[Arrows]\nWaypointColor=COLOR_RED\t; mine\nMissionColor=COLOR_BLUE \t \t;\n");
    EXPECT_EQ(settings.Arrows.WaypointColor, "COLOR_RED");
    EXPECT_EQ(settings.WaypointColorHash, 0x333FC632u);
    EXPECT_EQ(settings.Arrows.MissionColor, "COLOR_BLUE");
}

TEST_F(ReadSettings, LongValueCutTo255Characters) {
    // Longer than the limit, to show that the rest is dropped and the name is not replaced by its
    // default. With a terminator, 255 characters fill a buffer of 256.
    const std::string value(300, 'c');
    read("[Arrows]\nWaypointColor=" + value + "\n");
    EXPECT_EQ(settings.Arrows.WaypointColor, value.substr(0, 255));
}

TEST_F(ReadSettings, LegacyMarkerLineLoggedOnceAndNothingElseChanges) {
    // The line comes once per read even when both sections carry the key. "off" counts as 0
    // because it is no number, but an empty value does not, nor do 1 and 2.
    const struct {
        const char* ini;
        int lines;
    } cases[] = {
        {"[Arrows]\nMarker=0\n", 1},
        {"[TurnSigns]\nMarker=0\n", 1},
        {"[Arrows]\nMarker=0\n[TurnSigns]\nMarker=0\n", 1},
        {"[Arrows]\nMarker=1\n[TurnSigns]\nMarker=0\n", 1},
        {"[Arrows]\nMarker=0 ; off\n", 1},
        {"[TurnSigns]\nMarker=off\n", 1},
        {"[Arrows]\nMarker=1\n", 0},
        {"[Arrows]\nMarker=\n", 0},
        {"[TurnSigns]\nMarker=\n", 0},
        {"[TurnSigns]\nMarker=2\n", 0},
        {"", 0},
    };
    // The values to compare with come from an empty file rather than a new record, so that Marker
    // is the one difference between the two reads.
    read("");
    const auto defaults = all_fields(settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        // The count is per read, so the lines of earlier rows must not add to it.
        log_lines_.clear();
        read(c.ini);
        EXPECT_EQ(logged("the LED arrow props are gone: Marker=0 is ignored, the arrows are always race "
                         "chevrons"),
                  c.lines);
        EXPECT_EQ(all_fields(settings), defaults);
    }
}

// ---------------------------------------------------------------------------
// The default file and the log
// ---------------------------------------------------------------------------

TEST(DefaultIniText, IsTheShippedText) {
    // length() stops at the first zero byte. Equal sizes mean that the text holds none and that
    // default_ini_size leaves out the terminator.
    EXPECT_EQ(std::char_traits<char>::length(default_ini_text), default_ini_size);
    const std::string text(default_ini_text, default_ini_size);
    // A carriage return would also defeat the whole-line searches of the table tests, which expect
    // "]" directly before the line end.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // One line with its run of blanks shows that the columns of the file are kept as laid out.
    EXPECT_NE(text.find("\nFade=1                 ; fade"), std::string::npos);
}

TEST_F(ReadSettings, MissingFileWrittenOnceAndReadAsTheDefaults) {
    // Called directly instead of through read(), which would write a file first.
    read_settings();
    EXPECT_EQ(read_ini(), std::string(default_ini_text, default_ini_size));
    EXPECT_EQ(logged("wrote the default " + ini_path()), 1);
    EXPECT_EQ(all_fields(settings), all_fields(Settings{}));
    // all_fields hashes the names itself, so the hashes stored in the record need their own check.
    EXPECT_EQ(settings.WaypointColorHash, colour_name_hash("COLOR_PERSONAL"));
    EXPECT_EQ(settings.MissionColorHash, colour_name_hash("COLOR_PINK"));
    read_settings();
    // The second call finds the file and writes nothing, so the count stays at 1.
    EXPECT_EQ(logged("wrote the default"), 1);
    // With the file gone the next read writes it again, so it must be the file that decides and
    // not a note of having written one.
    std::filesystem::remove(ini_path());
    read_settings();
    EXPECT_EQ(logged("wrote the default"), 2);
}

TEST_F(ReadSettings, UnwritableFolderReadsTheDefaultsSilently) {
    // Nothing creates this folder, so there is no file to read and none can be written.
    set_home_folder(folder_.file("missing") + "/");
    // A value left alone would still be 99. A missing file gives the defaults even when it cannot
    // be written, unlike a file that is there but fails to read.
    settings.Arrows.Spacing = 99;
    read_settings();
    // The reader must not create the folder in order to place its file.
    EXPECT_FALSE(std::filesystem::exists(core.home_folder));
    EXPECT_EQ(logged("wrote the default"), 0);
    EXPECT_EQ(all_fields(settings), all_fields(Settings{}));
}

// A disk that fills up while the default file is written: no cut file stays
// behind to be read later, and the next read writes it whole.
TEST_F(ReadSettings, CutDefaultFileRemoved) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Lowers just the soft limit, which a process may raise again up to the hard one without
    // special rights. The default text has to be longer than these 1000 bytes for the write to be
    // cut.
    small.rlim_cur = 1000;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the code under test can handle.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    read_settings();
    // The limit holds for the whole process, so it goes back before the second read. It also goes
    // back ahead of the signal handler, so that no write meets the limit with the signal active
    // again.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(std::filesystem::exists(ini_path()));
    EXPECT_EQ(logged("wrote the default"), 0);
    // The failed write does not keep this read from giving the defaults.
    EXPECT_EQ(all_fields(settings), all_fields(Settings{}));
    read_settings();
    EXPECT_EQ(read_ini(), std::string(default_ini_text, default_ini_size));
}

TEST_F(ReadSettings, SummaryLine) {
    // The summary tells what was kept, not what was written: MaxCount=99 shows as the bounded 30.
    // The spacing is rounded to whole metres, so 7.6 shows as 8, and a toggle key that is off
    // shows as 0x0.
    const struct {
        const char* ini;
        const char* line;
    } cases[] = {
        {default_ini_text, "settings: 10 chevrons every 18 m, turn signs on, toggle key 0x76"},
        {"[Arrows]\nMaxCount=99\nSpacing=7.6\n[TurnSigns]\nEnabled=0\n[General]\nToggleKey=pageup\n",
         "settings: 30 chevrons every 8 m, turn signs off, toggle key 0x21"},
        {"[General]\nToggleKey=NONE\n",
         "settings: 10 chevrons every 18 m, turn signs on, toggle key 0x0"},
    };
    for (const auto& c : cases) {
        log_lines_.clear();
        read(c.ini);
        // Stops the test on an empty log, because back() on an empty vector is undefined.
        ASSERT_FALSE(log_lines_.empty());
        // Must be the last line of the read, behind anything else the read has to say.
        EXPECT_EQ(log_lines_.back(), c.line);
        EXPECT_EQ(logged("settings: "), 1);
    }
}

}  // namespace
