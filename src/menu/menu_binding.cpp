// The binding to the host family's menu plug-in: finding its table,
// registering the settings page and removing it again.
#include "menu/menu.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t menu_ext_min_size = 120;
constexpr uint16_t menu_ext_version = 1;
constexpr const char* page_title = "GPS Heads-Up Display";
constexpr const char* page_description =
    "Arrows on the road along your GPS route, and turn signs above it. Saved to Routelume.ini.";

// The table of the menu plug-in already loaded in this process, or null. The
// plug-in never loads the menu itself, and a missing menu is not worth a log line.
const MenuExt* find_menu_ext() {
    void* module = platform::find_loaded_module(menu_module_name);
    if (!module) return nullptr;
    auto get_ext = reinterpret_cast<MenuGetExtFn>(platform::module_export(module, menu_export_name));
    if (!get_ext) return nullptr;
    const MenuExt* ext = get_ext();
    if (!ext || ext->version != menu_ext_version || ext->size < menu_ext_min_size) return nullptr;
    return ext;
}

}  // namespace

void register_menu_page() {
    if (menu.ext) return;
    const MenuExt* ext = find_menu_ext();
    if (!ext) return;
    uint64_t page = 0;
    if (ext->register_page(menu_page_id, page_title, page_description, &page) != 0) return;
    menu.ext = ext;
    menu.page = page;
    add_page_rows();
    log_printf("settings page added to tamo-menu (Extensions & Custom Menus > GPS Heads-Up Display)");
}

void unregister_menu_page() {
    if (!menu.ext) return;
    // A menu that was unloaded, or hands out another table, must not be called.
    if (find_menu_ext() == menu.ext && menu.page != 0) menu.ext->unregister_page(menu.page);
    menu.ext = nullptr;
    menu.page = 0;
    for (PageRow& row : menu.rows) row.item = 0;
}

const char* menu_result_name(int32_t code) {
    return host_result_name(code);
}
