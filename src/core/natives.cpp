// The one call path for the game's script functions: the call context, the
// per-function timing and the once-only failure lines. Script thread only.
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "platform/platform.h"

namespace {

// Runs script function calls in a fixed order: native_begin clears the context, native_push fills
// it, native_invoke sends it and copies the results out. All steps share core.calls, so one call
// must be finished before the next begins, and its results read before the next invoke overwrites
// them. Each call that reaches the host is also timed for native_stats_text.
constexpr uint32_t max_args = 32;
constexpr uint32_t max_results = 4;

NativeCalls& calls() { return core.calls; }

void count_call(uint64_t id, double ms) {
    NativeCalls& c = calls();
    for (int i = 0; i < c.stats_count; ++i) {
        if (c.stats[i].id == id) {
            ++c.stats[i].calls;
            c.stats[i].ms += ms;
            return;
        }
    }
    // Once 96 different ids have rows, calls of further ids are left out of the rows and the
    // totals until the next summary.
    if (c.stats_count < NativeCalls::max_stats_rows) c.stats[c.stats_count++] = {id, 1, ms};
}

void report_failure(uint64_t id, int32_t result) {
    NativeCalls& c = calls();
    if (std::find(c.failed_ids, c.failed_ids + c.failed_count, id) != c.failed_ids + c.failed_count)
        return;
    if (c.failed_count < NativeCalls::max_failed_ids) c.failed_ids[c.failed_count++] = id;
    log_printf_short("native 0x%016llX failed: %s", static_cast<unsigned long long>(id),
                     host_result_name(result));
}

}  // namespace

void native_begin(uint64_t id) {
    NativeCalls& c = calls();
    // Also wipes result_count and the arguments of the previous call.
    std::memset(&c.context, 0, sizeof c.context);
    c.context.size = sizeof(NativeCall);
    c.id = id;
    c.overflowed = false;
}

void native_push(uint64_t word) {
    NativeCalls& c = calls();
    // A 33rd word is dropped and the call marked, so native_invoke refuses it rather than send a
    // shortened argument list.
    if (c.context.arg_count >= max_args) {
        c.overflowed = true;
        return;
    }
    c.context.args[c.context.arg_count++] = word;
}

void native_push_handle(const uint64_t handle[2]) {
    native_push(handle[0]);
    native_push(handle[1]);
}

const uint64_t* native_invoke() {
    NativeCalls& c = calls();
    // Zeros and the failed flag are set up front, so every early return below already reports a
    // failure.
    std::memset(c.results, 0, sizeof c.results);
    c.last_failed = true;
    const HostApi* api = core.host_api.load();
    if (!api || !api->invoke || c.overflowed) return c.results;

    const int64_t before = platform::perf_counter();
    const int32_t result = api->invoke(api->user_data, c.id, &c.context);
    // Counted before the result is checked, so failed calls appear in the statistics too.
    count_call(c.id, counter_ms(before, platform::perf_counter()));

    if (result != host_ok) {
        report_failure(c.id, result);
        return c.results;
    }
    c.last_failed = false;
    // The host writes this count; the limit keeps the copy within the context's four result words.
    const uint32_t count = std::min(c.context.result_count, max_results);
    std::memcpy(c.results, c.context.results, count * sizeof(uint64_t));
    return c.results;
}

bool native_failed() { return calls().last_failed; }

const char* native_stats_text(int32_t max_rows, bool timed) {
    NativeCalls& c = calls();
    if (timed) {
        std::sort(c.stats, c.stats + c.stats_count,
                  [](const NativeCallStats& a, const NativeCallStats& b) { return a.ms > b.ms; });
    } else {
        std::sort(c.stats, c.stats + c.stats_count,
                  [](const NativeCallStats& a, const NativeCallStats& b) {
                      // Equal counts are ordered by id, which keeps the order of rows repeatable.
                      return a.calls != b.calls ? a.calls > b.calls : a.id < b.id;
                  });
    }
    // Summed over all rows, so the totals also cover those that max_rows cuts from the list.
    uint32_t total_calls = 0;
    double total_ms = 0;
    for (int i = 0; i < c.stats_count; ++i) {
        total_calls += c.stats[i].calls;
        total_ms += c.stats[i].ms;
    }
    c.stats_text.clear();
    if (timed) c.stats_text.append("%u natives, %.1f ms;", total_calls, total_ms);
    else c.stats_text.append("%u natives;", total_calls);
    // A negative max_rows lists nothing; 10 with 3 rows held lists 3.
    const int rows = std::clamp(max_rows, 0, c.stats_count);
    for (int i = 0; i < rows; ++i) {
        const auto id = static_cast<unsigned long long>(c.stats[i].id);
        if (timed) c.stats_text.append(" %016llX x%u %.1f ms", id, c.stats[i].calls, c.stats[i].ms);
        else c.stats_text.append(" %016llX x%u", id, c.stats[i].calls);
    }
    // Resetting the count is enough, since count_call overwrites rows from the start. The returned
    // text lasts until the next summary.
    c.stats_count = 0;
    return c.stats_text.text;
}

uint64_t word_float(float f) {
    uint32_t bits;
    // Copies the bits instead of converting the number: 1.0f becomes 0x3F800000, the upper half
    // zero.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// x takes the low half, y the high: (1, 2) gives 0x400000003F800000.
uint64_t word_xy(float x, float y) { return word_float(x) | (word_float(y) << 32); }

uint64_t word_pointer(const void* p) { return reinterpret_cast<uintptr_t>(p); }

int32_t result_int(const uint64_t* results) {
    // The upper half is ignored, so 0xFFFFFFFF reads as -1.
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
    // The three floats are read packed: x and y share the first word, z starts the second.
    std::memcpy(xyz, results, sizeof xyz);
    return {xyz[0], xyz[1], xyz[2]};
}
