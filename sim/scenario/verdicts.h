// The checks' verdicts: a tally per check, the failures kept for the
// summary (the first few of each check) and the checks a scenario skips.
#pragma once

#include <bitset>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "scenario/check_names.h"
#include "scenario/check_view.h"

namespace sim {

class Verdicts {
public:
    static constexpr size_t failures_kept_per_check = 25;

    // `skipped` by name; a name of no check skips nothing.
    explicit Verdicts(const std::vector<std::string>& skipped);

    bool skipped(Check check) const { return skipped_[static_cast<size_t>(check)]; }
    void pass(Check check);
    void fail(const FrameView& view, Check check, const std::string& why);

    const std::map<std::string, CheckTally>& tallies() const { return tallies_; }
    const std::vector<CheckFailure>& failures() const { return failures_; }
    uint64_t passed() const;
    uint64_t failed() const;

private:
    std::bitset<64> skipped_;
    std::map<std::string, CheckTally> tallies_;
    std::vector<CheckFailure> failures_;
    std::map<std::string, uint64_t> failures_per_check_;
};

}  // namespace sim
