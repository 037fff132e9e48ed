// What the checks see of the session at this frame.
#include "drive/session.h"

namespace sim {

FrameView Session::view() const {
    FrameView v;
    v.frame = frame;
    v.time = now();
    v.frame_step = sc.frame_step;
    v.world = &world;
    v.objects = &game->objects();
    v.car = game->vehicle().position;
    v.car_heading = game->vehicle().heading;
    v.game_errors = &game->errors();
    v.settings_in_flux = now() < watch.flux_until;
    return v;
}

}  // namespace sim
