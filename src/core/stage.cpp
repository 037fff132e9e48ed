// Where the frame update's time goes, stage by stage.
#include "core/core.h"
#include "platform/platform.h"

// Measures a frame's stages: stage_start sets the mark, then stage_mark charges the time since it
// to a stage and moves it on.
double counter_ms(int64_t since, int64_t until) {
    return static_cast<double>(until - since) * 1000.0 /
           static_cast<double>(platform::perf_frequency());
}

void stage_start() {
    platform::note_stage(platform::stages_begin);
    core.stage_mark_counter = platform::perf_counter();
}

void stage_mark(int stage) {
    const int64_t now = platform::perf_counter();
    // Time of a stage outside this range is dropped, not passed on.
    if (stage >= stage_route && stage <= stage_rest)
        core.stage_times[stage] += counter_ms(core.stage_mark_counter, now);
    core.stage_mark_counter = now;
    platform::note_stage(stage);
}
