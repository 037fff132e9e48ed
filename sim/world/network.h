// How the world builders meet: ways as lists of nodes with their tags already
// read, turned into a World by one shared assembly (split at junctions,
// heights over the terrain, the segment grid).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "world/world.h"

namespace sim {

struct RawWay {
    int64_t id = 0;
    std::vector<int64_t> nodes;
    RoadClass road_class = RoadClass::residential;
    bool link = false;
    int8_t oneway = 0;  // 1: along the node order, -1: against it, 0: both ways
    bool roundabout = false;
    bool bridge = false;
    bool tunnel = false;
    int8_t layer = 0;
    std::string name;
};

struct RawNetwork {
    std::string name;
    std::unordered_map<int64_t, std::pair<double, double>> node_xy;  // local metres
    std::vector<RawWay> ways;
    Terrain terrain;
    float margin = 200;  // ground beyond the roads' extent
};

// The world of a raw network; false when it holds no drivable edge.
bool assemble_world(const RawNetwork& raw, World& world, std::string* error);

// Helper for generated worlds: nodes by exact coordinate, ways by tags.
struct NetworkSketch {
    RawNetwork raw;
    int64_t next_node = 1;
    int64_t next_way = 1;
    std::unordered_map<uint64_t, int64_t> by_point;

    int64_t node(double x, double y);
    // A way through the points (x, y pairs), returns its index in raw.ways.
    size_t way(const std::vector<std::pair<double, double>>& points, RoadClass road_class,
               int8_t oneway = 0);
};

}  // namespace sim
