// Routelume.ini's keys as the checks need them, with the plug-in's defaults and bounds.
#include "scenario/expected_settings.h"

#include <algorithm>
#include <cstdlib>

#include "scenario/ini_edit.h"

namespace sim {

namespace {

// atoi reads leading digits: "2" is on, while "yes" or "true" reads as 0 and is off. The fallback
// is for an empty or absent value, not for a malformed one.
bool ini_bool(const std::string& text, const char* section, const char* key, bool fallback) {
    std::string v = ini_value(text, section, key, "");
    return v.empty() ? fallback : std::atoi(v.c_str()) != 0;
}

// Text that is no number reads as 0, not as the fallback; the bounds below may then lift it.
float ini_float(const std::string& text, const char* section, const char* key, float fallback) {
    std::string v = ini_value(text, section, key, "");
    return v.empty() ? fallback : static_cast<float>(std::atof(v.c_str()));
}

}  // namespace

// Bounds are applied after the defaults, so a value out of range moves to the nearest bound: a
// sign Height of 0.2 becomes 0.5 and 50 becomes 30.
ExpectedSettings expected_settings(const std::string& text) {
    ExpectedSettings e;
    e.enabled = ini_bool(text, "General", "Enabled", true);
    e.road_vehicles_only = ini_bool(text, "General", "RoadVehiclesOnly", true);
    e.arrive_distance = ini_float(text, "Route", "ArriveDistance", 20);
    e.min_distance = ini_float(text, "Arrows", "MinDistance", 15);
    // Needs min_distance read first, as it is both default and ceiling. With MinDistance 15, a
    // KeepDistance of 25 gives 15 and one of 10 stays 10.
    e.keep_distance = std::min(ini_float(text, "Arrows", "KeepDistance", e.min_distance), e.min_distance);
    e.fade = ini_bool(text, "Arrows", "Fade", true);
    std::string fade_time = ini_value(text, "Arrows", "FadeTimeMs", "");
    // At least 1 ms, so a time of "0" gives 1 and a division by it stays possible.
    e.fade_time_ms = std::max(1, fade_time.empty() ? 400 : std::atoi(fade_time.c_str()));
    e.sign_height = std::clamp(ini_float(text, "TurnSigns", "Height", 5), 0.5f, 30.0f);
    e.turn_look = std::clamp(ini_float(text, "TurnSigns", "TurnLook", 15), 4.0f, 60.0f);
    e.turn_degrees = std::clamp(ini_float(text, "TurnSigns", "TurnDegrees", 60), 10.0f, 170.0f);
    e.spacing = std::max(ini_float(text, "Arrows", "Spacing", 18), 2.0f);
    e.spacing_seconds = std::clamp(ini_float(text, "Arrows", "SpacingSeconds", 0.8f), 0.0f, 5.0f);
    e.curve_turn_degrees = std::clamp(ini_float(text, "Arrows", "CurveTurnDegrees", 15), 0.0f, 90.0f);
    e.signs_enabled = ini_bool(text, "TurnSigns", "Enabled", true);
    return e;
}

}  // namespace sim
