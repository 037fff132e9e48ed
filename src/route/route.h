// Route: the minimap's GPS route and the game's turn directions read from game
// memory, and the route's geometry that everything placed ahead of the car
// measures against.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/frame.h"

// ---------------------------------------------------------------------------
// Route path geometry
// ---------------------------------------------------------------------------

// The current GPS route from the car's end; distances are horizontal metres.
struct RoutePath {
    std::vector<Vec3> points;
    std::vector<float> cumulative;  // distance of each point from points[0]
    float length = 0;
    uint8_t complete = 0;
    uint8_t valid = 0;
    uint8_t to_waypoint = 1;
    Vec3 destination;
    int32_t serial = 0;
};

// The one current route, owned by the route subsystem.
extern RoutePath route_path;

// Metres between arrows this pass: set by the arrow placement, read by bend_spacing.
extern float current_spacing;

// `raw` holds `count` 16-byte game points (x, y, z, one word not read). False
// when fewer than 2 points remain after dropping near-duplicates.
bool build_route_path(const void* raw, uint32_t count, Vec3 car, Vec3 waypoint, bool has_waypoint,
                      RoutePath& out);
void clear_route_path();
Vec3 point_at(const RoutePath& path, float s);
uint32_t segment_at(const RoutePath& path, float s);
void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float& s,
                     float& off);
Vec3 tangent_at(const RoutePath& path, float s);
float signed_angle(Vec3 a, Vec3 b);
float bend_spacing(const RoutePath& path, float s);

// ---------------------------------------------------------------------------
// GPS route reader
// ---------------------------------------------------------------------------

// One turn instruction of the game along the route.
struct GameDirection {
    Vec3 position;  // the raw slot point, as the game stores it
    uint32_t kind;
    uint32_t side;  // 1 right, 2 left, else none
};

// "straight", "1?", "turn", "keep", "turn (4)", "turn (5)", "U-turn", "arrive"; "?" above 7.
const char* direction_kind_name(uint32_t kind);
extern const char* const direction_kind_names[8];

extern int32_t route_slot;  // GPS slot of the route last built, -1 before any
extern std::vector<GameDirection> game_directions;
extern bool directions_valid;

// Copies game memory; false (never a crash) on any fault, below 0x10000, or
// when the range wraps the address space.
bool read_game_memory(uintptr_t source, void* destination, size_t size);
uintptr_t gps_slot_address(int32_t slot, uint64_t now_ms);
bool gps_slot_end_distance(int32_t slot, Vec3 position, uint64_t now_ms, float& distance,
                           uint32_t& count);
// True when a route is available in route_path (freshly built or kept).
bool read_gps_route(Vec3 car, Vec3 waypoint, bool has_waypoint, uint64_t now_ms);
