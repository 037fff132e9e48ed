// The arrows' checks: on the road, along the route, not left behind the car,
// never more than 30.
#pragma once

#include "scenario/check_context.h"

namespace sim {

// arrow_along_route and arrow_on_road, for an arrow seen for the first time.
void check_new_arrow(CheckContext& ctx, const FrameView& view, const MarkerObject& object, const ObjectShape& shape);
// arrow_behind_car, every frame an arrow stands.
void check_arrow_behind(CheckContext& ctx, const FrameView& view, const MarkerObject& object, SeenObject& seen);
// arrow_count, every frame.
void check_arrow_count(CheckContext& ctx, const FrameView& view, int arrows);

}  // namespace sim
