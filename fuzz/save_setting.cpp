// save_setting on an arbitrary file, then a re-read: the saved key reads back
// as saved, and every other key the plug-in reads reads as before.
#include <cstdio>
#include <string>
#include <vector>

#include "keys.h"
#include "settings/settings.h"
#include "support.h"

namespace {

constexpr char value_alphabet[] = "0123456789.-,_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefxyz";

// A value as the plug-in saves one: a number, a key or a colour name.
std::string value_from(fuzz::Input& input) {
    std::string value;
    for (uint8_t n = input.byte() % 12 + 1; n > 0; --n)
        value += value_alphabet[input.byte() % (sizeof value_alphabet - 1)];
    return value;
}

std::vector<std::string> read_every_key() {
    std::vector<std::string> values;
    const platform::IniFile file = open_settings_file();
    for (const fuzz::SettingKey& k : fuzz::setting_keys())
        values.push_back(ini_read_text(file, k.section, k.key, "<absent>"));
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::scratch_folder();
    fuzz::Input input{data, size};
    const size_t saved = input.byte() % fuzz::setting_keys().size();
    const std::string value = value_from(input);
    fuzz::write_file(settings_ini_path(), input.rest());

    const std::vector<std::string> before = read_every_key();
    const fuzz::SettingKey& key = fuzz::setting_keys()[saved];
    if (!save_setting(key.section, key.key, value.c_str())) return 0;
    const std::vector<std::string> after = read_every_key();
    for (size_t i = 0; i < after.size(); ++i) {
        const fuzz::SettingKey& k = fuzz::setting_keys()[i];
        const bool same_key =
            equal_without_case(k.section, key.section) && equal_without_case(k.key, key.key);
        const std::string& expected = same_key ? value : before[i];
        if (after[i] != expected)
            std::fprintf(stderr, "saved [%s] %s=%s; [%s] %s reads \"%s\", not \"%s\"\n", key.section,
                         key.key, value.c_str(), k.section, k.key, after[i].c_str(), expected.c_str());
        fuzz::check(after[i] == expected, same_key ? "the saved key reads back as saved"
                                                   : "every other key reads as before the save");
    }
    return 0;
}
