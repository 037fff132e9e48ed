// The settings the checks judge by, read from Routelume.ini as the plug-in
// reads them (its documented defaults and bounds).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

struct ExpectedSettings {
    bool enabled = true;
    bool road_vehicles_only = true;
    float arrive_distance = 20;
    float arrow_height = 0.03f;
    float sink = 0;
    float min_distance = 15;
    float keep_distance = 15;
    bool fade = true;
    int32_t fade_time_ms = 400;
    float sign_height = 5;
    float turn_look = 15;
    float turn_degrees = 60;
    float spacing = 18;
    float spacing_seconds = 0.8f;
    float curve_turn_degrees = 15;
    bool signs_enabled = true;
    bool shape_signs =
        false;  // [TurnSigns] Source=Shape: signs from the route's bends, not the game's directions
    bool operator==(const ExpectedSettings&) const = default;
};
ExpectedSettings expected_settings(const std::string& ini_text);

// The keys the checks read, with the plug-in's default and bounds for each:
// the oracle's own table, held against the default file the plug-in writes.
struct ExpectedKey {
    const char* section;
    const char* key;
    double fallback;  // a missing or empty value
    double low, high;
    bool integer;  // read as the C library's atoi reads (2.5 gives 2)
};
std::span<const ExpectedKey> expected_keys();

}  // namespace sim
