// Drivable roads from an OpenStreetMap extract, projected into local metres
// around the extract's centre. Monaco's extract lies over a terrain shaped
// like its coast, which climbs steeply inland; any other place lies flat,
// with only its bridges, tunnels and layers off the ground.
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_compression.hpp>
#include <osmium/io/pbf_input.hpp>
#include <osmium/io/xml_input.hpp>
#include <osmium/visitor.hpp>

#include "world/network.h"

namespace sim {
namespace {

constexpr double earth_radius = 6371008.8;
constexpr double degree = M_PI / 180;

struct HighwayClass {
    const char* tag;
    RoadClass road_class;
    bool has_link;
};
constexpr HighwayClass highway_classes[] = {
    {"motorway", RoadClass::motorway, true},        {"trunk", RoadClass::trunk, true},
    {"primary", RoadClass::primary, true},          {"secondary", RoadClass::secondary, true},
    {"tertiary", RoadClass::tertiary, true},        {"unclassified", RoadClass::unclassified, false},
    {"residential", RoadClass::residential, false}, {"living_street", RoadClass::living_street, false},
    {"service", RoadClass::service, false},
};

bool road_class_of(const char* highway, RoadClass& road_class, bool& link) {
    for (const HighwayClass& c : highway_classes) {
        const size_t n = std::strlen(c.tag);
        if (std::strncmp(highway, c.tag, n) != 0) continue;
        if (highway[n] == 0 || (c.has_link && std::strcmp(highway + n, "_link") == 0)) {
            road_class = c.road_class;
            link = highway[n] != 0;
            return true;
        }
    }
    return false;
}

bool tag_is(const char* value, std::initializer_list<const char*> options) {
    if (!value) return false;
    for (const char* option : options)
        if (std::strcmp(value, option) == 0) return true;
    return false;
}

int8_t oneway_of(const osmium::TagList& tags, RoadClass road_class, bool link, bool roundabout) {
    const char* oneway = tags["oneway"];
    if (tag_is(oneway, {"yes", "1", "true"})) return 1;
    if (tag_is(oneway, {"-1", "reverse"})) return -1;
    if (tag_is(oneway, {"no", "0", "false"})) return 0;
    if (roundabout || (road_class == RoadClass::motorway && !link)) return 1;
    return 0;
}

int8_t layer_of(const char* layer) {
    if (!layer) return 0;
    char* end = nullptr;
    const long value = std::strtol(layer, &end, 10);
    if (end == layer) return 0;
    return static_cast<int8_t>(std::clamp(value, -5L, 5L));
}

struct RoadCollector : osmium::handler::Handler {
    RawNetwork* raw = nullptr;
    std::unordered_map<int64_t, std::pair<double, double>> lon_lat;
    uint32_t highway_ways = 0;

    void way(const osmium::Way& way) {
        const osmium::TagList& tags = way.tags();
        const char* highway = tags["highway"];
        if (!highway) return;
        ++highway_ways;
        RawWay road;
        if (!road_class_of(highway, road.road_class, road.link)) return;
        if (tag_is(tags["area"], {"yes"})) return;
        road.id = way.id();
        road.roundabout = tag_is(tags["junction"], {"roundabout", "circular"});
        road.oneway = oneway_of(tags, road.road_class, road.link, road.roundabout);
        const char* bridge = tags["bridge"];
        const char* tunnel = tags["tunnel"];
        road.bridge = bridge && !tag_is(bridge, {"no"});
        // A passage through a building stays at street level.
        road.tunnel = tunnel && !tag_is(tunnel, {"no", "building_passage"});
        road.layer = layer_of(tags["layer"]);
        if (const char* name = tags["name"]) road.name = name;
        for (const osmium::NodeRef& ref : way.nodes()) {
            if (!ref.location().valid()) continue;
            road.nodes.push_back(ref.ref());
            lon_lat[ref.ref()] = {ref.location().lon(), ref.location().lat()};
        }
        raw->ways.push_back(std::move(road));
    }
};

constexpr double harbour_lat = 43.7352, harbour_lon = 7.4236;

// The coast runs south-west to north-east through the harbour; inland the
// ground climbs a few hundred metres within two kilometres.
Terrain coast_terrain(double origin_lat, double origin_lon) {
    Terrain terrain;
    terrain.coast_origin[0] = static_cast<float>((harbour_lon - origin_lon) * degree * earth_radius *
                                                 std::cos(origin_lat * degree));
    terrain.coast_origin[1] = static_cast<float>((harbour_lat - origin_lat) * degree * earth_radius);
    terrain.coast_direction[0] = static_cast<float>(std::cos(35 * degree));
    terrain.coast_direction[1] = static_cast<float>(std::sin(35 * degree));
    terrain.base = 2;
    terrain.rise = 460;
    terrain.rise_length = 1800;
    terrain.wave_amplitude = 12;
    terrain.wave_length = 900;
    return terrain;
}

// Far beyond any extract a drive needs (a country's roads): a bigger "file" is
// a device or a mistake, and would only fill the memory.
constexpr uintmax_t world_file_max_bytes = uintmax_t(4) << 30;

// The reader would wait for ever on a FIFO and read a device without end:
// only a regular file of sensible size is read.
bool is_world_file(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    std::string why;
    if (ec || !fs::exists(status)) why = "no such file";
    else if (!fs::is_regular_file(status)) why = "not a regular file";
    else if (fs::file_size(path, ec) > world_file_max_bytes || ec) why = "bigger than 4 GiB";
    if (why.empty()) return true;
    if (error) *error = path + ": " + why;
    return false;
}

// OpenStreetMap has no heights: a place whose shape we do not know stays level
// a little above the sea rather than borrowing another place's hills.
Terrain level_terrain() {
    Terrain terrain;
    terrain.base = 2;
    return terrain;
}

// The extract's box from its header, or else the extent of its road nodes.
osmium::Box extract_box(const osmium::Box& header_box, const RoadCollector& collector) {
    if (header_box.valid()) return header_box;
    osmium::Box box;
    for (const auto& [id, ll] : collector.lon_lat) box.extend(osmium::Location{ll.first, ll.second});
    return box;
}

}  // namespace

bool read_extract_bounds(const std::string& path, ExtractBounds& bounds, std::string* error) {
    if (!is_world_file(path, error)) return false;
    try {
        osmium::io::Reader reader{path, osmium::osm_entity_bits::nothing};
        const osmium::Box box = reader.header().box();
        reader.close();
        if (!box.valid()) {
            if (error) *error = path + ": no bounds in its header";
            return false;
        }
        bounds.min_lon = box.bottom_left().lon(), bounds.min_lat = box.bottom_left().lat();
        bounds.max_lon = box.top_right().lon(), bounds.max_lat = box.top_right().lat();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = path + ": " + e.what();
        return false;
    }
}

bool load_osm_world(const std::string& path, World& world, std::string* error) {
    const auto started = std::chrono::steady_clock::now();
    if (!is_world_file(path, error)) return false;
    RawNetwork raw;
    RoadCollector collector;
    collector.raw = &raw;
    osmium::Box box;
    try {
        osmium::io::Reader reader{path, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way};
        box = reader.header().box();
        using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
        Index index;
        osmium::handler::NodeLocationsForWays<Index> locations{index};
        locations.ignore_errors();  // an extract cuts ways whose nodes lie outside it
        osmium::apply(reader, locations, collector);
        reader.close();
    } catch (const std::exception& e) {
        if (error) *error = path + ": " + e.what();
        return false;
    }
    if (collector.lon_lat.empty()) {
        if (error) *error = path + ": no drivable roads";
        return false;
    }
    const osmium::Box area = extract_box(box, collector);
    const double lat0 = (area.bottom_left().lat() + area.top_right().lat()) / 2;
    const double lon0 = (area.bottom_left().lon() + area.top_right().lon()) / 2;
    const double x_scale = degree * earth_radius * std::cos(lat0 * degree);
    const double y_scale = degree * earth_radius;
    for (const auto& [id, ll] : collector.lon_lat)
        raw.node_xy[id] = {(ll.first - lon0) * x_scale, (ll.second - lat0) * y_scale};
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    raw.name = name;
    raw.terrain = area.contains(osmium::Location{harbour_lon, harbour_lat}) ? coast_terrain(lat0, lon0)
                                                                            : level_terrain();
    raw.margin = 150;
    std::string why;
    if (!assemble_world(raw, world, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    world.origin_lat = lat0;
    world.origin_lon = lon0;
    world.stats.ways_read = collector.highway_ways;
    world.stats.load_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return true;
}

}  // namespace sim
