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
    uint64_t next_handle = 0x100;
    ScriptCallback script = nullptr;
    KeyCallback keyboard = nullptr;
    DrawCallback drawing = nullptr;
    bool script_started = false;
    uint64_t passes_requested = 0;
    uint64_t passes_done = 0;
    std::vector<std::string> drawn_texts;
};

namespace {

Host::State& state_of(void* user_data) { return *static_cast<Host::State*>(user_data); }

void log_service(void* user_data, int32_t level, const TextView* line) {
    Host::State& state = state_of(user_data);
    EXPECT_EQ(level, 2);
    std::lock_guard lock(state.mutex);
    state.log_lines.emplace_back(line && line->data ? std::string(line->data, line->size) : "");
}

int32_t invoke_service(void* user_data, uint64_t id, NativeCall* call) {
    Host::State& state = state_of(user_data);
    if (!call) return host_invalid_arg;
    call->result_count = 0;
    return state.invoke ? state.invoke(id, *call) : int32_t(host_ok);
}

int32_t lookup_service(void*, const TextView*, uint64_t*) { return host_not_found; }

int32_t game_info_service(void* user_data, GameInfo* info) {
    Host::State& state = state_of(user_data);
    if (!info || info->size < sizeof(GameInfo)) return host_invalid_arg;
    info->build_stamp = state.options.build_stamp;
    info->image_base = state.options.image_base;
    return host_ok;
}

uint64_t note_registration(Host::State& state, const char* slot) {
    std::lock_guard lock(state.mutex);
    const uint64_t handle = state.next_handle++;
    state.registrations.push_back({slot, handle});
    return handle;
}

void note_unregistration(void* user_data, const char* slot, uint64_t handle) {
    Host::State& state = state_of(user_data);
    std::lock_guard lock(state.mutex);
    state.registrations.push_back({slot, handle});
}

int32_t register_script(void* user_data, ScriptCallback callback, void*, uint64_t* handle) {
    Host::State& state = state_of(user_data);
    if (!callback || !handle) return host_invalid_arg;
    *handle = note_registration(state, "register_script");
    std::lock_guard lock(state.mutex);
    state.script = callback;
    return host_ok;
}

int32_t register_keyboard(void* user_data, KeyCallback callback, void*, uint64_t* handle) {
    Host::State& state = state_of(user_data);
    if (!callback || !handle) return host_invalid_arg;
    *handle = note_registration(state, "register_keyboard");
    std::lock_guard lock(state.mutex);
    state.keyboard = callback;
    return host_ok;
}

int32_t register_draw(void* user_data, DrawCallback callback, void*, uint64_t* handle) {
    Host::State& state = state_of(user_data);
    if (!callback || !handle) return host_invalid_arg;
    *handle = note_registration(state, "register_draw");
    std::lock_guard lock(state.mutex);
    state.drawing = callback;
    return host_ok;
}

void unregister_script(void* user_data, uint64_t handle) {
    note_unregistration(user_data, "unregister_script", handle);
}
void unregister_keyboard(void* user_data, uint64_t handle) {
    note_unregistration(user_data, "unregister_keyboard", handle);
}
void unregister_draw(void* user_data, uint64_t handle) {
    note_unregistration(user_data, "unregister_draw", handle);
}

// The end of a pass, on the script thread: hand the frame back and sleep
// until the host asks for the next one.
void wait_service(void* user_data, double) {
    Host::State& state = state_of(user_data);
    std::unique_lock lock(state.mutex);
    ++state.passes_done;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.passes_requested > state.passes_done; });
}

void draw_text(void* host, float, float, const TextView* text, float, float, float, float, float,
               int32_t) {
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
    table.lookup = options.offer_lookup ? lookup_service : nullptr;
    table.game_info = options.offer_game_info ? game_info_service : nullptr;
    table.register_script = windows_host::register_script;
    table.unregister_script = windows_host::unregister_script;
    table.wait = wait_service;
    table.register_draw = options.offer_draw ? windows_host::register_draw : nullptr;
    table.unregister_draw = options.offer_draw ? windows_host::unregister_draw : nullptr;
    table.register_keyboard = options.offer_keyboard ? windows_host::register_keyboard : nullptr;
    table.unregister_keyboard = options.offer_keyboard ? windows_host::unregister_keyboard : nullptr;
}

Host::~Host() = default;

bool Host::load(const std::string& module_path, std::string& error) {
    HMODULE module = LoadLibraryA(module_path.c_str());
    if (!module) {
        error = "LoadLibrary failed with " + std::to_string(GetLastError());
        return false;
    }
    state_->module = module;
    state_->init = reinterpret_cast<InitFn>(GetProcAddress(module, "tamo_plugin_init"));
    state_->shutdown = reinterpret_cast<ShutdownFn>(GetProcAddress(module, "tamo_plugin_shutdown"));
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
    const bool freed = FreeLibrary(state_->module) != 0;
    state_->module = nullptr;
    state_->init = nullptr;
    state_->shutdown = nullptr;
    return freed;
}

bool Host::run_pass() {
    std::shared_ptr<State> state = state_;
    std::unique_lock lock(state->mutex);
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
    const bool back = state->changed.wait_for(lock, std::chrono::seconds(30), [&] {
        return state->passes_done == state->passes_requested;
    });
    if (!back) ADD_FAILURE() << "the script thread did not come back to wait";
    return back;
}

bool Host::run_until(const std::function<bool()>& done, uint32_t limit_ms) {
    const ULONGLONG until = GetTickCount64() + limit_ms;
    while (!done()) {
        if (GetTickCount64() > until || !run_pass()) return false;
        Sleep(5);
    }
    return true;
}

void Host::key(int32_t vk, bool down, uint32_t flags) {
    KeyCallback callback;
    {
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
    if (callback) callback(nullptr, &context);
    return state_->drawn_texts;
}

void Host::set_invoke(InvokeHandler handler) { state_->invoke = std::move(handler); }

const HostApi& Host::table() const { return state_->table; }

const PluginInfo& Host::info() const { return state_->info; }

std::vector<std::string> Host::log_lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->log_lines;
}

int Host::logged(const std::string& part) const {
    std::lock_guard lock(state_->mutex);
    return int(std::count_if(state_->log_lines.begin(), state_->log_lines.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

std::vector<Registration> Host::registrations() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations;
}

uint64_t Host::passes() const {
    std::lock_guard lock(state_->mutex);
    return state_->passes_done;
}

}  // namespace windows_host
