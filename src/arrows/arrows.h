// Arrows: whether chevrons may show, where the arrows go each frame, how they
// sit on the road and fade, and the lights under them.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/frame.h"
#include "markers/markers.h"
#include "route/route.h"

// ---------------------------------------------------------------------------
// Visibility
// ---------------------------------------------------------------------------

struct RoadVehicleCache {
    uint64_t model = 0;
    bool road_vehicle = true;
};
extern RoadVehicleCache road_vehicle_cache;

// True with the player's vehicle when chevrons may show, else false with the
// reason ("off (toggle key)", "no player", "not in a vehicle", ...).
bool check_visibility(uint64_t vehicle[2], const char*& reason);

// ---------------------------------------------------------------------------
// Pose and fade
// ---------------------------------------------------------------------------

// One ground query of the game from `from` downward; true with the height and
// normal when it reports ground.
bool ground_at(Vec3 from, float& height, Vec3& normal);
bool probe_ground(Vec3 point, float& height, Vec3& normal);
bool place_arrow(const RoutePath& path, float s, float z_guess, PlacedArrow& out,
                 bool& ground_found);
void orient_arrow(PlacedArrow& record);
// Rotation (row by row) that turns the chevron model's axes onto forward and up.
void model_rotation(Vec3 forward, Vec3 up, float rotation[9]);
void pose_marker(PlacedArrow& record);
void fade_markers(std::vector<PlacedArrow>& list, float dt);

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

extern float lookahead_m;
extern float smoothed_speed;
extern float car_s;
extern int32_t last_route_serial;
extern uint64_t back_move_time;

// One pass of the frame update; always leaves a text in StatusLine.
void update_arrows();

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

void add_lights();
