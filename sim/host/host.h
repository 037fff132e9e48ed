// The substitute plug-in host: loads Routelume.asi through its exports, hands
// it a HostApi, runs its script callback on a thread of its own with a
// handshake at every `wait`, owns virtual time, and delivers key and draw
// events. The simulator and the end-to-end tests drive the plug-in through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "abi/game_functions.h"  // the supported build stamp
#include "abi/host_api.h"        // the host records (byte layouts shared with the plug-in)
#include "abi/vec3.h"

namespace sim {

// Virtual time, read by the plug-in through the tamo_os_* exports of the
// process. One clock per process; PluginHost::run_pass advances it.
struct VirtualClock {
    static uint64_t now_ms();
    static int64_t now_ns();
    static void set_ns(int64_t ns);
    static void advance_ns(int64_t ns);
    // Whether the plug-in may take counter differences for the time its work
    // took (tamo_os_perf_counter_times_work). On by default: a test that moves
    // the clock inside a pass makes a slow frame so. The simulator turns it
    // off, for its time stands still while the plug-in works.
    static void set_times_work(bool times);
};

// One recorded call of a drawing function.
struct DrawCall {
    bool is_text = false;
    float x = 0, y = 0, w = 0, h = 0;
    float scale = 0, r = 0, g = 0, b = 0, a = 0;
    int32_t layer = 0;
    std::string text;
};

struct HostOptions {
    // Which optional slots the table offers (required ones always are).
    bool offer_lookup = true;
    bool offer_game_info = true;
    bool offer_unregister = true;
    bool offer_draw = true;
    bool offer_keyboard = true;
    // The table's header as the plug-in sees it.
    uint32_t size = sizeof(HostApi);
    uint16_t abi_major = 1;
    uint16_t abi_minor = 5;
    // What game_info answers.
    int32_t game_info_result = 0;
    uint32_t build_stamp = supported_build_stamp;
    uint64_t image_base = 0;
    // Result codes the register slots answer (0: accept).
    int32_t register_script_result = 0;
    int32_t register_keyboard_result = 0;
    int32_t register_draw_result = 0;
    // Virtual time per pass.
    int64_t frame_ns = 16'666'667;
    // A pass ends once the work the plug-in handed to threads of its own is
    // done, so that a run is the same every time; off, a pass ends at the
    // script's wait, as a real host's does, and that work races with what follows.
    bool await_module_work = true;
    // Real time a script may keep the turn before the host aborts: no game
    // frame is that long, so the script is stuck.
    int64_t stuck_script_ms = 60'000;
    // Where the host log goes ("" : memory only); lines are appended.
    std::string log_path;
    // Off for long runs: service_calls() then stays empty (log lines are kept).
    bool record_service_calls = true;
};

// Answers a game function: fills call.results / call.result_count, returns a
// HostResult. `id` is a hash, or an id handed out by lookup.
using InvokeHandler = std::function<int32_t(uint64_t id, NativeCall& call)>;
// Gives the id of a host-offered function, or a non-zero result.
using LookupHandler = std::function<int32_t(const std::string& name, uint64_t& id)>;

// What the plug-in did in the pass, from its tamo_os_* work notes and the
// host's own view of the invokes; real clock too. Only the script thread's
// work counts: a note from any other thread is no part of a pass.
struct FileCallTiming {
    std::string kind;  // "stat", "read", "write", "replace", "delete", "temp folder"
    std::string path;
    int64_t ns = 0;
};
struct NativeTiming {
    uint64_t id = 0;
    uint32_t calls = 0;
    int64_t ns = 0;
};
constexpr size_t frame_stages = 5;  // route, keeping arrows, new arrows, markers, rest
struct PassWork {
    int64_t stage_ns[frame_stages] = {};
    std::vector<FileCallTiming> files;  // in call order
    std::vector<NativeTiming> natives;  // by first call
    uint32_t log_lines = 0;             // through the log service (the debug report writes several)
    int64_t log_ns = 0;
    void clear();
};

// The real-clock time of the last script pass (from the moment the script has
// the turn to its next wait) and the part of it spent inside `invoke`, so that the
// plug-in's own work is told from the simulated game's cost. Never a
// virtual-time figure: real time varies from run to run.
struct PassTiming {
    int64_t pass_ns = 0;   // the whole pass
    int64_t calls_ns = 0;  // inside the invoke handler
    uint32_t calls = 0;    // invokes during the pass
    PassWork work;
    int64_t own_ns() const { return pass_ns - calls_ns; }
};

// Every service call the plug-in made, in order, for tests that check them.
struct ServiceCall {
    std::string service;  // "log", "invoke", "register_script", "wait", ...
    uint64_t word = 0;    // the id, handle or level, where the service has one
    std::string text;     // the text of a log line or lookup
};

class PluginHost {
public:
    explicit PluginHost(HostOptions options = {});
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    void set_invoke(InvokeHandler handler);
    void set_lookup(LookupHandler handler);

    // dlopen the module and find its two exports; false with a reason.
    bool load(const std::string& module_path, std::string* error = nullptr);
    // tamo_plugin_init with this host's table; the result code (host_unavailable
    // when no module is loaded).
    int32_t init();
    // tamo_plugin_init with any table and info pointer (null included), for
    // tests of what the plug-in refuses; plugin_info() is not touched.
    int32_t init_with(const HostApi* table, PluginInfo* info);
    const PluginInfo& plugin_info() const;
    // One game frame: resumes the script thread and waits until it calls
    // `wait` again and (see await_module_work) the work it handed to a thread
    // of the plug-in's own (tamo_os_work_begun / _ended) is done, then advances
    // the clock by one frame step.
    void run_pass();
    void run_passes(int count);
    // tamo_plugin_shutdown with this host's table (or another pointer).
    void shutdown();
    void shutdown_with(const HostApi* table);
    // Parks the script thread for good and unloads the module.
    void unload();

    void key(int32_t vk, bool down, uint32_t flags = 0);
    // Calls the draw callback with a screen of this size; the calls it made.
    std::vector<DrawCall> draw(float width, float height);

    const HostApi& table() const;
    // The answers of the services, read at every call: tests may change them
    // between calls (the table's header is fixed at construction).
    HostOptions& options();
    const std::vector<std::string>& log_lines() const;  // whole lines, as logged
    const std::vector<ServiceCall>& service_calls() const;
    void clear_records();
    // Texts handed to the host (log lines, lookups, drawn texts) whose byte
    // after the end was not a terminator.
    uint64_t unterminated_texts() const;
    bool script_registered() const;
    // How often the script thread slept (tamo_os_sleep_ms) instead of waiting.
    uint64_t script_sleeps() const;
    uint64_t passes() const;
    // What the last run_pass measured (all zero before the first, or without a script).
    const PassTiming& last_pass_timing() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace sim
