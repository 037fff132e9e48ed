// Menu page: the settings page in the host's menu plug-in and its rows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

using MenuPressFn = void (*)(void* user);
using MenuToggleFn = void (*)(void* user, int32_t state);
using MenuIntFn = void (*)(void* user, int32_t value);
using MenuFloatFn = void (*)(void* user, float value);

// The table handed out by tamo-menu.asi's tamo_menu_get_ext_v1.
struct MenuExt {
    uint32_t size;  // at least 120
    uint16_t version;  // 1
    uint16_t not_read;
    int32_t (*register_page)(const char* page_id, const char* title, const char* description,
                             uint64_t* page);
    void (*unregister_page)(uint64_t page);
    int32_t (*add_button)(const char* page_id, const char* label, const char* description,
                          MenuPressFn press, void* user, uint64_t* item);
    int32_t (*add_toggle)(const char* page_id, const char* label, const char* description,
                          int32_t state, MenuToggleFn toggle, void* user, uint64_t* item);
    void* unused_40;
    void (*set_toggle)(uint64_t item, int32_t state);
    void* unused_56;
    int32_t (*add_int)(const char* page_id, const char* label, const char* description,
                       int32_t value, int32_t minimum, int32_t maximum, int32_t step,
                       MenuIntFn changed, void* user, uint64_t* item);
    int32_t (*add_float)(const char* page_id, const char* label, const char* description,
                         float value, float minimum, float maximum, float step,
                         MenuFloatFn changed, void* user, uint64_t* item);
    int32_t (*add_choice)(const char* page_id, const char* label, const char* description,
                          const char* const* items, int32_t count, int32_t selected,
                          MenuIntFn changed, void* user, uint64_t* item);
    int32_t (*add_label)(const char* page_id, const char* text, uint64_t* item);
    void (*set_int)(uint64_t item, int32_t value);
    void (*set_float)(uint64_t item, float value);
    void (*set_choice)(uint64_t item, int32_t selected);
};
static_assert(sizeof(MenuExt) == 120);
static_assert(offsetof(MenuExt, version) == 4);
static_assert(offsetof(MenuExt, register_page) == 8);
static_assert(offsetof(MenuExt, unregister_page) == 16);
static_assert(offsetof(MenuExt, add_button) == 24);
static_assert(offsetof(MenuExt, add_toggle) == 32);
static_assert(offsetof(MenuExt, set_toggle) == 48);
static_assert(offsetof(MenuExt, add_int) == 64);
static_assert(offsetof(MenuExt, add_float) == 72);
static_assert(offsetof(MenuExt, add_choice) == 80);
static_assert(offsetof(MenuExt, add_label) == 88);
static_assert(offsetof(MenuExt, set_int) == 96);
static_assert(offsetof(MenuExt, set_float) == 104);
static_assert(offsetof(MenuExt, set_choice) == 112);

using MenuGetExtFn = const MenuExt* (*)();
constexpr const char* menu_module_name = "tamo-menu.asi";
constexpr const char* menu_export_name = "tamo_menu_get_ext_v1";
constexpr const char* menu_page_id = "routelume";

// The held table (null: unbound) and the page handle.
extern const MenuExt* menu_ext;
extern uint64_t menu_page;

void register_menu_page();
void unregister_menu_page();
const char* menu_result_name(int32_t code);

// ---------------------------------------------------------------------------
// Page rows
// ---------------------------------------------------------------------------

enum RowKind : uint32_t { row_label = 0, row_toggle = 1, row_int = 2, row_float = 3, row_choice = 4 };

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
    uint64_t item = 0;
    std::atomic<float> value{0};
    std::atomic<uint8_t> changed{0};
    std::string other;
};

constexpr int page_row_count = 25;
extern PageRow page_rows[page_row_count];
extern const ColourChoice colour_choices[5];

// Page state beside the rows: the tick of the last change a callback reported
// (0: none pending) and the restore-defaults request.
extern std::atomic<uint64_t> page_last_change;
extern std::atomic<uint8_t> restore_requested;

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
void refresh_row(PageRow& row);
void refresh_page_rows();
void add_page_rows();
