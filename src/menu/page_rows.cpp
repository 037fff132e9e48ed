// The rows of the settings page: their values from the file, the callbacks
// through which the menu reports a change, and the poll that saves changes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "menu/menu.h"
#include "platform/platform.h"
#include "settings/settings.h"

// Builds the page's rows from the settings table, fills them with the values in the settings file,
// hands them to the menu and writes the user's changes back. The menu's callbacks only store a
// value, a changed flag and a time in the shared menu state; the file is written later, by a poll
// once the page has been still, or at once on request. A restore request takes the place of single
// edits in that save. Rows reach the menu only after a table is bound, and a row's own address is
// its user pointer, so the rows must stay where they are.
const ColourChoice colour_choices[5] = {
    {"Waypoint colour", "COLOR_PERSONAL"},
    {"Pink", "COLOR_PINK"},
    {"Red", "COLOR_RED"},
    {"Blue", "COLOR_BLUE"},
    {"Orange", "COLOR_ORANGE"},
};

namespace {

constexpr auto colour_count = static_cast<int32_t>(std::size(colour_choices));

// Every section but the two named here gets the turn signs heading, so a new section needs a case
// of its own.
const char* section_heading(const char* section) {
    if (std::strcmp(section, "General") == 0) return "General";
    if (std::strcmp(section, "Arrows") == 0) return "Arrows on the road";
    return "Turn signs";
}

PageRow heading_row(const char* section) {
    // The values follow PageRow's field order. Section and key stay null, which keeps a heading
    // from ever matching a lookup by setting.
    return {row_label, nullptr, nullptr, section_heading(section), nullptr, 0, 0, 0, 0, nullptr, 0};
}

// A colour row starts on the choice that names the setting's default.
float default_choice(const SettingDef& def) {
    for (int32_t i = 0; i < colour_count; ++i) {
        // The match is exact, case included; a default that names none of the choices falls to
        // index 0.
        if (std::strcmp(colour_choices[i].value, def.text) == 0) return static_cast<float>(i);
    }
    return 0;
}

PageRow setting_row(const SettingDef& def) {
    const PageRowDef& page = def.page;
    const bool colour = page.kind == row_choice;
    return {page.kind,
            def.section,
            def.key,
            page.label,
            page.description,
            colour ? default_choice(def) : def.initial,
            page.minimum,
            page.maximum,
            page.step,
            colour ? colour_choices : nullptr,
            colour ? colour_count : 0};
}

// The table's rows that are on the page, in the page's order (each row has a
// place of its own, so no order among equals is needed).
std::vector<const SettingDef*> page_settings() {
    std::vector<const SettingDef*> found;
    for (size_t i = 0; i < setting_count; ++i) {
        // In the settings table the kind row_label marks a setting that is not on the page.
        if (setting_table[i].page.kind != row_label) found.push_back(&setting_table[i]);
    }
    std::sort(found.begin(), found.end(),
              [](const SettingDef* a, const SettingDef* b) { return a->page.place < b->page.place; });
    return found;
}

}  // namespace

std::vector<PageRow> initial_page_rows() {
    std::vector<PageRow> rows;
    const char* section = nullptr;
    for (const SettingDef* def : page_settings()) {
        // A heading goes in wherever the section differs from the row before, so the places must
        // keep a section's rows together or its heading would appear twice.
        if (!section || std::strcmp(section, def->section) != 0)
            rows.push_back(heading_row(def->section));
        section = def->section;
        rows.push_back(setting_row(*def));
    }
    return rows;
}

// The rows are built during static initialisation, so the settings table must already be usable by
// then.
MenuState menu;

void reset_menu_state() {
    // Moving the vector out and back keeps its buffer, and so each row's address; the fresh values
    // are assigned element by element into it. The rows that MenuState{} builds for itself are
    // dropped.
    std::vector<PageRow> rows = std::move(menu.rows);
    const std::vector<PageRow> fresh = initial_page_rows();
    for (size_t i = 0; i < rows.size() && i < fresh.size(); ++i) rows[i] = fresh[i];
    menu = MenuState{};
    menu.rows = std::move(rows);
}

namespace {

constexpr uint64_t stillness_ms = 300;
constexpr int max_decimals = 4;

bool is_setting(const PageRow& row, const char* section, const char* key) {
    // Headings have null here, which strcmp must not be given.
    return row.section && row.key && std::strcmp(row.section, section) == 0 &&
           std::strcmp(row.key, key) == 0;
}

bool is_enabled_row(const PageRow& row) { return is_setting(row, "General", "Enabled"); }
bool is_debug_row(const PageRow& row) { return is_setting(row, "General", "Debug"); }

// Halves away from zero, as the page shows and writes integers.
int32_t rounded(float x) { return static_cast<int32_t>(std::lround(x)); }

const char* default_choice_value(const PageRow& row) {
    const int32_t index = static_cast<int32_t>(row.default_value);
    // The default is an index held as a float; one outside the list reads as the first choice.
    return row.choices[index >= 0 && index < row.choice_count ? index : 0].value;
}

std::string choice_file_text(const platform::IniFile& file, const PageRow& row) {
    return ini_read_text(file, row.section, row.key, default_choice_value(row));
}

// Gives the index of the listed choice, choice_count for the text kept in `other`, or -1 for a
// text that is neither.
float choice_value(const platform::IniFile& file, const PageRow& row) {
    const std::string text = choice_file_text(file, row);
    for (int32_t i = 0; i < row.choice_count; ++i) {
        if (equal_without_case(text, row.choices[i].value)) return static_cast<float>(i);
    }
    if (!row.other.empty() && equal_without_case(text, row.other)) {
        // One past the listed choices is where add_choice_row puts the \"Other\" item.
        return static_cast<float>(row.choice_count);
    }
    return -1;
}

// Enough decimals to show the step (0.1: one, 0.05: two), at most four.
int step_decimals(float step) {
    int d = 0;
    double scaled = step;
    // A step of 0.25 goes to 2.5 and then 25, which gives two decimals. The tolerance absorbs the
    // error of a float step such as 0.1; a step below 0.001 counts as whole.
    while (d < max_decimals && std::fabs(scaled - std::round(scaled)) > 0.001) {
        ++d;
        scaled *= 10;
    }
    return d;
}

std::string format_real(float x, float step) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", step_decimals(step), static_cast<double>(x));
    std::string out = text;
    // Zeros are cut only after a decimal point, or 100 would become 1. 1.50 becomes 1.5, and 2.00
    // becomes 2. and then 2.
    if (out.find('.') != std::string::npos) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

void note_page_change() {
    // 0 means that nothing is pending, so a clock that starts at 0 still counts.
    const uint64_t now = platform::tick_ms();
    menu.last_change.exchange(now != 0 ? now : 1);
}

void note_change(PageRow& row) {
    // The flag goes up before the time that makes a save look for it.
    row.changed.exchange(1);
    note_page_change();
}

PageRow& row_of(void* user) { return *static_cast<PageRow*>(user); }

bool page_still(uint64_t now) {
    const uint64_t last = menu.last_change.load();
    // A callback on another thread may note a tick later than `now`; without the comparison the
    // unsigned difference would wrap and look like a long stillness. With a last change at 1000,
    // 1299 is too early and 1300 is still.
    return last != 0 && now >= last && now - last >= stillness_ms;
}

void restore_defaults() {
    for (PageRow& row : menu.rows) {
        if (row.kind == row_label) continue;
        // An edit not yet saved is dropped, or the next save would write it over the default.
        row.changed.exchange(0);
        save_setting(row.section, row.key, format_row_value(row, row.default_value).c_str());
    }
    log_printf("tamo-menu: settings back to their defaults");
}

// Saves one changed row; true when the settings must be read again for it.
bool save_changed_row(PageRow& row, bool& saved) {
    const float x = row.value.load();
    const std::string text = format_row_value(row, x);
    // An empty text means there is nothing to write, as for a colour outside the list with no
    // other text kept.
    if (text.empty()) return false;
    save_setting(row.section, row.key, text.c_str());
    // Set before the two early returns below: the file was written even when no re-read is needed.
    saved = true;
    log_printf("tamo-menu: [%s] %s=%s", row.section, row.key, text.c_str());
    // These two live in the record; they take effect without a re-read.
    if (is_enabled_row(row)) {
        settings.General.Enabled = x > 0.5f;
        return false;
    }
    if (is_debug_row(row)) {
        settings.General.Debug = x > 0.5f;
        return false;
    }
    return true;
}

void log_refused(const PageRow& row, int32_t result) {
    log_printf("tamo-menu refused the row %s (%s)", row.label, menu_result_name(result));
}

int32_t add_choice_row(PageRow& row, float value) {
    // Room for every colour and the one \"Other\" item.
    const char* items[colour_count + 1];
    int32_t count = 0;
    for (int32_t i = 0; i < row.choice_count && i < colour_count; ++i)
        items[count++] = row.choices[i].label;
    // Freed right after the call: the menu copies what it keeps.
    const std::string other_item = "Other: " + row.other;
    if (!row.other.empty()) items[count++] = other_item.c_str();
    // A value of -1 matches no item, so the first one is shown as selected.
    const int32_t selected = value < 0 ? 0 : static_cast<int32_t>(value);
    return menu.ext->add_choice(menu_page_id, row.label, row.description, items, count, selected,
                                row_int_callback, &row, &row.item);
}

int32_t add_row(PageRow& row, float value) {
    switch (row.kind) {
        case row_label: return menu.ext->add_label(menu_page_id, row.label, &row.item);
        case row_toggle:
            return menu.ext->add_toggle(menu_page_id, row.label, row.description, value > 0.5f ? 1 : 0,
                                        row_toggle_callback, &row, &row.item);
        case row_int:
            return menu.ext->add_int(menu_page_id, row.label, row.description, rounded(value),
                                     static_cast<int32_t>(row.minimum), static_cast<int32_t>(row.maximum),
                                     static_cast<int32_t>(row.step), row_int_callback, &row, &row.item);
        case row_float:
            return menu.ext->add_float(menu_page_id, row.label, row.description, value, row.minimum,
                                       row.maximum, row.step, row_float_callback, &row, &row.item);
        case row_choice: return add_choice_row(row, value);
        // An unknown kind is reported like a refusal by the menu, so add_page_rows logs it and
        // goes on.
        default: return host_invalid_arg;
    }
}

}  // namespace

void row_toggle_callback(void* row, int32_t state) {
    // The value is stored before the row is marked, so a save that finds the mark reads the new
    // value.
    row_of(row).value.exchange(state != 0 ? 1.0f : 0.0f);
    note_change(row_of(row));
}

void row_int_callback(void* row, int32_t value) {
    row_of(row).value.exchange(static_cast<float>(value));
    note_change(row_of(row));
}

void row_float_callback(void* row, float value) {
    row_of(row).value.exchange(value);
    note_change(row_of(row));
}

void restore_press_callback(void*) {
    menu.restore_requested.exchange(1);
    note_page_change();
}

// The pointer leads into menu.rows itself; headings are never found.
PageRow* find_page_row(const char* section, const char* key) {
    if (!section || !key) return nullptr;
    for (PageRow& row : menu.rows) {
        if (is_setting(row, section, key)) return &row;
    }
    return nullptr;
}

namespace {

// The value `file` gives the row.
float row_value(const platform::IniFile& file, const PageRow& row) {
    // The live record: the hot keys flip these without writing the file.
    if (is_enabled_row(row)) return settings.General.Enabled ? 1.0f : 0.0f;
    if (is_debug_row(row)) return settings.General.Debug ? 1.0f : 0.0f;
    switch (row.kind) {
        case row_toggle:
            return ini_read_int(file, row.section, row.key, static_cast<int32_t>(row.default_value)) != 0
                       ? 1.0f
                       : 0.0f;
        case row_int:
        case row_float:
            // A number outside the row's range shows as the nearest limit. Whole-number rows are
            // rounded only when handed to the menu or formatted.
            return clamped(ini_read_float(file, row.section, row.key, row.default_value), row.minimum,
                           row.maximum);
        case row_choice: return choice_value(file, row);
        default: return 0;
    }
}

}  // namespace

// Opens the settings file on every call; loops over the rows use the overload that takes an open
// file.
float row_value(const PageRow& row) { return row_value(open_settings_file(), row); }

std::string format_row_value(const PageRow& row, float value) {
    switch (row.kind) {
        case row_toggle: return value > 0.5f ? "1" : "0";
        case row_int: return std::to_string(rounded(value));
        case row_float: return format_real(value, row.step);
        case row_choice: {
            const int32_t index = rounded(value);
            // Index 2 gives COLOR_RED; 5, the \"Other\" item, gives the text kept from the file,
            // so saving it does not alter that text.
            if (index >= 0 && index < row.choice_count) return row.choices[index].value;
            return row.other;
        }
        default: return {};
    }
}

namespace {

bool save_page_changes(bool& saved) {
    // Cleared before the flags are taken: a change that arrives during the save sets the time
    // again and gets a later save of its own.
    menu.last_change.exchange(0);
    if (menu.restore_requested.exchange(0)) {
        restore_defaults();
        saved = true;
        return true;
    }
    bool reread = false;
    for (PageRow& row : menu.rows) {
        // The flag is taken before the value is read, so a change landing in between is saved now
        // or marked again, not lost. Every changed row must be saved, so the loop does not stop at
        // the first that asks for a re-read.
        if (row.changed.exchange(0) && save_changed_row(row, saved)) reread = true;
    }
    return reread;
}

}  // namespace

bool poll_page_changes(bool& saved) {
    saved = false;
    if (!menu.ext || !page_still(platform::tick_ms())) return false;
    return save_page_changes(saved);
}

bool save_pending_page_changes(bool& saved) {
    saved = false;
    // Neither the bound table nor the stillness is asked for here, so changes are written even
    // after the menu is gone.
    if (menu.last_change.load() == 0) return false;
    return save_page_changes(saved);
}

namespace {

void refresh_row(const platform::IniFile& file, PageRow& row) {
    // Item 0 marks a row the menu does not hold: not added yet, refused or forgotten.
    if (!menu.ext || row.item == 0) return;
    const float x = row_value(file, row);
    // This replaces an edit still waiting to be saved, so pending changes must be written before a
    // refresh.
    row.value.exchange(x);
    switch (row.kind) {
        case row_toggle: menu.ext->set_toggle(row.item, x > 0.5f ? 1 : 0); break;
        case row_int: menu.ext->set_int(row.item, rounded(x)); break;
        case row_float: menu.ext->set_float(row.item, x); break;
        case row_choice:
            // A text that is neither listed nor the kept one has no item to select, so the menu's
            // selection stays as it is.
            if (x >= 0) menu.ext->set_choice(row.item, static_cast<int32_t>(x));
            break;
        default: break;
    }
}

}  // namespace

void refresh_row(PageRow& row) { refresh_row(open_settings_file(), row); }

// One read of the file serves every row.
void refresh_page_rows() {
    const platform::IniFile file = open_settings_file();
    for (PageRow& row : menu.rows) {
        if (!menu.ext) return;
        refresh_row(file, row);
    }
}

void add_page_rows() {
    if (!menu.ext) return;
    const platform::IniFile file = open_settings_file();
    for (PageRow& row : menu.rows) {
        row.item = 0;
        row.changed.store(0);
        if (row.kind == row_choice) {
            // Cleared first, so a text kept from an earlier registration is not offered again once
            // the file names a listed colour.
            row.other.clear();
            // With COLOR_GREEN in the file the first look gives -1 and the text is kept; the
            // second look below then gives 5, the \"Other\" item.
            if (row_value(file, row) < 0) row.other = choice_file_text(file, row);
        }
        const float value = row_value(file, row);
        row.value.store(value);
        const int32_t result = add_row(row, value);
        if (result != 0) {
            log_refused(row, result);
            // A refused row stays at 0 so that refreshes pass it by; the rows after it are still
            // added.
            row.item = 0;
        }
    }
    // The button's id is not kept, since nothing sets the button afterwards.
    uint64_t button = 0;
    menu.ext->add_button(menu_page_id, "Restore defaults",
                         "Puts every setting on this page back to its default.", restore_press_callback,
                         nullptr, &button);
}
