// Every key the plug-in reads from Routelume.ini, by section: the table of
// settings, with the keys of an earlier version that are only looked at ahead
// of their section's (where that version's file had them).
#pragma once

#include <cstring>
#include <vector>

#include "settings/settings.h"

namespace fuzz {

struct SettingKey {
    const char* section;
    const char* key;
};

constexpr SettingKey legacy_keys[] = {{"Arrows", "Marker"}, {"TurnSigns", "Marker"}};

inline const std::vector<SettingKey>& setting_keys() {
    static const std::vector<SettingKey> keys = [] {
        std::vector<SettingKey> all;
        const char* section = "";
        for (size_t i = 0; i < setting_count; ++i) {
            const SettingDef& def = setting_table[i];
            if (std::strcmp(section, def.section) != 0) {
                for (const SettingKey& legacy : legacy_keys)
                    if (std::strcmp(legacy.section, def.section) == 0) all.push_back(legacy);
            }
            section = def.section;
            all.push_back({def.section, def.key});
        }
        return all;
    }();
    return keys;
}

}  // namespace fuzz
