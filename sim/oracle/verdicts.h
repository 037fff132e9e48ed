// The checks' verdicts: a tally per check, the failures kept for the
// summary (the first few of each check) and the checks a scenario skips.
#pragma once

#include <bitset>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "oracle/check_names.h"
#include "oracle/check_view.h"

namespace sim {

class Verdicts {
public:
    static constexpr size_t failures_kept_per_check = 25;

    // `skipped` by name; a name of no check skips nothing.
    explicit Verdicts(const std::vector<std::string>& skipped);

    // Failures of one check on one subject (an object's place, a state) that
    // follow each other within this long are one failure that lasted.
    static constexpr double same_failure_gap_s = 1.0;

    bool skipped(Check check) const { return skipped_[static_cast<size_t>(check)]; }
    void pass(Check check);
    // Without a subject every failure stands on its own.
    void fail(const FrameView& view, Check check, const std::string& why, const std::string& subject = {});

    const std::map<std::string, CheckTally>& tallies() const { return tallies_; }
    const std::vector<CheckFailure>& failures() const { return failures_; }
    uint64_t passed() const;
    uint64_t failed() const;

private:
    std::bitset<64> skipped_;
    std::map<std::string, CheckTally> tallies_;
    std::vector<CheckFailure> failures_;
    std::map<std::string, uint64_t> failures_per_check_;
    // By check and subject: the failure it goes on, or none when not kept.
    struct Lasting {
        double last_time;
        size_t index;  // in failures_, or npos
    };
    std::map<std::pair<Check, std::string>, Lasting> lasting_;
};

// An object's subject: its place to a metre, which its fade's re-creations
// (new handles, the same pose) keep.
std::string place_subject(const Vec3& place);

}  // namespace sim
