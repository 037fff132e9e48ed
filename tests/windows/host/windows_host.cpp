/*
 * Fills a HostApi with plain functions that find one shared state again through the table's
 * user_data pointer, and drives a loaded plug-in with it. load comes first, since init and
 * shutdown go through the exports it finds. Callbacks the plug-in registers are stored in the
 * state; run_pass starts the script callback on a detached thread, while key and draw call theirs
 * on the caller's thread. Two pass counters under the state's mutex pass control back and forth
 * between run_pass and wait_service, so the test normally looks at results while the script is
 * parked.
 */
#include "windows_host.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace windows_host {

using InitFn = int32_t (*)(const HostApi*, PluginInfo*);
using ShutdownFn = void (*)(const HostApi*);

// Everything the plug-in may reach through its table lives here, owned
// jointly by the host and its script thread, so that a parked thread never
// points at freed memory.
struct Host::State {
    Options options;
    HostApi table{};
    PluginInfo info{};
    HMODULE module = nullptr;
    InitFn init = nullptr;
    ShutdownFn shutdown = nullptr;
    InvokeHandler invoke;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log_lines;
    std::vector<Registration> registrations;
    // One counter serves the script, keyboard and draw slots, so no two registrations share a
    // handle and none gets zero.
    uint64_t next_handle = 0x100;
    ScriptCallback script = nullptr;
    KeyCallback keyboard = nullptr;
    DrawCallback drawing = nullptr;
    bool script_started = false;
    // Equal counts mean the script is parked or not yet started; requested ahead of done means a
    // pass is running. Both change only under the mutex.
    uint64_t passes_requested = 0;
    uint64_t passes_done = 0;
    // Used without the mutex: draw clears it, and draw_text appends while the draw callback runs
    // inside draw.
    std::vector<std::string> drawn_texts;
};

namespace {

Host::State& state_of(void* user_data) { return *static_cast<Host::State*>(user_data); }

void log_service(void* user_data, int32_t level, const TextView* line) {
    Host::State& state = state_of(user_data);
    // Another level fails the test, yet the line is still recorded.
    EXPECT_EQ(level, 2);
    std::lock_guard lock(state.mutex);
    // The text is taken by its size, not up to a terminator. A null view or null data becomes an
    // empty line, so there is one entry for each call.
    state.log_lines.emplace_back(line && line->data ? std::string(line->data, line->size) : "");
}

int32_t invoke_service(void* user_data, uint64_t id, NativeCall* call) {
    Host::State& state = state_of(user_data);
    if (!call) return host_invalid_arg;
    // Cleared before the handler runs, so a handler that sets nothing reports no results. Without
    // a handler the call succeeds with none.
    call->result_count = 0;
    return state.invoke ? state.invoke(id, *call) : int32_t(host_ok);
}

int32_t lookup_service(void*, const TextView*, uint64_t*) { return host_not_found; }

int32_t game_info_service(void* user_data, GameInfo* info) {
    Host::State& state = state_of(user_data);
    // A larger size is accepted, a smaller one refused, because the writes below must fit the
    // caller's structure.
    if (!info || info->size < sizeof(GameInfo)) return host_invalid_arg;
    info->build_stamp = state.options.build_stamp;
    info->image_base = state.options.image_base;
    return host_ok;
}

// One callback slot of the table: where the host keeps the callback and the
// names its register and unregister calls are recorded under.
template <class Callback>
struct CallbackSlot {
    Callback Host::State::*callback;
    const char* register_name;
    const char* unregister_name;
};

constexpr CallbackSlot<ScriptCallback> script_slot{&Host::State::script, "register_script",
                                                   "unregister_script"};
constexpr CallbackSlot<KeyCallback> keyboard_slot{&Host::State::keyboard, "register_keyboard",
                                                  "unregister_keyboard"};
constexpr CallbackSlot<DrawCallback> draw_slot{&Host::State::drawing, "register_draw", "unregister_draw"};

// The slot is a template argument, so each instance is an ordinary function that needs no extra
// data and fits a table entry.
template <class Callback, const CallbackSlot<Callback>& slot>
int32_t register_callback(void* user_data, Callback callback, void*, uint64_t* handle) {
    Host::State& state = state_of(user_data);
    if (!callback || !handle) return host_invalid_arg;
    std::lock_guard lock(state.mutex);
    *handle = state.next_handle++;
    state.registrations.push_back({slot.register_name, *handle});
    // A second registration in the same slot replaces the callback, but both calls stay recorded.
    state.*slot.callback = callback;
    return host_ok;
}

// Records the call with whatever handle came in, known or not, and leaves the stored callback as
// it is.
template <class Callback, const CallbackSlot<Callback>& slot>
void unregister_callback(void* user_data, uint64_t handle) {
    Host::State& state = state_of(user_data);
    std::lock_guard lock(state.mutex);
    state.registrations.push_back({slot.unregister_name, handle});
}

// The end of a pass, on the script thread: hand the frame back and sleep
// until the host asks for the next one.
void wait_service(void* user_data, double) {
    Host::State& state = state_of(user_data);
    std::unique_lock lock(state.mutex);
    // In the first pass this takes done from 0 to 1, equal to requested, which releases run_pass.
    // The wait below then holds until requested becomes 2.
    ++state.passes_done;
    state.changed.notify_all();
    // The condition is tested under the mutex, so neither a stray wake-up nor a request made early
    // can upset the handshake.
    state.changed.wait(lock, [&] { return state.passes_requested > state.passes_done; });
}

void draw_text(void* host, float, float, const TextView* text, float, float, float, float, float,
               int32_t) {
    // This pointer is the draw context's host field, which draw sets to the same state that
    // user_data holds.
    Host::State& state = state_of(host);
    state.drawn_texts.emplace_back(text && text->data ? std::string(text->data, text->size) : "");
}

void draw_rect(void*, float, float, float, float, float, float, float, float, int32_t) {}

}  // namespace

Host::Host(Options options) : state_(std::make_shared<State>()) {
    state_->options = options;
    HostApi& table = state_->table;
    table.size = sizeof(HostApi);
    table.abi_major = 1;
    table.abi_minor = 5;
    table.user_data = state_.get();
    table.log = log_service;
    table.invoke = invoke_service;
    // A service that is not offered stays null in the table. The draw and keyboard pairs below get
    // the same from the table's zero initialisation.
    table.lookup = options.offer_lookup ? lookup_service : nullptr;
    table.game_info = options.offer_game_info ? game_info_service : nullptr;
    table.register_script = register_callback<ScriptCallback, script_slot>;
    table.unregister_script = unregister_callback<ScriptCallback, script_slot>;
    table.wait = wait_service;
    if (options.offer_draw) {
        table.register_draw = register_callback<DrawCallback, draw_slot>;
        table.unregister_draw = unregister_callback<DrawCallback, draw_slot>;
    }
    if (options.offer_keyboard) {
        table.register_keyboard = register_callback<KeyCallback, keyboard_slot>;
        table.unregister_keyboard = unregister_callback<KeyCallback, keyboard_slot>;
    }
}

// Drops the host's share of the state. A started script thread holds its own share, and the module
// is not freed here.
Host::~Host() = default;

bool Host::load(const std::string& module_path, std::string& error) {
    HMODULE module = LoadLibraryA(module_path.c_str());
    if (!module) {
        error = "LoadLibrary failed with " + std::to_string(GetLastError());
        return false;
    }
    // Stored before the exports are checked, so unload can still free a module that load turned
    // down.
    state_->module = module;
    // The step through void* avoids a compiler warning about casting between unlike function
    // types.
    state_->init =
        reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(module, "tamo_plugin_init")));
    state_->shutdown = reinterpret_cast<ShutdownFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "tamo_plugin_shutdown")));
    if (!state_->init || !state_->shutdown) {
        error = "the module lacks an entry point";
        return false;
    }
    return true;
}

int32_t Host::init() { return init_with(&state_->table, &state_->info); }

int32_t Host::init_with(const HostApi* table, PluginInfo* info) {
    if (!state_->init) return host_unavailable;
    return state_->init(table, info);
}

void Host::shutdown() { shutdown_with(&state_->table); }

void Host::shutdown_with(const HostApi* table) {
    if (state_->shutdown) state_->shutdown(table);
}

bool Host::unload() {
    if (!state_->module || state_->script_started) return false;
    // The pointers are cleared even if the call fails, so a later init answers host_unavailable
    // and a later unload false.
    const bool freed = FreeLibrary(state_->module) != 0;
    state_->module = nullptr;
    state_->init = nullptr;
    state_->shutdown = nullptr;
    return freed;
}

bool Host::run_pass() {
    std::shared_ptr<State> state = state_;
    std::unique_lock lock(state->mutex);
    // Tested before the request is counted, so a failed call leaves the two counts equal.
    if (!state->script) {
        ADD_FAILURE() << "no script callback registered";
        return false;
    }
    ++state->passes_requested;
    if (!state->script_started) {
        state->script_started = true;
        // The thread keeps the state alive: it parks in wait_service for good.
        std::thread([state] { state->script(nullptr); }).detach();
    }
    state->changed.notify_all();
    // Waiting releases the mutex, which the script needs for logging, registering and wait. After
    // a timeout the counts stay apart: with requested 2 and done 0, the script must reach wait
    // twice before the next pass counts as back.
    const bool back = state->changed.wait_for(lock, std::chrono::seconds(30), [&] {
        return state->passes_done == state->passes_requested;
    });
    if (!back) ADD_FAILURE() << "the script thread did not come back to wait";
    return back;
}

bool Host::run_until(const std::function<bool()>& done, uint32_t limit_ms) {
    const ULONGLONG until = GetTickCount64() + limit_ms;
    while (!done()) {
        // The limit is tested between passes only, so a slow pass can overrun it. A failed pass
        // ends the loop at once.
        if (GetTickCount64() > until || !run_pass()) return false;
        Sleep(5);
    }
    return true;
}

void Host::key(int32_t vk, bool down, uint32_t flags) {
    KeyCallback callback;
    {
        // Only the pointer is read under the lock. The callback may log or register, and those
        // services lock the same non-recursive mutex.
        std::lock_guard lock(state_->mutex);
        callback = state_->keyboard;
    }
    if (callback) callback(nullptr, vk, down ? 1 : 0, flags);
}

std::vector<std::string> Host::draw(float width, float height) {
    DrawCallback callback;
    {
        std::lock_guard lock(state_->mutex);
        callback = state_->drawing;
    }
    state_->drawn_texts.clear();
    DrawContext context{};
    context.host = state_.get();
    context.width = width;
    context.height = height;
    context.rect = draw_rect;
    context.text = draw_text;
    // Without a draw callback the result is an empty list. The context lives on this stack frame
    // and is valid only during the call.
    if (callback) callback(nullptr, &context);
    return state_->drawn_texts;
}

// Neither this nor invoke_service takes the mutex, so change the handler only while no pass is
// running.
void Host::set_invoke(InvokeHandler handler) { state_->invoke = std::move(handler); }

const HostApi& Host::table() const { return state_->table; }

const PluginInfo& Host::info() const { return state_->info; }

std::vector<std::string> Host::log_lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->log_lines;
}

int Host::logged(const std::string& part) const {
    std::lock_guard lock(state_->mutex);
    // Counts lines, not occurrences: a line holding the part twice counts once, and an empty part
    // matches each line.
    return int(
        std::count_if(state_->log_lines.begin(), state_->log_lines.end(),
                      [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

std::vector<Registration> Host::registrations() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations;
}

}  // namespace windows_host
