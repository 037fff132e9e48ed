// The table the host family's menu plug-in (tamo-menu.asi) hands out through
// its export, byte for byte. No state lives here.
#pragma once

#include <cstddef>
#include <cstdint>

using MenuPressFn = void (*)(void* user);
using MenuToggleFn = void (*)(void* user, int32_t state);
using MenuIntFn = void (*)(void* user, int32_t value);
using MenuFloatFn = void (*)(void* user, float value);

// The table handed out by tamo-menu.asi's tamo_menu_get_ext_v1.
struct MenuExt {
    // A minimum, so a longer table is fine; set_choice, the last member here, ends exactly at byte
    // 120.
    uint32_t size;     // at least 120
    uint16_t version;  // 1
    // Fills bytes 6 and 7, so the first function pointer starts at 8.
    uint16_t not_read;
    // A page has two identities: the add functions name it by the page_id text, unregister_page by
    // the number written to page.
    int32_t (*register_page)(const char* page_id, const char* title, const char* description,
                             uint64_t* page);
    void (*unregister_page)(uint64_t page);
    // The press function and user go in together and come back together on a press, so whatever
    // user points at must outlive the item.
    int32_t (*add_button)(const char* page_id, const char* label, const char* description,
                          MenuPressFn press, void* user, uint64_t* item);
    // The number written to item is what set_toggle needs later to change the shown state.
    int32_t (*add_toggle)(const char* page_id, const char* label, const char* description, int32_t state,
                          MenuToggleFn toggle, void* user, uint64_t* item);
    void* unused_40;
    void (*set_toggle)(uint64_t item, int32_t state);
    void* unused_56;
    // Value, minimum, maximum and step are four integers in a row, so the compiler will not notice
    // two of them swapped.
    int32_t (*add_int)(const char* page_id, const char* label, const char* description, int32_t value,
                       int32_t minimum, int32_t maximum, int32_t step, MenuIntFn changed, void* user,
                       uint64_t* item);
    int32_t (*add_float)(const char* page_id, const char* label, const char* description, float value,
                         float minimum, float maximum, float step, MenuFloatFn changed, void* user,
                         uint64_t* item);
    // The items array must hold at least count strings, since no end mark is called for. The
    // callback has the same type as add_int's.
    int32_t (*add_choice)(const char* page_id, const char* label, const char* description,
                          const char* const* items, int32_t count, int32_t selected, MenuIntFn changed,
                          void* user, uint64_t* item);
    // A label takes no callback and no user pointer, and the table has no setter for its text.
    int32_t (*add_label)(const char* page_id, const char* text, uint64_t* item);
    void (*set_int)(uint64_t item, int32_t value);
    void (*set_float)(uint64_t item, float value);
    void (*set_choice)(uint64_t item, int32_t selected);
};
// As with the host's table, these sums hold only for 8-byte pointers.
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
// Export names are matched exactly, case included.
constexpr const char* menu_export_name = "tamo_menu_get_ext_v1";
constexpr const char* menu_page_id = "routelume";
