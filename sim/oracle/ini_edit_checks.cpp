// Whether a user's edit of Routelume.ini took effect, judged from the host
// log and the arrows and signs in the world.
#include "oracle/ini_edit_checks.h"

#include <algorithm>
#include <cmath>

#include <strings.h>

#include "oracle/tolerances.h"
#include "text/text_format.h"

namespace sim {

namespace {

// A user's edit of Routelume.ini. The plug-in looks at the file once a
// second; its re-read must show in the host's log within changed_file_limit.
constexpr const char* reread_line = "Routelume: Routelume.ini changed: settings read again";
// The spacing is measured only between arrows that were not standing before
// the re-read (told apart by where they lie), so the row laid before the
// edit need not be gone yet. A plug-in that clears its row on a re-read lays
// the new one in that same pass; one that keeps its row adds a new arrow
// beyond it per spacing driven: the four that give three gaps take 8 s at
// 20 m and town speed (10 m/s), and a bend among them takes longer still.
constexpr double spacing_window = 10;
constexpr size_t spacing_gaps_needed = 3;
constexpr float same_place = 0.25f;  // metres: an arrow still where one stood before
// At speed the plug-in spaces the arrows by time; when the spacings before
// and after the edit differ by less than this share, the arrows cannot tell.
constexpr float visible_share = 0.2f;

}  // namespace

void IniEditChecks::signs_switched_on(CheckContext& ctx) {
    for (IniEdit& edit : ini_edits_) {
        if (!edit.signs_open) continue;
        edit.signs_open = false;
        if (edit.signs_judged) ctx.verdicts.pass(Check::ini_edit_applied);
    }
}

void IniEditChecks::edited(CheckContext& ctx, const FrameView& view, const std::string& section,
                           const std::string& key, const ExpectedSettings& before,
                           const ExpectedSettings& after) {
    if (ctx.verdicts.skipped(Check::ini_edit_applied)) return;
    auto same = [](const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; };
    IniEdit edit;
    edit.time = view.time;
    edit.what = "[" + section + "] " + key;
    edit.before = before;
    edit.after = after;
    edit.spacing_open = same(section, "Arrows") && (same(key, "Spacing") || same(key, "SpacingSeconds"));
    edit.signs_open = same(section, "TurnSigns") && same(key, "Enabled") && !after.signs_enabled;
    // A later edit of the spacing is what the arrows must show.
    if (edit.spacing_open) {
        for (IniEdit& earlier : ini_edits_) earlier.spacing_open = false;
    }
    ini_edits_.push_back(std::move(edit));
}

void IniEditChecks::host_logged(CheckContext& ctx, const FrameView& view, const std::string& line) {
    if (line != reread_line) return;
    for (IniEdit& edit : ini_edits_) {
        if (!edit.reread_open || view.time > edit.time + changed_file_limit + 1e-9) continue;
        edit.reread_open = false;
        edit.effect_from = view.time;
        edit.earlier_arrows = arrow_centres_;
        ctx.verdicts.pass(Check::ini_edit_applied);
    }
}

void IniEditChecks::check(CheckContext& ctx, const FrameView& view) {
    for (IniEdit& edit : ini_edits_) {
        if (edit.reread_open && view.time > edit.time + changed_file_limit + 1e-9) {
            edit.reread_open = false;
            // What the arrows do then cannot be told from what they did anyway.
            edit.spacing_open = edit.signs_open = false;
            ctx.verdicts.fail(
                view, Check::ini_edit_applied,
                format("no \"%s\" in the host log within %.1f s of the edit of %s at %.2f s", reread_line,
                       changed_file_limit, edit.what.c_str(), edit.time));
        }
        if (edit.effect_from < 0) continue;
        if (edit.spacing_open) judge_spacing(ctx, view, edit);
        if (edit.signs_open) judge_signs(ctx, view, edit);
    }
    std::erase_if(ini_edits_,
                  [](const IniEdit& e) { return !e.reread_open && !e.spacing_open && !e.signs_open; });
}

namespace {

using IniEdit = IniEditChecks::IniEdit;

// An arrow on the route ahead of the car.
struct Ahead {
    float s;
    Vec3 centre;
    bool fresh;  // not standing before the re-read
};

// The arrows ahead of the car on the route, nearest first.
std::vector<Ahead> arrows_ahead(const CheckContext& ctx, const RouteVersion& route, const IniEdit& edit) {
    std::vector<Ahead> ahead;
    auto stood_before = [&](Vec3 c) {
        return std::any_of(edit.earlier_arrows.begin(), edit.earlier_arrows.end(), [&](Vec3 p) {
            return horizontal_distance(p, c) < same_place && std::fabs(p.z - c.z) < same_place;
        });
    };
    for (const auto& [handle, seen] : ctx.seen) {
        if (seen.shape.sign) continue;
        bool pointing = std::hypot(seen.shape.forward.x, seen.shape.forward.y) > 0.2f;
        RouteMatch m = match_on_route(route.line, seen.shape.centre,
                                      pointing ? horizontal_unit(seen.shape.forward) : Vec3{},
                                      arrow_off_route, route.car_s, route.car_s + near_ahead);
        if (m.found && m.s > route.car_s)
            ahead.push_back({m.s, seen.shape.centre, !stood_before(seen.shape.centre)});
    }
    std::sort(ahead.begin(), ahead.end(), [](const Ahead& a, const Ahead& b) { return a.s < b.s; });
    return ahead;
}

// Adds the gaps between two fresh arrows on straight road not yet counted.
void add_gaps(IniEdit& edit, const RouteVersion& route, const std::vector<Ahead>& ahead,
              float spacing_before, float spacing_after) {
    // In a bend the plug-in closes the arrows up: a gap counts only where the
    // route turns less than CurveTurnDegrees within a spacing, before or after
    // the edit, either side of its first arrow.
    float bend = edit.after.curve_turn_degrees * degrees;
    auto straight = [&](float s) {
        return bend <= 0 || (sharpest_turn_around(route.line, s, spacing_before) < bend &&
                             sharpest_turn_around(route.line, s, spacing_after) < bend);
    };
    for (size_t i = 0; i + 1 < ahead.size(); ++i) {
        const Ahead& first = ahead[i];
        if (!first.fresh || !ahead[i + 1].fresh || !straight(first.s)) continue;
        bool known = std::any_of(edit.gaps.begin(), edit.gaps.end(), [&](const IniEdit::Gap& g) {
            return horizontal_distance(g.first, first.centre) < same_place;
        });
        if (!known)
            edit.gaps.push_back({first.centre, ahead[i + 1].s - first.s, spacing_before, spacing_after});
    }
}

// The verdict once enough gaps are in. Only gaps whose spacings before and
// after the edit differ enough at the speed the car had when they were laid
// tell the two apart; with too few of them the re-read alone speaks for the edit.
void judge_gaps(CheckContext& ctx, const FrameView& view, const IniEdit& edit) {
    size_t telling = 0, nearer_after = 0;
    for (const IniEdit::Gap& g : edit.gaps) {
        if (std::fabs(g.after - g.before) < visible_share * std::max(g.after, g.before)) continue;
        ++telling;
        if (std::fabs(g.length - g.after) < std::fabs(g.length - g.before)) ++nearer_after;
    }
    if (telling < spacing_gaps_needed) return;
    if (2 * nearer_after > telling) {
        ctx.verdicts.pass(Check::ini_edit_applied);
        return;
    }
    std::string lengths;
    for (const IniEdit::Gap& g : edit.gaps)
        lengths += format("%s%.1f (%.1f before, %.1f after)", lengths.empty() ? "" : ", ", g.length,
                          g.before, g.after);
    ctx.verdicts.fail(view, Check::ini_edit_applied,
                      format("after the edit of %s at %.2f s only %zu of %zu gaps between new arrows on "
                             "straight road lie nearer "
                             "the spacing after it than the one before: %s m",
                             edit.what.c_str(), edit.time, nearer_after, telling, lengths.c_str()));
}

}  // namespace

void IniEditChecks::judge_spacing(CheckContext& ctx, const FrameView& view, IniEdit& edit) {
    if (view.time > edit.effect_from + spacing_window + 1e-9) {
        edit.spacing_open = false;
        ctx.verdicts.fail(view, Check::ini_edit_applied,
                          format("only %zu gaps between arrows laid after the edit of %s at %.2f s lay "
                                 "on straight road ahead of "
                                 "the car within %.0f s (%zu needed)",
                                 edit.gaps.size(), edit.what.c_str(), edit.time, spacing_window,
                                 spacing_gaps_needed));
        return;
    }
    const RouteVersion* route = ctx.routes.current();
    if (!route) return;
    float speed = ctx.routes.car_speed();
    float spacing_before = std::max(speed * edit.before.spacing_seconds, edit.before.spacing);
    float spacing_after = std::max(speed * edit.after.spacing_seconds, edit.after.spacing);
    add_gaps(edit, *route, arrows_ahead(ctx, *route, edit), spacing_before, spacing_after);
    if (edit.gaps.size() < spacing_gaps_needed) return;
    edit.spacing_open = false;
    judge_gaps(ctx, view, edit);
}

void IniEditChecks::judge_signs(CheckContext& ctx, const FrameView& view, IniEdit& edit) {
    double fade = edit.after.fade ? edit.after.fade_time_ms / 1000.0 : 0;
    double due = edit.effect_from + fade + 0.1 + 2 * view.frame_step;
    if (view.time < due - 1e-9) return;
    edit.signs_judged = true;
    size_t signs = 0;
    for (const auto& [handle, seen] : ctx.seen) signs += seen.shape.sign ? 1 : 0;
    if (signs == 0) return;
    edit.signs_open = false;
    ctx.verdicts.fail(
        view, Check::ini_edit_applied,
        format(
            "%zu turn signs stand %.2f s after %s=0 was read again (edited at %.2f s, a fade of %.0f ms)",
            signs, view.time - edit.effect_from, edit.what.c_str(), edit.time, fade * 1000));
}

void IniEditChecks::finish(CheckContext& ctx, const FrameView& view) {
    for (IniEdit& edit : ini_edits_) {
        const char* waiting = edit.reread_open    ? "it was read again"
                              : edit.spacing_open ? "the arrows laid after it could be measured"
                              : edit.signs_open && !edit.signs_judged ? "the turn signs' fade ran out"
                                                                      : nullptr;
        if (waiting) {
            ctx.verdicts.fail(view, Check::ini_edit_applied,
                              format("the run ended %.2f s after the edit of %s, before %s",
                                     view.time - edit.time, edit.what.c_str(), waiting));
        } else if (edit.signs_open) {
            ctx.verdicts.pass(Check::ini_edit_applied);
        }
    }
    ini_edits_.clear();
}

void IniEditChecks::remember_arrows(const SeenObjects& seen) {
    arrow_centres_.clear();
    for (const auto& [handle, object] : seen) {
        if (!object.shape.sign) arrow_centres_.push_back(object.shape.centre);
    }
}

}  // namespace sim
