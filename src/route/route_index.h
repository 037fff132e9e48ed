// The run-box index of the route built last and the lookups that go faster
// with it, private to route/ (and its tests). Each gives to the bit what the
// plain steps of route_path.h give; other folders ask through route.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "route/route_path.h"

// A search for the nearest route position passes over a run of segments
// whose box lies too far from the point to hold anything better than what it
// has: on a long window most of the route is far from the point, and one box
// test stands for a whole run.
constexpr size_t run_segments = 16;

// The box around a run of consecutive segments of a route.
struct SegmentRun {
    float min_x, min_y, min_z, max_x, max_y, max_z;
    float size;   // the largest coordinate, by magnitude
    bool finite;  // a run with a point that is no number is always searched
};

// The last window of distances searched on the route indexed.
struct WindowMemo {
    int32_t serial = 0;
    uint32_t s_min_bits = 0, s_max_bits = 0;  // its ends, exactly
    SegmentWindow window{0, 0};
};

// What is kept of the route built last. The route is known by its serial,
// which build_route_path takes anew for every route it builds and which no
// cleared route or failed build holds: a route is replaced whole, never
// edited in place, so a path of that serial holds these very points (a copy
// of it as well as the route itself, wherever its storage went since).
// The segment of a distance a window ended at: the turn finder's windows of
// one pass share their ends, and most of them (the places of the game's
// directions) end where they ended the pass before.
struct SegmentMemo {
    int32_t serial = 0;
    uint32_t s_bits = 0;
    uint32_t segment = 0;
};
// Kept by the bits of the distance, one place for each: more places than the
// game keeps directions, so that few of them share one.
constexpr size_t kept_window_ends = 256;
static_assert((kept_window_ends & (kept_window_ends - 1)) == 0, "a mask picks the place");
// The standing points whose best segments are kept: more than the arrows that
// ever stand at once, so each of them keeps its own while it stands.
constexpr size_t kept_standing_points = 40;

struct RouteIndex {
    int32_t serial = 0;  // of the route indexed; 0: none
    size_t count = 0;    // its points
    float length = 0;
    // The runs of run_segments segments from the first, the last one shorter.
    std::vector<SegmentRun> runs;
    WindowMemo last_window;
    SegmentMemo window_ends[kept_window_ends];
    WindowBest standing[kept_standing_points];
    uint32_t next_standing = 0;  // the one to replace next
};

// Boxes the runs of `path`, a route just assembled, which becomes the route
// indexed. The boxes grow only with the longest route so far, so a rebuild
// allocates no more.
void index_route(const RoutePath& path);
// The index when `path` is the route indexed, else null: then every lookup
// takes its plain steps.
const RouteIndex* index_of(const RoutePath& path);
