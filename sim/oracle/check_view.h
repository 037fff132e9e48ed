// What the checks see of one frame, and what they give back: a verdict per
// check and the failures with their frame.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/game.h"
#include "world/world.h"

namespace sim {

// Why the arrows must hide this frame, or null.
struct HideState {
    const char* reason = nullptr;  // "screen faded", "not in a vehicle", ...
    double grace = 0;              // seconds the plug-in may take to notice
};

// Everything the checks see in one frame, after the plug-in's pass.
struct FrameView {
    uint64_t frame = 0;
    double time = 0;
    double frame_step = 1.0 / 60.0;
    const World* world = nullptr;
    const std::map<int32_t, MarkerObject>* objects = nullptr;
    Vec3 car;
    float car_heading = 0;  // radians, counter-clockwise from +x
    bool arrived = false;
    HideState hide;
    bool settings_in_flux = false;  // a setting changed lately; the plug-in may not have it yet
    bool calls_failed =
        false;  // the game failed a call of this pass on purpose: what the plug-in saw may be wrong
    bool ground_unknown =
        false;  // the ground was answered badly this pass: new arrows stand at the plug-in's guess
    const std::vector<MisuseError>* game_errors = nullptr;
    const std::string* status = nullptr;  // the plug-in's status line on screen (debug mode), or null
};

// One failure: the frame it was first seen, and, when it went on (the same
// object, or the same state, failing again within a second), the last frame
// and how many times it failed in all. `why` is the first frame's.
struct CheckFailure {
    uint64_t frame = 0;
    double time = 0;
    std::string check;
    std::string why;
    uint64_t last_frame = 0;
    double last_time = 0;
    uint64_t times = 1;
};

struct CheckTally {
    uint64_t passed = 0;
    uint64_t failed = 0;
};

}  // namespace sim
