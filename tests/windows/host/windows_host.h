// A plug-in host for Windows tests: loads Routelume.asi with LoadLibrary, hands
// it a HostApi whose services are plain Win64 functions of this program, runs
// its script callback on a thread of its own with a handshake at every `wait`,
// and delivers key and draw events.
//
// The script callback never returns, so a host parks its script thread for
// good when it goes; the module stays loaded (its code is on that thread's
// stack) and the thread ends with the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"

namespace windows_host {

struct Options {
    bool offer_lookup = true;
    bool offer_game_info = true;
    bool offer_draw = true;
    bool offer_keyboard = true;
    uint32_t build_stamp = supported_build_stamp;
    uint64_t image_base = 0;
};

// One call of a register or unregister slot.
struct Registration {
    std::string slot;  // "register_script", "unregister_draw", ...
    uint64_t handle = 0;
};

using InvokeHandler = std::function<int32_t(uint64_t id, NativeCall& call)>;

class Host {
public:
    explicit Host(Options options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // LoadLibraryA and the two exports; false with the reason in `error`.
    bool load(const std::string& module_path, std::string& error);
    int32_t init();
    // Any table and info pointer, null included.
    int32_t init_with(const HostApi* table, PluginInfo* info);
    void shutdown();
    void shutdown_with(const HostApi* table);
    // FreeLibrary; only for a module whose script thread never started, since
    // a parked script thread keeps the module's code on its stack.
    bool unload();

    // One game frame: resumes the script thread (starts it the first time) and
    // waits until it calls `wait` again. False, with a test failure, when it
    // does not come back within 30 s.
    bool run_pass();
    // Passes until `done` holds, with a few milliseconds between them, for at
    // most `limit_ms`; whether it came to hold.
    bool run_until(const std::function<bool()>& done, uint32_t limit_ms = 10000);

    void key(int32_t vk, bool down, uint32_t flags = 0);
    // The texts the draw callback drew on a screen of this size.
    std::vector<std::string> draw(float width, float height);

    void set_invoke(InvokeHandler handler);
    const HostApi& table() const;
    const PluginInfo& info() const;
    std::vector<std::string> log_lines() const;
    // Log lines that contain `part`.
    int logged(const std::string& part) const;
    std::vector<Registration> registrations() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace windows_host
