// The simulated game: it answers every game function the plug-in calls (by
// hash, checking the argument words), keeps the player, the vehicle, the map
// waypoint, the screen fade and the marker objects, lights of the frame, and
// runs the GPS that writes the routes into the game-memory slots.
//
// One Game lives beside one sim::PluginHost: hand invoke_handler() and
// lookup_handler() to the host and host_options() to its constructor. The
// plug-in calls the game on the host's script thread while the game thread
// waits in PluginHost::run_pass, so nothing here is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "abi/game_functions.h"  // MarkerDesc
#include "abi/host_api.h"
#include "abi/vec3.h"
#include "host/host.h"
#include "world/world.h"

namespace sim {

// ---------------------------------------------------------------------------
// Vehicles
// ---------------------------------------------------------------------------

enum class ModelClass : uint8_t { car, bike, boat, jet_ski, helicopter, plane, train };
const char* model_class_name(ModelClass model_class);  // "car", "bike", ...
// false for car and bike; the game's class tests answer yes for the others.
bool is_road_class(ModelClass model_class);
// The model word the game gives for a vehicle of the class.
uint64_t model_word(ModelClass model_class);

// An entity handle as the game hands it out: two words.
struct EntityHandle {
    uint64_t word[2] = {0, 0};
};

struct PlayerState {
    bool present = true;       // a player character exists
    bool out_of_play = false;  // dead, arrested, in a cut scene
    bool in_vehicle = true;
    EntityHandle character;
};

struct VehicleState {
    EntityHandle handle;
    ModelClass model_class = ModelClass::car;
    Vec3 position;      // the car's origin, on the road
    float heading = 0;  // radians, counter-clockwise from +x
    float speed = 0;    // metres per second, never negative
};
// The horizontal unit vector of a heading.
Vec3 heading_vector(float heading);

// ---------------------------------------------------------------------------
// Objects, lights, hints
// ---------------------------------------------------------------------------

// One marker object in the world, as created from a MarkerDesc.
struct MarkerObject {
    int32_t handle = 0;
    Vec3 position;
    float angles[3] = {};    // radians, as passed
    float rotation[9] = {};  // row by row, R = Rz * Rx * Ry of the angles
    float size[4] = {};
    uint32_t colour = 0;
    float alpha = 0;
    uint64_t created_frame = 0;
};
// The rotation the game builds from a MarkerDesc's angles (row by row).
void rotation_from_angles(const float angles[3], float rotation[9]);

// A MarkerDesc read from plug-in memory, or why it was refused.
struct DecodedMarker {
    bool ok = false;
    std::string error;  // the first fault found, empty when ok
    MarkerObject object;
};
DecodedMarker decode_marker_desc(const MarkerDesc& desc);

struct Light {
    Vec3 position;
    int32_t red = 0, green = 0, blue = 0;
    float range = 0;
    float strength = 0;
};

struct Hint {
    std::string title;
    std::string message;
    uint64_t frame = 0;
};

// A call the plug-in got wrong. Tests fail when any is recorded.
struct MisuseError {
    uint64_t frame = 0;
    uint64_t id = 0;
    std::string what;
};

struct CallCounters {
    uint64_t natives = 0;          // every invoke, failed ones included
    uint64_t creates = 0;          // objects created
    uint64_t deletes = 0;          // objects deleted
    uint64_t unknown_deletes = 0;  // deletes of a handle the game does not know
    uint64_t lights = 0;
    uint64_t hints = 0;
    uint64_t faults = 0;       // calls failed on purpose (fault injection)
    uint64_t bad_grounds = 0;  // ground probes given a bad answer
    uint64_t ground_probes = 0;
};

// The game functions by name, for counters and messages ("entity_position", ...).
const char* native_name(uint64_t id);

// ---------------------------------------------------------------------------
// GPS
// ---------------------------------------------------------------------------

enum class GpsKind : uint8_t { waypoint, mission };

struct GpsState {
    bool active = false;
    int32_t slot = -1;
    Route route;        // as last computed, from where it was computed
    float start_s = 0;  // route distance of the car's projection; the slot starts here
    float off_route_seconds = 0;
    float off_route_distance = 0;
    uint32_t recomputes = 0;
    std::vector<Vec3> vias;  // what remains to be passed (mission), or the waypoint
};

// ---------------------------------------------------------------------------
// Answers no game should give
// ---------------------------------------------------------------------------

// What a bad answer replaces: the vehicle's speed, the frame time, the
// vehicle's place, the waypoint's place, or the ground (its height and every
// component of its normal).
enum class BadAnswer : uint8_t { speed, frame_time, car, waypoint, ground };
constexpr int bad_answer_kinds = 5;
// "speed", "frame_time", ... as scenario files write them; null for an unknown value.
const char* bad_answer_name(BadAnswer answer);
bool bad_answer_from_name(const std::string& name, BadAnswer& answer);

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

struct GameOptions {
    uint64_t seed = 1;
    // Fault injection: this share of calls fails with `fault_code`, each call
    // drawn by `seed`, its frame, its function and how many calls of that
    // function the frame has seen. Only the listed functions fail (all of
    // them when the list is empty).
    double fault_share = 0;
    int32_t fault_code = host_unavailable;
    std::vector<uint64_t> fault_ids;
    // The model box answers "no size" for this many calls first.
    int32_t box_unloaded_calls = 0;
    // GPS slots: where the waypoint and mission routes go, and how many
    // unrelated routes fill other slots.
    int32_t waypoint_slot = 2;
    int32_t mission_slot = 5;
    int32_t decoy_routes = 3;
    bool reversed_slots = false;     // write slot points from the destination back to the car
    float off_route_distance = 30;   // metres from the route that count as having left it
    float off_route_seconds = 2.5f;  // for this long before the route is recomputed
    float arrival_distance = 8;      // the game clears the waypoint / ends the mission here
    // Put noise in the unused high half of word 0 of integer and flag
    // results, so that a caller reading the whole word is caught.
    bool noisy_byte_results = false;
};

// ---------------------------------------------------------------------------
// The game
// ---------------------------------------------------------------------------

class Game {
public:
    explicit Game(const World& world, GameOptions options = {});
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Host plumbing.
    InvokeHandler invoke_handler();
    LookupHandler lookup_handler();
    int32_t invoke(uint64_t id, NativeCall& call);
    int32_t lookup(const std::string& name, uint64_t& id);
    uint64_t image_base() const;
    uint32_t build_stamp() const;
    // `base` with the game information (image base, build stamp) filled in.
    HostOptions host_options(HostOptions base = {}) const;
    uint64_t hint_id() const;

    // Frames: call before each PluginHost::run_pass. Moves time on by dt,
    // clears the lights and this frame's counters, and runs the GPS (trims
    // the route behind the car, recomputes it when the car left it, clears
    // it on arrival, rewrites the slots).
    void begin_frame(double dt);
    uint64_t frame() const;
    double time_seconds() const;

    // Player and vehicle.
    void set_player_present(bool present);
    void set_out_of_play(bool out_of_play);
    // Gets into a new vehicle of the class (a new handle and model word).
    void enter_vehicle(ModelClass model_class);
    void leave_vehicle();
    // Where the character stands while on foot (in a vehicle it sits in it).
    void set_character_position(Vec3 position);
    Vec3 character_position() const;
    void set_vehicle_pose(Vec3 position, float heading, float speed);
    void set_screen_faded(bool faded);
    // From now on the game answers `value` (every coordinate of a place) in
    // place of the true answer, until clear_bad_answers(); each such answer
    // counts as a fault injected.
    void give_bad_answer(BadAnswer answer, float value);
    void clear_bad_answers();

    // Map waypoint: setting it makes the GPS route to it (false when the
    // router finds none; the waypoint is set all the same).
    bool set_waypoint(Vec3 position);
    void clear_waypoint();
    bool has_waypoint() const;
    Vec3 waypoint() const;
    // A mission route through the via points (the last is its end).
    bool start_mission(const std::vector<Vec3>& vias);
    void end_mission();

    // What the game holds.
    const World& world() const;
    const PlayerState& player() const;
    const VehicleState& vehicle() const;
    bool screen_faded() const;
    const GpsState& gps(GpsKind kind) const;
    // The route the slot holds now (trimmed to start at the car), as written.
    Route written_route(GpsKind kind) const;
    const std::map<int32_t, MarkerObject>& objects() const;
    size_t most_objects() const;               // most alive at once
    const std::vector<Light>& lights() const;  // of the current frame
    const std::vector<Hint>& hints() const;
    const CallCounters& totals() const;
    const CallCounters& frame_counters() const;  // since begin_frame
    // Calls per function in the current frame, by id.
    const std::map<uint64_t, uint64_t>& frame_natives() const;
    const std::vector<MisuseError>& errors() const;
    void clear_errors();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace sim
