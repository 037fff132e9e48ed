// What a player sees at a glance on a bad stretch: a flurry of turn signs,
// chevrons piled on one spot, and a status line that calls a car driving
// along its route off it.
#pragma once

#include "oracle/check_context.h"

namespace sim {

// sign_flurry and arrow_pile, over every object in the world this frame.
void check_crowding(CheckContext& ctx, const FrameView& view);

// status_on_route: remembers since when the status line says "off the route"
// while the car keeps to the route the GPS holds.
class StatusChecks {
public:
    void check(CheckContext& ctx, const FrameView& view);

private:
    double off_since_ = -1;  // seconds; -1: not saying it now
};

}  // namespace sim
