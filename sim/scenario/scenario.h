// A scenario: which world, where the drive starts and goes, how fast, which
// settings, and the events along the way. One small JSON file each, under
// sim/scenarios/; the runner (run.h) carries it out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "abi/vec3.h"  // Vec3

namespace sim {

enum class EventKind : uint8_t {
    stop,            // stand still for `duration`
    reverse,         // roll back along the road for `duration` at `speed`
    wrong_turn,      // leave the route at the next junction and drive on until the GPS recomputes
    leave_car,       // on foot for `duration`, then back into a car
    board,           // into a boat or a helicopter (`vehicle`) for `duration`, then back into a car
    fade,            // the screen faded out for `duration`
    move_waypoint,   // the map waypoint to `position`
    clear_waypoint,  // no map waypoint for `duration` (0: for good), then set again where it was
    start_mission,   // a mission route through `vias` (the map waypoint cleared first)
    key,             // a key pressed and released
    ini,             // one key of Routelume.ini rewritten in place
    delete_ini,      // Routelume.ini deleted (the plug-in writes its defaults again)
    menu,            // an action on the settings page
    reload,          // unload the plug-in and load a copy from .tamo-hot/ in the same process
    ini_encoding,    // Routelume.ini saved again as `encoding`, as Notepad's "Save as" does
    link,            // a link left in the plug-in folder, at `link`
    menu_unload,     // the menu plug-in unloaded for `duration`, then loaded again
    reload_all,      // the host's reload of every plug-in: both unloaded, both loaded again
    reinit,          // the plug-in shut down and initialised again without an unload
    bad_answer,      // the game answers `answer` with `bad_value` for `duration` (0: one frame)
};
// Every event kind as scenario files write it, in EventKind order.
std::vector<const char*> event_kind_names();
// "stop", "reverse", ... as written in scenario files; null for an unknown value.
const char* event_kind_name(EventKind kind);
bool event_kind_from_name(const std::string& name, EventKind& kind);

enum class Vehicle : uint8_t { car, bike, boat, helicopter };

// How an ini_encoding event saves the file: UTF-8 with a byte-order mark, or
// UTF-16 ("Unicode"), which the plug-in does not read; after `duration` (when
// set) the player saves it back as plain text.
enum class TextEncoding : uint8_t { utf8_bom, utf16 };
// Where a link event leaves its link: at Routelume.ini.tmp, pointing to a file
// of the player's; or at Routelume.ini, which is moved to a folder beside and
// linked from its old place.
enum class LinkAt : uint8_t { temporary, settings };

// What is done to a row of the settings page (menu events): a slider put at
// a value, a toggle flipped, a choice picked by its text, a button pressed.
enum class MenuAction : uint8_t { set, flip, pick, press };

// "car", "bike", ... and "set", "flip", ... as written in scenario files.
const char* vehicle_name(Vehicle vehicle);
const char* menu_action_name(MenuAction action);

struct ScenarioEvent {
    EventKind kind = EventKind::stop;
    // When: at a time (seconds from the start) or after a distance driven
    // (metres); exactly one is set (the other stays negative).
    double at_time = -1;
    double at_distance = -1;
    double duration = 0;              // seconds the state lasts, where the kind has one
    float speed = 3;                  // reverse
    Vehicle vehicle = Vehicle::boat;  // board
    Vec3 position;                    // move_waypoint
    std::vector<Vec3> vias;           // start_mission
    std::string key_name;             // key: "F7", "A", "0x76"
    int32_t virtual_key = 0;
    std::string section, name, value;  // ini; value also for menu set (a number) and pick (a text)
    MenuAction menu_action = MenuAction::set;
    std::string menu_label;    // menu: the row's label as the page shows it
    int32_t occurrence = 0;    // menu: which of several rows with that label (0: the first)
    std::string note;          // shown in the replay's timeline
    bool if_possible = false;  // wrong_turn: one that cannot be taken is no failure
    TextEncoding encoding = TextEncoding::utf8_bom;  // ini_encoding
    LinkAt link_at = LinkAt::temporary;              // link
    std::string answer;   // bad_answer: "speed", "frame_time", "car", "waypoint", "ground"
    float bad_value = 0;  // bad_answer: what the game answers instead (inf, nan, 3e38, ...)
};

struct SettingValue {
    std::string section, key, value;
};

struct Scenario {
    std::string name;  // the file's base name
    std::string description;
    std::string world = "monaco";  // a name load_world knows, or a .osm.pbf path
    double frame_step = 1.0 / 60.0;
    double duration = 120;         // seconds at most
    double player_delay = 0.5;     // seconds without a player at the start
    double start_delay = 1.5;      // seconds before the car moves off
    double end_after_arrival = 3;  // seconds the run goes on after arriving
    Vec3 start;                    // snapped to the nearest road
    Vec3 start_toward;             // the car first points along the road toward this point
    bool has_start_toward = false;
    Vec3 waypoint;
    bool has_waypoint = false;
    std::vector<Vec3> mission;          // via points of a mission route, the last is its end
    float cruise_speed = 14;            // m/s on a straight road
    float lateral_acceleration = 3.5f;  // m/s^2 the driver takes in bends
    Vehicle vehicle = Vehicle::car;
    std::vector<SettingValue> settings;  // in Routelume.ini before the plug-in starts
    std::vector<ScenarioEvent> events;   // in file order; each fires once
    bool expect_arrival = true;          // the run fails when the destination is not reached in time
    double fault_share = 0;              // share of game calls that fail on purpose
    uint64_t seed = 1;
    // Checks that may be turned off for a scenario, by name (see check_names.h).
    std::vector<std::string> skip_checks;
};

// The fields the parser accepts in a scenario file and in one of its events.
std::span<const char* const> scenario_fields();
std::span<const char* const> event_fields();

// Parses the JSON text of a scenario; false with a reason (which field, what
// was wrong). `name` becomes Scenario::name.
bool parse_scenario(const std::string& text, const std::string& name, Scenario& scenario,
                    std::string* error);
// A scenario is a few kilobytes; the longest soak's is well below this.
constexpr size_t scenario_file_max_bytes = size_t(16) << 20;
// Reads and parses a scenario file (a regular file of at most
// scenario_file_max_bytes); its base name without ".json" is the name.
bool load_scenario(const std::string& path, Scenario& scenario, std::string* error);

// "F1".."F24", "A".."Z", "0".."9", "ESCAPE", "SPACE", "RETURN" or "0xNN"
// (any letter case) to a Windows virtual-key code; 0 when unknown.
int32_t virtual_key_code(const std::string& name);

}  // namespace sim
