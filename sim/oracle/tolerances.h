// How long and how far the oracle lets the plug-in be behind the game. The
// simulator sees the plug-in only from outside, so the plug-in's own figures
// are copied here once, each under the name it has in the plug-in, and every
// allowance is built from them: a change there is a change of one line here.
#pragma once

namespace sim {

// The plug-in's figures (seconds and metres).
constexpr double plugin_read_interval = 0.25;  // route/gps_reader.cpp read_interval_ms: a route read
constexpr double plugin_scan_interval =
    2.0;  // route/gps_reader.cpp scan_interval_ms: every slot compared
constexpr double plugin_watch_interval =
    1.0;  // plugin/reload.cpp watch_interval_ms: a look at Routelume.ini
constexpr float plugin_off_route_limit = 20;  // pass/pass.cpp off_route_limit
constexpr float plugin_arrow_off_limit = 2;   // arrows/placement.cpp arrow_off_limit
constexpr float plugin_fold_chord = 1.5f;     // signs/turn_measure.h fold_chord_m

// A few frames at 60 Hz for the pass that acts on a read to come round.
constexpr double pass_slack = 0.05;

// A route the game dropped may stay with the plug-in until its next read.
constexpr double route_read_grace = plugin_read_interval + pass_slack;
static_assert(route_read_grace == 0.3);

// A route in another slot counts until the plug-in's next look at every
// slot, and that look's read.
constexpr double slot_memory = plugin_scan_interval + plugin_read_interval + 0.15;
static_assert(slot_memory == 2.4);

// The plug-in measures the car against its own copy of the route, with
// heights and from a read a few frames old: a metre more than its limit.
constexpr float off_route_hide = plugin_off_route_limit + 1;
static_assert(off_route_hide == 21);

// Where the car may start and still be on the route: the plug-in's limit as is.
constexpr float start_reach = plugin_off_route_limit;
// The car on a second pass by a place: the limit and the old read's drift.
constexpr float pass_reach = plugin_off_route_limit + 5;

// An arrow lies on the route within the plug-in's limit, measured on the
// game's route rather than the plug-in's copy of it: half a metre more.
constexpr float arrow_off_route = plugin_arrow_off_limit + 0.5f;
static_assert(arrow_off_route == 2.5f);

// A fold of the route is judged over the span either side of a point that
// the plug-in's shape rule takes, so that both see the same via-point stubs.
constexpr float fold_chord = plugin_fold_chord;

// A changed Routelume.ini is read again at the plug-in's next look, and the
// pass after it acts on it.
constexpr double changed_file_limit = plugin_watch_interval + 0.5;
static_assert(changed_file_limit == 1.5);

}  // namespace sim
