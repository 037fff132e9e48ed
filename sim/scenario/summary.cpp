// summary.json and the terminal's summary of a run.
#include "scenario/summary.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario/check_report.h"
#include "scenario/session.h"
#include "scenario/text_format.h"

namespace sim {

// Leaves the session unchanged: the JSON goes to the output folder and the text is handed back for
// the caller to print. Both are built from the same locals, so their figures agree apart from
// rounding.
std::string write_summary(const Session& s, const RunEnd& end) {
    uint64_t frames = end.frames;
    double simulated = static_cast<double>(frames) * s.sc.frame_step;
    // summary.json
    using nlohmann::ordered_json;
    const CallCounters& totals = s.game->totals();
    // Sorted as a copy, so the session keeps its samples in the order they were recorded. The
    // percentiles and the maximum below depend on this order.
    std::vector<double> ms = s.figures.plugin_ms;
    std::sort(ms.begin(), ms.end());
    // Takes the sample at index q * n, cut to a whole number and held to the last one. With 150
    // samples p99 reads index 148 (from 148.5); with 4 samples p50 reads index 2, the upper of the
    // middle two. No samples give 0.
    auto percentile = [&ms](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    double ms_mean = 0;
    for (double m : ms) ms_mean += m;
    ms_mean = ms.empty() ? 0 : ms_mean / ms.size();
    ordered_json summary;
    summary["scenario"] = s.sc.name;
    summary["description"] = s.sc.description;
    summary["world"] = s.sc.world;
    summary["frames"] = frames;
    summary["frame_step"] = s.sc.frame_step;
    summary["simulated_seconds"] = simulated;
    summary["driven_metres"] = std::round(s.drive.driven * 10) / 10;
    // A negative reached_at stands for no arrival, so an arrival at 0 still counts.
    summary["arrived"] = s.drive.reached_at >= 0;
    summary["objects"] = {{"created", totals.creates},
                          {"deleted", totals.deletes},
                          {"most_alive", s.game->most_objects()},
                          {"left_at_end", s.game->objects().size()},
                          {"unknown_deletes", totals.unknown_deletes}};
    // A run of zero frames reports a mean of 0 instead of dividing by zero.
    summary["natives_per_frame"] = {{"mean", frames ? double(s.figures.natives) / frames : 0.0}, {"max", s.figures.natives_max}};
    summary["natives_total"] = totals.natives;
    summary["faults_injected"] = totals.faults;
    // Marked as real time because these figures vary with the machine, unlike simulated_seconds,
    // which follows from the frame count. The maximum is the last element of the sorted copy.
    summary["plugin_ms_per_frame"] = {{"clock", "real"}, {"mean", ms_mean}, {"p50", percentile(0.5)},
                                      {"p99", percentile(0.99)}, {"max", ms.empty() ? 0.0 : ms.back()}};
    summary["run_seconds"] = end.wall_seconds;
    // 600 simulated seconds in 60 real ones give 10.
    summary["times_real_time"] = end.wall_seconds > 0 ? simulated / end.wall_seconds : 0;
    summary["checks"] = checks_json(s.oracle);
    summary["warnings"] = end.warnings;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // text is built.
    std::ofstream(s.paths.out + "/summary.json") << summary.dump(2) << "\n";

    std::ostringstream text;
    text << s.sc.name << ": " << frames << " frames (" << fixed(simulated, 1) << " s simulated) in " << fixed(end.wall_seconds, 1)
         << " s (" << fixed(end.wall_seconds > 0 ? simulated / end.wall_seconds : 0, 1) << "x real time), " << fixed(s.drive.driven / 1000, 2)
         << " km driven" << (s.drive.reached_at >= 0 ? ", arrived" : "") << "\n";
    text << "objects: " << totals.creates << " created, " << totals.deletes << " deleted, " << s.game->most_objects()
         << " alive at most\n";
    text << "game calls: " << fixed(frames ? double(s.figures.natives) / frames : 0, 1) << " a frame (max "
         << s.figures.natives_max << "); plug-in: " << fixed(ms_mean, 3) << " ms a frame (p99 " << fixed(percentile(0.99), 3)
         << ", max " << fixed(ms.empty() ? 0 : ms.back(), 3) << ", real clock)\n";
    text << checks_text(s.oracle);
    if (!end.replay_problem.empty()) text << "replay: " << end.replay_problem << "\n";
    text << "replay: " << s.paths.out << "/replay.html\n";

    return text.str();
}

}  // namespace sim
