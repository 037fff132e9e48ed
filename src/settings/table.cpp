// The table of settings: each key of Routelume.ini once, with where it lives in
// the record, its default, its bounds and its row on the settings page.
#include <cstring>
#include <iterator>

#include "settings/settings.h"

namespace {

// NOLINTNEXTLINE(bugprone-macro-parentheses): a member path cannot stand in parentheses
#define FIELD(path) [](Settings& s) -> void* { return &s.path; }

constexpr PageRowDef no_row{};

constexpr PageRowDef toggle_row(const char* label, const char* description) {
    return {row_toggle, label, description, 0, 1, 1};
}
constexpr PageRowDef int_row(const char* label, const char* description, float minimum, float maximum,
                              float step) {
    return {row_int, label, description, minimum, maximum, step};
}
constexpr PageRowDef float_row(const char* label, const char* description, float minimum,
                                float maximum, float step) {
    return {row_float, label, description, minimum, maximum, step};
}
constexpr PageRowDef colour_row(const char* label, const char* description) {
    return {row_choice, label, description, 0, 0, 0};
}

using T = SettingType;
using B = SettingBound;
using D = DefaultRule;

}  // namespace

constexpr SettingDef setting_table[] = {
    {"General", "Enabled", T::shared_flag, FIELD(General.Enabled), 1, nullptr, B::none, 0, 0, D::value,
     toggle_row("Show the arrows",
                "The arrows on the road along your GPS route, and the turn signs. F7 switches them "
                "until the game restarts.")},
    {"General", "RoadVehiclesOnly", T::flag, FIELD(General.RoadVehiclesOnly), 1, nullptr, B::none, 0, 0,
     D::value, toggle_row("Only in road vehicles", "Hide the arrows outside cars, bikes and trucks.")},
    {"General", "Debug", T::shared_flag, FIELD(General.Debug), 0, nullptr, B::none, 0, 0, D::value,
     toggle_row("Debug line", "Route info at the bottom of the screen and in tamo.log.")},
    {"General", "ToggleKey", T::key, FIELD(General.ToggleKey), 0x76, "F7", B::none, 0, 0, D::value, no_row},
    {"General", "DebugKey", T::key, FIELD(General.DebugKey), 0, "NONE", B::none, 0, 0, D::value, no_row},
    // An empty or missing key keeps the distance last read.
    {"Route", "ArriveDistance", T::real, FIELD(Route.ArriveDistance), 20, nullptr, B::none, 0, 0,
     D::current, no_row},
    {"Arrows", "MarkerScale", T::real, FIELD(Arrows.MarkerScale), 1.5f, nullptr, B::clamp, 0.2f, 10,
     D::value, float_row("Size", "Chevron size (1: the race chevron's own size).", 0.5f, 5, 0.1f)},
    {"Arrows", "MarkerOpacity", T::real, FIELD(Arrows.MarkerOpacity), 1, nullptr, B::clamp, 0, 1,
     D::value, float_row("Opacity", "How opaque the chevrons are.", 0.1f, 1, 0.05f)},
    {"Arrows", "MarkerThickness", T::real, FIELD(Arrows.MarkerThickness), 0.2f, nullptr, B::clamp, 0.05f,
     1, D::value,
     float_row("Thickness", "A share of the chevron's own thickness. Lower: flatter on the road.",
               0.05f, 1, 0.05f)},
    {"Arrows", "MarkerTilt", T::real, FIELD(Arrows.MarkerTilt), 0, nullptr, B::clamp, 0, 80, D::value,
     int_row("Tilt (degrees)", "The chevrons lean back toward you, tip up, by this much.", 0, 80, 5)},
    {"Arrows", "WaypointColor", T::name, FIELD(Arrows.WaypointColor), 0, "COLOR_PERSONAL", B::none, 0, 0,
     D::value, colour_row("Colour to waypoint", "Their colour on the way to your map waypoint.")},
    {"Arrows", "MissionColor", T::name, FIELD(Arrows.MissionColor), 0, "COLOR_PINK", B::none, 0, 0,
     D::value,
     colour_row("Colour on missions", "Their colour on the game's own routes, such as missions.")},
    {"Arrows", "Height", T::real, FIELD(Arrows.Height), 0.03f, nullptr, B::none, 0, 0, D::value, no_row},
    {"Arrows", "Sink", T::real, FIELD(Arrows.Sink), 0, nullptr, B::clamp, 0, 0.9f, D::value, no_row},
    {"Arrows", "Spacing", T::real, FIELD(Arrows.Spacing), 18, nullptr, B::at_least, 2, 0, D::value,
     int_row("Spacing (m)", "Metres between arrows when slow.", 4, 60, 1)},
    {"Arrows", "SpacingSeconds", T::real, FIELD(Arrows.SpacingSeconds), 0.8f, nullptr, B::clamp, 0, 5,
     D::value,
     float_row("Spacing at speed (s)",
               "At speed, this many seconds of driving between arrows (0: always the spacing above).",
               0, 3, 0.1f)},
    {"Arrows", "MinDistance", T::real, FIELD(Arrows.MinDistance), 15, nullptr, B::none, 0, 0, D::value,
     int_row("Nearest (m)", "No arrows closer to the car than this.", 0, 60, 1)},
    {"Arrows", "MaxDistance", T::real, FIELD(Arrows.MaxDistance), 65, nullptr, B::above_min_distance, 0,
     0, D::value,
     int_row("Farthest (m)", "No arrows further than this when slow (more at speed).", 20, 200, 5)},
    {"Arrows", "MaxCount", T::whole, FIELD(Arrows.MaxCount), 10, nullptr, B::clamp, 1, 30, D::value,
     int_row("Most arrows", "At most this many arrows at once.", 1, 30, 1)},
    {"Arrows", "CurveTurnDegrees", T::real, FIELD(Arrows.CurveTurnDegrees), 15, nullptr, B::clamp, 0, 90,
     D::value, no_row},
    {"Arrows", "SpeedLookahead", T::real, FIELD(Arrows.SpeedLookahead), 2, nullptr, B::clamp, 0, 10,
     D::value, no_row},
    {"Arrows", "SpeedMaxDistance", T::real, FIELD(Arrows.SpeedMaxDistance), 160, nullptr, B::none, 0, 0,
     D::value, no_row},
    {"Arrows", "Fade", T::flag, FIELD(Arrows.Fade), 1, nullptr, B::none, 0, 0, D::value,
     toggle_row("Fade in and out", "Arrows and signs fade instead of popping in and out.")},
    {"Arrows", "FadeTimeMs", T::whole, FIELD(Arrows.FadeTimeMs), 400, nullptr, B::at_least, 1, 0, D::value,
     int_row("Fade time (ms)", "How long a fade takes.", 50, 2000, 50)},
    // "KeepDistance=" and a missing key both give MinDistance.
    {"Arrows", "KeepDistance", T::real, FIELD(Arrows.KeepDistance), 15, nullptr, B::at_most_min_distance,
     0, 0, D::min_distance, no_row},
    {"Arrows", "Glow", T::flag, FIELD(Arrows.Glow), 0, nullptr, B::none, 0, 0, D::value, no_row},
    {"Arrows", "GlowColor", T::rgb, FIELD(Arrows.GlowColor), 0, "255,110,0", B::none, 0, 0, D::value,
     no_row},
    {"Arrows", "GlowIntensity", T::real, FIELD(Arrows.GlowIntensity), 5, nullptr, B::clamp, 0, 2000,
     D::value, no_row},
    {"Arrows", "GlowRange", T::real, FIELD(Arrows.GlowRange), 5, nullptr, B::clamp, 0.5f, 40, D::value,
     no_row},
    {"Arrows", "GlowOffset", T::real, FIELD(Arrows.GlowOffset), 0.6f, nullptr, B::none, 0, 0, D::value,
     no_row},
    {"Arrows", "GlowMaxLights", T::whole, FIELD(Arrows.GlowMaxLights), 3, nullptr, B::at_least, 0, 0,
     D::value, no_row},
    {"TurnSigns", "Enabled", T::flag, FIELD(TurnSigns.Enabled), 1, nullptr, B::none, 0, 0, D::value,
     toggle_row("Turn signs", "An arrow floating high above each turn, pointing left or right.")},
    {"TurnSigns", "Keep", T::flag, FIELD(TurnSigns.Keep), 1, nullptr, B::none, 0, 0, D::value,
     toggle_row("Keep left / right signs", "A sign where the directions say keep left or right, too.")},
    {"TurnSigns", "KeepAngle", T::real, FIELD(TurnSigns.KeepAngle), 30, nullptr, B::clamp, 0, 80, D::value,
     int_row("Keep sign angle",
             "Keep left / right signs point this many degrees down from sideways, toward the lane.", 0, 80,
             5)},
    {"TurnSigns", "MarkerScale", T::real, FIELD(TurnSigns.MarkerScale), 3, nullptr, B::clamp, 0.2f, 10,
     D::value, float_row("Size", "Turn sign size.", 0.5f, 10, 0.5f)},
    {"TurnSigns", "Height", T::real, FIELD(TurnSigns.Height), 5, nullptr, B::clamp, 0.5f, 30, D::value,
     float_row("Height (m)", "How high above the road the sign floats.", 0.5f, 30, 0.5f)},
    {"TurnSigns", "MaxDistance", T::real, FIELD(TurnSigns.MaxDistance), 130, nullptr, B::clamp, 20, 400,
     D::value, int_row("Shown from (m)", "A sign shows up when its turn is this close.", 20, 400, 10)},
    {"TurnSigns", "MarkerOpacity", T::real, FIELD(TurnSigns.MarkerOpacity), 1, nullptr, B::clamp, 0, 1,
     D::value, no_row},
    {"TurnSigns", "Source", T::source, FIELD(TurnSigns.UseGameDirections), 1, "Game", B::none, 0, 0,
     D::value, no_row},
    {"TurnSigns", "TurnDegrees", T::real, FIELD(TurnSigns.TurnDegrees), 60, nullptr, B::clamp, 10, 170,
     D::value, no_row},
    {"TurnSigns", "TurnLook", T::real, FIELD(TurnSigns.TurnLook), 15, nullptr, B::clamp, 4, 60, D::value,
     no_row},
    {"TurnSigns", "MinDistance", T::real, FIELD(TurnSigns.MinDistance), 8, nullptr, B::clamp, -20, 100,
     D::value, no_row},
};

#undef FIELD

constexpr size_t setting_count = std::size(setting_table);

const SettingDef* find_setting(const char* section, const char* key) {
    if (!section || !key) return nullptr;
    for (const SettingDef& def : setting_table) {
        if (std::strcmp(def.section, section) == 0 && std::strcmp(def.key, key) == 0) return &def;
    }
    return nullptr;
}
