// Small road networks drawn for one test each, assembled as every world is.
#pragma once

#include <gtest/gtest.h>

#include "world/network.h"

namespace sketch {

using Points = std::vector<std::pair<double, double>>;

struct Way {
    Points points;
    int8_t oneway = 0;
    sim::RoadClass road_class = sim::RoadClass::residential;
    bool link = false;
};

inline sim::World world_of(const std::vector<Way>& ways, float base = 10) {
    sim::NetworkSketch sketch;
    sketch.raw.name = "sketch";
    sketch.raw.terrain.base = base;
    for (const Way& w : ways) {
        const size_t i = sketch.way(w.points, w.road_class, w.oneway);
        sketch.raw.ways[i].link = w.link;
    }
    sim::World world;
    std::string error;
    EXPECT_TRUE(sim::assemble_world(sketch.raw, world, &error)) << error;
    return world;
}

}  // namespace sketch
