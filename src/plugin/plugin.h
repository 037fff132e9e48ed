// The plug-in as the host sees it: the two entry points, the callbacks they
// register (script loop, hot keys, draw), the debug report and the re-read of
// a changed settings file. The top layer: it may use every subsystem below.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/core.h"
#include "pass/pass.h"

// Room for the status line and the frame-time figures the loop appends; a
// longer on-screen text is cut.
constexpr size_t screen_text_size = status_line_size + 64;

// Written by the script thread, copied by the host's draw thread; the mutex
// guards only the copy.
struct ScreenText {
    mutable std::mutex mutex;
    char text[screen_text_size] = {};

    ScreenText() = default;
    ScreenText(const ScreenText& other) { *this = other; }
    ScreenText& operator=(const ScreenText& other);
};

// What init registered with the host, by the handles it gave back.
struct Registrations {
    uint64_t script = 0;
    uint64_t keyboard = 0;
    uint64_t draw = 0;
};

struct PluginState {
    Registrations registrations;
    // Counts the inits that took a table, so that the script loop of an
    // earlier init (a host without unregister_script) knows its load is over.
    Shared<uint32_t> load{0};
    // Hot-key requests raised on the host's keyboard thread.
    Shared<bool> toggle_requested{false};
    Shared<bool> debug_requested{false};
    ScreenText screen;
};
extern PluginState plugin;

void script_main(void* context);
// The script loop of `load`: false once that load was shut down or another
// init took over.
bool load_running(uint32_t load);
void key_callback(void* context, int32_t vk, int32_t down, uint32_t flags);
void draw_callback(void* context, const DrawContext* draw);
void set_screen_text(const char* text);
// The on-screen text as last set, copied under the lock.
void copy_screen_text(char (&out)[screen_text_size]);

// Loop step: carries out pending hot-key requests on the script thread.
void handle_key_requests();

// Writes the report's lines; screen_text is the on-screen text of this pass.
void write_debug_report(const char* screen_text, const uint64_t player[2]);

// Drops everything built from the old settings and reads the file again.
void reload_settings();
// The loop's file watch. Once more than 1000 ms passed since last_check, it
// becomes now and the file's time is compared with known_time; on any
// difference that time is taken as known and reload_settings runs. True when it
// re-read (the settings page then refreshes its rows).
bool watch_settings_file(uint64_t now, uint64_t& known_time, uint64_t& last_check);
