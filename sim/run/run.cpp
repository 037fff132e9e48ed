// A run from setting up to the summary: every frame the effects end, the
// events fire, the car moves, the plug-in has its pass, the checks judge
// what the game then holds, and the frame is recorded.
#include "run/run.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include "drive/session.h"
#include "oracle/hide_rules.h"
#include "output/progress.h"
#include "output/summary.h"
#include "run/setup.h"
#include "text/ini_edit.h"
#include "text/text_format.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// The host's log lines of the pass, to the oracle.
void hand_over_log(Session& s) {
    const std::vector<std::string>& logged = s.host->log_lines();
    for (; s.recording.log_lines_seen < logged.size(); ++s.recording.log_lines_seen)
        s.oracle.host_logged(s.view(), logged[s.recording.log_lines_seen]);
}

void check_frame(Session& s) {
    FrameView v = s.view();
    // The plug-in gets time to notice that it was switched off: with the setting off at 11.5 s and
    // flux_until at 12 s, frames before 12 s do not count as switched off.
    const bool switched_off = !s.watch.enabled && s.now() >= s.watch.flux_until;
    v.hide = hide_state({*s.game, s.watch.expected, switched_off}, s.oracle);
    v.arrived = arrived(s.game->vehicle().position,
                        s.drive.has_destination ? &s.drive.destination : nullptr, s.watch.expected);
    v.calls_failed = s.game->frame_counters().faults > 0;
    v.ground_unknown = s.game->frame_counters().bad_grounds > 0;
    v.status = &s.recording.status;
    s.oracle.check_frame(v);
}

void step(Session& s) {
    // Only a positive delay gets here, since set-up already shows the player for a delay of zero
    // or less. The flag makes this happen once.
    if (!s.events.player_shown && s.now() >= s.sc.player_delay) {
        s.game->set_player_present(true);
        s.events.player_shown = true;
        s.recording.note(s.frame, "player", "the player appears");
    }
    // This order decides what the pass meets: effects whose time is up end before new events fire,
    // and the routes are updated after the car has moved, so the plug-in sees position and route
    // of the same frame.
    end_timed_effects(s);
    fire_events(s);
    move_car(s);
    s.game->begin_frame(s.sc.frame_step);
    update_routes(s);

    s.host->run_pass();
    const PassTiming& timing = s.host->last_pass_timing();
    // Nanoseconds become milliseconds: 2,500,000 ns is noted as 2.5.
    s.figures.plugin_ms.push_back(timing.pass_ns / 1e6);
    s.figures.own_ms.push_back(timing.own_ns() / 1e6);
    s.figures.calls_ms.push_back(timing.calls_ns / 1e6);
    note_frame_cost(s.figures.worst, worst_frames_kept, s.frame, s.now(), timing);
    // The oracle expects a pass's log lines before that frame's check_frame, so this must stay
    // above it.
    hand_over_log(s);
    uint64_t natives = s.game->frame_counters().natives;
    s.figures.natives += natives;
    s.figures.natives_max = std::max(s.figures.natives_max, natives);

    // check_frame hands the oracle a pointer to this status, so it has to be read after the pass
    // and before the checks.
    read_status(s.recording, *s.host);
    watch_files(s);
    check_frame(s);
    note_arrival(s);
    record_frame({s.recording, s.game.get(), s.host.get(), s.frame, s.now(), s.sc.frame_step, followed(s),
                  s.drive.route_kind, s.figures.per_frame_bytes()});
}

// Expects s.frame to be the last frame run, as drive_frames leaves it, because the closing
// verdicts are noted at that frame. The shutdown comes first, so that the files are judged as the
// plug-in leaves them.
void finish(Session& s) {
    s.host->shutdown();
    watch_files(s);  // the ledger's last write
    FrameView v = s.view();
    std::string last;
    read_text_file(s.paths.ini, last);
    s.oracle.settings_file(s.watch.ini_baseline, last, s.frame, s.now());
    if (std::string why; !links_kept(s.events, why)) s.oracle.report(v, Check::settings_file, why);
    s.oracle.finish(v);
    // A negative reached_at means the car has not arrived.
    if (s.sc.expect_arrival && s.drive.reached_at < 0)
        s.oracle.report(v, Check::drive,
                        "the car did not reach its destination within " + fixed(s.sc.duration, 0) + " s");
    s.host->unload();
    s.recording.trace.close();
}

// Frames until the scenario's time is up or the run went on long enough
// after arriving; the count of frames run.
uint64_t drive_frames(Session& s) {
    // s.frames is the most the loop can run, so these lists need not grow and move during the
    // drive.
    for (std::vector<double>* figures : {&s.figures.plugin_ms, &s.figures.own_ms, &s.figures.calls_ms})
        figures->reserve(s.frames);
    ProgressBar progress(s.sc.duration);
    for (s.frame = 0; s.frame < s.frames; ++s.frame) {
        step(s);
        if (s.opt.progress) progress.update(s.now());
        // With an arrival at 40 s and end_after_arrival 3, the first frame at 43 s or later is the
        // last. The break skips the loop's own increment, so the frame is counted by hand and
        // s.frame is the number of frames run on either way out.
        if (s.drive.reached_at >= 0 && s.now() - s.drive.reached_at >= s.sc.end_after_arrival) {
            ++s.frame;
            break;
        }
    }
    progress.finish();
    // The count is taken before s.frame steps back to an index: after 100 frames this returns 100
    // and leaves s.frame at 99. With no frame run it stays 0 rather than wrapping around.
    uint64_t frames = s.frame;
    if (s.frame > 0) --s.frame;  // the last frame run
    return frames;
}

// The error_code form answers false for a path that cannot be looked up, where the plain form
// would throw.
bool is_page_template(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// An early return leaves completed false and the reason in error, which main turns into the exit
// status for bad input. Failed checks still give a completed run.
RunResult run_scenario(const Scenario& scenario, const RunOptions& options) {
    RunResult result;
    Clock::time_point started = Clock::now();
    // Known before the drive, so that a long run does not end without its page.
    if (!is_page_template(options.replay_dir + "/replay.html")) {
        result.error = "--replay-dir " + options.replay_dir +
                       " holds no replay.html (the replay page's template, in sim/replay of the sources)";
        return result;
    }
    Session s(scenario, options);
    std::string error;
    if (!set_up(s, error)) {
        result.error = error;
        return result;
    }
    RunEnd end;
    end.frames = drive_frames(s);
    finish(s);
    s.recording.replay->log_lines(s.frame, s.host->log_lines());  // the shutdown's lines
    // Covers set-up, drive and shutdown, but not the writing of the page and the summary below.
    end.wall_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    s.recording.replay->worst_frames(worst_frames_json(s.figures.worst, known_files_of(s.paths)));
    // Has to follow finish(s), whose closing verdicts can still add failures.
    s.recording.replay->finish(end.frames, s.oracle.failures());
    std::string warning;
    bool page = s.recording.replay->write(s.paths.out, s.opt.replay_dir + "/replay.html",
                                          s.opt.replay_dir + "/node_modules/three/build/three.min.js",
                                          &end.replay_problem, &warning);
    if (!warning.empty()) end.warnings.push_back("replay: " + warning);
    result.completed = true;
    result.frames = end.frames;
    result.checks_passed = s.oracle.passed();
    // A page that could not be written counts as one failed check: with every check passed the run
    // still ends with 1 failed, and so with a failing exit status.
    result.checks_failed = s.oracle.failed() + (page ? 0 : 1);
    result.summary = write_summary({s.sc,
                                    s.game.get(),
                                    s.figures,
                                    {s.drive.driven, s.drive.reached_at},
                                    s.oracle,
                                    s.recording,
                                    s.paths},
                                   end);
    result.warnings = end.warnings;
    result.replay_path = s.paths.out + "/replay.html";
    return result;
}

}  // namespace sim
