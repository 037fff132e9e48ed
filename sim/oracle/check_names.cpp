// The checks' table; the families name their checks only through it.
#include "oracle/check_names.h"

#include <iterator>

namespace sim {

namespace {

// Keeps one constant row per check and answers two kinds of lookup on it. By enum value, a check's
// entry is a direct array index; by name, it is found by walking the rows in turn. The index works
// only because the rows stand in the enum's order, which is proved at compile time. Nothing here
// changes at run time, so the lookups need no setup and no order of calls.
constexpr CheckEntry table[] = {
    {Check::arrow_on_road, "arrow_on_road", "arrows", true,
     "an arrow's lowest corner within 0.5 m of where Height and Sink put it, above the road under it"},
    {Check::arrow_along_route, "arrow_along_route", "arrows", true,
     "an arrow within 2.5 m of the route, pointing along it (10 degrees)"},
    {Check::arrow_behind_car, "arrow_behind_car", "arrows", true,
     "no arrow behind the car beyond KeepDistance once its fade is over"},
    {Check::arrow_count, "arrow_count", "arrows", true, "never more than 30 arrows"},
    {Check::sign_above_turn, "sign_above_turn", "signs", true,
     "a sign floats its Height above a turn of the route"},
    {Check::sign_side, "sign_side", "signs", true, "a sign points to the side its turn goes"},
    {Check::hidden_clean, "hidden_clean", "clean", true,
     "no object while the arrows must hide (toggle, no player, on foot, not a road vehicle, screen "
     "faded, no "
     "route, off the route)"},
    {Check::arrival_clean, "arrival_clean", "clean", true, "no object once the car arrived"},
    {Check::reload_clean, "reload_clean", "clean", true,
     "no object of an earlier load after the new load's first pass"},
    {Check::ledger, "ledger", "files", true, "at every write the ledger lists exactly the game's objects"},
    {Check::settings_file, "settings_file", "files", true,
     "Routelume.ini keeps every line, only values change"},
    {Check::ini_edit_applied, "ini_edit_applied", "ini edits", true,
     "a user's edit of Routelume.ini is read again within 1.5 s; an edit of the spacing shows in the "
     "arrows laid "
     "after it, and turn signs switched off are gone once their fade ran out"},
    {Check::game_calls, "game_calls", "game calls", true, "the game saw every call well formed"},
    {Check::sign_flurry, "sign_flurry", "crowding", true,
     "never 4 or more turn signs within 10 m of each other"},
    {Check::arrow_pile, "arrow_pile", "crowding", true,
     "never 3 or more arrows on one spot (within 0.5 m)"},
    {Check::status_on_route, "status_on_route", "status", true,
     "the status line does not say \"off the route\" for more than 1 s while the car drives on its "
     "route"},
    {Check::drive, "drive", "runner", false, "the car reached its destination in time"},
    {Check::events, "events", "runner", false, "every event of the scenario could be carried out"},
};

// A check's entry is found by its value.
constexpr bool in_order() {
    for (size_t i = 0; i < std::size(table); ++i) {
        // Row 1, for instance, must hold arrow_along_route, whose enum value is 1; swapping two
        // rows fails at the first of them.
        if (static_cast<size_t>(table[i].check) != i) return false;
    }
    return true;
}
// The loop counts rows, not enumerators, so a check added at the end of the enum needs its row
// added along with it.
static_assert(in_order());

}  // namespace

// The span views static storage, so it and the names in it stay valid for the whole run.
std::span<const CheckEntry> check_table() { return table; }

// The value is used as an index without a bounds test, so it must be an enumerator that has a row.
const char* check_name(Check check) { return check_table()[static_cast<size_t>(check)].name; }

// `why` may be null, and is written only when the answer is false.
bool may_skip(const std::string& name, std::string* why) {
    std::string known;
    for (const CheckEntry& entry : table) {
        // Tested ahead of the general name match, so "drive" and "events" get this reason and not
        // "unknown check".
        if (!entry.skippable && name == entry.name) {
            if (why)
                *why = "the check \"" + name +
                       "\" cannot be skipped (the runner reports it for every scenario)";
            return false;
        }
        // Keeps checks that cannot be skipped out of the list of names offered below.
        if (!entry.skippable) continue;
        if (name == entry.name) return true;
        known += (known.empty() ? "" : ", ") + std::string(entry.name);
    }
    // Reached only when no row matched, so `known` by now holds every skippable name, in table
    // order.
    if (why) *why = "unknown check \"" + name + "\" (known: " + known + ")";
    return false;
}

}  // namespace sim
