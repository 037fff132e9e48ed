// Settings: the record read from Routelume.ini, key and colour names, the
// file watch and the in-place save of single keys.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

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
// default, bounds, comment in the default file and settings-page row. Reading,
// the record's defaults, the default file and the page are all driven from it:
// a new setting is its field in the record, its row and its use. The
// simulator's own list of keys and the scenario reference are held to this
// table by tests, which name what is missing.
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

// The record's type for each SettingType.
template <SettingType>
struct SettingField;
template <>
struct SettingField<SettingType::flag> {
    using type = bool;
};
template <>
struct SettingField<SettingType::shared_flag> {
    using type = Shared<bool>;
};
template <>
struct SettingField<SettingType::key> {
    using type = Shared<int32_t>;
};
template <>
struct SettingField<SettingType::real> {
    using type = float;
};
template <>
struct SettingField<SettingType::whole> {
    using type = int32_t;
};
template <>
struct SettingField<SettingType::name> {
    using type = std::string;
};
template <>
struct SettingField<SettingType::source> {
    using type = bool;
};
template <>
struct SettingField<SettingType::rgb> {
    using type = int32_t[3];
};

// Where a row's value lives in the record: one accessor of the field's own
// type, the one `type` names (flag and source share `boolean`).
struct FieldRef {
    SettingType type;
    union {
        bool& (*boolean)(Settings&);
        Shared<bool>& (*shared_boolean)(Settings&);
        Shared<int32_t>& (*key_code)(Settings&);
        float& (*real)(Settings&);
        int32_t& (*whole)(Settings&);
        std::string& (*text)(Settings&);
        int32_t (&(*rgb)(Settings&))[3];
    };
};

// A reference to a field of type Field as a row of type `type`; a field of
// another type does not compile.
template <SettingType type, class Field>
constexpr FieldRef field_ref(Field& (*at)(Settings&)) {
    static_assert(std::is_same_v<Field, typename SettingField<type>::type>,
                  "the record's field is not of the row's type");
    FieldRef ref{type, {}};
    if constexpr (std::is_same_v<Field, bool>) ref.boolean = at;
    else if constexpr (std::is_same_v<Field, Shared<bool>>) ref.shared_boolean = at;
    else if constexpr (std::is_same_v<Field, Shared<int32_t>>) ref.key_code = at;
    else if constexpr (std::is_same_v<Field, float>) ref.real = at;
    else if constexpr (std::is_same_v<Field, int32_t>) ref.whole = at;
    else if constexpr (std::is_same_v<Field, std::string>) ref.text = at;
    else ref.rgb = at;
    return ref;
}

enum class SettingBound : uint8_t {
    none,      // any finite number; a non-finite one gives the default
    clamp,     // within [low, high]; no number at all ends on low
    at_least,  // low or more
    // Relations to [Arrows] MinDistance, applied once every key is read:
    above_min_distance,    // raised to MinDistance + 5 unless above it
    at_most_min_distance,  // lowered to MinDistance when above it
};

enum class DefaultRule : uint8_t {
    value,         // the table's default
    current,       // the value the record already holds
    min_distance,  // [Arrows] MinDistance as read (written empty in the default file)
};

// The page rows a setting can have (a label row is only a heading).
enum RowKind : uint32_t { row_label = 0, row_toggle = 1, row_int = 2, row_float = 3, row_choice = 4 };

struct PageRowDef {
    RowKind kind = row_label;  // row_label: not on the page
    const char* label = nullptr;
    const char* description = nullptr;
    float minimum = 0, maximum = 0, step = 0;
    uint16_t place = 0;  // the rows stand on the page in rising place (steps of 10 leave room)
};

struct SettingDef {
    const char* section;
    const char* key;
    FieldRef field;
    float initial;     // default of numbers, flags and key codes
    const char* text;  // default text of keys, names, Source and GlowColor
    SettingBound bound;
    float low, high;
    DefaultRule rule;
    // The comment after the key in the default file, or null; a line break in
    // it goes on under the comment column.
    const char* note;
    PageRowDef page;
    // The column the note starts in (one blank after a longer line).
    uint8_t note_column = 24;
};

// In the default file's order.
extern const SettingDef setting_table[];
extern const size_t setting_count;

// The text written when Routelume.ini is missing (LF only), made from the table.
extern const char* const default_ini_text;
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
int32_t ini_read_int(const platform::IniFile& file, const char* section, const char* key,
                     int32_t fallback);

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
