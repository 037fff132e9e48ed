// The oracle: hands each frame and each happening to the check families.
#include "oracle/checks.h"

#include <algorithm>
#include <bit>

#include "oracle/arrow_checks.h"
#include "oracle/file_checks.h"
#include "oracle/sign_checks.h"

namespace sim {

Oracle::Oracle(const std::vector<std::string>& skipped) : verdicts_(skipped) {}

void Oracle::set_settings(const ExpectedSettings& settings) {
    settings_ = settings;
    if (!settings.signs_enabled) return;
    CheckContext ctx = context();
    ini_edits_.signs_switched_on(ctx);
}

void Oracle::ledger_written(const FrameView& view, const std::string& text, uint32_t pid) {
    check_ledger(verdicts_, view, text, pid);
}

void Oracle::settings_file(const std::string& first, const std::string& last, uint64_t frame,
                           double time) {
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

namespace {

// A sign made again where one just went, turned the same way, is the same
// sign at its next fade step: its pose was judged when it first stood there,
// from where the car was then.
bool same_pose(const ObjectShape& a, const ObjectShape& b) {
    const Vec3 d{a.centre.x - b.centre.x, a.centre.y - b.centre.y, a.centre.z - b.centre.z};
    return d.x * d.x + d.y * d.y + d.z * d.z < 1e-4f &&
           a.forward.x * b.forward.x + a.forward.y * b.forward.y + a.forward.z * b.forward.z > 0.9999f &&
           a.up.x * b.up.x + a.up.y * b.up.y + a.up.z * b.up.z > 0.9999f;
}

}  // namespace

// An arrow laid while the game answered the ground badly stands at the
// plug-in's guess of the road's height for its life: its later objects (fade
// steps, a new colour) are made at the very same place.
bool Oracle::ground_known(const FrameView& view, const MarkerObject& object) {
    const std::array<uint32_t, 3> place{std::bit_cast<uint32_t>(object.position.x),
                                        std::bit_cast<uint32_t>(object.position.y),
                                        std::bit_cast<uint32_t>(object.position.z)};
    if (view.ground_unknown) guessed_places_.insert(place);
    return !guessed_places_.count(place);
}

// Forgets objects that are gone and judges the new ones once.
void Oracle::check_objects(CheckContext& ctx, const FrameView& view) {
    gone_signs_.clear();
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (view.objects->count(it->first)) {
            ++it;
            continue;
        }
        if (it->second.shape.sign) gone_signs_.push_back(it->second.shape);
        it = seen_.erase(it);
    }
    int arrows = 0;
    for (const auto& [handle, object] : *view.objects) {
        auto [it, fresh] = seen_.try_emplace(handle);
        SeenObject& seen = it->second;
        if (fresh) {
            seen.shape = object_shape(object);
            seen.since = view.time;
            if (seen.shape.sign) {
                const bool faded =
                    std::any_of(gone_signs_.begin(), gone_signs_.end(),
                                [&](const ObjectShape& gone) { return same_pose(gone, seen.shape); });
                if (!faded) check_new_sign(ctx, view, object, seen.shape);
            } else check_new_arrow(ctx, view, object, seen.shape, ground_known(view, object));
        }
        if (!seen.shape.sign) {
            ++arrows;
            check_arrow_behind(ctx, view, object, seen);
        }
    }
    check_arrow_count(ctx, view, arrows);
}

void Oracle::check_game_calls(const FrameView& view) {
    if (!view.game_errors || verdicts_.skipped(Check::game_calls)) return;
    for (; errors_seen_ < view.game_errors->size(); ++errors_seen_)
        verdicts_.fail(view, Check::game_calls, (*view.game_errors)[errors_seen_].what);
    verdicts_.pass(Check::game_calls);
}

}  // namespace sim
