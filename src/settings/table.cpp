// The table of settings: each key of Routelume.ini once, with where it lives in
// the record, its default, its bounds, its comment in the default file and its
// row on the settings page; and the default file's text, made from it.
#include <array>
#include <iterator>

#include "settings/settings.h"

namespace {

// A typed reference to the record's field `path`, checked against the row's type.
#define FIELD(type, path) field_ref<SettingType::type>(+[](Settings & s) -> auto& { return s.path; })

// The default kind, row_label, is what keeps a setting off the page, so nothing else needs filling
// in. Such a key can still be changed in the file.
constexpr PageRowDef no_row{};

// The row makers fill PageRowDef by position, so their value order has to follow its members:
// kind, label, description, minimum, maximum, step, place. The label comes second although `place`
// is the first parameter.
constexpr PageRowDef toggle_row(uint16_t place, const char* label, const char* description) {
    // A switch is described as the range 0 to 1 in steps of 1.
    return {row_toggle, label, description, 0, 1, 1, place};
}
constexpr PageRowDef int_row(uint16_t place, const char* label, const char* description, float minimum,
                             float maximum, float step) {
    return {row_int, label, description, minimum, maximum, step, place};
}
// The limits are those of the page row alone and may be narrower than the bounds applied on
// reading: MarkerScale is kept within 0.2 to 10, while its row offers 0.5 to 5.
constexpr PageRowDef float_row(uint16_t place, const char* label, const char* description, float minimum,
                               float maximum, float step) {
    return {row_float, label, description, minimum, maximum, step, place};
}
// For the settings that hold a colour name. The field is text, so minimum, maximum and step stay 0
// and mean nothing here.
constexpr PageRowDef colour_row(uint16_t place, const char* label, const char* description) {
    return {row_choice, label, description, 0, 0, 0, place};
}

using B = SettingBound;
using D = DefaultRule;

}  // namespace

// Row order matters: the default file is written in it, and a section header is written wherever
// the section differs from the row before, so the rows of one section have to stand together. The
// page does not depend on it, since `place` orders its rows. A row with a default text still needs
// a matching number where its field takes one: ToggleKey has both 0x76 and "F7", Source both 1 and
// "Game".
constexpr SettingDef setting_table[] = {
    {"General", "Enabled", FIELD(shared_flag, General.Enabled), 1, nullptr, B::none, 0, 0, D::value,
     nullptr,
     toggle_row(10, "Show the arrows",
                "The arrows on the road along your GPS route, and the turn signs. F7 switches them "
                "until the game restarts.")},
    {"General", "ToggleKey", FIELD(key, General.ToggleKey), 0x76, "F7", B::none, 0, 0, D::value,
     "F1..F24, A..Z, 0..9, NUMPAD0..9, HOME, END, ... or 0xNN", no_row},
    {"General", "DebugKey", FIELD(key, General.DebugKey), 0, "NONE", B::none, 0, 0, D::value, nullptr,
     no_row},
    {"General", "Debug", FIELD(shared_flag, General.Debug), 0, nullptr, B::none, 0, 0, D::value,
     "1: route info on screen and in tamo.log",
     toggle_row(30, "Debug line", "Route info at the bottom of the screen and in tamo.log.")},
    {"General", "RoadVehiclesOnly", FIELD(flag, General.RoadVehiclesOnly), 1, nullptr, B::none, 0, 0,
     D::value, "hide the arrows in boats, jet skis, helicopters, planes and trains",
     toggle_row(20, "Only in road vehicles", "Hide the arrows outside cars, bikes and trucks.")},
    // An empty or missing key keeps the distance last read.
    {"Route", "ArriveDistance", FIELD(real, Route.ArriveDistance), 20, nullptr, B::none, 0, 0, D::current,
     "hide the arrows this close to the waypoint", no_row},
    {"Arrows", "Height", FIELD(real, Arrows.Height), 0.03f, nullptr, B::none, 0, 0, D::value,
     "the arrow's bottom above the road", no_row},
    {"Arrows", "Sink", FIELD(real, Arrows.Sink), 0, nullptr, B::clamp, 0, 0.9f, D::value,
     "share of the arrow's thickness pushed into the road (0..0.9)", no_row},
    {"Arrows", "Spacing", FIELD(real, Arrows.Spacing), 18, nullptr, B::at_least, 2, 0, D::value,
     "metres between arrows ...",
     int_row(100, "Spacing (m)", "Metres between arrows when slow.", 4, 60, 1)},
    {"Arrows", "SpacingSeconds", FIELD(real, Arrows.SpacingSeconds), 0.8f, nullptr, B::clamp, 0, 5,
     D::value, "... or at speed, this many seconds of driving (0: always Spacing)",
     float_row(110, "Spacing at speed (s)",
               "At speed, this many seconds of driving between arrows (0: always the spacing above).", 0,
               3, 0.1f)},
    {"Arrows", "MinDistance", FIELD(real, Arrows.MinDistance), 15, nullptr, B::none, 0, 0, D::value,
     "no arrows closer to the car than this",
     int_row(120, "Nearest (m)", "No arrows closer to the car than this.", 0, 60, 1)},
    {"Arrows", "MaxDistance", FIELD(real, Arrows.MaxDistance), 65, nullptr, B::above_min_distance, 0, 0,
     D::value, "... or further than this (more at speed, below)",
     int_row(130, "Farthest (m)", "No arrows further than this when slow (more at speed).", 20, 200, 5)},
    {"Arrows", "MaxCount", FIELD(whole, Arrows.MaxCount), 10, nullptr, B::clamp, 1, 30, D::value, nullptr,
     int_row(140, "Most arrows", "At most this many arrows at once.", 1, 30, 1)},
    {"Arrows", "CurveTurnDegrees", FIELD(real, Arrows.CurveTurnDegrees), 15, nullptr, B::clamp, 0, 90,
     D::value, "arrows bunch up in bends, at most this much heading change between two", no_row},
    {"Arrows", "SpeedLookahead", FIELD(real, Arrows.SpeedLookahead), 2, nullptr, B::clamp, 0, 10,
     D::value, "seconds of driving added to MaxDistance (and to [TurnSigns] MaxDistance)", no_row},
    {"Arrows", "SpeedMaxDistance", FIELD(real, Arrows.SpeedMaxDistance), 160, nullptr, B::none, 0, 0,
     D::value, nullptr, no_row},
    // The shipped file has this one comment a column to the left of the others.
    {"Arrows", "Fade", FIELD(flag, Arrows.Fade), 1, nullptr, B::none, 0, 0, D::value,
     "fade the arrows and turn signs in when placed and out when dropped ...",
     toggle_row(150, "Fade in and out", "Arrows and signs fade instead of popping in and out."), 23},
    {"Arrows", "FadeTimeMs", FIELD(whole, Arrows.FadeTimeMs), 400, nullptr, B::at_least, 1, 0, D::value,
     "... over this many milliseconds",
     int_row(160, "Fade time (ms)", "How long a fade takes.", 50, 2000, 50)},
    // "KeepDistance=" and a missing key both give MinDistance.
    {"Arrows", "KeepDistance", FIELD(real, Arrows.KeepDistance), 15, nullptr, B::at_most_min_distance, 0,
     0, D::min_distance,
     "drop an arrow when it is this close ahead (negative: behind the car). Empty: MinDistance", no_row},
    {"Arrows", "MarkerScale", FIELD(real, Arrows.MarkerScale), 1.5f, nullptr, B::clamp, 0.2f, 10,
     D::value, "the chevrons this big (1: the race chevron's own size)",
     float_row(40, "Size", "Chevron size (1: the race chevron's own size).", 0.5f, 5, 0.1f)},
    {"Arrows", "MarkerOpacity", FIELD(real, Arrows.MarkerOpacity), 1, nullptr, B::clamp, 0, 1, D::value,
     "... this opaque (0 to 1)", float_row(50, "Opacity", "How opaque the chevrons are.", 0.1f, 1, 0.05f)},
    {"Arrows", "MarkerThickness", FIELD(real, Arrows.MarkerThickness), 0.2f, nullptr, B::clamp, 0.05f, 1,
     D::value, "... and this thick, a share of the chevron's own thickness (lower: flatter on the road)",
     float_row(60, "Thickness", "A share of the chevron's own thickness. Lower: flatter on the road.",
               0.05f, 1, 0.05f)},
    {"Arrows", "MarkerTilt", FIELD(real, Arrows.MarkerTilt), 0, nullptr, B::clamp, 0, 80, D::value,
     "... and leaning back toward you this many degrees, tip up (easier to see the shape)",
     int_row(70, "Tilt (degrees)", "The chevrons lean back toward you, tip up, by this much.", 0, 80, 5)},
    {"Arrows", "WaypointColor", FIELD(name, Arrows.WaypointColor), 0, "COLOR_PERSONAL", B::none, 0, 0,
     D::value, "... coloured by this colour name on the way to your map waypoint (your waypoint colour)",
     colour_row(80, "Colour to waypoint", "Their colour on the way to your map waypoint.")},
    {"Arrows", "MissionColor", FIELD(name, Arrows.MissionColor), 0, "COLOR_PINK", B::none, 0, 0, D::value,
     "... and by this one on the game's own routes (missions). Also COLOR_RED, COLOR_BLUE, ...",
     colour_row(90, "Colour on missions", "Their colour on the game's own routes, such as missions.")},
    {"Arrows", "Glow", FIELD(flag, Arrows.Glow), 0, nullptr, B::none, 0, 0, D::value,
     "1: the nearest arrows light the road around them", no_row},
    {"Arrows", "GlowColor", FIELD(rgb, Arrows.GlowColor), 0, "255,110,0", B::none, 0, 0, D::value,
     nullptr, no_row},
    {"Arrows", "GlowIntensity", FIELD(real, Arrows.GlowIntensity), 5, nullptr, B::clamp, 0, 2000,
     D::value, nullptr, no_row},
    {"Arrows", "GlowRange", FIELD(real, Arrows.GlowRange), 5, nullptr, B::clamp, 0.5f, 40, D::value,
     nullptr, no_row},
    {"Arrows", "GlowOffset", FIELD(real, Arrows.GlowOffset), 0.6f, nullptr, B::none, 0, 0, D::value,
     "the light this high above the arrow", no_row},
    {"Arrows", "GlowMaxLights", FIELD(whole, Arrows.GlowMaxLights), 3, nullptr, B::at_least, 0, 0,
     D::value, nullptr, no_row},
    {"TurnSigns", "Enabled", FIELD(flag, TurnSigns.Enabled), 1, nullptr, B::none, 0, 0, D::value, nullptr,
     toggle_row(170, "Turn signs", "An arrow floating high above each turn, pointing left or right.")},
    {"TurnSigns", "Source", FIELD(source, TurnSigns.UseGameDirections), 1, "Game", B::none, 0, 0, D::value,
     "Game: where the game's own directions say turn (the minimap route). Shape: wherever the\n"
     "route bends sharply (also used when the game gives no directions)",
     no_row},
    {"TurnSigns", "Keep", FIELD(flag, TurnSigns.Keep), 1, nullptr, B::none, 0, 0, D::value,
     "Game: a sign at \"keep left / right\" too",
     toggle_row(180, "Keep left / right signs",
                "A sign where the directions say keep left or right, too.")},
    {"TurnSigns", "KeepAngle", FIELD(real, TurnSigns.KeepAngle), 30, nullptr, B::clamp, 0, 80, D::value,
     "... pointing this many degrees down from sideways, toward the lane (0: like a turn)",
     int_row(190, "Keep sign angle",
             "Keep left / right signs point this many degrees down from sideways, toward the lane.", 0,
             80, 5)},
    {"TurnSigns", "MarkerScale", FIELD(real, TurnSigns.MarkerScale), 3, nullptr, B::clamp, 0.2f, 10,
     D::value, "the sign this big", float_row(200, "Size", "Turn sign size.", 0.5f, 10, 0.5f)},
    {"TurnSigns", "MarkerOpacity", FIELD(real, TurnSigns.MarkerOpacity), 1, nullptr, B::clamp, 0, 1,
     D::value, "... this opaque (0 to 1)", no_row},
    {"TurnSigns", "TurnDegrees", FIELD(real, TurnSigns.TurnDegrees), 60, nullptr, B::clamp, 10, 170,
     D::value,
     "Shape: how sharp a turn needs a sign: the route's heading before it vs after it, each over", no_row},
    {"TurnSigns", "TurnLook", FIELD(real, TurnSigns.TurnLook), 15, nullptr, B::clamp, 4, 60, D::value,
     "... the stretch TurnLook to 2 x TurnLook metres from the turn", no_row},
    {"TurnSigns", "Height", FIELD(real, TurnSigns.Height), 5, nullptr, B::clamp, 0.5f, 30, D::value,
     "the floating arrow's centre above the road",
     float_row(210, "Height (m)", "How high above the road the sign floats.", 0.5f, 30, 0.5f)},
    {"TurnSigns", "MaxDistance", FIELD(real, TurnSigns.MaxDistance), 130, nullptr, B::clamp, 20, 400,
     D::value, "signs show for turns this far ahead (more at speed)",
     int_row(220, "Shown from (m)", "A sign shows up when its turn is this close.", 20, 400, 10)},
    {"TurnSigns", "MinDistance", FIELD(real, TurnSigns.MinDistance), 8, nullptr, B::clamp, -20, 100,
     D::value, "... and go once the car is this close to the turn", no_row},
};

#undef FIELD

// The header declares the table without a length, so other files can loop over it only with this
// count. It follows the rows by itself.
constexpr size_t setting_count = std::size(setting_table);

// The relations to MinDistance are applied to the field as a number.
constexpr bool relations_only_on_numbers() {
    for (const SettingDef& def : setting_table) {
        // Three ways to depend on MinDistance: two through the bound, one through the default.
        // KeepDistance uses both kinds, at_most_min_distance and min_distance.
        const bool related = def.bound == B::above_min_distance || def.bound == B::at_most_min_distance ||
                             def.rule == D::min_distance;
        // Only float fields pass. A `whole` row is refused too, since its accessor is another
        // member of FieldRef's union than `real`.
        if (related && def.field.type != SettingType::real) return false;
    }
    return true;
}
// Checked while compiling, so a wrongly typed row stops the build and never reaches a reader.
static_assert(relations_only_on_numbers(), "a relation to MinDistance on a row that is no number");

// ---------------------------------------------------------------------------
// The default file: the header line, then each section's rows in the table's
// order as "Key=default", with the row's note in the comment column.
// ---------------------------------------------------------------------------

namespace {

// Has to stay one line without a line break: the "; " that makes it a comment is written once, in
// front of it.
constexpr const char* file_header =
    "Routelume settings. Delete this file to get the defaults back. Saving it re-reads it (within a "
    "second).";

struct SectionNote {
    // Matched letter for letter with the section name of the table's rows; an entry that matches
    // no row's section is never written.
    const char* section;
    // One line only, as it gets a single "; " and no handling of line breaks, unlike the notes of
    // the rows.
    const char* note;  // the comment line under the section's header
};

// A section need not be listed: [General] has no entry and gets its header alone.
constexpr SectionNote section_notes[] = {
    {"Route", "the arrows follow the minimap's own GPS route, and only that: with none, they hide"},
    {"Arrows", "the arrows are the game's glowing race chevrons, lying on the road"},
    {"TurnSigns",
     "Before a sharp turn, a bigger chevron floats high above the turn, facing you and pointing left or "
     "right."},
};

// Compares the characters, as == on the pointers would compare addresses, and can run while
// compiling.
constexpr bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    // The loop stops at the first difference or at the end of `a`, so the two are equal here only
    // when both texts have ended. "Route" against "Router" stops at the terminator against 'r' and
    // gives false.
    return *a == *b;
}

// Counts the text when `out` is null, writes it otherwise; knows its column
// for the comments.
struct TextSink {
    char* out = nullptr;
    // Counted in both passes, and the index of the next character when writing.
    size_t size = 0;
    // Characters since the last line break, 0 at the start of a line.
    size_t column = 0;

    // Every character goes through here, which keeps size and column right for the other methods.
    constexpr void put(char c) {
        // No limit is checked: the buffer has to hold as many characters as the counting pass
        // found.
        if (out) out[size] = c;
        ++size;
        column = c == '\n' ? 0 : column + 1;
    }
    // The terminator is not written, so texts put one after another join up.
    constexpr void put(const char* text) {
        while (*text) put(*text++);
    }
    constexpr void put_integer(uint64_t value) {
        // The higher digits go first: 160 calls itself with 16, then 1, and writes 1, 6, 0 on the
        // way back. The value 0 still writes one digit.
        if (value >= 10) put_integer(value / 10);
        put(static_cast<char>('0' + value % 10));
    }
    // Six decimals at most, trailing zeros cut: 0.03f is written "0.03".
    constexpr void put_number(float value) {
        double magnitude = value;
        // The sign is taken off before the conversion to an unsigned integer, which is undefined
        // for a negative value of 1 or more in size.
        if (magnitude < 0) {
            put('-');
            magnitude = -magnitude;
        }
        constexpr uint64_t unit = 1000000;
        // The half rounds to the nearest millionth. 0.03f is slightly less than 0.03 and scales to
        // about 29999.999, which would be cut to 29999 without it; with it the result is 30000.
        const auto scaled = static_cast<uint64_t>(magnitude * unit + 0.5);
        put_integer(scaled / unit);
        uint64_t fraction = scaled % unit;
        // Whole numbers end here without a point: 18 is written "18".
        if (fraction == 0) return;
        put('.');
        // Starting at the tenths keeps the zeros after the point, and stopping at a remainder of 0
        // cuts those at the end. For 0.03 the fraction is 30000: 30000 / 100000 writes 0, then
        // 30000 / 10000 writes 3 and leaves nothing.
        for (uint64_t digit = unit / 10; fraction != 0; digit /= 10) {
            put(static_cast<char>('0' + fraction / digit));
            fraction %= digit;
        }
    }
    constexpr void comment(const char* note, size_t at) {
        // Keeps a blank before the comment when the line already reaches the column:
        // "WaypointColor=COLOR_PERSONAL" is 28 characters long, so its note starts after one
        // blank. "Source=Game", with 11, is padded by 13 blanks to column 24.
        if (column >= at) put(' ');
        while (column < at) put(' ');
        put("; ");
        for (; *note; ++note) {
            if (*note != '\n') {
                put(*note);
                continue;
            }
            put('\n');
            // The line break has set the column to 0, so the rest of the note is padded from the
            // line's start to the same column and gets its own "; ". That call writes all that
            // remains, hence the return.
            comment(note + 1, at);
            return;
        }
    }
};

// A value that has a relation as its default is written empty.
constexpr void put_default(TextSink& sink, const SettingDef& def) {
    // Text comes before the number, so ToggleKey is written as "F7" and not as its code 118.
    if (def.text) return sink.put(def.text);
    // Has to come before the switch, or KeepDistance would be written as 15 and no longer follow
    // when a player raises MinDistance to 20.
    if (def.rule == DefaultRule::min_distance) return;
    switch (def.field.type) {
        case SettingType::real:
        case SettingType::whole: return sink.put_number(def.initial);
        // Only flags and shared flags get this far: the key, name, Source and colour rows of the
        // table all have a default text.
        default: return sink.put(def.initial != 0 ? "1" : "0");
    }
}

constexpr void put_section_header(TextSink& sink, const char* section) {
    sink.put("[");
    sink.put(section);
    sink.put("]\n");
    for (const SectionNote& s : section_notes) {
        if (!same_text(s.section, section)) continue;
        sink.put("; ");
        sink.put(s.note);
        sink.put('\n');
    }
}

// Run twice with the same steps, first to count and then to write, so that the length and the text
// cannot differ. Returns the length without a terminator.
constexpr size_t render_default_ini(char* out) {
    TextSink sink{out};
    sink.put("; ");
    sink.put(file_header);
    sink.put('\n');
    // Null until the first row, so that no blank line is put before the first section.
    const char* section = nullptr;
    for (const SettingDef& def : setting_table) {
        if (!section || !same_text(section, def.section)) {
            if (section) sink.put('\n');
            put_section_header(sink, def.section);
        }
        section = def.section;
        sink.put(def.key);
        sink.put('=');
        put_default(sink, def);
        // Comes after the value, because the padding depends on the column the value ended in.
        if (def.note) sink.comment(def.note, def.note_column);
        sink.put('\n');
    }
    return sink.size;
}

// The counting pass, done while compiling; its result is needed as a constant for the array's size
// below.
constexpr size_t default_ini_length = render_default_ini(nullptr);

// One character longer than the text: the array starts out as zeros and the writing pass leaves
// the last one alone, which ends the string.
constexpr std::array<char, default_ini_length + 1> default_ini_chars = [] {
    std::array<char, default_ini_length + 1> chars{};
    render_default_ini(chars.data());
    return chars;
}();

}  // namespace

// Points into an array that lasts as long as the program, so nobody has to free it.
const char* const default_ini_text = default_ini_chars.data();
// Does not count the terminator, so writing this many bytes gives the file's text and nothing
// more.
const size_t default_ini_size = default_ini_length;
