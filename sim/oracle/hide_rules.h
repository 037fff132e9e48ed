// When the arrows must be gone, as a player would judge it from the game:
// why they must hide this frame, and whether the car has arrived.
#pragma once

#include "oracle/check_view.h"

namespace sim {

struct Session;

HideState hide_state(const Session& s);
bool arrived(const Session& s);

}  // namespace sim
