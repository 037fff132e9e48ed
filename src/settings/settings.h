// Settings: the record read from Routelume.ini, key and colour names, the
// file watch and the in-place save of single keys.
#pragma once

#include <cstdint>
#include <string>

#include "core/core.h"
#include "platform/platform.h"

// One field per key, grouped by the file's sections. A new record holds the
// defaults of the table of settings, as the plug-in does before the first read.
struct Settings {
    Settings();

    struct {
        Shared<bool> Enabled;
        Shared<int32_t> ToggleKey;
        Shared<int32_t> DebugKey;
        Shared<bool> Debug;
        bool RoadVehiclesOnly;
    } General;
    struct {
        float ArriveDistance;
    } Route;
    struct {
        float Height;
        float Sink;
        float Spacing;
        float MinDistance;
        float MaxDistance;
        float SpacingSeconds;
        int32_t MaxCount;
        float CurveTurnDegrees;
        float SpeedLookahead;
        float SpeedMaxDistance;
        float MarkerScale;
        float MarkerOpacity;
        float MarkerThickness;
        float MarkerTilt;
        std::string WaypointColor;
        std::string MissionColor;
        bool Fade;
        int32_t FadeTimeMs;
        float KeepDistance;
        bool Glow;
        int32_t GlowColor[3];
        float GlowIntensity;
        float GlowRange;
        float GlowOffset;
        int32_t GlowMaxLights;
    } Arrows;
    struct {
        float MarkerScale;
        float MarkerOpacity;
        bool Enabled;
        bool UseGameDirections;  // the key Source: Game (true) or Shape
        bool Keep;
        float KeepAngle;
        float TurnDegrees;
        float TurnLook;
        float Height;
        float MaxDistance;
        float MinDistance;
    } TurnSigns;
    // Colour identifiers of WaypointColor and MissionColor, rewritten by every read.
    uint32_t WaypointColorHash = 0;
    uint32_t MissionColorHash = 0;
};

// The settings subsystem's state: the record as last read.
extern Settings settings;

// ---------------------------------------------------------------------------
// The table of settings: every key of the file once, with its record field,
// default, bounds and settings-page row. Reading, the record's defaults and the
// page are all driven from it, so a setting is added in one place.
// ---------------------------------------------------------------------------

enum class SettingType : uint8_t {
    flag,         // bool, true when the integer read is not 0
    shared_flag,  // the same in a Shared<bool> (other threads read it)
    key,          // a key name turned into a virtual-key code, in a Shared<int32_t>
    real,         // float
    whole,        // int32_t
    name,         // text as read
    source,       // bool: false only for the text "Shape" in any letter case
    rgb,          // three ints "%d,%d,%d", kept unless all three scan
};

enum class SettingBound : uint8_t {
    none,                  // any finite number; a non-finite one gives the default
    clamp,                 // within [low, high]; no number at all ends on low
    at_least,              // low or more
    above_min_distance,    // raised to [Arrows] MinDistance + 5 unless above it
    at_most_min_distance,  // lowered to [Arrows] MinDistance when above it
};

enum class DefaultRule : uint8_t {
    value,         // the table's default
    current,       // the value the record already holds
    min_distance,  // [Arrows] MinDistance as just read
};

// The page rows a setting can have (a label row is only a heading).
enum RowKind : uint32_t { row_label = 0, row_toggle = 1, row_int = 2, row_float = 3, row_choice = 4 };

struct PageRowDef {
    RowKind kind = row_label;  // row_label: not on the page
    const char* label = nullptr;
    const char* description = nullptr;
    float minimum = 0, maximum = 0, step = 0;
};

struct SettingDef {
    const char* section;
    const char* key;
    SettingType type;
    void* (*field)(Settings&);  // the record's field, of the type `type` names
    float initial;              // default of numbers, flags and key codes
    const char* text;           // default text of keys, names, Source and GlowColor
    SettingBound bound;
    float low, high;
    DefaultRule rule;
    PageRowDef page;
};

// In the settings page's order; keys that are not on the page stand beside
// their neighbours in the file.
extern const SettingDef setting_table[];
extern const size_t setting_count;
// The entry of [section] key, or null.
const SettingDef* find_setting(const char* section, const char* key);

// The text written when Routelume.ini is missing (3376 bytes, LF only).
extern const char default_ini_text[];
extern const size_t default_ini_size;

// Routelume.ini in the home folder.
const std::string& settings_ini_path();

// A file bigger than this is no settings file a player wrote: it is not read.
constexpr uint64_t settings_file_max_bytes = 1 << 20;
// Routelume.ini as one run of reads sees it (read once on POSIX).
platform::IniFile open_settings_file();

// The typed readers: a value's comment and trailing blanks are cut; an empty
// value gives the fallback.
std::string ini_read_text(const platform::IniFile& file, const char* section, const char* key,
                          const char* fallback);
float ini_read_float(const platform::IniFile& file, const char* section, const char* key, float fallback);
int32_t ini_read_int(const platform::IniFile& file, const char* section, const char* key, int32_t fallback);
// The same on the file as it is now.
std::string ini_read_text(const char* section, const char* key, const char* fallback);
float ini_read_float(const char* section, const char* key, float fallback);
int32_t ini_read_int(const char* section, const char* key, int32_t fallback);

// Reads every key, applies the bounds, logs the summary; may write the default
// file. A file above settings_file_max_bytes is not read: the record stays.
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

