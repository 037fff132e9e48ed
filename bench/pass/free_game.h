// A game whose script functions cost nothing: each answer is a few stores, so
// what a benchmark measures is the plug-in's own work. It holds one car on one
// route, finds flat ground everywhere and hands out marker handles that are
// never reused. The route lives in GPS memory laid out as the supported game
// build keeps it, so the plug-in's reader reads it as it would in the game.
#pragma once

#include <cstdint>
#include <vector>

#include "core/core.h"
#include "memory/gps_memory.h"

namespace bench {

// A winding road of `count` points 2 m apart at height `height`: straights,
// gentle bends, sharp corners and hairpins, in a fixed random order.
std::vector<Vec3> winding_route(uint32_t count, float height = 10);

// The game's turn instructions for a route: one at each bend of 40 degrees or
// more, left or right as it turns, at most the 64 the game keeps.
std::vector<sim::GpsDirection> bend_directions(const std::vector<Vec3>& points);

struct FreeGame {
    Vec3 car;
    Vec3 waypoint;  // the route's end
    float speed = 0;
    float frame_time = 1.0f / 144;
    float ground_height = 10;
    int32_t next_handle = 1;
    uint64_t tick_ms = 1'000'000;  // what the plug-in reads as the tick count
    sim::GpsMemory memory;

    FreeGame();
    // The plug-in's host table is this game's until the game goes.
    ~FreeGame();
    FreeGame(const FreeGame&) = delete;
    FreeGame& operator=(const FreeGame&) = delete;

    void lay_route(const std::vector<Vec3>& points, bool with_directions);
    void lay_route(const std::vector<Vec3>& points, const std::vector<sim::GpsDirection>& directions);

    HostApi table{};
};

// The virtual tick count the plug-in reads (the high-resolution counter stays
// the real one, so the plug-in's own timing costs what it costs in the game).
extern uint64_t* virtual_tick_ms;

}  // namespace bench
