// The settings record and its reading from Routelume.ini.
#include "settings/settings.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

Settings settings;

namespace {

constexpr size_t value_capacity = 256;
constexpr uint32_t colour_red_hash = 0x333FC632;

// A value that is no number (NaN) ends on the bound, as with clamped.
template <class T>
T at_least(T value, T low) {
    return value >= low ? value : low;
}

// A double beyond the float range becomes an infinity instead of undefined behaviour.
float to_float(double value) {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

bool ini_read_bool(const char* section, const char* key, bool fallback) {
    return ini_read_int(section, key, fallback ? 1 : 0) != 0;
}

// Written byte for byte, and only where no file is: the check before it may
// have failed on a file that is there. A file that could not be written whole
// is removed, so that the next read writes it again instead of reading a cut
// line.
void write_default_file(const std::string& path) {
    switch (platform::write_file(path.c_str(), default_ini_text, default_ini_size, true)) {
    case platform::FileWrite::written:
        log_printf("wrote the default %s", path.c_str());
        break;
    case platform::FileWrite::failed:
        platform::delete_file(path.c_str());
        break;
    case platform::FileWrite::not_opened:
        break;
    }
}

void read_general() {
    settings.General.Enabled = ini_read_bool("General", "Enabled", true);
    settings.General.ToggleKey = parse_key_name(ini_read_text("General", "ToggleKey", "F7"), 0x76);
    settings.General.DebugKey = parse_key_name(ini_read_text("General", "DebugKey", "NONE"), 0);
    settings.General.Debug = ini_read_bool("General", "Debug", false);
    settings.General.RoadVehiclesOnly = ini_read_bool("General", "RoadVehiclesOnly", true);
}

// The LED arrow props of an earlier version were switched off with Marker=0.
void log_legacy_marker() {
    bool legacy = ini_read_int("Arrows", "Marker", 1) == 0;
    if (!legacy) {
        const std::string turn_signs_marker = ini_read_text("TurnSigns", "Marker", "");
        legacy = !turn_signs_marker.empty() && text_to_int(turn_signs_marker.c_str()) == 0;
    }
    if (legacy) {
        log_printf("the LED arrow props are gone: Marker=0 is ignored, the arrows are always race chevrons");
    }
}

void read_glow_color() {
    const std::string text = ini_read_text("Arrows", "GlowColor", "255,110,0");
    int red = 0, green = 0, blue = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d", &red, &green, &blue) == 3) {
        settings.Arrows.GlowColor[0] = red;
        settings.Arrows.GlowColor[1] = green;
        settings.Arrows.GlowColor[2] = blue;
    }
}

void read_arrows() {
    auto& a = settings.Arrows;
    a.Height = ini_read_float("Arrows", "Height", 0.03f);
    a.Sink = clamped(ini_read_float("Arrows", "Sink", 0), 0.0f, 0.9f);
    a.Spacing = at_least(ini_read_float("Arrows", "Spacing", 18), 2.0f);
    a.SpacingSeconds = clamped(ini_read_float("Arrows", "SpacingSeconds", 0.8f), 0.0f, 5.0f);
    a.MinDistance = ini_read_float("Arrows", "MinDistance", 15);
    a.MaxDistance = ini_read_float("Arrows", "MaxDistance", 65);
    if (!(a.MaxDistance > a.MinDistance + 5)) a.MaxDistance = a.MinDistance + 5;
    a.MaxCount = clamped(ini_read_int("Arrows", "MaxCount", 10), 1, 30);
    a.CurveTurnDegrees = clamped(ini_read_float("Arrows", "CurveTurnDegrees", 15), 0.0f, 90.0f);
    a.SpeedLookahead = clamped(ini_read_float("Arrows", "SpeedLookahead", 2), 0.0f, 10.0f);
    a.SpeedMaxDistance = ini_read_float("Arrows", "SpeedMaxDistance", 160);
    a.Fade = ini_read_bool("Arrows", "Fade", true);
    a.FadeTimeMs = at_least(ini_read_int("Arrows", "FadeTimeMs", 400), 1);
    a.KeepDistance = ini_read_float("Arrows", "KeepDistance", a.MinDistance);
    if (a.KeepDistance > a.MinDistance) a.KeepDistance = a.MinDistance;
    a.Glow = ini_read_bool("Arrows", "Glow", false);
    read_glow_color();
    a.GlowIntensity = clamped(ini_read_float("Arrows", "GlowIntensity", 5), 0.0f, 2000.0f);
    a.GlowRange = clamped(ini_read_float("Arrows", "GlowRange", 5), 0.5f, 40.0f);
    a.GlowOffset = ini_read_float("Arrows", "GlowOffset", 0.6f);
    a.GlowMaxLights = at_least(ini_read_int("Arrows", "GlowMaxLights", 3), 0);
    a.MarkerScale = clamped(ini_read_float("Arrows", "MarkerScale", 1.5f), 0.2f, 10.0f);
    a.MarkerOpacity = clamped(ini_read_float("Arrows", "MarkerOpacity", 1), 0.0f, 1.0f);
    a.MarkerThickness = clamped(ini_read_float("Arrows", "MarkerThickness", 0.2f), 0.05f, 1.0f);
    a.MarkerTilt = clamped(ini_read_float("Arrows", "MarkerTilt", 0), 0.0f, 80.0f);
    a.WaypointColor = ini_read_text("Arrows", "WaypointColor", "COLOR_PERSONAL");
    a.MissionColor = ini_read_text("Arrows", "MissionColor", "COLOR_PINK");
}

void hash_colour_names() {
    settings.WaypointColorHash = colour_name_hash(settings.Arrows.WaypointColor);
    settings.MissionColorHash = colour_name_hash(settings.Arrows.MissionColor);
    const uint32_t red = colour_name_hash("COLOR_RED");
    if (red != colour_red_hash) log_printf("BUG: the colour name hash is wrong (COLOR_RED gives %08X)", red);
}

void read_turn_signs() {
    auto& t = settings.TurnSigns;
    t.Enabled = ini_read_bool("TurnSigns", "Enabled", true);
    t.MarkerScale = clamped(ini_read_float("TurnSigns", "MarkerScale", 3), 0.2f, 10.0f);
    t.MarkerOpacity = clamped(ini_read_float("TurnSigns", "MarkerOpacity", 1), 0.0f, 1.0f);
    t.Source = !equal_without_case(ini_read_text("TurnSigns", "Source", "Game"), "Shape");
    t.Keep = ini_read_bool("TurnSigns", "Keep", true);
    t.KeepAngle = clamped(ini_read_float("TurnSigns", "KeepAngle", 30), 0.0f, 80.0f);
    t.TurnDegrees = clamped(ini_read_float("TurnSigns", "TurnDegrees", 60), 10.0f, 170.0f);
    t.TurnLook = clamped(ini_read_float("TurnSigns", "TurnLook", 15), 4.0f, 60.0f);
    t.Height = clamped(ini_read_float("TurnSigns", "Height", 5), 0.5f, 30.0f);
    t.MaxDistance = clamped(ini_read_float("TurnSigns", "MaxDistance", 130), 20.0f, 400.0f);
    t.MinDistance = clamped(ini_read_float("TurnSigns", "MinDistance", 8), -20.0f, 100.0f);
}

}  // namespace

const std::string& settings_ini_path() { return core.settings_path; }

uint64_t settings_file_time() { return platform::file_write_time(core.settings_path.c_str()); }

std::string ini_read_text(const char* section, const char* key, const char* fallback) {
    char value[value_capacity];
    platform::ini_read(settings_ini_path().c_str(), section, key, fallback, value, sizeof value);
    std::string text(value);
    const size_t comment = text.find(';');
    if (comment != std::string::npos) text.erase(comment);
    const size_t last = text.find_last_not_of(" \t");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

float ini_read_float(const char* section, const char* key, float fallback) {
    const std::string text = ini_read_text(section, key, "");
    return text.empty() ? fallback : to_float(std::atof(text.c_str()));
}

int32_t ini_read_int(const char* section, const char* key, int32_t fallback) {
    const std::string text = ini_read_text(section, key, "");
    return text.empty() ? fallback : text_to_int(text.c_str());
}

void read_settings() {
    const std::string path = settings_ini_path();
    if (!platform::file_exists(path.c_str())) write_default_file(path);
    read_general();
    settings.Route.ArriveDistance = ini_read_float("Route", "ArriveDistance", settings.Route.ArriveDistance);
    log_legacy_marker();
    read_arrows();
    hash_colour_names();
    read_turn_signs();
    log_printf("settings: %d chevrons every %.0f m, turn signs %s, toggle key 0x%X",
               settings.Arrows.MaxCount, static_cast<double>(settings.Arrows.Spacing),
               settings.TurnSigns.Enabled ? "on" : "off",
               static_cast<unsigned>(settings.General.ToggleKey.load()));
}
