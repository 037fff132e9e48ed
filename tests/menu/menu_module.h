// The substitute menu plug-in loaded into the test process as the game would
// have it: by dlopen of a copy of tamo-menu.asi, reached through its control
// functions (found with dlsym on the module's handle).
#pragma once

#include <string>
#include <vector>

#include "menu_control.h"

class MenuModule {
public:
    MenuModule() = default;
    ~MenuModule() { unload(); }
    MenuModule(const MenuModule&) = delete;
    MenuModule& operator=(const MenuModule&) = delete;

    // dlopen the module at `path` and find every control function.
    bool load(const std::string& path);
    // dlclose; true when the module is gone from the process afterwards.
    bool unload();
    bool loaded() const { return handle_ != nullptr; }

    void configure(const TamoMenuConfig& config) const { configure_(&config); }
    TamoMenuConfig config() const;
    void refuse(const char* label, int32_t code) const { refuse_(label, code); }
    TamoMenuStats stats() const;

    // The page "routelume": registered, its items, their texts.
    bool page_registered() const;
    TamoMenuPage page() const;
    int item_count() const { return page().item_count; }
    TamoMenuItem item(int index) const;
    std::string label(int index) const;
    std::string description(int index) const;
    std::string page_text(int which) const;
    std::vector<std::string> choices(int index) const;
    // Index of the item with this label (and kind), or -1.
    int find(const char* label, int kind = TAMO_MENU_ANY_KIND, int occurrence = 0) const;
    double value(const char* label, int kind = TAMO_MENU_ANY_KIND, int occurrence = 0) const;

    // User actions, then waits until their callbacks ran; the result code.
    int32_t slide(int index, int steps) const;
    int32_t slide_to(int index, double value) const;
    int32_t flip(int index) const;
    int32_t pick(int index, int choice) const;
    int32_t press(int index) const;

private:
    int32_t settled(int32_t result) const;

    void* handle_ = nullptr;
    std::string path_;
    decltype(&tamo_menu_get_config) get_config_ = nullptr;
    decltype(&tamo_menu_configure) configure_ = nullptr;
    decltype(&tamo_menu_refuse_item) refuse_ = nullptr;
    decltype(&tamo_menu_get_stats) get_stats_ = nullptr;
    decltype(&tamo_menu_page) page_ = nullptr;
    decltype(&tamo_menu_item) item_ = nullptr;
    decltype(&tamo_menu_text) text_ = nullptr;
    decltype(&tamo_menu_choice_text) choice_text_ = nullptr;
    decltype(&tamo_menu_find_item) find_item_ = nullptr;
    decltype(&tamo_menu_slide) slide_ = nullptr;
    decltype(&tamo_menu_slide_to) slide_to_ = nullptr;
    decltype(&tamo_menu_flip) flip_ = nullptr;
    decltype(&tamo_menu_pick) pick_ = nullptr;
    decltype(&tamo_menu_press) press_ = nullptr;
    decltype(&tamo_menu_wait_idle) wait_idle_ = nullptr;
};

constexpr const char* routelume_page = "routelume";
