// The game's state, shared by its pieces: the host plumbing and setters
// (game.cpp), the game functions (natives.cpp), the marker description
// (marker_desc.cpp) and the GPS (gps.cpp).
#pragma once

#include <cstdarg>

#include "game/game.h"
#include "memory/gps_memory.h"

namespace sim {

struct Entity {
    EntityHandle handle;
    Vec3 position;
    float heading = 0;
    float speed = 0;
    bool vehicle = false;
    ModelClass model_class = ModelClass::car;
};

struct Game::State {
    State(const World& w, GameOptions o) : world(w), options(std::move(o)) {}

    const World& world;
    GameOptions options;
    GpsMemory memory;

    uint64_t frame = 0;
    double time = 0;
    float frame_dt = 1.0f / 60;

    PlayerState player;
    VehicleState vehicle;
    Vec3 character_position;
    std::vector<Entity> entities;  // the character and every vehicle ever entered
    uint64_t next_entity = 1;
    bool faded = false;
    // Answers replaced by a value no game gives (BadAnswer order).
    struct Spoiled {
        bool on = false;
        float value = 0;
    } bad_answers[bad_answer_kinds];

    bool waypoint_set = false;
    Vec3 waypoint;
    GpsState gps[2];
    size_t next_via = 0;  // mission via points passed so far
    bool decoys_written = false;
    // The unrelated routes in other slots, by slot, as written.
    std::vector<std::pair<int32_t, Route>> decoys;

    std::map<int32_t, MarkerObject> objects;
    int32_t next_handle = 1001;
    size_t most_objects = 0;
    std::vector<Light> lights;
    std::vector<Hint> hints;
    CallCounters totals;
    CallCounters frame_counters;
    std::map<uint64_t, uint64_t> frame_natives;
    std::vector<MisuseError> errors;
    int32_t box_calls = 0;

    void misuse(uint64_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
    Entity* entity(const uint64_t words[2]);
    EntityHandle new_handle();
    Vec3 player_position() const;
    void count(uint64_t CallCounters::*field);
};

// The game's one source of chance (splitmix64): the next value of `state`.
inline uint64_t next_random(uint64_t& state) {
    uint64_t x = (state += 0x9E3779B97F4A7C15);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
    return x ^ (x >> 31);
}

// Copies from or to plug-in memory; false (nothing done) when it is not there.
bool read_plugin_memory(uint64_t address, void* out, size_t size);
bool write_plugin_memory(uint64_t address, const void* data, size_t size);

// The GPS (gps.cpp).
void gps_compute(Game::State& state, GpsKind kind);
void gps_clear(Game::State& state, GpsKind kind);
void gps_frame(Game::State& state, float dt);
Route gps_written_route(const Game::State& state, GpsKind kind);

// The game functions (natives.cpp).
int32_t invoke_native(Game::State& state, uint64_t id, NativeCall& call);
constexpr uint64_t hint_function_id = 0x7A40000000000001;

}  // namespace sim
