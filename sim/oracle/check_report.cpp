// The checks' verdicts as the summary shows them.
#include "oracle/check_report.h"

#include <sstream>

#include "text/text_format.h"

namespace sim {

namespace {

// Failed verdicts that no listed failure covers.
uint64_t left_out(const Oracle& oracle) {
    uint64_t listed = 0;
    for (const CheckFailure& f : oracle.failures()) listed += f.times;
    // One listed failure can stand for many verdicts, so its `times` is summed: with 12 failed and
    // two entries of 5 and 3 times, 4 are left out. The subtraction is unsigned and relies on the
    // listed sum not exceeding the failed total.
    return oracle.failed() - listed;
}

// A single failure gives its one frame; a repeated one gives its first and last, as in "frames
// 120-180" with "61 times" after the time span.
std::string when(const CheckFailure& f) {
    if (f.times == 1) return "frame " + std::to_string(f.frame) + " (t " + fixed(f.time, 2) + " s)";
    return "frames " + std::to_string(f.frame) + "-" + std::to_string(f.last_frame) + " (t " +
           fixed(f.time, 2) + "-" + fixed(f.last_time, 2) + " s, " + std::to_string(f.times) + " times)";
}

// Built from the limit itself and used by both the JSON and the text, so the two cannot state
// different limits.
std::string kept_rule() {
    return "the first " + std::to_string(Verdicts::failures_kept_per_check) + " of each check";
}

}  // namespace

nlohmann::ordered_json checks_json(const Oracle& oracle) {
    using nlohmann::ordered_json;
    // Made an object explicitly, so that with no tallies it is written as {} and not as null.
    ordered_json by_check = ordered_json::object();
    for (const auto& [name, tally] : oracle.tallies())
        by_check[name] = {{"passed", tally.passed}, {"failed", tally.failed}};
    // Likewise an explicit array: a run without failures gives [].
    ordered_json failures = ordered_json::array();
    for (const CheckFailure& f : oracle.failures())
        failures.push_back({{"frame", f.frame},
                            {"time", f.time},
                            {"check", f.check},
                            {"why", f.why},
                            {"last_frame", f.last_frame},
                            {"last_time", f.last_time},
                            {"times", f.times}});
    ordered_json hidden = ordered_json::object();
    for (const auto& [reason, count] : oracle.hidden_frames()) hidden[reason] = count;
    // An ordered_json keeps its keys in insertion order, so the summary lists them as they stand
    // here.
    return {{"passed", oracle.passed()},
            {"failed", oracle.failed()},
            {"by_check", by_check},
            {"hidden_frames_by_reason", hidden},
            {"failures", failures},
            {"failures_kept", kept_rule()},
            {"failures_left_out", left_out(oracle)}};
}

std::string checks_text(const Oracle& oracle) {
    std::ostringstream text;
    text << "checks: " << oracle.passed() << " passed, " << oracle.failed() << " failed\n";
    for (const CheckFailure& f : oracle.failures())
        text << "  FAILED " << when(f) << " " << f.check << ": " << f.why << "\n";
    // Zero counts as false, so this line appears only when some failures are not listed.
    if (uint64_t more = left_out(oracle))
        text << "  ... and " << more << " more failures left out (listed: " << kept_rule()
             << "; all in summary.json's by_check)\n";
    return text.str();
}

}  // namespace sim
