// The substitute plug-in host. The script callback runs on a thread of its own,
// but only ever while the game thread waits for it: run_pass hands the turn to
// the script thread and takes it back at the script's next `wait`, so one
// sequence of passes always gives the same log.
#include "host/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

// Virtual time starts well after zero, as a machine's tick count does, so
// that "more than N ms since 0" holds at the first pass.
std::atomic<int64_t> virtual_ns{60'000'000'000};
std::atomic<bool> counter_times_work{true};

}  // namespace

// The clock the plug-in finds in the loading process. Defined beside
// PluginHost so that every executable using the host links it.
extern "C" __attribute__((visibility("default"))) uint64_t tamo_os_tick_ms() {
    return sim::VirtualClock::now_ms();
}
extern "C" __attribute__((visibility("default"))) int64_t tamo_os_perf_counter() {
    return sim::VirtualClock::now_ns();
}
extern "C" __attribute__((visibility("default"))) int64_t tamo_os_perf_frequency() {
    return 1'000'000'000;
}
extern "C" __attribute__((visibility("default"))) int32_t tamo_os_perf_counter_times_work() {
    return counter_times_work.load() ? 1 : 0;
}

// Work the plug-in handed to a thread of its own (the marker ledger's writer)
// and not yet ended. A pass is over only once it is: so whatever that work
// writes lands at the same pass of every run.
namespace {

struct ModuleWork {
    std::mutex mutex;
    std::condition_variable ended;
    uint64_t open = 0;
};
ModuleWork module_work;

}  // namespace

extern "C" __attribute__((visibility("default"))) void tamo_os_work_begun() {
    std::lock_guard lock(module_work.mutex);
    ++module_work.open;
}
extern "C" __attribute__((visibility("default"))) void tamo_os_work_ended() {
    std::lock_guard lock(module_work.mutex);
    if (module_work.open > 0) --module_work.open;
    module_work.ended.notify_all();
}

namespace sim {

uint64_t VirtualClock::now_ms() { return uint64_t(virtual_ns.load() / 1'000'000); }
int64_t VirtualClock::now_ns() { return virtual_ns.load(); }
void VirtualClock::set_ns(int64_t ns) { virtual_ns.store(ns); }
void VirtualClock::advance_ns(int64_t ns) { virtual_ns.fetch_add(ns); }
void VirtualClock::set_times_work(bool times) { counter_times_work.store(times); }

namespace {

using InitFn = int32_t (*)(const HostApi*, PluginInfo*);
using ShutdownFn = void (*)(const HostApi*);

// Hand-over between the game thread and one script thread. Shared with the
// thread, so that a parked thread keeps it alive after its host is gone.
struct ScriptChannel {
    std::mutex mutex;
    std::condition_variable turn_changed;
    bool script_turn = false;
    bool parked = false;    // never resumes again
    bool finished = false;  // the callback returned
    // Real clock: when the script got the turn, and how long it kept it
    // (the pass as the plug-in runs it, without the hand-over's wake-ups).
    std::chrono::steady_clock::time_point resumed_at;
    int64_t worked_ns = 0;
    uint64_t sleeps = 0;  // tamo_os_sleep_ms calls, each one giving the turn back
    // The turn's work as the plug-in notes it: when the running stage and the
    // running file call began.
    PassWork work;
    std::chrono::steady_clock::time_point stage_began, file_began;
};

int64_t ns_since(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
        .count();
}

thread_local ScriptChannel* current_channel = nullptr;

void count_native(PassWork& work, uint64_t id, int64_t ns) {
    for (NativeTiming& native : work.natives) {
        if (native.id == id) {
            ++native.calls;
            native.ns += ns;
            return;
        }
    }
    work.natives.push_back({id, 1, ns});
}

// Blocks the calling script thread until it has the turn; a parked thread
// blocks for good.
void await_script_turn(ScriptChannel& channel, std::unique_lock<std::mutex>& lock) {
    channel.turn_changed.wait(lock, [&] { return channel.script_turn && !channel.parked; });
    channel.resumed_at = std::chrono::steady_clock::now();
}

// The script gives the turn back to the game thread.
void end_script_turn(ScriptChannel& channel) {
    channel.worked_ns = ns_since(channel.resumed_at);
    channel.script_turn = false;
    channel.turn_changed.notify_all();
}

void run_script(const std::shared_ptr<ScriptChannel>& channel, ScriptCallback callback, void* context) {
    current_channel = channel.get();
    {
        std::unique_lock lock(channel->mutex);
        await_script_turn(*channel, lock);
    }
    callback(context);
    std::lock_guard lock(channel->mutex);
    channel->finished = true;
    end_script_turn(*channel);
}


template <class Callback>
struct CallbackRegistration {
    bool held = false;
    uint64_t handle = 0;
    Callback callback = nullptr;
    void* context = nullptr;
};

struct ScriptRegistration : CallbackRegistration<ScriptCallback> {
    std::shared_ptr<ScriptChannel> channel;
    std::thread thread;
};

}  // namespace

struct PluginHost::State {
    HostOptions options;
    HostApi table{};
    InvokeHandler invoke;
    LookupHandler lookup;

    void* module = nullptr;
    InitFn init = nullptr;
    ShutdownFn shutdown = nullptr;
    PluginInfo info{};

    ScriptRegistration script;
    CallbackRegistration<KeyCallback> keyboard;
    CallbackRegistration<DrawCallback> draw;
    uint64_t next_handle = 1;
    uint64_t passes = 0;

    // The running pass's figures: written by the script thread while it has
    // the turn, read by the game thread once the turn is back (the hand-over's
    // mutex orders the two); atomics for a call from any other thread.
    std::atomic<int64_t> calls_ns{0};
    std::atomic<uint32_t> invokes{0};
    PassTiming last_pass;

    std::mutex records_mutex;
    std::vector<std::string> log_lines;
    std::vector<ServiceCall> calls;
    uint64_t unterminated = 0;
    FILE* log_file = nullptr;
    bool log_file_failed = false;

    void record(const char* service, uint64_t word = 0, std::string text = {}) {
        if (!options.record_service_calls) return;
        std::lock_guard lock(records_mutex);
        calls.push_back({service, word, std::move(text)});
    }

    std::string text_of(const TextView* view) {
        if (!view || !view->data) return {};
        if (view->data[view->size] != 0) {
            std::lock_guard lock(records_mutex);
            ++unterminated;
        }
        return std::string(view->data, view->size);
    }

    uint64_t new_handle() { return (uint64_t{0x7E57} << 32) | next_handle++; }

    void append_to_log_file(const std::string& line) {
        if (options.log_path.empty() || log_file_failed) return;
        if (!log_file) log_file = std::fopen(options.log_path.c_str(), "a");
        if (!log_file) {
            log_file_failed = true;
            std::fprintf(stderr, "host: cannot append to %s\n", options.log_path.c_str());
            return;
        }
        std::fputs(line.c_str(), log_file);
        std::fputc('\n', log_file);
        std::fflush(log_file);
    }

    // The script thread stays blocked in its last wait for good.
    void park_script() {
        if (script.channel) {
            std::lock_guard lock(script.channel->mutex);
            script.channel->parked = true;
            script.channel->turn_changed.notify_all();
        }
        if (script.thread.joinable()) script.thread.detach();
        script = {};
    }

    // Hands the turn to the script until its next wait; how long it worked (ns).
    int64_t resume_script() {
        if (!script.channel) {
            script.channel = std::make_shared<ScriptChannel>();
            script.thread = std::thread(run_script, script.channel, script.callback, script.context);
        }
        ScriptChannel& channel = *script.channel;
        std::unique_lock lock(channel.mutex);
        if (channel.finished || channel.parked) return 0;
        channel.worked_ns = 0;
        channel.work.clear();
        channel.script_turn = true;
        channel.turn_changed.notify_all();
        if (!channel.turn_changed.wait_for(lock, std::chrono::milliseconds(options.stuck_script_ms),
                                           [&] { return !channel.script_turn; })) {
            std::fprintf(stderr, "host: the script did not give the turn back within %lld ms; giving up\n",
                         static_cast<long long>(options.stuck_script_ms));
            std::abort();
        }
        std::swap(last_pass.work, channel.work);
        return channel.worked_ns;
    }

    // Outside the pass's own time: the plug-in does this work off its frame.
    void wait_for_module_work() {
        std::unique_lock lock(module_work.mutex);
        if (!module_work.ended.wait_for(lock, std::chrono::milliseconds(options.stuck_script_ms),
                                        [] { return module_work.open == 0; })) {
            std::fprintf(
                stderr, "host: the plug-in's own thread did not end its work within %lld ms; giving up\n",
                static_cast<long long>(options.stuck_script_ms));
            std::abort();
        }
    }
};

namespace {

PluginHost::State& state_of(void* user_data) { return *static_cast<PluginHost::State*>(user_data); }

void service_log(void* user_data, int32_t level, const TextView* line) {
    auto& state = state_of(user_data);
    const auto started = std::chrono::steady_clock::now();
    std::string text = state.text_of(line);
    state.record("log", uint64_t(level), text);
    state.append_to_log_file(text);
    {
        std::lock_guard lock(state.records_mutex);
        state.log_lines.push_back(std::move(text));
    }
    if (ScriptChannel* channel = current_channel) {
        ++channel->work.log_lines;
        channel->work.log_ns += ns_since(started);
    }
}

int32_t service_invoke(void* user_data, uint64_t id, NativeCall* call) {
    auto& state = state_of(user_data);
    state.record("invoke", id);
    if (!call || !state.invoke) return host_not_found;
    auto started = std::chrono::steady_clock::now();
    int32_t result = state.invoke(id, *call);
    const int64_t ns = ns_since(started);
    state.calls_ns.fetch_add(ns, std::memory_order_relaxed);
    if (current_channel) count_native(current_channel->work, id, ns);
    state.invokes.fetch_add(1, std::memory_order_relaxed);
    return result;
}

int32_t service_lookup(void* user_data, const TextView* name, uint64_t* id) {
    auto& state = state_of(user_data);
    const std::string text = state.text_of(name);
    state.record("lookup", 0, text);
    if (!id || !state.lookup) return host_not_found;
    return state.lookup(text, *id);
}

int32_t service_game_info(void* user_data, GameInfo* info) {
    auto& state = state_of(user_data);
    state.record("game_info", info ? info->size : 0);
    if (!info) return host_invalid_arg;
    if (state.options.game_info_result != host_ok) return state.options.game_info_result;
    info->build_stamp = state.options.build_stamp;
    info->image_base = state.options.image_base;
    return host_ok;
}

template <class Callback>
int32_t register_callback(PluginHost::State& state, const char* service, int32_t answer,
                          CallbackRegistration<Callback>& registration, Callback callback, void* context,
                          uint64_t* handle) {
    if (answer != host_ok || !handle || !callback) {
        state.record(service, 0);
        return answer != host_ok ? answer : host_invalid_arg;
    }
    registration.held = true;
    registration.handle = state.new_handle();
    registration.callback = callback;
    registration.context = context;
    *handle = registration.handle;
    state.record(service, registration.handle);
    return host_ok;
}

int32_t service_register_script(void* user_data, ScriptCallback callback, void* context,
                                uint64_t* handle) {
    auto& state = state_of(user_data);
    if (state.script.held) state.park_script();
    return register_callback(state, "register_script", state.options.register_script_result, state.script,
                             callback, context, handle);
}

void service_unregister_script(void* user_data, uint64_t handle) {
    auto& state = state_of(user_data);
    state.record("unregister_script", handle);
    if (state.script.held && state.script.handle == handle) state.park_script();
}

// The script thread gives the turn back until its next pass.
void yield_script_turn(ScriptChannel& channel) {
    std::unique_lock lock(channel.mutex);
    end_script_turn(channel);
    await_script_turn(channel, lock);
}

void service_wait(void* user_data, double ms) {
    state_of(user_data).record("wait", ms > 0 ? uint64_t(ms) : 0);
    if (ScriptChannel* channel = current_channel) yield_script_turn(*channel);
}

int32_t service_register_draw(void* user_data, DrawCallback callback, void* context, uint64_t* handle) {
    auto& state = state_of(user_data);
    return register_callback(state, "register_draw", state.options.register_draw_result, state.draw,
                             callback, context, handle);
}

int32_t service_register_keyboard(void* user_data, KeyCallback callback, void* context, uint64_t* handle) {
    auto& state = state_of(user_data);
    return register_callback(state, "register_keyboard", state.options.register_keyboard_result,
                             state.keyboard, callback, context, handle);
}

template <class Callback>
void unregister_callback(PluginHost::State& state, const char* service,
                         CallbackRegistration<Callback>& registration, uint64_t handle) {
    state.record(service, handle);
    if (registration.held && registration.handle == handle) registration = {};
}

void service_unregister_draw(void* user_data, uint64_t handle) {
    auto& state = state_of(user_data);
    unregister_callback(state, "unregister_draw", state.draw, handle);
}

void service_unregister_keyboard(void* user_data, uint64_t handle) {
    auto& state = state_of(user_data);
    unregister_callback(state, "unregister_keyboard", state.keyboard, handle);
}

// What the drawing functions of one draw call recorded.
struct DrawRecorder {
    PluginHost::State* state;
    std::vector<DrawCall> calls;
};

void record_rect(void* host, float x, float y, float w, float h, float r, float g, float b, float a,
                 int32_t layer) {
    auto& recorder = *static_cast<DrawRecorder*>(host);
    DrawCall call;
    call.x = x, call.y = y, call.w = w, call.h = h;
    call.r = r, call.g = g, call.b = b, call.a = a;
    call.layer = layer;
    recorder.calls.push_back(call);
}

void record_text(void* host, float x, float y, const TextView* text, float scale, float r, float g,
                 float b, float a, int32_t layer) {
    auto& recorder = *static_cast<DrawRecorder*>(host);
    DrawCall call;
    call.is_text = true;
    call.x = x, call.y = y, call.scale = scale;
    call.r = r, call.g = g, call.b = b, call.a = a;
    call.layer = layer;
    call.text = recorder.state->text_of(text);
    recorder.calls.push_back(call);
}

}  // namespace

PluginHost::PluginHost(HostOptions options) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.options = std::move(options);
    HostApi& table = state.table;
    table.size = state.options.size;
    table.abi_major = state.options.abi_major;
    table.abi_minor = state.options.abi_minor;
    table.user_data = &state;
    table.log = service_log;
    table.invoke = service_invoke;
    table.register_script = service_register_script;
    table.wait = service_wait;
    if (state.options.offer_lookup) table.lookup = service_lookup;
    if (state.options.offer_game_info) table.game_info = service_game_info;
    if (state.options.offer_unregister) table.unregister_script = service_unregister_script;
    if (state.options.offer_draw) {
        table.register_draw = service_register_draw;
        if (state.options.offer_unregister) table.unregister_draw = service_unregister_draw;
    }
    if (state.options.offer_keyboard) {
        table.register_keyboard = service_register_keyboard;
        if (state.options.offer_unregister) table.unregister_keyboard = service_unregister_keyboard;
    }
}

PluginHost::~PluginHost() {
    unload();
    if (state_->log_file) std::fclose(state_->log_file);
}

void PluginHost::set_invoke(InvokeHandler handler) { state_->invoke = std::move(handler); }
void PluginHost::set_lookup(LookupHandler handler) { state_->lookup = std::move(handler); }

bool PluginHost::load(const std::string& module_path, std::string* error) {
    unload();
    State& state = *state_;
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    state.module = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!state.module) {
        const char* reason = dlerror();
        return fail(reason ? reason : "dlopen failed");
    }
    state.init = reinterpret_cast<InitFn>(dlsym(state.module, "tamo_plugin_init"));
    state.shutdown = reinterpret_cast<ShutdownFn>(dlsym(state.module, "tamo_plugin_shutdown"));
    if (!state.init || !state.shutdown) {
        unload();
        return fail(module_path + " does not export tamo_plugin_init and tamo_plugin_shutdown");
    }
    return true;
}

int32_t PluginHost::init() { return init_with(&state_->table, &state_->info); }

int32_t PluginHost::init_with(const HostApi* table, PluginInfo* info) {
    if (!state_->init) return host_unavailable;
    return state_->init(table, info);
}

const PluginInfo& PluginHost::plugin_info() const { return state_->info; }

void PluginHost::run_pass() {
    State& state = *state_;
    state.calls_ns.store(0, std::memory_order_relaxed);
    state.invokes.store(0, std::memory_order_relaxed);
    state.last_pass.pass_ns = 0;
    state.last_pass.work.clear();
    if (state.script.held) state.last_pass.pass_ns = state.resume_script();
    if (state.options.await_module_work) state.wait_for_module_work();
    state.last_pass.calls_ns = state.calls_ns.load(std::memory_order_relaxed);
    state.last_pass.calls = state.invokes.load(std::memory_order_relaxed);
    ++state.passes;
    VirtualClock::advance_ns(state.options.frame_ns);
}

void PluginHost::run_passes(int count) {
    for (int i = 0; i < count; ++i) run_pass();
}

void PluginHost::shutdown() { shutdown_with(&state_->table); }

void PluginHost::shutdown_with(const HostApi* table) {
    if (state_->shutdown) state_->shutdown(table);
}

void PluginHost::unload() {
    State& state = *state_;
    state.park_script();
    state.keyboard = {};
    state.draw = {};
    if (state.module) dlclose(state.module);
    state.module = nullptr;
    state.init = nullptr;
    state.shutdown = nullptr;
    state.info = {};
}

void PluginHost::key(int32_t vk, bool down, uint32_t flags) {
    const auto& keyboard = state_->keyboard;
    if (keyboard.held) keyboard.callback(keyboard.context, vk, down ? 1 : 0, flags);
}

std::vector<DrawCall> PluginHost::draw(float width, float height) {
    const auto& registration = state_->draw;
    DrawRecorder recorder{state_.get(), {}};
    if (!registration.held) return {};
    DrawContext context{};
    context.host = &recorder;
    context.width = width;
    context.height = height;
    context.rect = record_rect;
    context.text = record_text;
    registration.callback(registration.context, &context);
    return std::move(recorder.calls);
}

const HostApi& PluginHost::table() const { return state_->table; }
HostOptions& PluginHost::options() { return state_->options; }
const std::vector<std::string>& PluginHost::log_lines() const { return state_->log_lines; }
const std::vector<ServiceCall>& PluginHost::service_calls() const { return state_->calls; }

void PluginHost::clear_records() {
    std::lock_guard lock(state_->records_mutex);
    state_->log_lines.clear();
    state_->calls.clear();
    state_->unterminated = 0;
}

uint64_t PluginHost::unterminated_texts() const {
    std::lock_guard lock(state_->records_mutex);
    return state_->unterminated;
}

bool PluginHost::script_registered() const { return state_->script.held; }
uint64_t PluginHost::script_sleeps() const {
    const auto& channel = state_->script.channel;
    if (!channel) return 0;
    std::lock_guard lock(channel->mutex);
    return channel->sleeps;
}
uint64_t PluginHost::passes() const { return state_->passes; }
const PassTiming& PluginHost::last_pass_timing() const { return state_->last_pass; }

// A sleep of the script thread is a frame given back to the game, as a host
// running its scripts one after another would see it; other threads sleep for real.
extern "C" __attribute__((visibility("default"))) void tamo_os_sleep_ms(uint32_t ms) {
    ScriptChannel* channel = current_channel;
    if (!channel) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    {
        std::lock_guard lock(channel->mutex);
        ++channel->sleeps;
    }
    yield_script_turn(*channel);
}

void PassWork::clear() {
    std::fill(std::begin(stage_ns), std::end(stage_ns), 0);
    files.clear();
    natives.clear();
    log_lines = 0;
    log_ns = 0;
}

// The plug-in's notes of its work (see platform.h of the plug-in): each one
// read with the real clock, on the script thread only.
extern "C" __attribute__((visibility("default"))) void tamo_os_stage_mark(int32_t stage) {
    ScriptChannel* channel = current_channel;
    if (!channel) return;
    const auto now = std::chrono::steady_clock::now();
    if (stage >= 0 && size_t(stage) < frame_stages)
        channel->work.stage_ns[stage] +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - channel->stage_began).count();
    channel->stage_began = now;
}

extern "C" __attribute__((visibility("default"))) void tamo_os_file_begin(const char* kind,
                                                                          const char* path) {
    ScriptChannel* channel = current_channel;
    if (!channel) return;
    channel->work.files.push_back({kind ? kind : "", path ? path : "", 0});
    channel->file_began = std::chrono::steady_clock::now();
}

extern "C" __attribute__((visibility("default"))) void tamo_os_file_end() {
    ScriptChannel* channel = current_channel;
    if (!channel || channel->work.files.empty()) return;
    channel->work.files.back().ns = ns_since(channel->file_began);
}

}  // namespace sim
