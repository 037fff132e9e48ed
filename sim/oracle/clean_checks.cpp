// The world must be empty when nothing may show.
#include "oracle/clean_checks.h"

#include <vector>

#include "text/text_format.h"

namespace sim {

// Times how long each reason for an empty world has held and gives a verdict only once the plug-in
// has had its passes to react. The hide and arrival clocks run on view.time from frame to frame,
// with -1 meaning not running. A reload instead stores the handles then in the world, and a later
// frame looks them up once among the objects still there.
void CleanChecks::reloaded(uint64_t frame, const std::map<int32_t, MarkerObject>& objects) {
    reload_frame_ = frame;
    reload_pending_ = true;
    before_reload_.clear();
    for (const auto& [handle, object] : objects) before_reload_.insert(handle);
}

void CleanChecks::check_hidden_and_arrived(CheckContext& ctx, const FrameView& view) {
    size_t count = view.objects->size();
    // A reason to hide must have held for its grace and one more pass.
    if (view.hide.reason && !view.settings_in_flux) {
        // Reasons are compared as pointers, and a change of reason restarts the wait, so the new
        // one gets its own full grace.
        if (hide_since_ < 0 || hide_reason_ != view.hide.reason) {
            hide_since_ = view.time;
            hide_reason_ = view.hide.reason;
        }
        // With no grace and steady steps of 1/60 s the limit is 0.025 s: the frames at 0 and 0.017
        // s go unjudged, the one at 0.033 s is judged. A frame with failed calls is left out, but
        // the clock keeps running.
        if (view.time - hide_since_ >= view.hide.grace + view.frame_step * 1.5 && !view.calls_failed &&
            !ctx.verdicts.skipped(Check::hidden_clean)) {
            ++hidden_frames_[view.hide.reason];
            if (count == 0) ctx.verdicts.pass(Check::hidden_clean);
            else
                ctx.verdicts.fail(
                    view, Check::hidden_clean,
                    format("%zu objects in the world %.2f s after the arrows had to hide (%s)", count,
                           view.time - hide_since_, view.hide.reason),
                    view.hide.reason);
        }
    } else {
        hide_since_ = -1;
        hide_reason_ = nullptr;
    }
    if (view.arrived) {
        if (arrived_since_ < 0) arrived_since_ = view.time;
        if (view.time - arrived_since_ >= view.frame_step * 1.5 && !view.calls_failed &&
            !ctx.verdicts.skipped(Check::arrival_clean)) {
            if (count == 0) ctx.verdicts.pass(Check::arrival_clean);
            else
                ctx.verdicts.fail(view, Check::arrival_clean,
                                  format("%zu objects in the world after arriving", count), "arrived");
        }
    } else {
        arrived_since_ = -1;
    }
}

void CleanChecks::check_reload(CheckContext& ctx, const FrameView& view) {
    // The new load cleans up in its first pass with a player; one pass of grace.
    if (!reload_pending_ || view.frame < reload_frame_ + 1) return;
    // Cleared before the skip test, so each reload is judged at most once: reloaded at frame 100,
    // judged at 101.
    reload_pending_ = false;
    if (ctx.verdicts.skipped(Check::reload_clean)) return;
    std::vector<int32_t> left;
    for (int32_t handle : before_reload_) {
        if (view.objects->count(handle)) left.push_back(handle);
    }
    if (left.empty()) {
        ctx.verdicts.pass(Check::reload_clean);
        return;
    }
    std::string list;
    for (size_t i = 0; i < left.size() && i < 8; ++i) list += (i ? ", " : "") + std::to_string(left[i]);
    ctx.verdicts.fail(
        view, Check::reload_clean,
        format("%zu of the %zu objects left by the earlier load are still in the world (%s%s)",
               left.size(), before_reload_.size(), list.c_str(), left.size() > 8 ? ", ..." : ""));
}

}  // namespace sim
