// Hot keys: the host's keyboard thread only raises a request; the script loop
// carries it out, where the settings and the game calls live.
#include "menu/menu.h"
#include "plugin/plugin.h"
#include "settings/settings.h"

namespace {

// Events the host marks with this flag bit are not key presses of the player.
constexpr uint32_t ignored_event_flag = 8;

bool is_key(int32_t key_code, int32_t vk) { return key_code != 0 && key_code == vk; }

// The page shows the flipped value, which lives in the record, not the file.
void refresh_general_row(const char* key) {
    PageRow* row = find_page_row("General", key);
    if (row && row->item != 0 && menu_binding_holds()) refresh_row(*row);
}

}  // namespace

void key_callback(void*, int32_t vk, int32_t down, uint32_t flags) {
    if (down == 0 || (flags & ignored_event_flag) != 0) return;
    if (is_key(settings.General.ToggleKey, vk)) plugin.toggle_requested.exchange(true);
    if (is_key(settings.General.DebugKey, vk)) plugin.debug_requested.exchange(true);
}

void handle_key_requests() {
    if (plugin.toggle_requested.exchange(false)) {
        settings.General.Enabled = !settings.General.Enabled;
        refresh_general_row("Enabled");
        notify(settings.General.Enabled ? "Routelume on" : "Routelume off");
    }
    if (plugin.debug_requested.exchange(false)) {
        settings.General.Debug = !settings.General.Debug;
        refresh_general_row("Debug");
    }
}
