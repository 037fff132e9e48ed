// The one table of the oracle's checks: each check's name as scenario files,
// summaries and the replay write it, the family that judges it, and what it holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

enum class Check : uint8_t {
    arrow_on_road,
    arrow_along_route,
    arrow_behind_car,
    arrow_count,
    sign_above_turn,
    sign_side,
    hidden_clean,
    arrival_clean,
    reload_clean,
    ledger,
    settings_file,
    ini_edit_applied,
    game_calls,
    sign_flurry,
    arrow_pile,
    status_on_route,
    drive,   // reported by the runner: the car did not arrive
    events,  // reported by the runner: an event it could not carry out
};

struct CheckEntry {
    Check check;
    const char* name;
    const char* family;
    bool skippable;  // a scenario may turn it off with "skip_checks"
    const char* holds;
};

std::span<const CheckEntry> check_table();
const char* check_name(Check check);
// Whether a scenario may skip a check of this name; else why not, naming the
// checks it may skip.
bool may_skip(const std::string& name, std::string* why);

}  // namespace sim
