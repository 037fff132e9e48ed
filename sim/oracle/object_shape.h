// Where a game object is and how it lies, from its pose as the game holds it:
// the chevron model's box turned and scaled as the game draws it.
#pragma once

#include "game/game.h"

namespace sim {

// The chevron model's box (model axes) as the game knows it.
struct ModelBox {
    Vec3 min{-0.499f, -0.175f, -0.325f};
    Vec3 max{0.499f, -0.017f, 0.336f};
};

struct ObjectShape {
    Vec3 centre;        // of the scaled box
    float lowest = 0;   // height of the lowest corner
    float highest = 0;  // ... and of the highest
    Vec3 forward;       // the chevron's tip direction (model +z)
    Vec3 up;            // its face normal (model -y)
    bool sign = false;  // stands upright: a turn sign, not an arrow on the road
};
ObjectShape object_shape(const MarkerObject& object, const ModelBox& box = {});

}  // namespace sim
