// summary.json and the terminal's summary of a run.
#include "output/summary.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "oracle/check_report.h"
#include "oracle/file_checks.h"
#include "text/ini_edit.h"
#include "text/text_format.h"

namespace sim {

namespace {

// Real-clock figures per frame.
struct Spread {
    double mean = 0, median = 0, p99 = 0, p999 = 0, max = 0;
};

// Takes its figures by value because it sorts them, so the caller's list keeps its frame order.
// With no figures it returns all zeros, which also keeps the division by the size and the call to
// back() from meeting an empty list.
Spread spread_of(std::vector<double> ms) {
    Spread s;
    if (ms.empty()) return s;
    std::sort(ms.begin(), ms.end());
    // The sorted value at index q times the count, cut down to a whole number, with no
    // interpolation between neighbours. Of 250 figures p99 is index 247, the third largest, while
    // p99.9 is index 249 and so equals the maximum. The clamp keeps the index inside the list.
    auto percentile = [&ms](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    for (double m : ms) s.mean += m;
    s.mean /= ms.size();
    s.median = percentile(0.5);
    s.p99 = percentile(0.99);
    s.p999 = percentile(0.999);
    s.max = ms.back();
    return s;
}

// The mean is not written here; of the three spreads only the whole pass reports one, in
// plugin_ms_per_frame.
nlohmann::ordered_json spread_json(const Spread& s) {
    return {{"clock", "real"}, {"median", s.median}, {"p99", s.p99}, {"p99.9", s.p999}, {"max", s.max}};
}

std::string spread_text(const Spread& s) {
    return "median " + fixed(s.median, 3) + ", p99 " + fixed(s.p99, 3) + ", max " + fixed(s.max, 3);
}

// The plug-in leaves its objects in the world at shutdown for its next load
// to delete: right when its ledger's last write lists every one of them.
std::string objects_left_of(const SummaryView& s) {
    size_t left = s.game->objects().size();
    std::string written;
    Ledger ledger;
    // Starts at the full count, so a ledger that cannot be read or parsed leaves every object
    // counted as unlisted. With 5 objects left and 3 of their handles in the ledger, it ends at 2.
    size_t unlisted = left;
    if (read_text_file(s.paths.ledger, written) && read_ledger(written, ledger)) {
        for (const auto& [handle, object] : s.game->objects())
            unlisted -= ledger.handles.count(handle) ? 1 : 0;
    }
    bool cleanup_failed = false;
    // One failure in any of these checks is enough. A check with no tally is taken as not failed,
    // since find() gives end() for it.
    for (const char* check : {"hidden_clean", "arrival_clean", "reload_clean", "ledger"}) {
        auto it = s.oracle.tallies().find(check);
        cleanup_failed = cleanup_failed || (it != s.oracle.tallies().end() && it->second.failed > 0);
    }
    return sim::objects_left_text(left, unlisted, cleanup_failed);
}

}  // namespace

// The order of the tests matters: unlisted objects are reported first, then failed clean-up
// checks, and only after both is the count called right. With left 5 and unlisted 2 the text says
// that 2 of the 5 are wrong, whatever cleanup_failed holds.
std::string objects_left_text(size_t left, size_t unlisted, bool cleanup_failed) {
    std::string text = std::to_string(left) + " left at the end";
    if (unlisted > 0)
        return text + " (wrong: " + std::to_string(unlisted) +
               " of them not in the marker ledger, so never deleted)";
    // Comes before the test for zero, so that an empty world is not called right when a clean-up
    // check failed.
    if (cleanup_failed) return text + " (the clean-up checks failed: see below)";
    if (left == 0) return text + " (right)";
    return text + " (right: the marker ledger lists them for the next load to delete)";
}

std::string write_summary(const SummaryView& s, const RunEnd& end) {
    uint64_t frames = end.frames;
    double simulated = static_cast<double>(frames) * s.sc.frame_step;
    // summary.json
    using nlohmann::ordered_json;
    const CallCounters& totals = s.game->totals();
    // Each list is sorted on its own, so a percentile of own work and the same percentile of game
    // calls can come from different frames and need not add up to the whole pass's figure.
    Spread total = spread_of(s.figures.plugin_ms), own = spread_of(s.figures.own_ms),
           calls = spread_of(s.figures.calls_ms);
    ordered_json summary;
    summary["scenario"] = s.sc.name;
    summary["description"] = s.sc.description;
    summary["world"] = s.sc.world;
    summary["frames"] = frames;
    summary["frame_step"] = s.sc.frame_step;
    summary["simulated_seconds"] = simulated;
    // Rounded to a tenth of a metre: 1234.56 becomes 12345.6, then 12346, then 1234.6.
    summary["driven_metres"] = std::round(s.drive.driven * 10) / 10;
    summary["arrived"] = s.drive.reached_at >= 0;
    summary["objects"] = {{"created", totals.creates},
                          {"deleted", totals.deletes},
                          {"most_alive", s.game->most_objects()},
                          {"left_at_end", s.game->objects().size()},
                          {"unknown_deletes", totals.unknown_deletes}};
    // A run of no frames gives a mean of 0 instead of a division by zero; the cast keeps the
    // fraction that integer division would drop.
    summary["natives_per_frame"] = {{"mean", frames ? double(s.figures.natives) / frames : 0.0},
                                    {"max", s.figures.natives_max}};
    summary["natives_total"] = totals.natives;
    summary["faults_injected"] = totals.faults;
    summary["plugin_ms_per_frame"] = {{"clock", "real"},  {"mean", total.mean},  {"p50", total.median},
                                      {"p99", total.p99}, {"p99.9", total.p999}, {"max", total.max}};
    // The pass split into the plug-in's own work and the time inside the
    // simulated game's functions, which is not the plug-in's cost.
    summary["plugin_own_ms_per_frame"] = spread_json(own);
    summary["game_calls_ms_per_frame"] = spread_json(calls);
    summary["worst_frames"] = worst_frames_json(s.figures.worst, known_files_of(s.paths));
    summary["run_seconds"] = end.wall_seconds;
    summary["times_real_time"] = end.wall_seconds > 0 ? simulated / end.wall_seconds : 0;
    summary["checks"] = checks_json(s.oracle);
    summary["warnings"] = end.warnings;
    summary["replay_recorder_bytes"] = s.recording.replay_bytes;
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the text is built.
    std::ofstream(s.paths.out + "/summary.json") << summary.dump(2) << "\n";

    std::ostringstream text;
    text << s.sc.name << ": " << frames << " frames (" << fixed(simulated, 1) << " s simulated) in "
         << fixed(end.wall_seconds, 1) << " s ("
         << fixed(end.wall_seconds > 0 ? simulated / end.wall_seconds : 0, 1) << "x real time), "
         << fixed(s.drive.driven / 1000, 2) << " km driven"
         << (s.drive.reached_at >= 0 ? ", arrived" : "") << "\n";
    text << "objects: " << totals.creates << " created, " << totals.deletes << " deleted, "
         << s.game->most_objects() << " alive at most, " << objects_left_of(s) << "\n";
    text << "game calls: " << fixed(frames ? double(s.figures.natives) / frames : 0, 1)
         << " a frame (max " << s.figures.natives_max << "); plug-in: " << fixed(total.mean, 3)
         << " ms a frame (p99 " << fixed(total.p99, 3) << ", max " << fixed(total.max, 3)
         << ", real clock)\n";
    text << "plug-in time: own work " << spread_text(own) << "; inside game calls " << spread_text(calls)
         << " (ms a frame, real clock)\n";
    if (!s.figures.worst.empty())
        text << "worst frames (own work, real clock):\n"
             << worst_frames_text(s.figures.worst, known_files_of(s.paths));
    text << checks_text(s.oracle);
    if (!end.replay_problem.empty()) text << "replay: " << end.replay_problem << "\n";
    else text << "replay: " << s.paths.out << "/replay.html\n";

    return text.str();
}

}  // namespace sim
