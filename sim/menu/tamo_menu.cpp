// The substitute menu plug-in: keeps the pages and items other plug-ins add
// through its MenuExt table, copies every text it keeps, answers with result
// codes (refusals configurable), and runs the items' callbacks on a worker
// thread of its own when the control interface acts as the user.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abi/menu_ext.h"
#include "menu_control.h"

// Two sides meet in one shared Menu object. Other plug-ins fetch a MenuExt table through
// tamo_menu_get_ext_v1 and use its functions to add pages and items and to show new values; the
// tamo_menu_ control functions read those pages back or act as the user. A user action finds the
// item by page id and index, stores the new value at once and queues an Action, which the worker
// thread later turns into a call of the plug-in's function. One mutex covers all of this, but it
// is released while a callback runs, so a callback may itself call the table's functions.
#define TAMO_MENU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t result_ok = 0;
constexpr int32_t result_invalid_arg = 1;
// Answered by register_page alone, when a page with the same id is still registered.
constexpr int32_t result_already_registered = 4;
constexpr int32_t result_not_found = 6;
constexpr int32_t result_unavailable = 7;

// The function members are alternatives: an add_ function fills the one that fits the item's kind,
// and run_callback picks by kind again. Choice lists share the integer member with integer
// sliders.
struct Callback {
    MenuPressFn press = nullptr;
    MenuToggleFn toggle = nullptr;
    MenuIntFn integer = nullptr;
    MenuFloatFn real = nullptr;
    void* user = nullptr;
};

struct Item {
    uint64_t handle = 0;
    int32_t kind = TAMO_MENU_LABEL;
    std::string label;
    std::string description;
    std::vector<std::string> choices;
    // One double serves every kind: 0 or 1 for a toggle, the position of a slider, the selected
    // index of a choice list. Both int32_t and float convert to double exactly, so nothing is lost
    // on the way in.
    double value = 0;
    double minimum = 0;
    double maximum = 0;
    double step = 0;
    Callback callback;
    // Counts the set_ calls for this item only; the total over all items is in TamoMenuStats.
    int32_t set_calls = 0;
};

struct Page {
    std::string id;
    std::string title;
    std::string description;
    // Drawn from the same counter as item handles, so a page and an item never share a number.
    uint64_t handle = 0;
    std::vector<Item> items;
};

// One user action waiting for the worker: the item's callback and the value it reports.
struct Action {
    // The page's handle rather than a pointer, so an action can be matched to its page in
    // unregister_page without depending on the page's lifetime.
    uint64_t page = 0;
    int32_t kind = TAMO_MENU_LABEL;
    Callback callback;
    // The value at the moment of the user action. Later changes to the item do not alter what an
    // already queued callback reports.
    double value = 0;
};

TamoMenuConfig default_config() {
    // The empty braces zero every field not set below, so by default register_page does not refuse
    // and the first table is handed out.
    TamoMenuConfig config{};
    config.offer_table = 1;
    config.size = sizeof(MenuExt);
    config.version = 1;
    return config;
}

struct Menu {
    // Not recursive: a function that holds it must not call another one that locks it, which is
    // why the lookups and Menu's own methods expect the caller to hold it already.
    std::mutex mutex;
    // Shared by all waiters: the worker waits on it for work, while wait_idle, reset and
    // unregister_page wait for a callback to end. Wake-ups therefore use notify_all, since
    // notify_one could wake a thread whose condition has not changed.
    std::condition_variable changed;
    TamoMenuConfig config = default_config();
    // Maps an item label to the code its add_ calls get. A label without an entry is accepted.
    std::map<std::string, int32_t> refusals;
    // A list keeps each page in place while others are added or removed, so the iterator that
    // unregister_page holds across its wait is not moved by such changes.
    std::list<Page> pages;
    // Never reset, so that a handle from before a reset stays unknown.
    uint64_t next_handle = 0x1000;
    TamoMenuStats stats{};
    // Two tables with equal contents at different addresses. They are rewritten in place by
    // apply_config, so a pointer handed out earlier stays valid and shows the new size and
    // version.
    MenuExt tables[2]{};

    std::deque<Action> queue;
    // Handle of the page whose callback is running, 0 when none is. Handles start at 0x1000, so 0
    // cannot be mistaken for a page.
    uint64_t running_page = 0;
    bool running = false;
    bool stopping = false;
    std::thread worker;

    Menu();
    ~Menu();
    void apply_config();
    void work();
    void start_worker();
    // Waits until no callback runs, unless called from a callback itself.
    void wait_not_running(std::unique_lock<std::mutex>& lock);
    void enqueue(const Page& page, const Item& item, double value);
};

Menu& menu() {
    // Built on first use, and destroyed at unload or exit, where the destructor joins the worker.
    static Menu instance;
    return instance;
}

// ---------------------------------------------------------------------------
// Lookups, under the lock
// ---------------------------------------------------------------------------

Page* page_by_id(Menu& m, const char* page_id) {
    if (!page_id) return nullptr;
    for (Page& page : m.pages) {
        if (page.id == page_id) return &page;
    }
    return nullptr;
}

Item* item_by_handle(Menu& m, uint64_t handle, int32_t kind) {
    // Zero counts as unknown without a search. A known handle used with the wrong kind, such as
    // set_int on a toggle, also yields null and so is counted as an unknown handle by set_item.
    if (handle == 0) return nullptr;
    for (Page& page : m.pages) {
        for (Item& item : page.items) {
            if (item.handle == handle) return item.kind == kind ? &item : nullptr;
        }
    }
    return nullptr;
}

Item* item_at(Page* page, int32_t index) {
    // Accepts a null page so that callers can pass the result of page_by_id straight in. The
    // pointer returned leads into the page's vector and holds only while the lock is held, because
    // adding an item may move the others.
    if (!page || index < 0 || index >= static_cast<int32_t>(page->items.size())) return nullptr;
    return &page->items[static_cast<size_t>(index)];
}

int32_t copy_text(const std::string& text, char* out, size_t capacity) {
    // The capacity test also keeps capacity - 1 from wrapping around at 0. With the text "Speed"
    // and a capacity of 3, two characters and the terminator are written and 5 is returned, so the
    // caller can tell that the text was cut. A null buffer just asks for the length.
    if (out && capacity > 0) {
        const size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}

double clamp_to_slider(const Item& item, double value) {
    // std::clamp needs minimum <= maximum, which valid_slider has checked before a slider is ever
    // stored.
    double v = std::clamp(value, item.minimum, item.maximum);
    if (item.kind == TAMO_MENU_INT) v = std::round(v);
    // Rounds to the float the callback will receive, so the value shown and the value reported
    // agree. Without it the sum of value and step would keep digits that a float cannot hold.
    if (item.kind == TAMO_MENU_FLOAT) v = static_cast<float>(v);
    return v;
}

// ---------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------

Menu::Menu() { apply_config(); }

Menu::~Menu() {
    {
        // The lock must be released before the join below: the worker needs the mutex to wake up
        // and see stopping, and joining while holding it would never end.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        queue.clear();
    }
    changed.notify_all();
    // A callback already running is waited for here. The worker exists only once something has
    // been queued, and a thread object still joinable when destroyed would terminate the process.
    if (worker.joinable()) worker.join();
}

void run_callback(const Action& action) {
    const Callback& c = action.callback;
    switch (action.kind) {
        case TAMO_MENU_BUTTON: c.press(c.user); break;
        case TAMO_MENU_TOGGLE: c.toggle(c.user, action.value != 0 ? 1 : 0); break;
        case TAMO_MENU_INT:
        // A choice list reports its selected index through the integer callback.
        case TAMO_MENU_CHOICE: c.integer(c.user, static_cast<int32_t>(action.value)); break;
        case TAMO_MENU_FLOAT: c.real(c.user, static_cast<float>(action.value)); break;
        // Labels have no callback, and no user action queues one.
        default: break;
    }
}

void Menu::work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || !queue.empty(); });
        // Checked before the queue is read, so that stopping wins over actions still waiting.
        if (stopping) return;
        // Copied out, because the queue may be changed by other threads once the lock is released.
        const Action action = queue.front();
        queue.pop_front();
        // Set under the same lock as the pop. Otherwise a waiter could find the queue empty and
        // nothing running although this action's callback is still to come.
        running = true;
        running_page = action.page;
        // The callback runs without the lock since it may call back into the menu, for instance
        // set_int, which would deadlock on the mutex otherwise.
        lock.unlock();
        run_callback(action);
        lock.lock();
        running = false;
        running_page = 0;
        ++stats.callbacks_run;
        // Tells reset, unregister_page and wait_idle that this callback has ended.
        changed.notify_all();
    }
}

void Menu::start_worker() {
    // The thread starts with the first queued action and stays joinable until the destructor, so
    // later calls do nothing. A new worker first blocks on the mutex, which the caller holds.
    if (!worker.joinable()) worker = std::thread([this] { work(); });
}

void Menu::wait_not_running(std::unique_lock<std::mutex>& lock) {
    // On the worker thread the running callback is the caller itself, and waiting for it to end
    // would never finish.
    if (worker.joinable() && std::this_thread::get_id() == worker.get_id()) return;
    changed.wait(lock, [this] { return !running; });
}

void Menu::enqueue(const Page& page, const Item& item, double value) {
    // Needs the lock held. Handle, kind, callback and value are all copied, so the action no
    // longer depends on the item.
    queue.push_back(Action{page.handle, item.kind, item.callback, value});
    start_worker();
    changed.notify_all();
}

// ---------------------------------------------------------------------------
// The MenuExt functions
// ---------------------------------------------------------------------------

int32_t register_page(const char* page_id, const char* title, const char* description, uint64_t* handle) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.stats.register_page_calls;
    int32_t result = result_ok;
    // The order of the checks decides the answer: bad arguments come before the configured
    // refusal, and that before a duplicate id. A refused page leaves the handle untouched, unlike
    // a refused item.
    if (!page_id || !title || !handle) {
        result = result_invalid_arg;
    } else if (m.config.register_page_result != 0) {
        result = m.config.register_page_result;
    } else if (page_by_id(m, page_id)) {
        result = result_already_registered;
    }
    if (result != result_ok) {
        ++m.stats.refused_calls;
        return result;
    }
    Page page;
    page.id = page_id;
    page.title = title;
    page.description = description ? description : "";
    page.handle = m.next_handle++;
    *handle = page.handle;
    m.pages.push_back(std::move(page));
    return result_ok;
}

void unregister_page(uint64_t handle) {
    Menu& m = menu();
    std::unique_lock<std::mutex> lock(m.mutex);
    ++m.stats.unregister_page_calls;
    auto page = std::find_if(m.pages.begin(), m.pages.end(),
                             [handle](const Page& p) { return p.handle == handle; });
    if (page == m.pages.end()) return;
    // After this returns no callback of the page runs: its owner may go away.
    std::erase_if(m.queue, [handle](const Action& a) { return a.page == handle; });
    // Only a callback of this very page is waited for; those of other pages may go on.
    while (m.running && m.running_page == handle) {
        // A page may be unregistered from its own callback. The worker cannot wait for itself, so
        // the page is removed while that callback finishes on its own copy of the action.
        if (m.worker.joinable() && std::this_thread::get_id() == m.worker.get_id()) break;
        m.changed.wait(lock);
    }
    m.pages.erase(page);
}

// Common checks and bookkeeping of the add_ functions: the result code, and on
// success the new item appended to its page.
int32_t add_item(const char* page_id, Item item, bool valid, uint64_t* handle) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.stats.add_calls;
    Page* page = page_by_id(m, page_id);
    int32_t result = result_ok;
    // Arguments are judged first, then the page, then the label's refusal, so a refusal code is
    // seen only for an add_ call that would otherwise have succeeded.
    if (!handle || !valid) {
        result = result_invalid_arg;
    } else if (!page) {
        result = result_not_found;
    } else if (auto refusal = m.refusals.find(item.label); refusal != m.refusals.end()) {
        result = refusal->second;
    }
    if (result != result_ok) {
        ++m.stats.refused_calls;
        // A refusal still hands out a handle, one this menu never knows: the
        // caller must not keep it.
        if (handle) *handle = m.next_handle++;
        return result;
    }
    item.handle = m.next_handle++;
    *handle = item.handle;
    // The index on the page is the order of successful adds; refused items leave no gap.
    page->items.push_back(std::move(item));
    return result_ok;
}

Item make_item(int32_t kind, const char* label, const char* description) {
    Item item;
    item.kind = kind;
    // A null label becomes an empty string just so that the item can be built; the add_ functions
    // pass valid as false for it, and add_item then drops the item.
    item.label = label ? label : "";
    item.description = description ? description : "";
    return item;
}

Item make_slider(int32_t kind, const char* label, const char* description, double value, double minimum,
                 double maximum, double step) {
    Item item = make_item(kind, label, description);
    item.value = value;
    item.minimum = minimum;
    item.maximum = maximum;
    item.step = step;
    return item;
}

// A step of zero or less is refused because a slide could not move in its direction with it. Equal
// ends are allowed and give a slider that stays put.
bool valid_slider(const Item& item) { return item.minimum <= item.maximum && item.step > 0; }

int32_t add_button(const char* page_id, const char* label, const char* description, MenuPressFn press,
                   void* user, uint64_t* handle) {
    Item item = make_item(TAMO_MENU_BUTTON, label, description);
    item.callback.press = press;
    item.callback.user = user;
    return add_item(page_id, std::move(item), label && press, handle);
}

int32_t add_toggle(const char* page_id, const char* label, const char* description, int32_t state,
                   MenuToggleFn toggle, void* user, uint64_t* handle) {
    // A toggle is stored as a slider from 0 to 1 with step 1, and any non-zero state becomes 1.
    Item item = make_slider(TAMO_MENU_TOGGLE, label, description, state != 0 ? 1 : 0, 0, 1, 1);
    item.callback.toggle = toggle;
    item.callback.user = user;
    return add_item(page_id, std::move(item), label && toggle, handle);
}

// Integer and real sliders differ only in their number type and callback slot.
template <class Number, class Changed>
int32_t add_number(int32_t kind, Changed Callback::*slot, const char* page_id, const char* label,
                   const char* description, Number value, Number minimum, Number maximum, Number step,
                   Changed changed, void* user, uint64_t* handle) {
    Item item = make_slider(kind, label, description, value, minimum, maximum, step);
    // The pointer to member selects which function of Callback is filled, and its type forces the
    // callback's type to match.
    item.callback.*slot = changed;
    item.callback.user = user;
    const bool valid = label && changed && valid_slider(item);
    return add_item(page_id, std::move(item), valid, handle);
}

int32_t add_int(const char* page_id, const char* label, const char* description, int32_t value,
                int32_t minimum, int32_t maximum, int32_t step, MenuIntFn changed, void* user,
                uint64_t* handle) {
    return add_number(TAMO_MENU_INT, &Callback::integer, page_id, label, description, value, minimum,
                      maximum, step, changed, user, handle);
}

int32_t add_float(const char* page_id, const char* label, const char* description, float value,
                  float minimum, float maximum, float step, MenuFloatFn changed, void* user,
                  uint64_t* handle) {
    return add_number(TAMO_MENU_FLOAT, &Callback::real, page_id, label, description, value, minimum,
                      maximum, step, changed, user, handle);
}

int32_t add_choice(const char* page_id, const char* label, const char* description,
                   const char* const* items, int32_t count, int32_t selected, MenuIntFn changed,
                   void* user, uint64_t* handle) {
    Item item = make_item(TAMO_MENU_CHOICE, label, description);
    bool valid = label && changed && items && count > 0 && selected >= 0 && selected < count;
    // The loop stops at the first null text. The test of valid also keeps items from being read
    // when the earlier checks failed.
    for (int32_t i = 0; valid && i < count; ++i) {
        if (!items[i]) valid = false;
        else item.choices.emplace_back(items[i]);
    }
    item.value = selected;
    item.callback.integer = changed;
    item.callback.user = user;
    return add_item(page_id, std::move(item), valid, handle);
}

int32_t add_label(const char* page_id, const char* text, uint64_t* handle) {
    return add_item(page_id, make_item(TAMO_MENU_LABEL, text, nullptr), text != nullptr, handle);
}

// The set_ functions: the plug-in shows a value it holds.
template <class Apply>
void set_item(uint64_t handle, int32_t kind, Apply apply) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Nothing is queued here: a value set by the plug-in does not come back to it as a callback,
    // so a callback may set its own item without starting a loop.
    Item* item = item_by_handle(m, handle, kind);
    if (!item) {
        ++m.stats.set_unknown_calls;
        return;
    }
    ++m.stats.set_calls;
    ++item->set_calls;
    apply(*item);
}

void set_toggle(uint64_t handle, int32_t state) {
    set_item(handle, TAMO_MENU_TOGGLE, [state](Item& item) { item.value = state != 0 ? 1 : 0; });
}

void set_int(uint64_t handle, int32_t value) {
    set_item(handle, TAMO_MENU_INT, [value](Item& item) { item.value = clamp_to_slider(item, value); });
}

void set_float(uint64_t handle, float value) {
    set_item(handle, TAMO_MENU_FLOAT, [value](Item& item) { item.value = clamp_to_slider(item, value); });
}

// A selection outside the list is ignored; the list keeps what it showed.
void set_choice(uint64_t handle, int32_t selected) {
    set_item(handle, TAMO_MENU_CHOICE, [selected](Item& item) {
        if (selected >= 0 && selected < static_cast<int32_t>(item.choices.size())) {
            item.value = selected;
        }
    });
}

void Menu::apply_config() {
    // Both tables are filled, so switching second_table changes only the address handed out. The
    // other configuration fields are read from config at the time of each call.
    for (MenuExt& table : tables) {
        table.size = config.size;
        table.version = config.version;
        table.register_page = register_page;
        table.unregister_page = unregister_page;
        table.add_button = add_button;
        table.add_toggle = add_toggle;
        table.set_toggle = set_toggle;
        table.add_int = add_int;
        table.add_float = add_float;
        table.add_choice = add_choice;
        table.add_label = add_label;
        table.set_int = set_int;
        table.set_float = set_float;
        table.set_choice = set_choice;
    }
}

// ---------------------------------------------------------------------------
// User actions
// ---------------------------------------------------------------------------

// Runs `act` on the item under the lock when it has the wanted kind.
template <class Act>
int32_t user_action(const char* page_id, int32_t index, int32_t kind_a, int32_t kind_b, Act act) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    Page* page = page_by_id(m, page_id);
    Item* item = item_at(page, index);
    // A missing page ends here too, since item_at returns null for it. That makes it valid to
    // dereference page below.
    if (!item) return result_not_found;
    // Two kinds are accepted so that one action can serve integer and real sliders; actions for a
    // single kind pass it twice.
    if (item->kind != kind_a && item->kind != kind_b) return result_invalid_arg;
    return act(m, *page, *item);
}

}  // namespace

TAMO_MENU_EXPORT const MenuExt* tamo_menu_get_ext_v1() {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.stats.get_ext_calls;
    // The call is counted above even when no table is offered.
    if (!m.config.offer_table) return nullptr;
    return &m.tables[m.config.second_table ? 1 : 0];
}

TAMO_MENU_EXPORT void tamo_menu_get_config(TamoMenuConfig* out) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (out) *out = m.config;
}

TAMO_MENU_EXPORT void tamo_menu_configure(const TamoMenuConfig* config) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Null puts the defaults back. Pages, refusals and counters are kept, unlike in
    // tamo_menu_reset.
    m.config = config ? *config : default_config();
    m.apply_config();
}

TAMO_MENU_EXPORT void tamo_menu_refuse_item(const char* label, int32_t code) {
    if (!label) return;
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (code == result_ok) m.refusals.erase(label);
    else m.refusals[label] = code;
}

TAMO_MENU_EXPORT void tamo_menu_reset() {
    Menu& m = menu();
    std::unique_lock<std::mutex> lock(m.mutex);
    // Emptied before the wait, so that the worker finds nothing more to start from it once the
    // current callback ends.
    m.queue.clear();
    m.wait_not_running(lock);
    m.pages.clear();
    m.refusals.clear();
    // Cleared after the wait, because the worker still adds to callbacks_run when the running
    // callback returns.
    m.stats = TamoMenuStats{};
    m.config = default_config();
    m.apply_config();
}

TAMO_MENU_EXPORT void tamo_menu_get_stats(TamoMenuStats* out) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (out) *out = m.stats;
}

TAMO_MENU_EXPORT int32_t tamo_menu_page(const char* page_id, TamoMenuPage* out) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    const Page* page = page_by_id(m, page_id);
    if (!page) return result_not_found;
    if (out) *out = TamoMenuPage{page->handle, static_cast<int32_t>(page->items.size())};
    return result_ok;
}

TAMO_MENU_EXPORT int32_t tamo_menu_item(const char* page_id, int32_t index, TamoMenuItem* out) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    const Item* item = item_at(page_by_id(m, page_id), index);
    if (!item) return result_not_found;
    if (out) {
        *out = TamoMenuItem{};
        out->handle = item->handle;
        out->kind = item->kind;
        out->choice_count = static_cast<int32_t>(item->choices.size());
        out->value = item->value;
        out->minimum = item->minimum;
        out->maximum = item->maximum;
        out->step = item->step;
        out->set_calls = item->set_calls;
    }
    return result_ok;
}

TAMO_MENU_EXPORT int32_t tamo_menu_text(const char* page_id, int32_t index, int32_t which, char* out,
                                        size_t capacity) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    Page* page = page_by_id(m, page_id);
    if (!page) return -1;
    // The page's own texts are answered before the item lookup, so any index will do for them,
    // even on a page without items.
    if (which == TAMO_MENU_TEXT_TITLE) return copy_text(page->title, out, capacity);
    if (which == TAMO_MENU_TEXT_PAGE_DESCRIPTION) return copy_text(page->description, out, capacity);
    const Item* item = item_at(page, index);
    if (!item) return -1;
    if (which == TAMO_MENU_TEXT_LABEL) return copy_text(item->label, out, capacity);
    if (which == TAMO_MENU_TEXT_DESCRIPTION) return copy_text(item->description, out, capacity);
    return -1;
}

TAMO_MENU_EXPORT int32_t tamo_menu_choice_text(const char* page_id, int32_t index, int32_t choice,
                                               char* out, size_t capacity) {
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    const Item* item = item_at(page_by_id(m, page_id), index);
    if (!item || choice < 0 || choice >= static_cast<int32_t>(item->choices.size())) return -1;
    return copy_text(item->choices[static_cast<size_t>(choice)], out, capacity);
}

TAMO_MENU_EXPORT int32_t tamo_menu_find_item(const char* page_id, int32_t kind, const char* label,
                                             int32_t occurrence) {
    if (!label) return -1;
    Menu& m = menu();
    std::lock_guard<std::mutex> lock(m.mutex);
    const Page* page = page_by_id(m, page_id);
    if (!page) return -1;
    for (size_t i = 0; i < page->items.size(); ++i) {
        const Item& item = page->items[i];
        // The occurrence is counted down only when kind and label both match, because && stops
        // early. With matches at indexes 2 and 5, occurrence 1 passes over 2, becoming 0, and
        // returns 5.
        if ((kind == TAMO_MENU_ANY_KIND || item.kind == kind) && item.label == label && occurrence-- == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

TAMO_MENU_EXPORT int32_t tamo_menu_slide(const char* page_id, int32_t index, int32_t steps) {
    return user_action(page_id, index, TAMO_MENU_INT, TAMO_MENU_FLOAT,
                       [steps](Menu& m, Page& page, Item& item) {
                           const double direction = steps < 0 ? -1 : 1;
                           for (int32_t n = 0; n < std::abs(steps); ++n) {
                               const double next =
                                   clamp_to_slider(item, item.value + direction * item.step);
                               // At an end the clamped value no longer changes, and the remaining
                               // steps are dropped without callbacks. From 9 with maximum 10 and
                               // step 2, three steps up queue one callback with 10: the first is
                               // clamped from 11, and the second would give 10 again.
                               if (next == item.value) break;
                               item.value = next;
                               m.enqueue(page, item, next);
                           }
                           return result_ok;
                       });
}

TAMO_MENU_EXPORT int32_t tamo_menu_slide_to(const char* page_id, int32_t index, double value) {
    return user_action(page_id, index, TAMO_MENU_INT, TAMO_MENU_FLOAT,
                       [value](Menu& m, Page& page, Item& item) {
                           item.value = clamp_to_slider(item, value);
                           // Queued even when the value stays the same, unlike in tamo_menu_slide,
                           // so the caller can count on one callback per call.
                           m.enqueue(page, item, item.value);
                           return result_ok;
                       });
}

TAMO_MENU_EXPORT int32_t tamo_menu_flip(const char* page_id, int32_t index) {
    return user_action(page_id, index, TAMO_MENU_TOGGLE, TAMO_MENU_TOGGLE,
                       [](Menu& m, Page& page, Item& item) {
                           item.value = item.value != 0 ? 0 : 1;
                           m.enqueue(page, item, item.value);
                           return result_ok;
                       });
}

TAMO_MENU_EXPORT int32_t tamo_menu_pick(const char* page_id, int32_t index, int32_t choice) {
    return user_action(page_id, index, TAMO_MENU_CHOICE, TAMO_MENU_CHOICE,
                       [choice](Menu& m, Page& page, Item& item) {
                           // Checked before anything is changed, so a refused choice leaves the
                           // selection as it was and queues nothing.
                           if (choice < 0 || choice >= static_cast<int32_t>(item.choices.size())) {
                               return result_invalid_arg;
                           }
                           item.value = choice;
                           m.enqueue(page, item, choice);
                           return result_ok;
                       });
}

TAMO_MENU_EXPORT int32_t tamo_menu_press(const char* page_id, int32_t index) {
    return user_action(page_id, index, TAMO_MENU_BUTTON, TAMO_MENU_BUTTON,
                       [](Menu& m, Page& page, Item& item) {
                           // A button has no value to report; run_callback passes only the user
                           // pointer.
                           m.enqueue(page, item, 0);
                           return result_ok;
                       });
}

TAMO_MENU_EXPORT int32_t tamo_menu_wait_idle(uint32_t timeout_ms) {
    Menu& m = menu();
    std::unique_lock<std::mutex> lock(m.mutex);
    const bool idle = m.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                         [&m] { return m.queue.empty() && !m.running; });
    return idle ? result_ok : result_unavailable;
}
