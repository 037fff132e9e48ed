// Every key the plug-in reads from Routelume.ini, by section.
#pragma once

namespace fuzz {

struct SettingKey {
    const char* section;
    const char* key;
};

constexpr SettingKey setting_keys[] = {
    {"General", "Enabled"},         {"General", "ToggleKey"},        {"General", "DebugKey"},
    {"General", "Debug"},           {"General", "RoadVehiclesOnly"}, {"Route", "ArriveDistance"},
    {"Arrows", "Marker"},           {"Arrows", "Height"},            {"Arrows", "Sink"},
    {"Arrows", "Spacing"},          {"Arrows", "SpacingSeconds"},    {"Arrows", "MinDistance"},
    {"Arrows", "MaxDistance"},      {"Arrows", "MaxCount"},          {"Arrows", "CurveTurnDegrees"},
    {"Arrows", "SpeedLookahead"},   {"Arrows", "SpeedMaxDistance"},  {"Arrows", "Fade"},
    {"Arrows", "FadeTimeMs"},       {"Arrows", "KeepDistance"},      {"Arrows", "Glow"},
    {"Arrows", "GlowColor"},        {"Arrows", "GlowIntensity"},     {"Arrows", "GlowRange"},
    {"Arrows", "GlowOffset"},       {"Arrows", "GlowMaxLights"},     {"Arrows", "MarkerScale"},
    {"Arrows", "MarkerOpacity"},    {"Arrows", "MarkerThickness"},   {"Arrows", "MarkerTilt"},
    {"Arrows", "WaypointColor"},    {"Arrows", "MissionColor"},      {"TurnSigns", "Marker"},
    {"TurnSigns", "Enabled"},       {"TurnSigns", "MarkerScale"},    {"TurnSigns", "MarkerOpacity"},
    {"TurnSigns", "Source"},        {"TurnSigns", "Keep"},           {"TurnSigns", "KeepAngle"},
    {"TurnSigns", "TurnDegrees"},   {"TurnSigns", "TurnLook"},       {"TurnSigns", "Height"},
    {"TurnSigns", "MaxDistance"},   {"TurnSigns", "MinDistance"},
};

}  // namespace fuzz
