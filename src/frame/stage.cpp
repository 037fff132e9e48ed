// Where the frame update's time goes, stage by stage.
#include "frame/frame.h"
#include "platform/platform.h"

// Adds up milliseconds per stage from one running mark: stage_start sets it, then each stage_mark
// charges the time since the previous mark to the stage just ended.
double stage_times[5] = {};

namespace {
int64_t stage_mark_counter = 0;
}

double counter_ms(int64_t since, int64_t until) {
    return static_cast<double>(until - since) * 1000.0 /
           static_cast<double>(platform::perf_frequency());
}

void stage_start() { stage_mark_counter = platform::perf_counter(); }

void stage_mark(int stage) {
    const int64_t now = platform::perf_counter();
    if (stage >= stage_route && stage <= stage_rest)
        stage_times[stage] += counter_ms(stage_mark_counter, now);
    // Moves on even for a stage out of range, whose time is charged to none.
    stage_mark_counter = now;
}
