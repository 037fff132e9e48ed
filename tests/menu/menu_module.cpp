/*
 * Drives a menu plug-in from the tests through C functions looked up by name in the loaded module.
 * load opens the module and fills the function pointers; the queries and actions call through
 * them, so it must have succeeded first. Queries hand over zeroed structs or buffers and return
 * copies. User actions pass through settled, which waits for the menu's queued callbacks before
 * the result is returned.
 */
#include "menu_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Fn is deduced from the member pointer, so the cast follows the type declared in the header. A
// missing name fails the test and returns false, which ends the && chain in load.
template <class Fn>
bool resolve(void* handle, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn != nullptr;
}

// A negative length means there is no text. Otherwise the string ends at the first NUL in the
// buffer; the length is not used for the copy.
std::string text_of(int32_t length, const std::vector<char>& buffer) {
    return length < 0 ? std::string() : std::string(buffer.data());
}

// Real time for the menu's worker to run what the test queued; far more than needed.
constexpr uint32_t settle_timeout_ms = 10000;

}  // namespace

bool MenuModule::load(const std::string& path) {
    // Has to run before path_ is overwritten, because unload checks for the old module by its
    // path.
    unload();
    // RTLD_NOW makes unresolved functions fail here instead of at a later call. RTLD_LOCAL keeps
    // the module's symbols out of the global scope, so they are found through the handle.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << dlerror();
    if (!handle_) return false;
    path_ = path;
    return resolve(handle_, "tamo_menu_get_config", get_config_) &&
           resolve(handle_, "tamo_menu_configure", configure_) &&
           resolve(handle_, "tamo_menu_refuse_item", refuse_) &&
           resolve(handle_, "tamo_menu_get_stats", get_stats_) &&
           resolve(handle_, "tamo_menu_page", page_) && resolve(handle_, "tamo_menu_item", item_) &&
           resolve(handle_, "tamo_menu_text", text_) &&
           resolve(handle_, "tamo_menu_choice_text", choice_text_) &&
           resolve(handle_, "tamo_menu_find_item", find_item_) &&
           resolve(handle_, "tamo_menu_slide", slide_) &&
           resolve(handle_, "tamo_menu_slide_to", slide_to_) &&
           resolve(handle_, "tamo_menu_flip", flip_) && resolve(handle_, "tamo_menu_pick", pick_) &&
           resolve(handle_, "tamo_menu_press", press_) &&
           resolve(handle_, "tamo_menu_wait_idle", wait_idle_);
}

// dlclose only drops a reference, so the result is checked: RTLD_NOLOAD yields a handle only if
// the module is still resident. That handle is a new reference and must be closed as well. The
// function pointers keep their old values and must not be used until the next load.
bool MenuModule::unload() {
    if (!handle_) return true;
    dlclose(handle_);
    handle_ = nullptr;
    void* still = dlopen(path_.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (still) dlclose(still);
    return still == nullptr;
}

TamoMenuConfig MenuModule::config() const {
    TamoMenuConfig config{};
    get_config_(&config);
    return config;
}

TamoMenuStats MenuModule::stats() const {
    TamoMenuStats stats{};
    get_stats_(&stats);
    return stats;
}

// Only the result code matters here, so no struct is passed.
bool MenuModule::page_registered() const { return page_(routelume_page, nullptr) == 0; }

TamoMenuPage MenuModule::page() const {
    TamoMenuPage page{};
    page_(routelume_page, &page);
    return page;
}

// A bad index fails the test but still returns an item, so callers go on with what the zeroed
// struct holds.
TamoMenuItem MenuModule::item(int index) const {
    TamoMenuItem item{};
    EXPECT_EQ(item_(routelume_page, index, &item), 0) << "no item " << index;
    return item;
}

std::string MenuModule::label(int index) const {
    std::vector<char> buffer(512);
    return text_of(text_(routelume_page, index, TAMO_MENU_TEXT_LABEL, buffer.data(), buffer.size()),
                   buffer);
}

std::string MenuModule::description(int index) const {
    std::vector<char> buffer(512);
    return text_of(text_(routelume_page, index, TAMO_MENU_TEXT_DESCRIPTION, buffer.data(), buffer.size()),
                   buffer);
}

std::string MenuModule::page_text(int which) const {
    std::vector<char> buffer(512);
    return text_of(text_(routelume_page, 0, which, buffer.data(), buffer.size()), buffer);
}

std::vector<std::string> MenuModule::choices(int index) const {
    std::vector<std::string> out;
    // For a bad index the count comes from the zeroed item, so the list is normally empty.
    const int count = item(index).choice_count;
    std::vector<char> buffer(512);
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        out.push_back(
            text_of(choice_text_(routelume_page, index, i, buffer.data(), buffer.size()), buffer));
    }
    return out;
}

int MenuModule::find(const char* label, int kind, int occurrence) const {
    return find_item_(routelume_page, kind, label, occurrence);
}

double MenuModule::value(const char* label, int kind, int occurrence) const {
    const int index = find(label, kind, occurrence);
    EXPECT_GE(index, 0) << label;
    // The check above does not stop the test, so a missing label returns -1e9, a value unlike a
    // real setting, and item is not called with a negative index.
    return index < 0 ? -1e9 : item(index).value;
}

// The action is the argument, so it has been sent before the wait begins. A timeout fails the
// test, yet the action's own result code is still returned.
int32_t MenuModule::settled(int32_t result) const {
    EXPECT_EQ(wait_idle_(settle_timeout_ms), 0) << "the menu's callbacks did not run";
    return result;
}

int32_t MenuModule::slide(int index, int steps) const {
    return settled(slide_(routelume_page, index, steps));
}
int32_t MenuModule::slide_to(int index, double value) const {
    return settled(slide_to_(routelume_page, index, value));
}
int32_t MenuModule::flip(int index) const { return settled(flip_(routelume_page, index)); }
int32_t MenuModule::pick(int index, int choice) const {
    return settled(pick_(routelume_page, index, choice));
}
int32_t MenuModule::press(int index) const { return settled(press_(routelume_page, index)); }
