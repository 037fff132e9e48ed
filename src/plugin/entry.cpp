// The two entry points the host finds the plug-in by.
#include "markers/markers.h"
#include "menu/menu.h"
#include "pass/pass.h"
#include "platform/platform.h"
#include "plugin/plugin.h"
#include "route/route.h"
#include "settings/settings.h"
#include "signs/signs.h"

PluginState plugin;

namespace {

constexpr uint32_t min_host_table_size = 216;
constexpr char plugin_description[] = "Routelume";

bool table_usable(const HostApi* api) {
    return api && api->size >= min_host_table_size && api->abi_major == 1 && api->abi_minor >= 5;
}

bool required_slots_present(const HostApi& api) {
    return api.log && api.invoke && api.register_script && api.wait;
}

void fill_plugin_info(PluginInfo& info) {
    info.size = sizeof(PluginInfo);
    info.abi_major = 1;
    info.abi_minor = 5;
    info.name = plugin_name;
    info.name_size = std::char_traits<char>::length(plugin_name);
    info.version = plugin_version;
    info.version_size = std::char_traits<char>::length(plugin_version);
    info.description = plugin_description;
    info.description_size = sizeof plugin_description - 1;
}

// The host counts a registration by the low half of its handle.
void unregister(void (*slot)(void*, uint64_t), void* user_data, uint64_t handle) {
    if (static_cast<uint32_t>(handle) != 0 && slot) slot(user_data, handle);
}

// A host may init again after a shutdown without unloading the module: the new
// load starts from the state of a fresh module, or it would take the chevrons
// the last one still tracks for objects it must clean up, and the records for
// objects still shown. Only the table just taken and the count of loads stay.
void start_from_clean_state(const HostApi* api) {
    const uint32_t load = plugin.load.load() + 1;
    core = CoreState{};
    core.host_api.store(api);
    settings = Settings{};
    route = RouteState{};
    markers = MarkersState{};
    signs = SignsState{};
    pass = PassState{};
    reset_menu_state();
    plugin = PluginState{};
    plugin.load.store(load);
}

}  // namespace

bool load_running(uint32_t load) { return core.host_api.load() && plugin.load.load() == load; }

ROUTELUME_EXPORT int32_t tamo_plugin_init(const HostApi* api, PluginInfo* info) {
    if (!table_usable(api)) return host_abi_mismatch;
    if (!info || !required_slots_present(*api)) return host_not_supported;
    const HostApi* none = nullptr;
    if (!core.host_api.compare_exchange_strong(none, api)) return host_already_registered;
    start_from_clean_state(api);

    read_game_info(*api);
    set_home_folder(home_folder_of(platform::own_module_path(), platform::path_separator()));

    const int32_t result =
        api->register_script(api->user_data, script_main, nullptr, &plugin.registrations.script);
    if (result != host_ok) {
        core.host_api.store(nullptr);
        return result;
    }
    if (api->register_keyboard)
        api->register_keyboard(api->user_data, key_callback, nullptr, &plugin.registrations.keyboard);
    if (api->register_draw)
        api->register_draw(api->user_data, draw_callback, nullptr, &plugin.registrations.draw);

    start_ledger_writer();

    fill_plugin_info(*info);
    log_printf_short("Routelume %s loaded from %s (game image 0x%llX, build stamp %u)", plugin_version,
                     core.home_folder.c_str(), static_cast<unsigned long long>(core.game_info_image_base),
                     core.game_info_build_stamp);
    return host_ok;
}

ROUTELUME_EXPORT void tamo_plugin_shutdown(const HostApi* api) {
    const HostApi* current = core.host_api.load();
    if (!current || api != current) return;
    unregister(current->unregister_draw, current->user_data, plugin.registrations.draw);
    unregister(current->unregister_keyboard, current->user_data, plugin.registrations.keyboard);
    unregister(current->unregister_script, current->user_data, plugin.registrations.script);
    // A change the page still holds back for its quiet would be lost with the module.
    bool saved = false;
    save_pending_page_changes(saved);
    unregister_menu_page();
    // The writer's last write lands before the unload's own, and no thread of
    // this load outlives it: the host may unload the module next.
    stop_ledger_writer();
    write_marker_ledger(true);
    plugin.registrations = {};
    core.host_api.store(nullptr);
}
