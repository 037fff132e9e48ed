// Arrows: the chevrons on the road ahead of the car: where they go each pass,
// how they sit on the road, and the lights under them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/core.h"
#include "markers/markers.h"
#include "route/route.h"

// At most this many arrows stand at once, whatever the settings say.
constexpr int absolute_cap = 30;

// ---------------------------------------------------------------------------
// Pose, on the model's box the pass loaded (load_model_box)
// ---------------------------------------------------------------------------

bool place_arrow(const RoutePath& path, float s, float z_guess, Chevron& out, bool& ground_found);
void orient_arrow(Chevron& record);
void pose_marker(Chevron& record);

// ---------------------------------------------------------------------------
// Spacing and reach
// ---------------------------------------------------------------------------

// The car's speed smoothed over the frames, and the spacing that follows it.
struct ArrowPace {
    float lookahead_m = 0;     // smoothed speed times SpeedLookahead
    float smoothed_speed = 0;  // m/s
    float spacing = 18;        // metres between arrows
};

// One frame of the car's speed v (m/s) over dt seconds.
void follow_speed(ArrowPace& pace, float v, float dt);

// How far along the route the arrows reach this pass, and how many may stand.
struct ArrowReach {
    float far_limit = 0;
    int cap = 0;
};
ArrowReach arrow_reach(const RoutePath& path, float car_s, const ArrowPace& pace);

// The spacing `spacing` shortened in a bend ahead of s, so that the heading
// turns at most max_turn (radians) from one arrow to the next.
float bend_spacing(const RoutePath& path, float s, float spacing, float max_turn);

// ---------------------------------------------------------------------------
// Placement, on markers.arrows
// ---------------------------------------------------------------------------

// What the cap left standing: how many, and the nearest and farthest of them.
struct KeptArrows {
    int count = 0;
    bool any = false;
    float nearest_s = 0, nearest_z = 0;
    float farthest_s = 0, farthest_z = 0;
};

// Measures every arrow again and drops those behind, too far ahead or off the
// route: fading out when they can, at once when not.
void keep_arrows_in_reach(const RoutePath& path, float car_s, float spacing, float far_limit);
// Sorts the list by s; arrows beyond the cap start leaving.
KeptArrows cap_arrows(int arrow_cap);
// While rolling back the car comes closer to the nearest arrow than the fill
// ahead would ever place one: fill the gap behind it.
void backward_fill(const RoutePath& path, float car_s, float spacing, KeptArrows& kept);
void forward_fill(const RoutePath& path, float car_s, float spacing, Vec3 car, float far_limit,
                  int arrow_cap, KeptArrows& kept);

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

void add_lights();
