// The script loop: one pass per game frame on the host's script thread, each
// pass ending with the host's wait. Every piece of steady work starts here.
#include <algorithm>
#include <cstdio>

#include "markers/markers.h"
#include "menu/menu.h"
#include "pass/pass.h"
#include "platform/platform.h"
#include "plugin/plugin.h"
#include "settings/settings.h"

namespace {

// What the loop keeps from pass to pass.
struct LoopState {
    uint64_t now = 0;              // tick count of this pass
    uint64_t known_file_time = 0;  // the settings file's time as last seen or written
    uint64_t last_file_check = 0;
    uint64_t last_menu_try = 0;
    uint64_t last_report = 0;
    bool started = false;  // the frame update runs; never goes back
    uint64_t player[2] = {};
    double frame_average = 0;  // ms, smoothed
    double frame_peak = 0;     // ms, since the last report
};

// The shown average follows the frame time over some twenty passes: steady
// enough to read, quick enough to show a change.
constexpr double frame_smoothing = 0.05;
constexpr uint64_t report_interval_ms = 3000;
constexpr uint64_t menu_retry_ms = 2000;
constexpr uint32_t idle_sleep_ms = 100;

// The host's wait, at most a minute.
void host_wait(uint32_t ms) {
    const HostApi* api = core.host_api.load();
    if (!api || !api->wait) return;
    api->wait(api->user_data, static_cast<double>(ms < 60000 ? ms : 60000));
}

bool has_player(const LoopState& loop) { return loop.player[0] != 0 || loop.player[1] != 0; }

// Without a page the menu plug-in is looked for every 2 s; the first pass
// looks at once, since the last try starts at 0. With one, the menu is looked
// at as often: one unloaded or loaded anew gets the page again.
void register_page_when_due(LoopState& loop) {
    if (loop.now - loop.last_menu_try <= menu_retry_ms) return;
    loop.last_menu_try = loop.now;
    if (!menu_binding_holds()) register_menu_page();
}

// Saves what the page changed. The plug-in's own save is no hand edit, so its
// new file time becomes the known one.
void poll_page(LoopState& loop) {
    bool saved = false;
    if (poll_page_changes(saved)) {
        reload_settings();
        if (menu_binding_holds()) refresh_page_rows();
    }
    if (saved) loop.known_file_time = settings_file_time();
}

void start_up(LoopState& loop) {
    if (loop.started || !has_player(loop)) return;
    clean_marker_ledger();
    loop.started = true;
}

// The frame update's work runs between the two counter readings.
void frame_update(LoopState& loop) {
    if (!loop.started) return;
    const int64_t before = platform::perf_counter();
    run_pass(loop.player);
    write_marker_ledger(false);
    const double ms = counter_ms(before, platform::perf_counter());
    loop.frame_average += (ms - loop.frame_average) * frame_smoothing;
    loop.frame_peak = std::max(ms, loop.frame_peak);
}

// The status line with the frame-time figures, shown on screen. Under a
// host's clock (a simulated world's time) the figures would read 0 whatever
// the work cost, so the line says they are not measured instead.
void show_debug_text(const LoopState& loop, char (&text)[screen_text_size]) {
    if (platform::counter_measures_work()) {
        std::snprintf(text, sizeof text, "%s | %.2f ms a frame (peak %.1f)", pass.StatusLine,
                      loop.frame_average, loop.frame_peak);
    } else {
        std::snprintf(text, sizeof text, "%s | frame time not measured here", pass.StatusLine);
    }
    set_screen_text(text);
}

// Every three seconds the report, opening with the text just shown; the peak
// then starts again while the average carries on.
void report_when_due(LoopState& loop, const char* text) {
    const uint64_t now = platform::tick_ms();
    if (now - loop.last_report <= report_interval_ms) return;
    write_debug_report(text, loop.player);
    loop.last_report = now;
    loop.frame_peak = 0;
}

// After its load ended the loop touches nothing and calls no table, but does
// not return either: a host that never stopped running it may end its thread
// on a return. It only gives the thread up.
[[noreturn]] void idle_for_good() {
    for (;;) platform::sleep_ms(idle_sleep_ms);
}

}  // namespace

void script_main(void*) {
    const uint32_t load = plugin.load.load();
    read_settings();
    LoopState loop;
    loop.known_file_time = settings_file_time();
    for (;;) {
        if (!load_running(load)) idle_for_good();
        read_player(loop.player);
        loop.now = platform::tick_ms();
        if (watch_settings_file(loop.now, loop.known_file_time, loop.last_file_check) &&
            menu_binding_holds())
            refresh_page_rows();
        register_page_when_due(loop);
        poll_page(loop);
        start_up(loop);
        handle_key_requests();
        frame_update(loop);
        if (settings.General.Debug) {
            char text[screen_text_size];
            show_debug_text(loop, text);
            report_when_due(loop, text);
        }
        host_wait(0);
    }
}
