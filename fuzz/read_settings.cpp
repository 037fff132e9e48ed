// read_settings on an arbitrary Routelume.ini: every number is finite and
// within the bounds the table of settings gives it.
#include <string>

#include "settings/settings.h"
#include "support.h"

namespace {

// Each row's own bound, and its relation to [Arrows] MinDistance, as the table gives them.
template <class T>
void check_bound(const SettingDef& def, T value, const char* what) {
    const float min_distance = settings.Arrows.MinDistance;
    switch (def.bound) {
        case SettingBound::none: break;
        case SettingBound::clamp: fuzz::check(value >= T(def.low) && value <= T(def.high), what); break;
        case SettingBound::at_least: fuzz::check(value >= T(def.low), what); break;
        case SettingBound::above_min_distance: fuzz::check(value >= min_distance + 5, what); break;
        case SettingBound::at_most_min_distance: fuzz::check(value <= min_distance, what); break;
    }
}

void check_every_number() {
    for (size_t i = 0; i < setting_count; ++i) {
        const SettingDef& def = setting_table[i];
        const std::string what = std::string(def.section) + "." + def.key;
        if (def.field.type == SettingType::real) {
            const float value = def.field.real(settings);
            fuzz::check_finite(value, what.c_str());
            check_bound(def, value, what.c_str());
        } else if (def.field.type == SettingType::whole) {
            check_bound(def, def.field.whole(settings), what.c_str());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::scratch_folder();
    fuzz::write_file(settings_ini_path(), {reinterpret_cast<const char*>(data), size});
    settings = Settings{};
    read_settings();
    check_every_number();
    return 0;
}
