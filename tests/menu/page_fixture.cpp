#include "page_fixture.h"

#include "menu/menu.h"

void PageFolder::SetUp() {
    PluginFolder::SetUp();
    menu_ext = nullptr;
    menu_page = 0;
    page_last_change = 0;
    restore_requested = 0;
    for (PageRow& row : page_rows) {
        row.item = 0;
        row.value = 0;
        row.changed = 0;
        row.other.clear();
    }
}
