// The oracle: hands each frame and each happening to the check families.
#include "scenario/checks.h"

#include "scenario/arrow_checks.h"
#include "scenario/file_checks.h"
#include "scenario/sign_checks.h"

namespace sim {

Oracle::Oracle(const std::vector<std::string>& skipped) : verdicts_(skipped) {}

// Every call with signs enabled reports them as switched on, whether or not they were off before;
// settings with signs disabled are only stored.
void Oracle::set_settings(const ExpectedSettings& settings) {
    settings_ = settings;
    if (!settings.signs_enabled) return;
    CheckContext ctx = context();
    ini_edits_.signs_switched_on(ctx);
}

void Oracle::ledger_written(const FrameView& view, const std::string& text, uint32_t pid) {
    check_ledger(verdicts_, view, text, pid);
}

void Oracle::settings_file(const std::string& first, const std::string& last, uint64_t frame, double time) {
    check_settings_file(verdicts_, first, last, frame, time);
}

void Oracle::ini_edited(const FrameView& view, const std::string& section, const std::string& key,
                        const ExpectedSettings& before, const ExpectedSettings& after) {
    CheckContext ctx = context();
    ini_edits_.edited(ctx, view, section, key, before, after);
}

void Oracle::host_logged(const FrameView& view, const std::string& line) {
    CheckContext ctx = context();
    ini_edits_.host_logged(ctx, view, line);
}

void Oracle::finish(const FrameView& view) {
    CheckContext ctx = context();
    ini_edits_.finish(ctx, view);
}

// The order matters: the car is tracked first, so the checks below work with its place in this
// frame. remember_arrows comes last and needs seen_ as check_objects left it; until then
// ini_edits_ still holds the arrows of the frame before.
void Oracle::check_frame(const FrameView& view) {
    CheckContext ctx = context();
    routes_.track_car(view.time, view.car);
    check_objects(ctx, view);
    check_crowding(ctx, view);
    status_.check(ctx, view);
    clean_.check(ctx, view);
    ini_edits_.check(ctx, view);
    check_game_calls(view);
    ini_edits_.remember_arrows(seen_);
}

// Forgets objects that are gone and judges the new ones once.
void Oracle::check_objects(CheckContext& ctx, const FrameView& view) {
    // Handles that are gone are dropped first, so one that returns in a later frame is judged as
    // new. erase gives the next iterator, as the erased one may not be advanced. view.objects must
    // not be null.
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (view.objects->count(it->first)) ++it;
        else it = seen_.erase(it);
    }
    int arrows = 0;
    for (const auto& [handle, object] : *view.objects) {
        // try_emplace leaves a known handle's entry alone, so shape and since keep their values
        // from the first sighting, and the pose is not measured again.
        auto [it, fresh] = seen_.try_emplace(handle);
        SeenObject& seen = it->second;
        if (fresh) {
            seen.shape = object_shape(object);
            seen.since = view.time;
            if (seen.shape.sign) check_new_sign(ctx, view, object, seen.shape);
            else check_new_arrow(ctx, view, object, seen.shape);
        }
        // Signs stay out of the count: 30 arrows and 2 signs are judged as 30.
        if (!seen.shape.sign) {
            ++arrows;
            check_arrow_behind(ctx, view, object, seen);
        }
    }
    check_arrow_count(ctx, view, arrows);
}

void Oracle::check_game_calls(const FrameView& view) {
    // Without an error list, or with the check skipped, no verdict is given. Otherwise
    // errors_seen_ marks where the last frame stopped: at 2 with 5 errors listed, entries 2, 3 and
    // 4 are reported, each once in the run.
    if (!view.game_errors || verdicts_.skipped(Check::game_calls)) return;
    for (; errors_seen_ < view.game_errors->size(); ++errors_seen_)
        verdicts_.fail(view, Check::game_calls, (*view.game_errors)[errors_seen_].what);
    verdicts_.pass(Check::game_calls);
}

}  // namespace sim
