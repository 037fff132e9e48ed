// How long and how far the oracle lets the plug-in be behind the game. The
// simulator sees the plug-in only from outside, so the plug-in's own figures
// are copied here once, each under the name it has in the plug-in, and every
// allowance is built from them: a change there is a change of one line here.
#pragma once

namespace sim {

// The plug-in's figures (seconds and metres).
constexpr double plugin_read_interval = 0.25;   // route/gps_reader.cpp read_interval_ms: a route read
constexpr double plugin_scan_interval = 2.0;    // route/gps_reader.cpp scan_interval_ms: every slot compared
constexpr double plugin_watch_interval = 1.0;   // plugin/reload.cpp watch_interval_ms: a look at Routelume.ini
constexpr float plugin_off_route_limit = 20;    // pass/pass.cpp off_route_limit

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

// A changed Routelume.ini is read again at the plug-in's next look, and the
// pass after it acts on it.
constexpr double changed_file_limit = plugin_watch_interval + 0.5;
static_assert(changed_file_limit == 1.5);

}  // namespace sim
