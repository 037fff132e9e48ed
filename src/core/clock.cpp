// The high-resolution counter read as milliseconds.
#include "core/core.h"
#include "platform/platform.h"

double counter_ms(int64_t since, int64_t until) {
    return static_cast<double>(until - since) * 1000.0 / static_cast<double>(platform::perf_frequency());
}
