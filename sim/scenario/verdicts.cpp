// The checks' verdicts: tallies, kept failures, skipped checks.
#include "scenario/verdicts.h"

namespace sim {

// Names are resolved once, into a bit per check indexed by the enum's value, which must therefore
// stay below 64. A check not marked skippable stays active even when named.
Verdicts::Verdicts(const std::vector<std::string>& skipped) {
    for (const CheckEntry& entry : check_table()) {
        for (const std::string& name : skipped) {
            if (entry.skippable && name == entry.name) skipped_.set(static_cast<size_t>(entry.check));
        }
    }
}

void Verdicts::pass(Check check) { ++tallies_[check_name(check)].passed; }

void Verdicts::fail(const FrameView& view, Check check, const std::string& why) {
    const char* name = check_name(check);
    ++tallies_[name].failed;
    // The old count is compared, so failures 1 to 25 are kept and the 26th reaches only the tally.
    if (failures_per_check_[name]++ < failures_kept_per_check) failures_.push_back({view.frame, view.time, name, why});
}

// A check without a verdict has no tally and adds nothing.
uint64_t Verdicts::passed() const {
    uint64_t n = 0;
    for (const auto& [name, tally] : tallies_) n += tally.passed;
    return n;
}

uint64_t Verdicts::failed() const {
    uint64_t n = 0;
    for (const auto& [name, tally] : tallies_) n += tally.failed;
    return n;
}

}  // namespace sim
