// Scenario files, key names and the in-place INI edits the simulator makes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scenario/scenario.h"
#include "text/ini_edit.h"

namespace sim {
namespace {

// Checks three kinds of text handling: scenario JSON turned into a Scenario, key names turned into
// virtual key codes, and single values of an INI text rewritten or looked up. parse_scenario gets
// a text and a name, fills the Scenario it is handed and puts the reason for a refusal into the
// error string. Refused scenarios and INI edits are tables of parameters, where a row runs as a
// test of its own through the TEST_P body above its table. The INI functions are given strings, so
// a row holds its whole input and its whole expected result.
const char* const minimal = R"({"start": [0, 0], "waypoint": [100, 0]})";

// One text with many fields and eleven events, so a field that is dropped or stored in the wrong
// member shows here. Events are checked by index and keep the order of the list: index 4 is
// start_mission, index 9 the menu set with an occurrence. An event inserted in the middle shifts
// the indexes below.
TEST(ScenarioFile, AFullScenarioReadsEveryField) {
    const std::string text = R"json({
      "description": "all of it", "world": "grid", "frame_step": 0.02, "duration": 90,
      "player_delay": 1, "start_delay": 2, "end_after_arrival": 4,
      "start": [1, 2, 3], "start_toward": [10, 2], "waypoint": [100, 50],
      "cruise_speed": 20, "lateral_acceleration": 4, "vehicle": "bike", "expect_arrival": false,
      "fault_share": 0.05, "seed": 7, "skip_checks": ["sign_side"],
      "settings": {"Arrows": {"Spacing": 12, "SpacingSeconds": 0.5, "WaypointColor": "COLOR_RED"},
                   "General": {"Debug": true}},
      "events": [
        {"at": 5, "do": "stop", "for": 2},
        {"at_distance": 300, "do": "reverse", "for": 3, "speed": 4},
        {"at": 6, "do": "board", "vehicle": "helicopter", "for": 5, "note": "up and away"},
        {"at": 7, "do": "move_waypoint", "to": [5, 6]},
        {"at": 8, "do": "start_mission", "via": [[1, 1], [2, 2, 9]]},
        {"at": 9, "do": "key", "key": "f7"},
        {"at": 10, "do": "ini", "section": "Arrows", "name": "MaxCount", "value": 5},
        {"at": 11, "do": "menu", "action": "set", "label": "Spacing (m)", "value": 25},
        {"at": 12, "do": "menu", "action": "pick", "label": "Colour to waypoint", "value": "Red"},
        {"at": 13, "do": "menu", "action": "set", "label": "Size", "occurrence": 1, "value": 6},
        {"at": 14, "do": "reload"}
      ]})json";
    Scenario s;
    std::string error;
    // The assertion stops the test on a refusal, since the checks below would read a Scenario that
    // was not filled. The parser's reason is printed with the failure.
    ASSERT_TRUE(parse_scenario(text, "full", s, &error)) << error;
    // The name comes from the second argument; the JSON has no such field.
    EXPECT_EQ(s.name, "full");
    EXPECT_EQ(s.world, "grid");
    EXPECT_DOUBLE_EQ(s.frame_step, 0.02);
    EXPECT_FLOAT_EQ(s.start.z, 3);
    EXPECT_TRUE(s.has_start_toward);
    EXPECT_EQ(s.vehicle, Vehicle::bike);
    EXPECT_FALSE(s.expect_arrival);
    EXPECT_EQ(s.seed, 7u);
    // Two sections flatten into one list: three keys of Arrows, then one of General. The size is
    // asserted first because the lines below index up to 3.
    ASSERT_EQ(s.settings.size(), 4u);
    // Sections in the file's key order (JSON objects are read sorted).
    EXPECT_EQ(s.settings[0].section, "Arrows");
    EXPECT_EQ(s.settings[0].key, "Spacing");
    // Values are kept as the text that goes into an INI file: the JSON number 12 becomes "12",
    // without a decimal point.
    EXPECT_EQ(s.settings[0].value, "12");
    EXPECT_EQ(s.settings[1].value, "0.5");
    // A JSON true becomes "1". Index 3 is General's Debug, as the Arrows keys Spacing,
    // SpacingSeconds and WaypointColor take 0 to 2.
    EXPECT_EQ(s.settings[3].value, "1");
    ASSERT_EQ(s.events.size(), 11u);
    EXPECT_EQ(s.events[1].kind, EventKind::reverse);
    EXPECT_DOUBLE_EQ(s.events[1].at_distance, 300);
    // An event triggered by distance has a negative at_time. Zero could not mark this, as it is
    // itself a point in time.
    EXPECT_LT(s.events[1].at_time, 0);
    EXPECT_FLOAT_EQ(s.events[1].speed, 4);
    EXPECT_EQ(s.events[2].vehicle, Vehicle::helicopter);
    EXPECT_EQ(s.events[2].note, "up and away");
    ASSERT_EQ(s.events[4].vias.size(), 2u);
    // A via point may give two or three numbers; the second one here is [2, 2, 9], so its z must
    // be 9.
    EXPECT_FLOAT_EQ(s.events[4].vias[1].z, 9);
    // The file says "f7" in lower case. F1 is 0x70 and the function keys follow one another, so F7
    // is 0x70 + 6 = 0x76.
    EXPECT_EQ(s.events[5].virtual_key, 0x76);
    // The value of an ini event is stored as text too: the number 5 in the JSON is read as "5".
    EXPECT_EQ(s.events[6].value, "5");
    EXPECT_EQ(s.events[7].menu_action, MenuAction::set);
    EXPECT_EQ(s.events[8].value, "Red");
    // Occurrence tells rows with the same label apart and counts from 0, so 1 means the second
    // "Size" row. The table of refusals below has the other side: 2 is refused because the page
    // has two such rows.
    EXPECT_EQ(s.events[9].occurrence, 1);
    EXPECT_EQ(s.events[10].kind, EventKind::reload);
}

// A file with just a start and a waypoint is complete; what it leaves out must take the defaults
// checked here.
TEST(ScenarioFile, DefaultsOfAMinimalFile) {
    Scenario s;
    // The error pointer may be null when the caller does not want the reason.
    ASSERT_TRUE(parse_scenario(minimal, "m", s, nullptr));
    EXPECT_EQ(s.world, "monaco");
    // A sixtieth of a second has no exact binary form, so the comparison leaves a tiny tolerance.
    EXPECT_NEAR(s.frame_step, 1.0 / 60, 1e-12);
    EXPECT_TRUE(s.expect_arrival);
    EXPECT_TRUE(s.events.empty());
}

// JSON has no infinities and no NaN: a bad answer's value is a number or one
// of their names.
TEST(ScenarioFile, BadAnswersReadTheirValue) {
    // The four events cover the three names and one plain number. Only the first has a "for",
    // which is read into duration.
    const char* const text = R"({"start": [0, 0], "waypoint": [100, 0], "events": [
        {"at": 1, "do": "bad_answer", "answer": "speed", "value": "inf", "for": 0.5},
        {"at": 2, "do": "bad_answer", "answer": "frame_time", "value": "-inf"},
        {"at": 3, "do": "bad_answer", "answer": "car", "value": "nan"},
        {"at": 4, "do": "bad_answer", "answer": "ground", "value": 3e38}]})";
    Scenario s;
    std::string error;
    ASSERT_TRUE(parse_scenario(text, "bad_answers", s, &error)) << error;
    ASSERT_EQ(s.events.size(), 4u);
    EXPECT_EQ(s.events[0].kind, EventKind::bad_answer);
    EXPECT_EQ(s.events[0].answer, "speed");
    // std::isinf is true for both infinities, so the sign is checked as well; "inf" and "-inf"
    // mixed up would pass otherwise.
    EXPECT_TRUE(std::isinf(s.events[0].bad_value) && s.events[0].bad_value > 0);
    EXPECT_DOUBLE_EQ(s.events[0].duration, 0.5);
    EXPECT_TRUE(std::isinf(s.events[1].bad_value) && s.events[1].bad_value < 0);
    // NaN compares unequal even to itself, so an equality check could never pass here.
    EXPECT_TRUE(std::isnan(s.events[2].bad_value));
    // 3e38 lies just below the largest float, about 3.4e38. It must come through as that finite
    // number and not turn into infinity.
    EXPECT_FLOAT_EQ(s.events[3].bad_value, 3e38f);
}

// One refused scenario: the JSON text and a piece of the message it must be refused with.
struct BadFile {
    const char* text;
    const char* complaint;  // part of the error
};

// Adds nothing to the base class. It gives the parameter its type and the TEST_P and its table a
// common name.
class ScenarioFileErrors : public ::testing::TestWithParam<BadFile> {};

// Runs once for a row of the table and checks three things: the text is refused, the message holds
// the expected piece, and the caller's Scenario is left as it was.
TEST_P(ScenarioFileErrors, AreRefusedWithTheirReason) {
    Scenario s;
    // A marker value. If the parser wrote into its output before it had found the fault, the name
    // would be "bad", or something else, at the end.
    s.name = "untouched";
    std::string error;
    EXPECT_FALSE(parse_scenario(GetParam().text, "bad", s, &error));
    // Searches for a part of the message, so wording around that part may change without breaking
    // the row. The full message is printed when the part is not found.
    EXPECT_NE(error.find(GetParam().complaint), std::string::npos) << error;
    EXPECT_EQ(s.name, "untouched");
}

// Rows should be wrong in one way only, or another check may refuse the text first with a
// different message. Positions in syntax errors count from 1: in the third line, two spaces,
// "waypoint" in quotes, a colon, a space, the bracket, 1 and a space fill columns 1 to 17, so the
// second 1 is at column 18. In the raw strings \n is JSON's own escape, so the decoded name holds
// a real line break. Several limits are tested one step outside: 31 against [1, 30], or occurrence
// 2 of two rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioFileErrors,
    ::testing::Values(
        BadFile{"{\"start\": [0, 0], ", "not valid JSON"},
        BadFile{"{\n  \"start\": [0, 0],\n  \"waypoint\": [1 1]\n}",
                "not valid JSON: parse error at line 3, column 18"},
        BadFile{"[1, 2]", "must be an object"}, BadFile{R"({"waypoint": [1, 1]})", "needs \"start\""},
        BadFile{R"({"start": [0, 0]})", "needs a \"waypoint\" or a \"mission\""},
        BadFile{R"({"start": [0, 0], "waypont": [1, 1]})", "unknown field \"waypont\""},
        BadFile{R"({"start": [0], "waypoint": [1, 1]})", "must be [x, y] or [x, y, z]"},
        BadFile{R"({"start": [0, "a"], "waypoint": [1, 1]})", "must hold numbers"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "frame_step": 0.5})", "frame_step: must lie in"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "vehicle": "tank"})", "must be car, bike, boat"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arrows": {"Spacing": [1]}}})",
                "settings.Arrows.Spacing: must be a number or a text"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arrows": {"Spacing": "1\n2"}}})",
                "must be one line"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"do": "stop"}]})",
                "needs exactly one of"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "at_distance": 2, "do": "stop"}]})",
            "needs exactly one of"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "jump"}]})",
                "unknown event \"jump\""},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "key", "key": "F25"}]})",
                "unknown key \"F25\""},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "board", "vehicle": "car"}]})",
            "board takes a boat or a helicopter"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "ini", "section": "Arrows"}]})",
            "ini needs"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "menu", "action": "set", "label": "Size"}]})",
            "a menu set needs a number"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "menu", "action": "slide", "label": "Size"}]})",
            "must be set, flip, pick or press"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "move_waypoint"}]})",
                "move_waypoint needs \"to\""},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "ini_encoding"}]})",
                "encoding: must be utf8_bom or utf16"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "ini_encoding", "encoding": "latin1"}]})",
            "encoding: must be utf8_bom or utf16"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "link", "link": "tamo.log"}]})",
            "link: must be Routelume.ini.tmp or Routelume.ini"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "bad_answer", "answer": "height", "value": 1}]})",
            "must be speed, frame_time, car, waypoint or ground"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "bad_answer", "answer": "speed"}]})",
            "bad_answer needs \"value\""},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "bad_answer", "answer": "speed", "value": "infinity"}]})",
            "must be a number, \"inf\", \"-inf\" or \"nan\""},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "stop", "duration": 3}]})",
            "unknown field \"duration\""},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "skip_checks": ["arrow_on_rode"]})",
                "skip_checks: unknown check \"arrow_on_rode\" (known: arrow_on_road, arrow_along_route,"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "skip_checks": ["drive"]})",
                "skip_checks: the check \"drive\" cannot be skipped"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "skip_checks": ["events"]})",
                "skip_checks: the check \"events\" cannot be skipped"},
        // Names that would write lines of their own into Routelume.ini.
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "ini", "section": "Arrows]\n[General", "name": "Debug", "value": 1}]})",
            "events[0].section: must not hold \"]\""},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "ini", "section": "Arrows", "name": "Spacing=3\n[General]\nDebug", "value": 1}]})",
            "events[0].name: must not hold \"=\""},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "ini", "section": "Arrows", "name": "Spacing\r\nDebug", "value": 1}]})",
            "events[0].name: must not hold a carriage return"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "ini", "section": "Arrows", "name": "[General", "value": 1}]})",
            "events[0].name: must not hold \"[\""},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arrows]\n[General": {"Debug": 1}}})",
                "settings.Arrows]\n[General: must not hold \"]\""},
        // A field given twice: JSON readers keep the last, silently.
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "start": [5, 5]})",
                "scenario: the field \"start\" appears twice"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arrows": {"Spacing": 8, "Spacing": 9}}})",
            "settings.Arrows: the field \"Spacing\" appears twice"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "stop"}, {"at": 2, "do": "stop", "at": 3}]})",
            "events[1]: the field \"at\" appears twice"},
        // Names and values the plug-in does not have.
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arows": {"Spacing": 8}}})",
                "settings.Arows: Routelume.ini has no section [Arows] (did you mean Arrows?)"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arrows": {"Spaceing": 8}}})",
                "settings.Arrows.Spaceing: [Arrows] has no key Spaceing (did you mean Spacing?)"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arrows": {"Spacing": "wide"}}})",
                "settings.Arrows.Spacing: must be a number"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arrows": {"Spacing": 1}}})",
                "settings.Arrows.Spacing: must be at least 2 (the plug-in would read 2)"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arrows": {"MaxCount": 2.5}}})",
                "settings.Arrows.MaxCount: must be a whole number"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"TurnSigns": {"Height": 40}}})",
                "settings.TurnSigns.Height: must lie in [0.5, 30] (the plug-in would read 30)"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"General": {"Debug": 2}}})",
                "settings.General.Debug: must be 0, 1, true or false"},
        BadFile{R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"TurnSigns": {"Source": "Shap"}}})",
                "settings.TurnSigns.Source: must be \"Game\" or \"Shape\""},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "settings": {"Arrows": {"GlowColor": "255 110 0"}}})",
            "settings.Arrows.GlowColor: must be three whole numbers"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "menu", "action": "set", "label": "Spacing", "value": 9}]})",
            "events[0].label: the settings page has no row \"Spacing\" (did you mean Spacing (m)?)"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "menu", "action": "set", "label": "Size", "occurrence": 2, "value": 1}]})",
            "events[0].occurrence: the settings page has 2 rows \"Size\""},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "menu", "action": "set", "label": "Fade in and out", "value": 1}]})",
            "events[0].action: \"Fade in and out\" is a toggle: its action is flip"},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "menu", "action": "set", "label": "Most arrows", "value": 31}]})",
            "events[0].value: must lie in [1, 30], the range of \"Most arrows\""},
        BadFile{
            R"({"start": [0, 0], "waypoint": [1, 1], "events": [{"at": 1, "do": "menu", "action": "pick", "label": "Colour to waypoint", "value": "Rde"}]})",
            "events[0].value: \"Colour to waypoint\" offers no \"Rde\" (did you mean Red?); its choices: "
            "Waypoint colour, Pink"}));

// Names are read without regard to case and as a whole: "F7X" and "AB" start with a valid name and
// are still unknown.
TEST(VirtualKeys, NamesAsTheScenarioFilesWriteThem) {
    // 0 stands for an unknown key. F24 is 0x70 + 23 = 0x87, the last function key, so F0 and F25
    // give 0. Letters and digits have the code of their upper-case character, so "z" gives 0x5A.
    // Hex codes need at least one digit, no stray character and a value that fits one byte, which
    // rules out 0x100.
    const std::pair<const char*, int32_t> cases[] = {
        {"F7", 0x76}, {"f1", 0x70},    {"F24", 0x87},    {"F25", 0},     {"F0", 0},  {"A", 0x41},
        {"z", 0x5A},  {"5", 0x35},     {"0x76", 0x76},   {"0X4d", 0x4D}, {"0x", 0},  {"0x100", 0},
        {"0x7g", 0},  {"SPACE", 0x20}, {"escape", 0x1B}, {"", 0},        {"F7X", 0}, {"AB", 0},
    };
    // Prints the name with a mismatch, since the two codes alone do not say which entry failed.
    for (const auto& [name, code] : cases) EXPECT_EQ(virtual_key_code(name), code) << name;
}

// One edit: the whole text before it, the section, key and value to set, and the whole text after
// it.
struct IniCase {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    // The full text, not just the changed line, so that damage to other lines, comments or blank
    // lines also fails the row.
    const char* after;
};

// Another empty fixture, here with IniCase as the parameter.
class IniEdits : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniEdits, RewriteOneValueInPlace) {
    // Copies the literal into a string, because set_ini_value changes the text it is given.
    std::string text = GetParam().before;
    set_ini_value(text, GetParam().section, GetParam().key, GetParam().value);
    EXPECT_EQ(text, GetParam().after);
}

// Going from 18 to 7 frees one character, which becomes one more space before the comment. In the
// second row the value and its gap have four characters, 123456 needs six, so the comment moves.
// Section and key match without regard to case, and the spelling in the text stays: "SPACING"
// still leaves "Spacing=4". A missing section is added at the end after a blank line, or without
// one when the text is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniEdits,
    ::testing::Values(
        // The comment keeps its column when the new value fits before it.
        IniCase{"[Arrows]\nSpacing=18              ; metres\n", "Arrows", "Spacing", "7",
                "[Arrows]\nSpacing=7               ; metres\n"},
        // A value too long for the gap pushes the comment one space behind it.
        IniCase{"[Arrows]\nSpacing=18  ; metres\n", "Arrows", "Spacing", "123456",
                "[Arrows]\nSpacing=123456 ; metres\n"},
        IniCase{"[Arrows]\nSpacing=18\n", "arrows", "SPACING", "4", "[Arrows]\nSpacing=4\n"},
        IniCase{"[Arrows]\nKeepDistance=           ; empty\n", "Arrows", "KeepDistance", "-5",
                "[Arrows]\nKeepDistance=-5         ; empty\n"},
        // The same key in another section is left alone.
        IniCase{"[Arrows]\nMarkerScale=1.5\n[TurnSigns]\nMarkerScale=3\n", "TurnSigns", "MarkerScale",
                "4", "[Arrows]\nMarkerScale=1.5\n[TurnSigns]\nMarkerScale=4\n"},
        // A commented-out key is not the key.
        IniCase{"[General]\n; Debug=0 is the default\nDebug=0\n", "General", "Debug", "1",
                "[General]\n; Debug=0 is the default\nDebug=1\n"},
        // A missing key goes after the last key of its section, before the blank line.
        IniCase{"[General]\nEnabled=1\n\n[Route]\nArriveDistance=20\n", "General", "Debug", "1",
                "[General]\nEnabled=1\nDebug=1\n\n[Route]\nArriveDistance=20\n"},
        IniCase{"[General]\nEnabled=1\n", "Arrows", "Spacing", "9",
                "[General]\nEnabled=1\n\n[Arrows]\nSpacing=9\n"},
        IniCase{"", "Arrows", "Spacing", "9", "[Arrows]\nSpacing=9\n"}));

// The last argument of ini_value is the fallback. "x" occurs nowhere in the text as a value, so
// getting it back means that the key was not found.
TEST(IniValues, ReadAsThePlugInReadsThem) {
    // Holds the awkward forms: a comment behind a value, spaces around the equals sign, a value
    // that is only a comment, and a section whose name begins with another's.
    const std::string text =
        "[General]\nDebug=1   ; on\nToggleKey = "
        "F8\n[Arrows]\nSpacing=;nothing\nFade=0\n[Arrows2]\nFade=1\n";
    // Section and key are found in lower case, and the value ends before the spaces and the
    // comment.
    EXPECT_EQ(ini_value(text, "general", "debug", "x"), "1");
    EXPECT_EQ(ini_value(text, "General", "ToggleKey", "x"), "F8");
    // The key is there with nothing before its comment, so the answer is the empty text and not
    // the fallback.
    EXPECT_EQ(ini_value(text, "Arrows", "Spacing", "x"), "");
    // [Arrows2] has Fade=1. A match on the beginning of the section name, or a search that ran on
    // past the end of [Arrows], could give that value.
    EXPECT_EQ(ini_value(text, "Arrows", "Fade", "x"), "0");
    EXPECT_EQ(ini_value(text, "Arrows", "Missing", "x"), "x");
    // Fade exists in two other sections, but an unknown section must still give the fallback.
    EXPECT_EQ(ini_value(text, "Nowhere", "Fade", "x"), "x");
}

}  // namespace
}  // namespace sim
