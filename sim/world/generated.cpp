// Small worlds made to order for tests and scenarios, each showing one kind
// of road situation plainly.
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "world/network.h"

namespace sim {
namespace {

using Points = std::vector<std::pair<double, double>>;

World finish(NetworkSketch& sketch, const char* name) {
    sketch.raw.name = name;
    World world;
    std::string error;
    // Generated networks always hold roads; an empty one is a fault in this file.
    if (!assemble_world(sketch.raw, world, &error)) std::abort();
    return world;
}

Terrain flat(float base, float wave_amplitude = 0, float wave_length = 600) {
    Terrain terrain;
    terrain.base = base;
    terrain.wave_amplitude = wave_amplitude;
    terrain.wave_length = wave_length;
    terrain.coast_origin[1] = -1e5f;  // far away: the waves are at full height everywhere
    return terrain;
}

// Points on a circle arc, counter-clockwise from angle a0 to a1 (degrees).
Points arc(double cx, double cy, double r, double a0, double a1, double step = 10) {
    Points points;
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(a1 - a0) / step)));
    for (int i = 0; i <= n; ++i) {
        const double a = (a0 + (a1 - a0) * i / n) * M_PI / 180;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return points;
}

}  // namespace

World make_grid_town() {
    NetworkSketch sketch;
    sketch.raw.terrain = flat(20, 3, 900);
    constexpr int lines = 7;
    constexpr double block = 120;
    for (int i = 0; i < lines; ++i) {
        const double c = block * i;
        // Two one-way streets each way of travel; the middle avenue is wider.
        const int8_t east = static_cast<int8_t>(i == 2 ? 1 : i == 4 ? -1 : 0);
        const int8_t north = static_cast<int8_t>(i == 1 ? 1 : i == 5 ? -1 : 0);
        Points row, column;
        for (int k = 0; k < lines; ++k) {
            row.push_back({block * k, c});
            column.push_back({c, block * k});
        }
        sketch.way(row, i == 3 ? RoadClass::secondary : RoadClass::residential, east);
        sketch.way(column, i == 3 ? RoadClass::tertiary : RoadClass::residential, north);
    }
    return finish(sketch, "grid");
}

World make_hairpin_climb() {
    NetworkSketch sketch;
    Terrain& terrain = sketch.raw.terrain;
    terrain.base = 30;
    terrain.rise = 250;
    terrain.rise_length = 1000;
    terrain.coast_origin[1] = -40;
    // Legs climb diagonally across the slope; half circles join them.
    constexpr double leg = 300, climb = 40, radius = 12;
    constexpr int legs = 6;
    Points road{{-200, 0}, {0, 0}};
    double y = 0;
    for (int k = 0; k < legs; ++k) {
        const bool eastward = k % 2 == 0;
        const double x0 = eastward ? 0 : leg;
        const double x1 = eastward ? leg : 0;
        for (int i = 1; i <= 6; ++i) road.push_back({x0 + (x1 - x0) * i / 6, y + climb * i / 6});
        y += climb;
        if (k + 1 == legs) break;
        // The bend turns left going east (up the slope), right going west.
        const Points bend = eastward ? arc(leg, y + radius, radius, -90, 90, 15)
                                     : arc(0, y + radius, radius, 270, 90, 15);
        road.insert(road.end(), bend.begin() + 1, bend.end());
        y += 2 * radius;
    }
    road.push_back({road.back().first + (legs % 2 ? 150 : -150), y});
    sketch.way(road, RoadClass::secondary);
    // A lane off the third leg and a road along the foot of the hill.
    const double lane_y = 2 * (climb + 2 * radius) + climb / 2;
    sketch.way({{150, lane_y}, {150, lane_y + 30}}, RoadClass::residential);
    sketch.way({{-200, 0}, {-200, -150}, {500, -150}}, RoadClass::tertiary);
    return finish(sketch, "hairpins");
}

World make_motorway() {
    NetworkSketch sketch;
    sketch.raw.terrain = flat(40, 8, 1500);
    // Eastbound and westbound carriageways.
    sketch.way({{0, 0}, {500, 0}, {1000, 0}, {1400, 0}, {2000, 0}}, RoadClass::motorway, 1);
    sketch.way({{2000, 25}, {1000, 25}, {0, 25}}, RoadClass::motorway, 1);
    // The fork: two motorways leave at a shallow angle to either side.
    sketch.way({{2000, 0}, {2300, 60}, {2600, 160}, {3000, 300}}, RoadClass::motorway, 1);
    sketch.way({{2000, 0}, {2300, -60}, {2600, -160}, {3000, -300}}, RoadClass::motorway, 1);
    // Exit ramp to the right down to a local road, and an entry ramp back up.
    RawWay& exit =
        sketch.raw.ways[sketch.way({{1000, 0}, {1100, -10}, {1180, -40}, {1230, -90}, {1250, -200}},
                                   RoadClass::motorway, 1)];
    exit.link = true;
    RawWay& entry = sketch.raw.ways[sketch.way({{1350, -200}, {1360, -100}, {1380, -40}, {1400, 0}},
                                               RoadClass::motorway, 1)];
    entry.link = true;
    sketch.way({{800, -200}, {1250, -200}, {1350, -200}, {1800, -200}}, RoadClass::primary);
    return finish(sketch, "motorway");
}

World make_bridge_over_road() {
    NetworkSketch sketch;
    sketch.raw.terrain = flat(15);
    // West-east road below, with a short tunnel further east.
    sketch.way({{-400, 0}, {150, 0}, {200, 0}}, RoadClass::secondary);
    RawWay& tunnel = sketch.raw.ways[sketch.way({{200, 0}, {260, 0}, {320, 0}}, RoadClass::secondary)];
    tunnel.tunnel = true;
    tunnel.layer = -1;
    sketch.way({{320, 0}, {500, 0}}, RoadClass::secondary);
    // South-north road crossing over it on a bridge, with no junction between them.
    sketch.way({{0, -400}, {0, -30}}, RoadClass::tertiary);
    RawWay& bridge = sketch.raw.ways[sketch.way({{0, -30}, {0, 30}}, RoadClass::tertiary)];
    bridge.bridge = true;
    bridge.layer = 1;
    sketch.way({{0, 30}, {0, 150}, {0, 400}}, RoadClass::tertiary);
    // A connector from the lower road up to the upper one.
    sketch.way({{150, 0}, {120, 80}, {60, 130}, {0, 150}}, RoadClass::residential);
    return finish(sketch, "bridge");
}

World make_roundabout() {
    NetworkSketch sketch;
    sketch.raw.terrain = flat(25);
    constexpr double radius = 25;
    // Counter-clockwise, as traffic on the right goes round.
    const size_t ring = sketch.way(arc(0, 0, radius, 0, 360), RoadClass::tertiary, 1);
    sketch.raw.ways[ring].roundabout = true;
    sketch.way({{radius, 0}, {300, 0}}, RoadClass::tertiary);
    sketch.way({{0, radius}, {0, 300}}, RoadClass::tertiary);
    sketch.way({{-radius, 0}, {-300, 0}}, RoadClass::tertiary);
    sketch.way({{0, -radius}, {0, -300}}, RoadClass::tertiary);
    return finish(sketch, "roundabout");
}

std::string data_folder() {
    const char* env = std::getenv("ROUTELUME_DATA");
    if (env && *env) return env;
    return ROUTELUME_DEFAULT_DATA_DIR;
}

std::vector<std::string> world_names() {
    return {"monaco", "oakland", "grid", "hairpins", "motorway", "bridge", "roundabout"};
}

std::string city_file(const std::string& name) {
    if (name == "monaco") return data_folder() + "/monaco.osm.pbf";
    if (name == "oakland") return ROUTELUME_OAKLAND_FILE;
    return "";
}

namespace {

bool is_osm_path(const std::string& name) {
    for (const std::string suffix : {".osm.pbf", ".osm", ".osm.bz2"})
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

}  // namespace

bool load_world(const std::string& name, World& world, std::string* error) {
    if (is_osm_path(name)) return load_osm_world(name, world, error);
    if (const std::string file = city_file(name); !file.empty()) {
        if (!load_osm_world(file, world, error)) return false;
        world.name = name;
        return true;
    }
    const auto started = std::chrono::steady_clock::now();
    if (name == "grid") world = make_grid_town();
    else if (name == "hairpins") world = make_hairpin_climb();
    else if (name == "motorway") world = make_motorway();
    else if (name == "bridge") world = make_bridge_over_road();
    else if (name == "roundabout") world = make_roundabout();
    else {
        if (error) *error = "no world named \"" + name + "\"";
        return false;
    }
    world.stats.load_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return true;
}

}  // namespace sim
