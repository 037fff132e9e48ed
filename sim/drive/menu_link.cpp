// Finds the menu plug-in's control functions.
#include "drive/menu_link.h"

#include <dlfcn.h>

#include <type_traits>

namespace sim {

// Loads the menu plug-in as a shared module and fills a MenuLink with its functions, or closes it
// again. When a function is missing, the load returns false but leaves the module in the link, so
// unload_menu_link can still close it.
bool load_menu_link(const std::string& path, MenuLink& link, std::string& error) {
    link.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!link.module) {
        const char* reason = dlerror();
        error = "cannot load the menu plug-in " + path + ": " + (reason ? reason : "?");
        return false;
    }
    bool all = true;
    // The cast takes its type from the field, so each pointer keeps the signature declared in
    // menu_control.h.
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(link.module, name));
        all = all && fn;
    };
    get(link.find_item, "tamo_menu_find_item");
    get(link.slide_to, "tamo_menu_slide_to");
    get(link.flip, "tamo_menu_flip");
    get(link.pick, "tamo_menu_pick");
    get(link.press, "tamo_menu_press");
    get(link.choice_text, "tamo_menu_choice_text");
    get(link.item, "tamo_menu_item");
    get(link.wait_idle, "tamo_menu_wait_idle");
    if (!all) error = path + " lacks its control functions";
    return all;
}

bool unload_menu_link(const std::string& path, MenuLink& link) {
    if (link.module) dlclose(link.module);
    link = MenuLink{};
    // RTLD_NOLOAD loads nothing and yields a handle just when the module is still resident. That
    // handle adds a reference, so it is closed too.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still) dlclose(still);
    return still == nullptr;
}

}  // namespace sim
