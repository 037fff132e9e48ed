// Settings: the record read from Routelume.ini, key and colour names, the
// file watch and the in-place save of single keys.
#pragma once

#include <cstdint>
#include <string>

#include "core/core.h"

// One field per key, grouped by the file's sections; the defaults are those
// the record holds before the first read.
struct Settings {
    struct {
        Shared<bool> Enabled = true;
        Shared<int32_t> ToggleKey = 0x76;  // F7
        Shared<int32_t> DebugKey = 0;
        Shared<bool> Debug = false;
        bool RoadVehiclesOnly = true;
    } General;
    struct {
        float ArriveDistance = 20;
    } Route;
    struct {
        float Height = 0.03f;
        float Sink = 0;
        float Spacing = 18;
        float MinDistance = 15;
        float MaxDistance = 65;
        float SpacingSeconds = 0.8f;
        int32_t MaxCount = 10;
        float CurveTurnDegrees = 15;
        float SpeedLookahead = 2;
        float SpeedMaxDistance = 160;
        float MarkerScale = 1.5f;
        float MarkerOpacity = 1;
        float MarkerThickness = 0.2f;
        float MarkerTilt = 0;
        std::string WaypointColor = "COLOR_PERSONAL";
        std::string MissionColor = "COLOR_PINK";
        bool Fade = true;
        int32_t FadeTimeMs = 400;
        float KeepDistance = 15;
        bool Glow = false;
        int32_t GlowColor[3] = {255, 110, 0};
        float GlowIntensity = 5;
        float GlowRange = 5;
        float GlowOffset = 0.6f;
        int32_t GlowMaxLights = 3;
    } Arrows;
    struct {
        float MarkerScale = 3;
        float MarkerOpacity = 1;
        bool Enabled = true;
        bool Source = true;  // true: the game's directions; false: the route's shape
        bool Keep = true;
        float KeepAngle = 30;
        float TurnDegrees = 60;
        float TurnLook = 15;
        float Height = 5;
        float MaxDistance = 130;
        float MinDistance = 8;
    } TurnSigns;
    // Colour identifiers of WaypointColor and MissionColor, rewritten by every read.
    uint32_t WaypointColorHash = 0;
    uint32_t MissionColorHash = 0;
};

// The settings subsystem's state: the record as last read.
extern Settings settings;

// The text written when Routelume.ini is missing (3376 bytes, LF only).
extern const char default_ini_text[];
extern const size_t default_ini_size;

// Routelume.ini in the home folder.
const std::string& settings_ini_path();

std::string ini_read_text(const char* section, const char* key, const char* fallback);
float ini_read_float(const char* section, const char* key, float fallback);
int32_t ini_read_int(const char* section, const char* key, int32_t fallback);

// Reads every key, applies the bounds, logs the summary; may write the default file.
void read_settings();

// The value kept within [low, high]. A value that is no number (a text like
// "nan" read from the file) ends on the lower bound, so every bounded value
// really lies within its bounds.
template <class T>
T clamped(T value, T low, T high) {
    const T raised = value >= low ? value : low;
    return raised > high ? high : raised;
}

// Key name ("F7", "NUMPAD5", "0x70", "PAGEUP", ...) to a virtual-key code.
int32_t parse_key_name(const std::string& text, int32_t fallback);
// Jenkins' one-at-a-time over the lower-cased bytes.
uint32_t colour_name_hash(const std::string& text);
// The C library's atoi, saturated at the 32-bit ends as the Windows C library
// does, so that a huge number reads the same on every platform.
int32_t text_to_int(const char* text);

// Last-write time of the settings file, 0 when it cannot be queried.
uint64_t settings_file_time();
// Rewrites one key of the file in place; true when the file was replaced.
bool save_setting(const char* section, const char* key, const char* value);

