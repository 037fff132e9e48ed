// Routelume.ini's keys as the checks need them, with the plug-in's defaults and bounds.
#include "oracle/expected_settings.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>
#include <iterator>

#include "text/ini_edit.h"

namespace sim {

namespace {

// Turns the text of Routelume.ini into the values the checks judge by. Each key has a row in one
// table with its section, default and bounds; read() looks the row up, parses the text and clamps
// the result, and expected_settings() fills the struct from it. KeepDistance also depends on
// MinDistance, and Source is compared as text outside the table.
constexpr double none = 1e30;  // no bound on that side

// The values index the table below, so both must keep the same order.
enum Key : uint8_t {
    enabled,
    road_vehicles_only,
    arrive_distance,
    arrow_height,
    sink,
    min_distance,
    keep_distance,
    fade,
    fade_time_ms,
    spacing,
    spacing_seconds,
    curve_turn_degrees,
    signs_enabled,
    sign_height,
    turn_look,
    turn_degrees,
};

// By Key.
constexpr ExpectedKey table[] = {
    {"General", "Enabled", 1, -none, none, true},
    {"General", "RoadVehiclesOnly", 1, -none, none, true},
    {"Route", "ArriveDistance", 20, -none, none, false},
    {"Arrows", "Height", 0.03, -none, none, false},
    {"Arrows", "Sink", 0, 0, 0.9, false},
    {"Arrows", "MinDistance", 15, -none, none, false},
    // Empty or missing: MinDistance; above it: MinDistance (below).
    {"Arrows", "KeepDistance", 15, -none, none, false},
    {"Arrows", "Fade", 1, -none, none, true},
    {"Arrows", "FadeTimeMs", 400, 1, none, true},
    {"Arrows", "Spacing", 18, 2, none, false},
    {"Arrows", "SpacingSeconds", 0.8, 0, 5, false},
    {"Arrows", "CurveTurnDegrees", 15, 0, 90, false},
    {"TurnSigns", "Enabled", 1, -none, none, true},
    {"TurnSigns", "Height", 5, 0.5, 30, false},
    {"TurnSigns", "TurnLook", 15, 4, 60, false},
    {"TurnSigns", "TurnDegrees", 60, 10, 170, false},
};
// Catches a row added or left out, but not two rows swapped; turn_degrees must stay the last key.
static_assert(std::size(table) == turn_degrees + 1);

double read(const std::string& text, Key key, double fallback) {
    const ExpectedKey& k = table[key];
    std::string v = ini_value(text, k.section, k.key, "");
    // Text that is no number parses as 0 and is then clamped: Spacing=abc gives 0, then 2. Reals
    // pass through float before the clamp.
    double value = v.empty()   ? fallback
                   : k.integer ? std::atoi(v.c_str())
                               : static_cast<float>(std::atof(v.c_str()));
    // The fallback is clamped too, so a caller's own fallback cannot leave the key's bounds.
    return std::clamp(value, k.low, k.high);
}

double read(const std::string& text, Key key) { return read(text, key, table[key].fallback); }

}  // namespace

std::span<const ExpectedKey> expected_keys() { return table; }

ExpectedSettings expected_settings(const std::string& text) {
    ExpectedSettings e;
    auto real = [&](Key key) { return static_cast<float>(read(text, key)); };
    auto on = [&](Key key) { return read(text, key) != 0; };
    e.enabled = on(enabled);
    e.road_vehicles_only = on(road_vehicles_only);
    e.arrive_distance = real(arrive_distance);
    e.arrow_height = real(arrow_height);
    e.sink = real(sink);
    e.min_distance = real(min_distance);
    // Needs min_distance read first, as it is both fallback and upper limit. With MinDistance=10,
    // an empty KeepDistance gives 10, 12 gives 10 and 8 stays 8.
    e.keep_distance =
        std::min(static_cast<float>(read(text, keep_distance, e.min_distance)), e.min_distance);
    e.fade = on(fade);
    e.fade_time_ms = static_cast<int32_t>(read(text, fade_time_ms));
    e.spacing = real(spacing);
    e.spacing_seconds = real(spacing_seconds);
    e.curve_turn_degrees = real(curve_turn_degrees);
    e.signs_enabled = on(signs_enabled);
    e.sign_height = real(sign_height);
    e.turn_look = real(turn_look);
    e.turn_degrees = real(turn_degrees);
    // Any other value, or none, means the game's directions, as the plug-in reads it.
    e.shape_signs = strcasecmp(ini_value(text, "TurnSigns", "Source", "").c_str(), "Shape") == 0;
    return e;
}

}  // namespace sim
