// What a scenario writer needs to know of a world: how big it is, where its
// roads lie in the world's metres, and a few places to start from or drive to.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world/world.h"

namespace sim {

// A junction of several roads, named after its streets; a drive can go from
// the first place of a world to each other one.
struct WorldPlace {
    std::string name;
    Vec3 point;
    size_t roads = 0;  // edges that meet there
};

struct WorldSummary {
    std::string name;
    Vec3 low, high;  // the extent of its roads
    size_t roads = 0, junctions = 0;
    double origin_lat = 0, origin_lon = 0;  // an import's projection centre; 0 for a generated world
    std::vector<WorldPlace> places;         // the busiest junctions, far apart
};

// Deterministic: the same world gives the same places.
WorldSummary summarize_world(const World& world, size_t places = 5);
// Two lines under the world's name in --list.
std::string world_summary_text(const WorldSummary& summary, const std::string& indent);
nlohmann::ordered_json world_summary_json(const WorldSummary& summary);

}  // namespace sim
