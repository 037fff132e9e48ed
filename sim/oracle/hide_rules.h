// When the arrows must be gone, as a player would judge it from the game:
// why they must hide this frame, and whether the car has arrived.
#pragma once

#include "game/game.h"
#include "oracle/check_view.h"
#include "oracle/expected_settings.h"

namespace sim {

class Oracle;

// What the rules look at besides the game: the settings as the file holds
// them, and whether the arrows were switched off long enough ago.
struct HideInputs {
    const Game& game;
    const ExpectedSettings& settings;
    bool switched_off =
        false;  // the toggle key or the file turned them off, and the plug-in has had time to see it
};

HideState hide_state(const HideInputs& in, const Oracle& oracle);
// Null `destination`: the drive has none.
bool arrived(Vec3 car, const Vec3* destination, const ExpectedSettings& settings);

}  // namespace sim
