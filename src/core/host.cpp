// The remembered host table, the plug-in's home folder and what the host told
// about the game.
#include <cctype>
#include <string_view>

#include "core/core.h"

// Holds the state the core shares and fills in what is learned from the host. A module path goes
// through home_folder_of to become a folder, which set_home_folder stores together with the
// settings path. read_game_info has to run before game_image_base, which answers from the kept
// stamp and base.
CoreState core;

namespace {

constexpr char hot_folder_name[] = ".tamo-hot";
// sizeof counts the terminating zero, which stands in for the separator: 9 characters + 1 = 10.
constexpr size_t hot_folder_size = sizeof hot_folder_name;  // with its separator

bool ends_with_hot_folder(const std::string& folder, char separator) {
    // The size test comes first, so back() is never called on an empty string.
    if (folder.size() <= hot_folder_size || folder.back() != separator) return false;
    const std::string_view name(folder.data() + folder.size() - hot_folder_size, hot_folder_size - 1);
    return equal_without_case(name, hot_folder_name);
}

}  // namespace

bool equal_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 127 may be.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

const char* host_result_name(int32_t code) {
    static const char* const names[] = {"invalid_arg",        "abi_mismatch",  "not_supported",
                                        "already_registered", "out_of_memory", "not_found",
                                        "unavailable",        "internal"};
    // The order of names must follow the result codes, since code 1 reads entry 0.
    if (code >= host_invalid_arg && code <= host_internal) return names[code - 1];
    return "unknown";
}

std::string home_folder_of(const std::string& module_path, char separator) {
    const size_t last = module_path.find_last_of("\\/");
    if (last == std::string::npos) return {};
    // The separator stays: "C:\game\.tamo-hot\a.dll" gives "C:\game\.tamo-hot\", then "C:\game\".
    std::string folder = module_path.substr(0, last + 1);
    // A copy running from the host's hot-reload folder belongs to the folder above.
    if (ends_with_hot_folder(folder, separator)) folder.resize(folder.size() - hot_folder_size);
    return folder;
}

void set_home_folder(const std::string& folder) {
    core.home_folder = folder;
    core.settings_path = folder + "Routelume.ini";
}

void read_game_info(const HostApi& api) {
    // Cleared first, so that a missing or failing game_info leaves no earlier answer behind.
    core.game_info_image_base = 0;
    core.game_info_build_stamp = 0;
    if (!api.game_info) return;
    GameInfo info{};
    info.size = sizeof(GameInfo);
    if (api.game_info(api.user_data, &info) != 0) return;
    core.game_info_image_base = info.image_base;
    core.game_info_build_stamp = info.build_stamp;
}

uintptr_t game_image_base() {
    if (core.game_info_build_stamp != supported_build_stamp) return 0;
    return static_cast<uintptr_t>(core.game_info_image_base);
}
