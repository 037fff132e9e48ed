// The remembered host table, the plug-in's home folder and what the host told
// about the game.
#include <string_view>

#include "frame/frame.h"
#include "settings/settings.h"

// Holds the host's function table behind an atomic pointer, along with the image base and build
// stamp the host reports for the game. game_image_base gives the base out only while the stamp
// equals supported_build_stamp, so read_game_info has to run first; until then the base reads as
// 0. host_wait loads the pointer anew on each call and returns at once without a table.
std::atomic<const HostApi*> host_api{nullptr};
std::string home_folder;
uint64_t game_info_image_base = 0;
uint32_t game_info_build_stamp = 0;

namespace {

constexpr char hot_folder_name[] = ".tamo-hot";
// The terminating zero counted by sizeof stands in for the separator: 9 characters + 1 = 10.
constexpr size_t hot_folder_size = sizeof hot_folder_name;  // with its separator

bool ends_with_hot_folder(const std::string& folder, char separator) {
    if (folder.size() <= hot_folder_size || folder.back() != separator) return false;
    const std::string_view name(folder.data() + folder.size() - hot_folder_size, hot_folder_size - 1);
    return equal_without_case(name, hot_folder_name);
}

}  // namespace

const char* host_result_name(int32_t code) {
    // In code order, as the lookup takes names[code - 1]: code 3 gives "not_supported".
    static const char* const names[] = {"invalid_arg", "abi_mismatch", "not_supported",
                                        "already_registered", "out_of_memory", "not_found",
                                        "unavailable", "internal"};
    if (code >= host_invalid_arg && code <= host_internal) return names[code - 1];
    return "unknown";
}

std::string home_folder_of(const std::string& module_path, char separator) {
    const size_t last = module_path.find_last_of("\\/");
    if (last == std::string::npos) return {};
    // The separator stays on: C:\g\.tamo-hot\p.dll gives C:\g\.tamo-hot\, then C:\g\.
    std::string folder = module_path.substr(0, last + 1);
    // A copy running from the host's hot-reload folder belongs to the folder above.
    if (ends_with_hot_folder(folder, separator)) folder.resize(folder.size() - hot_folder_size);
    return folder;
}

void read_game_info(const HostApi& api) {
    // Cleared first, so a missing or failed query leaves zeros, not older values.
    game_info_image_base = 0;
    game_info_build_stamp = 0;
    if (!api.game_info) return;
    GameInfo info{};
    info.size = sizeof(GameInfo);
    if (api.game_info(api.user_data, &info) != 0) return;
    game_info_image_base = info.image_base;
    game_info_build_stamp = info.build_stamp;
}

uintptr_t game_image_base() {
    if (game_info_build_stamp != supported_build_stamp) return 0;
    return static_cast<uintptr_t>(game_info_image_base);
}

void host_wait(uint32_t ms) {
    const HostApi* api = host_api.load();
    if (!api || !api->wait) return;
    api->wait(api->user_data, static_cast<double>(ms < 60000 ? ms : 60000));
}
