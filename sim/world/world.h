// The simulator's road networks: an OpenStreetMap import and generated towns,
// each a graph of drivable edges with heights over a terrain, the ground the
// game answers probes from, and the router that lays GPS routes on it.
//
// Coordinates are local metres: x east, y north, z up. Everything here is
// deterministic: the same name or file always gives the same world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/vec3.h"  // Vec3

namespace sim {

// ---------------------------------------------------------------------------
// Roads
// ---------------------------------------------------------------------------

enum class RoadClass : uint8_t {
    motorway,
    trunk,
    primary,
    secondary,
    tertiary,
    unclassified,
    residential,
    living_street,
    service,
};
// The highway tag value ("motorway", ...), without "_link".
const char* road_class_name(RoadClass road_class);

// One drivable stretch between two graph nodes (junctions or dead ends).
struct RoadEdge {
    int32_t from = -1;
    int32_t to = -1;
    std::vector<Vec3> points;     // from's position first, to's last; z is the deck height
    std::vector<float> distance;  // horizontal metres from points[0], one per point
    float length = 0;             // horizontal metres
    RoadClass road_class = RoadClass::residential;
    bool link = false;    // a *_link ramp
    bool oneway = false;  // drivable only from -> to
    bool roundabout = false;
    bool bridge = false;
    bool tunnel = false;
    int8_t layer = 0;      // as tagged (bridges without a tag count 1, tunnels -1)
    float half_width = 3;  // metres either side of the centre line that are road
    int64_t way_id = 0;    // the OpenStreetMap way, or the generator's way number
    std::string name;
};

struct RoadNode {
    Vec3 position;
    std::vector<int32_t> edges;  // every edge that starts or ends here
    int64_t osm_id = 0;
};

// The smooth height field under the roads. Heights rise from `base` at the
// coast line (through `coast_origin`, running along `coast_direction`) toward
// `base + rise` inland over a distance of about `rise_length`, with gentle
// waves on top. A flat field has rise and wave amplitude 0.
struct Terrain {
    float base = 0;
    float rise = 0;
    float rise_length = 1000;
    float coast_origin[2] = {0, 0};
    float coast_direction[2] = {1, 0};  // unit; inland is to its left
    float wave_amplitude = 0;
    float wave_length = 600;
};
float terrain_height(const Terrain& terrain, float x, float y);

// Counts kept from the import, for reports and tests.
struct WorldStats {
    uint32_t ways_read = 0;      // ways with a highway tag
    uint32_t drivable_ways = 0;  // of those, the ones turned into roads
    uint32_t way_nodes = 0;      // distinct nodes of the drivable ways
    uint32_t oneway_ways = 0;
    uint32_t bridge_ways = 0;
    uint32_t tunnel_ways = 0;
    uint32_t layered_ways = 0;  // layer tag other than 0
    double load_seconds = 0;
};

// A uniform grid over the edges' segments; filled by the world builders.
struct SegmentGrid {
    float origin[2] = {0, 0};
    float cell = 25;
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<uint32_t> cell_start;  // columns * rows + 1 offsets into `entries`
    std::vector<uint32_t> entries;     // edge << 12 | segment index (edges are cut to fit 12 bits)
};

struct World {
    std::string name;
    std::vector<RoadNode> nodes;
    std::vector<RoadEdge> edges;
    Terrain terrain;
    Vec3 bounds_min;  // the extent of the world; no ground outside it
    Vec3 bounds_max;
    double origin_lat = 0;  // projection centre of an import (degrees), 0 for generated worlds
    double origin_lon = 0;
    WorldStats stats;
    SegmentGrid grid;
};

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// The folder of the shared data files: $ROUTELUME_DATA when set, else the
// build's default (the shared data folder beside the repository).
std::string data_folder();
// Names that load_world knows: the real cities and the generated worlds.
std::vector<std::string> world_names();
// The extract a real city is read from ("" for a generated world).
std::string city_file(const std::string& name);
// Loads a world by name, or from a path ending in ".osm.pbf", ".osm" or
// ".osm.bz2"; false with a reason.
bool load_world(const std::string& name, World& world, std::string* error = nullptr);
// Reads drivable roads from an OpenStreetMap file (PBF or XML, plain or bzip2).
bool load_osm_world(const std::string& path, World& world, std::string* error = nullptr);

// The longitude and latitude box an extract's header gives (degrees); the
// import projects around its centre.
struct ExtractBounds {
    double min_lon = 0, min_lat = 0, max_lon = 0, max_lat = 0;
};
bool read_extract_bounds(const std::string& path, ExtractBounds& bounds, std::string* error = nullptr);

// Generated worlds (flat or gently sloped; deterministic):
World make_grid_town();         // 6 x 6 blocks of 120 m, one-way streets among them
World make_hairpin_climb();     // a road zig-zagging up a slope through tight hairpins
World make_motorway();          // a long motorway with an exit ramp and, further on, a fork
World make_bridge_over_road();  // a road on a bridge crossing a road below it; a short tunnel further on
World make_roundabout();        // four roads into a one-way roundabout

// ---------------------------------------------------------------------------
// Places on the road and the ground
// ---------------------------------------------------------------------------

struct RoadPlace {
    int32_t edge = -1;
    int32_t segment = 0;  // points[segment] .. points[segment + 1]
    float along = 0;      // horizontal metres from the edge's first point
    Vec3 point;           // on the centre line, with the deck height
    float distance = 0;   // from the queried position (horizontal and height combined)
};
// The nearest drivable edge to `position` (height counts, so a bridge and the
// road below are told apart). With a non-zero `heading` (horizontal direction
// of travel) edges that cannot be driven that way are passed over, and an edge
// driven against `heading` counts farther. False when nothing lies within
// `max_distance`.
bool snap_to_road(const World& world, Vec3 position, RoadPlace& place, Vec3 heading = {},
                  float max_distance = 250);

// The centre-line point and horizontal unit direction at `along` on an edge.
Vec3 edge_point_at(const RoadEdge& edge, float along);
Vec3 edge_direction_at(const RoadEdge& edge, float along);

struct Ground {
    float height = 0;
    Vec3 normal{0, 0, 1};
    int32_t edge = -1;  // the road deck it is on, -1: the terrain
};
// Tolerance above z_from that still counts as "at or below".
constexpr float ground_tolerance = 0.1f;
// The highest surface (a road deck or the terrain) at x, y whose height is at
// most z_from + ground_tolerance; false when there is none or x, y lies
// outside the world.
bool ground_at(const World& world, float x, float y, float z_from, Ground& ground);
// Every surface at x, y, highest first (empty outside the world).
std::vector<Ground> surfaces_at(const World& world, float x, float y);

// The ends of streets a route can only come back from: every dead end (a
// node with one road) and the far point of every cul-de-sac's turning loop
// (a road that leaves a node and comes back to it, the node's only other
// road leading away), in node order.
std::vector<Vec3> street_ends(const World& world);

// ---------------------------------------------------------------------------
// Routes
// ---------------------------------------------------------------------------

// Direction entry values as the game writes them into a GPS slot.
constexpr uint32_t direction_entry_type = 2;
constexpr uint32_t direction_turn = 2;
constexpr uint32_t direction_keep = 3;
constexpr uint32_t direction_u_turn = 6;
constexpr uint32_t direction_arrive = 7;
constexpr uint32_t side_none = 0;
constexpr uint32_t side_right = 1;
constexpr uint32_t side_left = 2;

struct RouteDirection {
    uint32_t point_index = 0;  // into Route::points
    uint32_t kind = 0;
    uint32_t side = 0;
};

// The most points a GPS slot takes.
constexpr uint32_t max_route_points = 12176;

struct Route {
    std::vector<Vec3> points;                // start to end, at the game's spacing
    std::vector<float> distance;             // horizontal metres from points[0]
    std::vector<RouteDirection> directions;  // in route order
    std::vector<int32_t> edges;              // the edges driven, in order (for reports)
    float length = 0;
    Vec3 destination;  // what was asked for (the last via point)
};

// Where a route starts: a position and, optionally, the direction the car
// points in (zero: any). Starting against that direction gives a U-turn.
struct RouteStart {
    Vec3 position;
    Vec3 heading;
};

// Shortest drivable path (one-way streets respected) from `start` to `to`,
// both snapped to the nearest edge. False when either does not snap or no
// path exists.
bool route_between(const World& world, RouteStart start, Vec3 to, Route& route);
// The same through each of `vias` in order; the last one is the destination.
bool route_through(const World& world, RouteStart start, const std::vector<Vec3>& vias, Route& route);

// Horizontal distance from `position` to the route's polyline, searched
// between route distances s_min and s_max; `s` receives the nearest distance
// along the route.
float distance_to_route(const Route& route, Vec3 position, float s_min, float s_max, float* s);
// The point at route distance s (clamped to the route).
Vec3 route_point_at(const Route& route, float s);

}  // namespace sim
