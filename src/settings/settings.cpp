// The settings record and its reading from Routelume.ini.
#include "settings/settings.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

Settings settings;

namespace {

// The private-profile reader gives at most 255 characters of a value.
constexpr size_t value_capacity = 256;
// The game's own identifier of COLOR_RED: the self-test of the colour hash.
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

// Written byte for byte, and only where no file is: the check before it may
// have failed on a file that is there. A file that could not be written whole
// is removed, so that the next read writes it again instead of reading a cut
// line.
void write_default_file(const std::string& path) {
    switch (platform::create_file(path.c_str(), default_ini_text, default_ini_size)) {
        case platform::FileWrite::written: log_printf("wrote the default %s", path.c_str()); break;
        case platform::FileWrite::failed: platform::delete_file(path.c_str()); break;
        case platform::FileWrite::not_opened: break;
    }
}

// The LED arrow props of an earlier version were switched off with Marker=0.
void log_legacy_marker(const platform::IniFile& file) {
    bool legacy = ini_read_int(file, "Arrows", "Marker", 1) == 0;
    if (!legacy) {
        const std::string turn_signs_marker = ini_read_text(file, "TurnSigns", "Marker", "");
        legacy = !turn_signs_marker.empty() && text_to_int(turn_signs_marker.c_str()) == 0;
    }
    if (legacy) {
        log_printf(
            "the LED arrow props are gone: Marker=0 is ignored, the arrows are always race chevrons");
    }
}

// A bound tames what it can: a clamp every number, a lower bound also nan and
// -inf (they end on it). A value its bound cannot tame takes the default.
bool tamed_by(SettingBound bound, float value) {
    if (std::isfinite(value) || bound == SettingBound::clamp) return true;
    return bound == SettingBound::at_least && !(value > 0);
}

// The bounds of one setting alone; relations to others come after reading.
float bounded(const SettingDef& def, float value) {
    switch (def.bound) {
        case SettingBound::clamp: return clamped(value, def.low, def.high);
        case SettingBound::at_least: return at_least(value, def.low);
        default: return value;
    }
}

// A default taken from MinDistance is no number until the relations fill it in.
float default_real(const SettingDef& def, Settings& record) {
    switch (def.rule) {
        case DefaultRule::current: return def.field.real(record);
        case DefaultRule::min_distance: return NAN;
        case DefaultRule::value: break;
    }
    return def.initial;
}

float read_real(const platform::IniFile& file, const SettingDef& def, Settings& record) {
    const float fallback = default_real(def, record);
    float value = ini_read_float(file, def.section, def.key, fallback);
    if (!tamed_by(def.bound, value)) value = fallback;
    return bounded(def, value);
}

// Applied once every key is read, so that the result does not hang on the
// order of the table (the file's) or of the page.
void relate_to_min_distance(const SettingDef& def, Settings& record) {
    const float min_distance = record.Arrows.MinDistance;
    switch (def.bound) {
        case SettingBound::above_min_distance: {
            float& value = def.field.real(record);
            if (!(value > min_distance + 5)) value = min_distance + 5;
            break;
        }
        case SettingBound::at_most_min_distance: {
            float& value = def.field.real(record);
            if (!(value <= min_distance)) value = min_distance;
            break;
        }
        default: break;
    }
}

int32_t bounded_whole(const SettingDef& def, int32_t value) {
    const auto low = static_cast<int32_t>(def.low);
    if (def.bound == SettingBound::clamp) return clamped(value, low, static_cast<int32_t>(def.high));
    if (def.bound == SettingBound::at_least) return at_least(value, low);
    return value;
}

bool read_flag(const platform::IniFile& file, const SettingDef& def) {
    return ini_read_int(file, def.section, def.key, def.initial != 0 ? 1 : 0) != 0;
}

// Only when all three numbers scan are the three fields replaced.
void scan_rgb(const std::string& text, int32_t (&rgb)[3]) {
    int red = 0, green = 0, blue = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d", &red, &green, &blue) == 3) {
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
    }
}

void read_setting(const platform::IniFile& file, const SettingDef& def, Settings& record) {
    const FieldRef& field = def.field;
    switch (field.type) {
        case SettingType::flag: field.boolean(record) = read_flag(file, def); break;
        case SettingType::shared_flag: field.shared_boolean(record) = read_flag(file, def); break;
        case SettingType::key:
            field.key_code(record) = parse_key_name(ini_read_text(file, def.section, def.key, def.text),
                                                    static_cast<int32_t>(def.initial));
            break;
        case SettingType::real: field.real(record) = read_real(file, def, record); break;
        case SettingType::whole:
            field.whole(record) = bounded_whole(def, ini_read_int(file, def.section, def.key,
                                                                  static_cast<int32_t>(def.initial)));
            break;
        case SettingType::name:
            field.text(record) = ini_read_text(file, def.section, def.key, def.text);
            break;
        case SettingType::source:
            field.boolean(record) =
                !equal_without_case(ini_read_text(file, def.section, def.key, def.text), "Shape");
            break;
        case SettingType::rgb:
            scan_rgb(ini_read_text(file, def.section, def.key, def.text), field.rgb(record));
            break;
    }
}

void set_default(const SettingDef& def, Settings& record) {
    const FieldRef& field = def.field;
    switch (field.type) {
        case SettingType::flag:
        case SettingType::source: field.boolean(record) = def.initial != 0; break;
        case SettingType::shared_flag: field.shared_boolean(record) = def.initial != 0; break;
        case SettingType::key: field.key_code(record) = static_cast<int32_t>(def.initial); break;
        case SettingType::real: field.real(record) = def.initial; break;
        case SettingType::whole: field.whole(record) = static_cast<int32_t>(def.initial); break;
        case SettingType::name: field.text(record) = def.text; break;
        case SettingType::rgb: scan_rgb(def.text, field.rgb(record)); break;
    }
}

void hash_colour_names() {
    settings.WaypointColorHash = colour_name_hash(settings.Arrows.WaypointColor);
    settings.MissionColorHash = colour_name_hash(settings.Arrows.MissionColor);
    const uint32_t red = colour_name_hash("COLOR_RED");
    if (red != colour_red_hash)
        log_printf("BUG: the colour name hash is wrong (COLOR_RED gives %08X)", red);
}

}  // namespace

const std::string& settings_ini_path() { return core.settings_path; }

uint64_t settings_file_time() { return platform::file_write_time(core.settings_path.c_str()); }

Settings::Settings() {
    for (size_t i = 0; i < setting_count; ++i) set_default(setting_table[i], *this);
}

platform::IniFile open_settings_file() {
    platform::IniFile file;
    platform::ini_open(settings_ini_path().c_str(), settings_file_max_bytes, file);
    return file;
}

std::string ini_read_text(const platform::IniFile& file, const char* section, const char* key,
                          const char* fallback) {
    char value[value_capacity];
    if (file.too_large || file.utf16) {
        std::snprintf(value, sizeof value, "%s", fallback ? fallback : "");
    } else {
        platform::ini_read(file, section, key, fallback, value, sizeof value);
    }
    std::string text(value);
    const size_t comment = text.find(';');
    if (comment != std::string::npos) text.erase(comment);
    const size_t last = text.find_last_not_of(" \t");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

float ini_read_float(const platform::IniFile& file, const char* section, const char* key, float fallback) {
    const std::string text = ini_read_text(file, section, key, "");
    return text.empty() ? fallback : to_float(std::atof(text.c_str()));
}

int32_t ini_read_int(const platform::IniFile& file, const char* section, const char* key,
                     int32_t fallback) {
    const std::string text = ini_read_text(file, section, key, "");
    return text.empty() ? fallback : text_to_int(text.c_str());
}

void read_settings() {
    const std::string& path = settings_ini_path();
    if (!platform::file_exists(path.c_str())) write_default_file(path);
    const platform::IniFile file = open_settings_file();
    // A file that is there but could not be read would give every key its
    // default until the file changes again: the settings read last stay.
    if (file.too_large) {
        log_printf(
            "%s is %llu bytes, more than a settings file holds: not read, the settings stay as they were",
            path.c_str(), static_cast<unsigned long long>(file.size));
        return;
    }
    if (file.utf16) {
        log_printf(
            "%s is saved as UTF-16 (\"Unicode\"): not read, the settings stay as they were; save it as "
            "UTF-8",
            path.c_str());
        return;
    }
    if (file.unreadable) {
        log_printf("could not read %s: the settings stay as they were", path.c_str());
        return;
    }
    for (size_t i = 0; i < setting_count; ++i) read_setting(file, setting_table[i], settings);
    for (size_t i = 0; i < setting_count; ++i) relate_to_min_distance(setting_table[i], settings);
    log_legacy_marker(file);
    hash_colour_names();
    log_printf("settings: %d chevrons every %.0f m, turn signs %s, toggle key 0x%X",
               settings.Arrows.MaxCount, static_cast<double>(settings.Arrows.Spacing),
               settings.TurnSigns.Enabled ? "on" : "off",
               static_cast<unsigned>(settings.General.ToggleKey.load()));
}
