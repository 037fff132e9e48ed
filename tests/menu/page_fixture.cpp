/*
 * Clears the shared menu's registration, pending-change marks and per-row state once the base
 * folder is set up.
 */
#include "page_fixture.h"

#include "menu/menu.h"

void PageFolder::SetUp() {
    PluginFolder::SetUp();
    menu.ext = nullptr;
    menu.page = 0;
    menu.last_change = 0;
    menu.restore_requested = 0;
    for (PageRow& row : menu.rows) {
        row.item = 0;
        row.value = 0;
        row.changed = 0;
        row.other.clear();
    }
}
