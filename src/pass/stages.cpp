// Where the frame update's time goes, stage by stage.
#include "pass/pass.h"
#include "platform/platform.h"

void stage_start() {
    // Noted before the mark is set, so its cost stays out of the first stage.
    platform::note_stage(platform::stages_begin);
    pass.stage_mark_counter = platform::perf_counter();
}

void stage_mark(int stage) {
    const int64_t now = platform::perf_counter();
    if (stage >= stage_route && stage <= stage_rest)
        pass.stage_times[stage] += counter_ms(pass.stage_mark_counter, now);
    // Moved even for an out-of-range stage, whose time then counts towards no stage.
    pass.stage_mark_counter = now;
    platform::note_stage(stage);
}
