// The plug-in's core: the remembered host table and what the host told, the
// one call path for the game's script functions, the log, the counter's clock
// and the small text helpers. Every subsystem above reaches the host and the
// game through here.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "abi/game_functions.h"
#include "abi/host_api.h"
#include "abi/vec3.h"

// ---------------------------------------------------------------------------
// Small shared helpers
// ---------------------------------------------------------------------------

// A word another thread reads (the host table, key codes, Enabled, Debug, page
// values): stored and loaded whole, copyable like the plain fields around it so
// that a record holding it resets by assignment.
template <class T>
class Shared {
public:
    Shared(T value = T()) : value_(value) {}
    Shared(const Shared& other) : value_(other.load()) {}
    Shared& operator=(const Shared& other) {
        store(other.load());
        return *this;
    }
    Shared& operator=(T value) {
        store(value);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return value_.load(); }
    void store(T value) { value_.store(value); }
    T exchange(T value) { return value_.exchange(value); }
    bool compare_exchange_strong(T& expected, T desired) {
        return value_.compare_exchange_strong(expected, desired);
    }

private:
    std::atomic<T> value_;
};

// A text built piece by piece in a fixed buffer, so that building it never
// allocates; what does not fit is cut.
template <size_t N>
struct TextBuilder {
    char text[N] = {};
    size_t used = 0;

    void clear() {
        text[0] = 0;
        used = 0;
    }
    void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (used + 1 >= N) return;
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(text + used, N - used, format, args);
        va_end(args);
        if (written > 0) used = std::min(N - 1, used + static_cast<size_t>(written));
    }
};

// Equal when only the letter case of A to Z differs.
bool equal_without_case(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------
// Core state
// ---------------------------------------------------------------------------

constexpr const char* plugin_name = "Routelume";
constexpr const char* plugin_version = "1.6.0";

struct NativeCallStats {
    uint64_t id;
    uint32_t calls;
    double ms;
};

// The one call context of the game's script functions, and what the calls
// since the last report cost. Script thread only.
struct NativeCalls {
    static constexpr int max_stats_rows = 96;
    static constexpr int max_failed_ids = 64;

    NativeCall context{};
    uint64_t id = 0;
    bool overflowed = false;
    bool last_failed = false;  // the last call was refused or could not be made
    uint64_t results[16] = {};
    NativeCallStats stats[max_stats_rows] = {};
    int stats_count = 0;
    uint64_t failed_ids[max_failed_ids] = {};  // each logged once per load
    int failed_count = 0;
    // Room for the totals and every row.
    TextBuilder<size_t{160} * (max_stats_rows + 1)> stats_text;
};

struct HintState {
    bool looked_up = false;
    uint64_t id = 0;  // 0: the host does not offer the hint function
    char message[256] = {};
};

struct CoreState {
    // The remembered table; null while not initialised. Read by callbacks on
    // other threads.
    Shared<const HostApi*> host_api{nullptr};
    // The plug-in's folder, ending in a separator, or empty; and the settings
    // file in it, kept whole so that asking its time every second never allocates.
    std::string home_folder;
    std::string settings_path;
    // What the host's game_info answered at init; both 0 without an answer.
    uint64_t game_info_image_base = 0;
    uint32_t game_info_build_stamp = 0;
    NativeCalls calls;
    HintState hint;
};
extern CoreState core;

// ---------------------------------------------------------------------------
// Host and game information
// ---------------------------------------------------------------------------

// "invalid_arg" ... "internal"; "unknown" for 0 and anything outside 1..8.
const char* host_result_name(int32_t code);

// The folder part of a module path (up to and including its last '\' or '/'),
// with a trailing ".tamo-hot" + separator dropped (compared without case).
std::string home_folder_of(const std::string& module_path, char separator);
// Sets the home folder and the settings file's path in it.
void set_home_folder(const std::string& folder);
// Asks the table's game_info (when offered) and keeps its answer, or zeroes.
void read_game_info(const HostApi& api);
// Image base of the game's main module, or 0 unless the build stamp matches.
uintptr_t game_image_base();

// ---------------------------------------------------------------------------
// Game-function calls
// ---------------------------------------------------------------------------

void native_begin(uint64_t id);
void native_push(uint64_t word);
// A game entity's handle takes two words.
void native_push_handle(const uint64_t handle[2]);
// Always the same 16-word buffer; all zero when the call failed or was skipped.
const uint64_t* native_invoke();
// Whether the last native_invoke gave zeros because the call failed, where a
// zero is also a real answer.
bool native_failed();
// Summary of the calls since the previous summary; empties the statistics.
// Untimed (a clock that does not time the work): the calls alone, the most
// called first, since every time would read 0.0.
const char* native_stats_text(int32_t max_rows, bool timed = true);

// Word encodings of the call sites.
uint64_t word_float(float f);
uint64_t word_xy(float x, float y);
uint64_t word_pointer(const void* p);
int32_t result_int(const uint64_t* results);
float result_float(const uint64_t* results);
Vec3 result_vec3(const uint64_t* results);

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

// Milliseconds between two readings of the high-resolution counter.
double counter_ms(int64_t since, int64_t until);

// ---------------------------------------------------------------------------
// Log and hints
// ---------------------------------------------------------------------------

void log_raw(const char* line);
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_printf_short(const char* format, ...) __attribute__((format(printf, 1, 2)));
void notify(const char* text);
