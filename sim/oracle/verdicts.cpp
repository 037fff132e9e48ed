// The checks' verdicts: tallies, kept failures, skipped checks.
#include "oracle/verdicts.h"

#include <cmath>

namespace sim {

// A name that matches a check which is not skippable changes nothing, so that check still counts.
// The bitset is indexed by the check's enum value, which must stay below 64 or set() throws.
Verdicts::Verdicts(const std::vector<std::string>& skipped) {
    for (const CheckEntry& entry : check_table()) {
        for (const std::string& name : skipped) {
            if (entry.skippable && name == entry.name) skipped_.set(static_cast<size_t>(entry.check));
        }
    }
}

void Verdicts::pass(Check check) { ++tallies_[check_name(check)].passed; }

void Verdicts::fail(const FrameView& view, Check check, const std::string& why,
                    const std::string& subject) {
    const char* name = check_name(check);
    ++tallies_[name].failed;
    Lasting* going_on = nullptr;
    if (!subject.empty()) {
        auto it = lasting_.find({check, subject});
        // The gap runs from the latest repeat, not the first: failures at 0.0, 0.9 and 1.8 s are
        // one that lasted, and one at 3.0 s starts anew.
        if (it != lasting_.end() && view.time - it->second.last_time <= same_failure_gap_s)
            going_on = &it->second;
    }
    if (going_on) {
        going_on->last_time = view.time;
        if (going_on->index == std::string::npos) return;
        CheckFailure& f = failures_[going_on->index];
        f.last_frame = view.frame;
        f.last_time = view.time;
        ++f.times;
        return;
    }
    size_t index = std::string::npos;
    // The 26th failure of a check is tallied but not kept. Its subject still goes into lasting_,
    // with npos, so that its repeats return early instead of indexing failures_.
    if (failures_per_check_[name]++ < failures_kept_per_check) {
        index = failures_.size();
        failures_.push_back({view.frame, view.time, name, why, view.frame, view.time, 1});
    }
    if (!subject.empty()) lasting_[{check, subject}] = {view.time, index};
}

// Rounded, not cut off: (10.4, -3.6, 20.2) gives "10,-4,20".
std::string place_subject(const Vec3& place) {
    return std::to_string(std::lround(place.x)) + "," + std::to_string(std::lround(place.y)) + "," +
           std::to_string(std::lround(place.z));
}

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
