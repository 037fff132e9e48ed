// Applying a changed Routelume.ini: everything built from the old settings goes,
// then the file is read again; and the loop's watch that notices the change.
#include "markers/markers.h"
#include "menu/menu.h"
#include "plugin/plugin.h"
#include "route/route.h"
#include "settings/settings.h"

namespace {

constexpr uint64_t watch_interval_ms = 1000;

}  // namespace

void reload_settings() {
    hide_all();
    clear_route_path();
    read_settings();
    log_printf("Routelume.ini changed: settings read again");
}

bool watch_settings_file(uint64_t now, uint64_t& known_time, uint64_t& last_check) {
    if (now - last_check <= watch_interval_ms) return false;
    last_check = now;
    const uint64_t time = settings_file_time();
    if (time == known_time) return false;
    // The page's change still waiting for its quiet goes into the file first,
    // or the read would put the old value back on the page and it would be lost.
    bool saved = false;
    save_pending_page_changes(saved);
    known_time = saved ? settings_file_time() : time;
    reload_settings();
    return true;
}
