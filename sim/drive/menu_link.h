// The control side of the substitute menu plug-in (find a row, slide, flip,
// pick, press, wait until its callbacks ran), found by dlsym in the loaded
// tamo-menu.asi.
#pragma once

#include <string>

#include "menu_control.h"

namespace sim {

struct MenuLink {
    void* module = nullptr;
    decltype(&tamo_menu_find_item) find_item = nullptr;
    decltype(&tamo_menu_slide_to) slide_to = nullptr;
    decltype(&tamo_menu_flip) flip = nullptr;
    decltype(&tamo_menu_pick) pick = nullptr;
    decltype(&tamo_menu_press) press = nullptr;
    decltype(&tamo_menu_choice_text) choice_text = nullptr;
    decltype(&tamo_menu_item) item = nullptr;
    decltype(&tamo_menu_wait_idle) wait_idle = nullptr;
};

// dlopen the menu plug-in and find its control functions; false with a reason.
bool load_menu_link(const std::string& path, MenuLink& link, std::string& error);
// dlclose it and forget its functions; false when the module stayed in the process.
bool unload_menu_link(const std::string& path, MenuLink& link);

}  // namespace sim
