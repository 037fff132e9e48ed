// The arrows' checks: on the road, along the route, not left behind the car,
// never more than 30.
#pragma once

#include "oracle/check_context.h"

namespace sim {

// arrow_along_route and arrow_on_road, for an arrow seen for the first time.
// `ground_known` false: the arrow was laid where the game answered no ground,
// at a height the plug-in could only guess, and is not held to the road's.
void check_new_arrow(CheckContext& ctx, const FrameView& view, const MarkerObject& object,
                     const ObjectShape& shape, bool ground_known);
// arrow_behind_car, every frame an arrow stands.
void check_arrow_behind(CheckContext& ctx, const FrameView& view, const MarkerObject& object,
                        SeenObject& seen);
// arrow_count, every frame.
void check_arrow_count(CheckContext& ctx, const FrameView& view, int arrows);

}  // namespace sim
