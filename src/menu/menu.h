// Menu page: the settings page in the host's menu plug-in and its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "abi/menu_ext.h"
#include "core/core.h"
#include "settings/settings.h"

void register_menu_page();
void unregister_menu_page();
// True while the menu plug-in that took the page is loaded and hands out the
// held table; otherwise the binding is forgotten (unbound again) and false.
// Asked before the rows are refreshed through the table: a menu unloaded or
// loaded anew since must not be called.
bool menu_binding_holds();
const char* menu_result_name(int32_t code);

// ---------------------------------------------------------------------------
// Page rows
// ---------------------------------------------------------------------------

struct ColourChoice {
    const char* label;
    const char* value;
};

struct PageRow {
    uint32_t kind;
    const char* section;
    const char* key;
    const char* label;
    const char* description;
    float default_value;
    float minimum;
    float maximum;
    float step;
    const ColourChoice* choices;
    int32_t choice_count;
    // What the page holds now; the menu's callbacks store from any thread.
    uint64_t item = 0;
    Shared<float> value{0};
    Shared<uint8_t> changed{0};
    std::string other;
};

extern const ColourChoice colour_choices[5];
// The rows as the page starts, from the table of settings: a heading before
// each section's rows, none added yet, nothing changed.
std::vector<PageRow> initial_page_rows();

struct MenuState {
    const MenuExt* ext = nullptr;  // the held table; null: unbound
    void* module = nullptr;        // the menu plug-in's module that handed it out
    uint64_t page = 0;
    // Built once and never resized: the menu holds pointers to the rows.
    std::vector<PageRow> rows = initial_page_rows();
    // The tick of the last change a callback reported (0: none pending) and
    // the restore-defaults request.
    Shared<uint64_t> last_change{0};
    Shared<uint8_t> restore_requested{0};
};
extern MenuState menu;
// The state of a fresh module, but in the rows' own storage: a menu that was
// never told to drop the page still holds pointers to them.
void reset_menu_state();

// The callbacks handed to the menu plug-in with each row (the row is the user
// pointer); they only store, so any thread may call them.
void row_toggle_callback(void* row, int32_t state);
void row_int_callback(void* row, int32_t value);
void row_float_callback(void* row, float value);
void restore_press_callback(void* unused);

// The page row of [section] key, or null.
PageRow* find_page_row(const char* section, const char* key);
float row_value(const PageRow& row);
std::string format_row_value(const PageRow& row, float value);
// True when the settings must be read again; `saved` tells that the file was written.
bool poll_page_changes(bool& saved);
// Writes the changes still waiting for the page to be still, at once: before
// the file is read again or the plug-in goes. The same answers as the poll.
bool save_pending_page_changes(bool& saved);
void refresh_row(PageRow& row);
void refresh_page_rows();
void add_page_rows();
