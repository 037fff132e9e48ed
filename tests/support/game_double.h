// A small game world for tests: it answers the game functions that the arrows,
// the turn signs and the markers call, from a road laid along a polyline, one
// player in one vehicle, a map waypoint and the marker objects it has created.
//
// Two ways to use it:
// - in-process: `ScopedGameHost host(game);` points the plug-in's `host_api`
//   at a table whose `invoke` reaches `game` (and whose `log` collects lines in
//   `game.log_lines`), so unit tests can call run_pass() and friends;
// - through the substitute host: `plugin_host.set_invoke(game.invoke_handler())`
//   (the handler has the signature of sim::InvokeHandler), for tests that drive
//   the built module.
//
// Every call is checked against the argument words the game expects (count,
// float and handle encoding, zeroed buffers, the fixed fields of the marker
// description). A misuse is recorded in `misuse` and, unless
// `fail_on_misuse` is off, reported as a test failure at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/environment_override.h"
#include "support/scratch_folder.h"

namespace game_double {

// A marker object as the game holds it, decoded from the description block.
struct MarkerObject {
    int32_t handle = 0;
    Vec3 position;
    uint32_t colour = 0;
    Vec3 angles;  // radians, as passed
    float size[4] = {};
    float alpha = 0;
};

// How the game turns a marker by its angles: R = Rz(z) Rx(x) Ry(y), row by row.
void rotation_from_angles(Vec3 angles, float rotation[9]);
// A direction of the model (its own axes) as the object shows it in the world.
Vec3 object_axis(const MarkerObject& object, Vec3 model_axis);
// The world corners of the object's box: the model box scaled by the object's
// size (x, y, z by size[0], size[1], size[2]), turned, moved to its position.
std::array<Vec3, 8> object_corners(const MarkerObject& object, Vec3 box_min, Vec3 box_max);

// One point light asked for since the last begin_pass().
struct LightCall {
    Vec3 position;
    int32_t rgb[3] = {};
    float range = 0;
    float strength = 0;
};

// One change of the object registry, in call order.
struct ObjectEvent {
    enum Kind { created, create_refused, deleted, deleted_unknown } kind;
    int32_t handle = 0;   // 0 for a refused create
    MarkerObject object;  // created and refused creates: what was asked for
};

// The ground under a probe start point: true with the height and normal when
// ground is found.
using GroundFunction = std::function<bool(Vec3 from, float& height, Vec3& normal)>;

class GameDouble {
public:
    GameDouble();
    GameDouble(const GameDouble&) = delete;  // the host table points at this object
    GameDouble& operator=(const GameDouble&) = delete;

    // ---- the world -------------------------------------------------------
    // The road: a polyline (at least 2 points). The ground follows it: a probe
    // within `road_half_width` (horizontal metres) of the road finds the road's
    // height at the nearest road point, when that lies at or below the probe's
    // start height; its normal tilts with the road's slope along its length.
    void set_road(const std::vector<Vec3>& points);
    // A straight road from `start` heading `heading_deg` (0: +x, 90: +y),
    // `length` horizontal metres, rising `grade` metres per metre.
    void set_straight_road(Vec3 start, float heading_deg, float length, float grade = 0);
    const std::vector<Vec3>& road() const { return road_; }
    float road_length() const;
    // The road point at horizontal distance s from its start (clamped).
    Vec3 road_at(float s) const;
    // Horizontal unit direction of the road at s.
    Vec3 road_heading(float s) const;

    float road_half_width = 1e9f;
    bool ground_present = true;  // false: no probe finds ground
    // When set, answers every probe in place of the road.
    GroundFunction ground_override;

    // ---- player, vehicle, waypoint ---------------------------------------
    bool player_exists = true;
    uint64_t character[2] = {0x1001, 0x77};
    bool out_of_play = false;
    bool in_vehicle = true;
    uint64_t vehicle[2] = {0x2002, 0x88};
    uint64_t vehicle_model = 0xB779A091;  // a car
    // Model words that answer non-zero to each of the five class tests.
    std::set<uint64_t> class_models[5];
    // Bits above the answer's byte that a class test leaves as they were
    // (the game answers a byte, the rest of the word is whatever it held).
    uint64_t class_answer_upper_bits = 0;
    bool screen_faded = false;

    Vec3 car_position;
    float speed = 0;                  // m/s
    float frame_time = 1.0f / 60.0f;  // seconds
    // Puts the car on the road at distance s (z on the road surface).
    void place_car(float s, float side_offset = 0);

    bool waypoint_set = false;
    Vec3 waypoint;

    // ---- the chevron model -----------------------------------------------
    // What the model box query answers (defaults: the real model's box).
    Vec3 box_min{-0.499f, -0.175f, -0.325f};
    Vec3 box_max{0.499f, -0.017f, 0.336f};

    // ---- marker objects --------------------------------------------------
    std::map<int32_t, MarkerObject> objects;  // alive, by handle
    // Creates to refuse: the next `refuse_next_creates` creates answer 0; with
    // `refuse_creates` every create does.
    int refuse_next_creates = 0;
    bool refuse_creates = false;
    int32_t next_handle = 0x1000;  // handles are never reused
    int unknown_deletes = 0;
    std::vector<ObjectEvent> events;
    // Handles of objects alive now, ascending.
    std::vector<int32_t> alive_handles() const;

    // ---- per pass --------------------------------------------------------
    std::vector<LightCall> lights;  // since the last begin_pass()
    void begin_pass();

    // ---- calls -----------------------------------------------------------
    // Number of calls of each function id since construction or reset_calls().
    std::map<uint64_t, int> calls;
    int calls_of(uint64_t id) const;
    int total_calls() const;
    void reset_calls();
    // Every probe start point, in order.
    std::vector<Vec3> ground_probes;

    // Functions that fail (the host answers host_unavailable and no results).
    std::set<uint64_t> failing;

    std::vector<std::string> misuse;
    bool fail_on_misuse = true;
    // Functions this double does not know answer host_not_found (and are
    // listed here, not counted as misuse).
    std::vector<uint64_t> unknown_functions;

    // What the in-process table's game_info answers (the GPS memory fixture's
    // image base goes here, for the route reader).
    uint64_t image_base = 0;
    uint32_t build_stamp = supported_build_stamp;

    // The raw bytes of the last description block and of the fixed record it
    // pointed to, as the game read them.
    uint8_t last_desc[120] = {};
    uint8_t last_fixed_record[32] = {};

    // Log lines received through the in-process table (without level).
    std::vector<std::string> log_lines;
    bool logged(const std::string& text) const;  // some line contains text

    // ---- the two ways in ---------------------------------------------------
    int32_t invoke(uint64_t id, NativeCall& call);
    std::function<int32_t(uint64_t, NativeCall&)> invoke_handler();
    // A host table for the plug-in, whose user_data is this double.
    const HostApi* host_table() const { return &table_; }
    // The table's invoke slot, for tables that wrap it.
    static int32_t host_invoke(void* user_data, uint64_t id, NativeCall* call);

private:
    bool probe(Vec3 from, float& height, Vec3& normal) const;
    void note_misuse(const std::string& text);
    bool expect_args(uint64_t id, const NativeCall& call, uint32_t count);
    bool expect_handle(const NativeCall& call, int first, const uint64_t handle[2], const char* what);
    void answer_words(NativeCall& call, const void* data, size_t bytes);
    void create_marker(NativeCall& call);
    void delete_marker(const NativeCall& call);
    void ground_z(NativeCall& call);
    void model_dimensions(NativeCall& call);
    void draw_light(const NativeCall& call);

    std::vector<Vec3> road_;
    std::vector<float> road_cumulative_;
    HostApi table_{};
};

// A fresh folder that serves as the system's temporary folder (TMPDIR) for
// the life of this object; removed with its contents afterwards.
class ScopedTempFolder {
public:
    ScopedTempFolder();
    const std::string& path() const { return path_; }  // ends in '/'

private:
    ScratchFolder folder_;
    std::string path_;
    EnvironmentOverride tmpdir_;
};

// Points the plug-in's host_api at the double's table for the life of this
// object, and restores the previous table after.
class ScopedGameHost {
public:
    explicit ScopedGameHost(GameDouble& game);
    ~ScopedGameHost();
    ScopedGameHost(const ScopedGameHost&) = delete;
    ScopedGameHost& operator=(const ScopedGameHost&) = delete;

private:
    const HostApi* previous_;
};

}  // namespace game_double
