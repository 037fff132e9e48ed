// Route: the minimap's GPS route and the game's turn directions read from game
// memory, and the route's geometry that everything placed ahead of the car
// measures against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/core.h"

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
    // 1 when the slot holds the route from its far end: the game's
    // directions, listed in the slot's order, then come from that end too.
    uint8_t reversed = 0;
    Vec3 destination;
    // The route's identity: each build takes a new one, a cleared route and a
    // failed build hold 0. What is kept of a route is known by it.
    int32_t serial = 0;
};

// `raw` holds `count` 16-byte game points (x, y, z, one word not read). False
// when fewer than 2 points remain after dropping near-duplicates; `out` then
// holds no route (serial 0).
bool build_route_path(const void* raw, uint32_t count, Vec3 car, Vec3 waypoint, bool has_waypoint,
                      RoutePath& out);
void clear_route_path();
Vec3 point_at(const RoutePath& path, float s);
// The same point, bit for bit, for lookups that move along the route a little
// at a time: `cursor` (any value at first) keeps the segment of the last lookup,
// and a segment near it is tried before the bisection.
Vec3 point_at(const RoutePath& path, float s, size_t& cursor);
uint32_t segment_at(const RoutePath& path, float s);
void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float& s, float& off);
// locate_on_route for a point found last at `s_before`, where the route may
// pass it twice about as near (out along a street and back on it): then the
// leg it was found on, not the other that happens to come out a hair nearer.
void relocate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float s_before,
                       float& s, float& off);
// The same answer for a point that stays where it is pass after pass (an
// arrow standing where it was laid) in a window that moves a little: what was
// learnt of the point is kept with the route, so only the segments the window
// newly covers are searched.
void relocate_standing_point(const RoutePath& path, Vec3 point, float s_min, float s_max, float s_before,
                             float& s, float& off);
// The same answer as locate_on_route, found sooner when the point lies near
// near_s (where it was found the last time, say).
void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float near_s, float& s,
                     float& off);
// What was learnt of the route built last near one point that is asked about
// pass after pass: which of its runs of segments were searched, and the first
// and last of those that may come within the radius. A window sliding along
// the route then only searches the runs it newly covers.
struct NearRuns {
    int32_t serial = 0;  // of the route; 0: nothing learnt
    uint32_t point_bits[3] = {}, radius_bits = 0;
    size_t searched_first = 0, searched_end = 0;  // the runs [first, end)
    bool any_near = false;
    size_t near_first = 0, near_last = 0;
};
// What was learnt of the route built last near one point that is asked about
// pass after pass in a window that moves a little: the segments searched, and
// the earliest of those with the least score.
struct WindowBest {
    int32_t serial = 0;  // of the route; 0: nothing learnt
    uint32_t point_bits[3] = {};
    size_t first = 0, end = 0;  // the segments [first, end)
    bool found = false;
    size_t best = 0;
    float score = 0;
};
// locate_on_route for such a point, the same answer whatever `memo` holds,
// found sooner where the window's best segment stays in it.
void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, WindowBest& memo,
                     float& s, float& off);
// False only when every segment that covers [s_min, s_max] lies more than
// `radius` from the point horizontally, so locate_on_route there would find
// the point more than `radius` off the route (or find nothing); true when it
// may lie within. Much cheaper than the search on a long window. `near` keeps
// what the next call for the same point may use; the answer is the same
// whatever it holds.
bool may_pass_within(const RoutePath& path, Vec3 point, float s_min, float s_max, float radius,
                     NearRuns& near);
Vec3 tangent_at(const RoutePath& path, float s);
float signed_angle(Vec3 a, Vec3 b);
// signed_angle of two vectors known to be at least 0.1 long (directions), the
// same angle without the length test that cannot fire for them.
inline float signed_angle_of_directions(Vec3 a, Vec3 b) {
    const float c = std::clamp(vec3::dot(a, b), -1.0f, 1.0f);
    return std::atan2(a.x * b.y - a.y * b.x, c);
}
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


// One entry of a slot's direction block, as the game stores it.
struct GpsDirectionEntry {
    uint32_t point_index;
    uint32_t entry_type;
    uint32_t kind;
    uint32_t side;
};
static_assert(sizeof(GpsDirectionEntry) == 16);

constexpr uint32_t max_directions = 64;

// A route point further from the world's origin than this (in any
// coordinate) is garbage memory, not a road; within it every difference,
// square and sum the route geometry takes stays finite.
constexpr float route_coordinate_limit = 1e9f;
// True when all `count` 16-byte game points of `raw` lie within the limit
// (NaN and infinities never do).
bool route_points_qualify(const void* raw, uint32_t count);

// ---------------------------------------------------------------------------
// Route state
// ---------------------------------------------------------------------------

// What the fast lookups keep of the route built last (route_index.h).
struct RouteIndex;

struct RouteState {
    RouteState();
    ~RouteState();
    RouteState(RouteState&&) noexcept;
    RouteState& operator=(RouteState&&) noexcept;

    RoutePath path;  // the one current route
    // The next route is built here and swapped in, so the lists of the
    // replaced route become the storage of the next build.
    RoutePath next;
    int32_t serial_counter = 0;         // every build takes the next number: the first route is 1
    std::unique_ptr<RouteIndex> index;  // made with the first route built
    int32_t slot = -1;                  // GPS slot of the route last built, -1 before any
    std::vector<GameDirection> directions;
    bool directions_valid = false;
    uint64_t fingerprint = 0;
    uint64_t last_read_ms = 0;
    uint64_t last_scan_ms = 0;
    uintptr_t slot_base = 0;
    uint64_t slot_base_ms = 0;
    bool no_route_logged = false;
    // The slot read from, as 32-bit words from its point count on: its fields,
    // then its points, four words a point. Kept at its largest size, so a read
    // allocates only when a route is longer than every one before.
    std::vector<uint32_t> slot_words;
    // While a read runs: the slot whose bytes slot_words holds as one guarded
    // copy took them (0: none), and how many bytes of it.
    uintptr_t held_slot = 0;
    size_t held_bytes = 0;
    uint32_t last_count = 0;  // points of the slot read last: how much of it to copy next time
    GpsDirectionEntry direction_buffer[max_directions] = {};
    // What each slot held at the last scan, for the log lines.
    TextBuilder<512> slot_summary;
};
extern RouteState route;

// Copies game memory; false (never a crash) on any fault, below 0x10000, or
// when the range wraps the address space.
bool read_game_memory(uintptr_t source, void* destination, size_t size);
uintptr_t gps_slot_address(int32_t slot, uint64_t now_ms);
bool gps_slot_end_distance(int32_t slot, Vec3 position, uint64_t now_ms, float& distance, uint32_t& count);
// True when a route is available in route.path (freshly built or kept).
bool read_gps_route(Vec3 car, Vec3 waypoint, bool has_waypoint, uint64_t now_ms);
