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

// The table of the menu plug-in already loaded in this process, or null; and
// the module it came from. The plug-in never loads the menu itself, and a
// missing menu is not worth a log line.
const MenuExt* find_menu_ext(void*& module) {
    module = platform::find_loaded_module(menu_module_name);
    if (!module) return nullptr;
    auto get_ext = reinterpret_cast<MenuGetExtFn>(platform::module_export(module, menu_export_name));
    if (!get_ext) return nullptr;
    const MenuExt* ext = get_ext();
    if (!ext || ext->version != menu_ext_version || ext->size < menu_ext_min_size) return nullptr;
    return ext;
}

const MenuExt* find_menu_ext() {
    void* module = nullptr;
    return find_menu_ext(module);
}

void forget_menu_binding() {
    menu.ext = nullptr;
    menu.module = nullptr;
    menu.page = 0;
    for (PageRow& row : menu.rows) row.item = 0;
}

// The page is still registered in the module that took it, which now hands out
// no usable table: it may call our rows' callbacks at any time, so the code
// and the rows they reach must outlive the host's unload of the plug-in.
void keep_callbacks_callable() {
    platform::pin_own_module();
    log_printf("tamo-menu hands out no table to remove the settings page with: Routelume stays loaded");
}

}  // namespace

void register_menu_page() {
    if (menu.ext) return;
    void* module = nullptr;
    const MenuExt* ext = find_menu_ext(module);
    if (!ext) return;
    uint64_t page = 0;
    if (ext->register_page(menu_page_id, page_title, page_description, &page) != 0) return;
    menu.ext = ext;
    menu.module = module;
    menu.page = page;
    add_page_rows();
    log_printf("settings page added to tamo-menu (Extensions & Custom Menus > GPS Heads-Up Display)");
}

bool menu_binding_holds() {
    if (!menu.ext) return false;
    // An unloaded or reloaded menu must not be called through the old table.
    if (find_menu_ext() == menu.ext) return true;
    forget_menu_binding();
    return false;
}

void unregister_menu_page() {
    if (!menu.ext) return;
    // Only the module that took the page holds it, and holds our callbacks: a
    // menu gone or loaded anew took them with it. The one that took it is
    // asked through whatever table it hands out now.
    void* module = nullptr;
    const MenuExt* now = find_menu_ext(module);
    if (module == menu.module && menu.page != 0) {
        if (now) now->unregister_page(menu.page);
        else keep_callbacks_callable();
    }
    forget_menu_binding();
}

const char* menu_result_name(int32_t code) { return host_result_name(code); }
