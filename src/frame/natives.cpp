// The one call path for the game's script functions: the call context, the
// per-function timing and the once-only failure lines. Script thread only.
#include <algorithm>
#include <cstring>

#include "frame/frame.h"
#include "platform/platform.h"

namespace {

// Builds one native call at a time in a shared context and runs it through the host table. The
// order is native_begin, a native_push for each argument word, then native_invoke. Its result
// points into a shared buffer that the next invoke clears, so it has to be read before another
// call. Time spent in the host is gathered per id until native_stats_text prints and empties the
// table.
constexpr uint32_t max_args = 32;
constexpr uint32_t max_results = 4;

NativeCall call_context{};
uint64_t current_id = 0;
bool overflowed = false;
uint64_t result_buffer[16] = {};

struct CallStats {
    uint64_t id;
    uint32_t calls;
    double ms;
};
constexpr int max_stats_rows = 96;
CallStats stats_rows[max_stats_rows];
int stats_row_count = 0;

constexpr int max_failed_ids = 64;
uint64_t failed_ids[max_failed_ids];
int failed_id_count = 0;

// Room for the totals and every row.
TextBuilder<160 * (max_stats_rows + 1)> stats_text;

void count_call(uint64_t id, double ms) {
    for (int i = 0; i < stats_row_count; ++i) {
        if (stats_rows[i].id == id) {
            ++stats_rows[i].calls;
            stats_rows[i].ms += ms;
            return;
        }
    }
    // With 96 ids listed, a new one is left out of the totals too, until the table is emptied.
    if (stats_row_count < max_stats_rows) stats_rows[stats_row_count++] = {id, 1, ms};
}

void report_failure(uint64_t id, int32_t result) {
    if (std::find(failed_ids, failed_ids + failed_id_count, id) != failed_ids + failed_id_count)
        return;
    if (failed_id_count < max_failed_ids) failed_ids[failed_id_count++] = id;
    log_printf_short("native 0x%016llX failed: %s", static_cast<unsigned long long>(id),
                     host_result_name(result));
}

}  // namespace

void native_begin(uint64_t id) {
    // Also zeroes arg_count and result_count, so pushes start at args[0] and no earlier count
    // survives.
    std::memset(&call_context, 0, sizeof call_context);
    call_context.size = sizeof(NativeCall);
    current_id = id;
    overflowed = false;
}

void native_push(uint64_t word) {
    if (call_context.arg_count >= max_args) {
        // A 33rd word is not stored; the flag makes native_invoke skip the call rather than run it
        // with arguments missing.
        overflowed = true;
        return;
    }
    call_context.args[call_context.arg_count++] = word;
}

void native_push_handle(const uint64_t handle[2]) {
    native_push(handle[0]);
    native_push(handle[1]);
}

const uint64_t* native_invoke() {
    // Cleared before any early return, so a skipped or failed call reads as zeros.
    std::memset(result_buffer, 0, sizeof result_buffer);
    const HostApi* api = host_api.load();
    if (!api || !api->invoke || overflowed) return result_buffer;

    const int64_t before = platform::perf_counter();
    const int32_t result = api->invoke(api->user_data, current_id, &call_context);
    // Failed calls are timed as well.
    count_call(current_id, counter_ms(before, platform::perf_counter()));

    if (result != host_ok) {
        report_failure(current_id, result);
        return result_buffer;
    }
    // Bounds the copy to 4 words whatever count the host reports.
    const uint32_t count = std::min(call_context.result_count, max_results);
    std::memcpy(result_buffer, call_context.results, count * sizeof(uint64_t));
    return result_buffer;
}

const char* native_stats_text(int32_t max_rows) {
    // Costliest first, so a small max_rows cuts the cheapest; the totals still cover every row.
    std::sort(stats_rows, stats_rows + stats_row_count,
              [](const CallStats& a, const CallStats& b) { return a.ms > b.ms; });
    uint32_t total_calls = 0;
    double total_ms = 0;
    for (int i = 0; i < stats_row_count; ++i) {
        total_calls += stats_rows[i].calls;
        total_ms += stats_rows[i].ms;
    }
    stats_text.clear();
    stats_text.append("%u natives, %.1f ms;", total_calls, total_ms);
    // A negative max_rows prints the totals alone.
    const int rows = std::clamp(max_rows, 0, stats_row_count);
    for (int i = 0; i < rows; ++i) {
        stats_text.append(" %016llX x%u %.1f ms", static_cast<unsigned long long>(stats_rows[i].id),
                          stats_rows[i].calls, stats_rows[i].ms);
    }
    stats_row_count = 0;
    return stats_text.text;
}

uint64_t word_float(float f) {
    uint32_t bits;
    // The upper half of the word stays zero, which word_xy relies on: 1.0f gives 0x3F800000.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// x in the low half, y in the high: (1, 2) gives 0x400000003F800000.
uint64_t word_xy(float x, float y) { return word_float(x) | (word_float(y) << 32); }

uint64_t word_pointer(const void* p) { return reinterpret_cast<uintptr_t>(p); }

int32_t result_int(const uint64_t* results) {
    return static_cast<int32_t>(static_cast<uint32_t>(results[0]));
}

float result_float(const uint64_t* results) {
    const auto bits = static_cast<uint32_t>(results[0]);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Vec3 result_vec3(const uint64_t* results) {
    float xyz[3];
    // Three packed floats: x and y fill the first word, z the low half of the second.
    std::memcpy(xyz, results, sizeof xyz);
    return {xyz[0], xyz[1], xyz[2]};
}
