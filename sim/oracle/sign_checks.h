// The turn signs' checks: above a turn of the route, pointing to its side.
#pragma once

#include "oracle/check_context.h"

namespace sim {

// sign_above_turn and sign_side, for a sign seen for the first time.
void check_new_sign(CheckContext& ctx, const FrameView& view, const MarkerObject& object,
                    const ObjectShape& shape);

}  // namespace sim
