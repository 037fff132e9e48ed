// A fixture for whole passes of the frame update in this process: the plug-in
// initialised against the game double, the route laid in GPS memory and on the
// double's road, virtual time, and checks of what the game holds after each
// pass.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "arrows/arrows.h"
#include "pass/pass.h"
#include "host/host.h"
#include "memory/gps_memory.h"
#include "support/game_double.h"

constexpr uint32_t waypoint_colour = 0x11111111;
constexpr uint32_t mission_colour = 0x22222222;

// Every arrow, sign and marker state back to its load-time value.
void reset_module_state();

class PluginWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A straight route along +x from x = 0 at height z0 (the game reads a
    // ground height of exactly 0 as none), `length` metres,
    // points every 10 m, rising `grade` per metre; also the double's road.
    static std::vector<Vec3> straight(float length, float z0 = 10, float grade = 0);
    // Writes the route into a GPS slot and lays the road along it; with a
    // waypoint, the map waypoint sits `waypoint_beyond` metres past its end.
    void lay_route(const std::vector<Vec3>& points, bool with_waypoint, int slot = 0,
                   float waypoint_beyond = 0);

    // One game frame: time moves on by the frame time, then run_pass runs.
    void pass();
    void passes(int count);
    // Road speed and smoothing as after a long steady drive at v.
    void steady_speed(float v);

    // Arrows that are not leaving, nearest first, as route distances.
    std::vector<float> staying_s() const;
    // The object's box middle, as the game shows it.
    Vec3 object_middle(const game_double::MarkerObject& object) const;
    // After every pass: live_markers mirrors the game, every object the game
    // holds belongs to a record, at most 30 arrows are not leaving, and every
    // staying arrow's object stands over its road point.
    void check_invariants();

    game_double::ScopedTempFolder folder;
    game_double::GameDouble game;
    sim::GpsMemory memory;
    PluginInfo info{};
};
