// What a scenario may name of the plug-in: the keys of Routelume.ini with
// their type and bounds, and the rows of its settings page. The simulator sees
// the plug-in only from outside, so these are its own tables, held to the
// plug-in's table of settings and page rows by a test.
#pragma once

#include <span>
#include <string>

namespace sim {

enum class SettingKind : uint8_t {
    flag,    // 0 or 1 (any integer: not 0 is on)
    whole,   // an integer
    real,    // a number
    key,     // a key name: F7, NONE, 0x76, ...
    name,    // any text (colour names)
    source,  // Game or Shape
    rgb,     // three integers "r,g,b"
};

// Bounds the plug-in applies on reading: none (an infinite end) where it has none.
struct KnownSetting {
    const char* section;
    const char* key;
    SettingKind kind;
    double low, high;
};
std::span<const KnownSetting> known_settings();

enum class PageRowKind : uint8_t { toggle, slider, choice, button };
struct KnownPageRow {
    const char* label;
    PageRowKind kind;
    double minimum, maximum;  // a slider's range
};
std::span<const KnownPageRow> known_page_rows();
// The texts of a colour row's choices, in the page's order.
std::span<const char* const> known_colour_choices();

// What to say of an unknown name: " (did you mean X?)" with the nearest of
// `names`, or "" when none is near.
std::string nearest_name_hint(const std::string& name, std::span<const std::string> names);

}  // namespace sim
