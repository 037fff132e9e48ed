// A world's size, extent and busiest junctions, for --list and --describe.
#include "scenario/world_summary.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "text/text_format.h"

namespace sim {

namespace {

// Places closer than this to a chosen one would show the same streets.
constexpr float places_apart = 150;

// "Rue Grimaldi / Boulevard Albert 1er", or the kind of road when unnamed.
std::string place_name(const World& world, const RoadNode& node) {
    // A street that runs through the junction arrives as two edges; the set lets its name in once.
    // The names are joined in the order of node.edges, not in the set's.
    std::set<std::string> seen;
    std::string name;
    for (int32_t e : node.edges) {
        const RoadEdge& edge = world.edges[static_cast<size_t>(e)];
        const std::string kind = road_class_name(edge.road_class);
        // Gives "an unclassified road" but "a residential road".
        std::string street =
            !edge.name.empty() ? edge.name : (kind == "unclassified" ? "an " : "a ") + kind + " road";
        // The insertion comes before the size test, so the fourth distinct street makes the size 4
        // and is left out: a name lists three streets at most.
        if (!seen.insert(street).second || seen.size() > 3) continue;
        name += (name.empty() ? "" : " / ") + street;
    }
    return name;
}

// An edge listed twice at the node counts once.
size_t distinct_edges(const RoadNode& node) {
    return std::set<int32_t>(node.edges.begin(), node.edges.end()).size();
}

// Main streets make a main junction; service ways and yards count for nothing.
int road_weight(RoadClass road_class) {
    // These weights work with the threshold of 3 in summarize_world: three residential streets
    // just reach it, while a tertiary road meeting two ways of weight 0 stays at 2.
    switch (road_class) {
        case RoadClass::primary: return 4;
        case RoadClass::trunk:
        case RoadClass::secondary: return 3;
        case RoadClass::tertiary: return 2;
        case RoadClass::motorway:  // its junctions are ramps, seldom where a drive starts
        case RoadClass::unclassified:
        case RoadClass::residential: return 1;
        default: return 0;
    }
}

// A primary street passing through as two edges, met by one residential street, weighs 4 + 4 + 1 =
// 9. Going through a set keeps an edge listed twice from counting double.
int junction_weight(const World& world, const RoadNode& node) {
    int weight = 0;
    for (int32_t e : std::set<int32_t>(node.edges.begin(), node.edges.end()))
        weight += road_weight(world.edges[static_cast<size_t>(e)].road_class);
    return weight;
}

// A drive can go from the first place to this one (one-way streets and
// motorway carriageways may forbid it).
bool reachable(const World& world, const Vec3& from, const Vec3& to) {
    // The route itself is thrown away; only whether one was found matters.
    Route route;
    return route_between(world, {from, {}}, to, route);
}

std::string point_text(const Vec3& p) { return "[" + fixed(p.x, 0) + ", " + fixed(p.y, 0) + "]"; }

}  // namespace

// Works in three passes: the extent of the roads, a ranking of the nodes, then a greedy pick down
// that ranking. The ranking needs the extent for its middle point.
WorldSummary summarize_world(const World& world, size_t places) {
    WorldSummary s;
    s.name = world.name;
    s.roads = world.edges.size();
    s.origin_lat = world.origin_lat;
    s.origin_lon = world.origin_lon;
    // The bounds start inside out, so the first point sets both corners.
    const float inf = 1e30f;
    s.low = {inf, inf, inf};
    s.high = {-inf, -inf, -inf};
    for (const RoadEdge& edge : world.edges) {
        for (const Vec3& p : edge.points) {
            s.low = {std::min(s.low.x, p.x), std::min(s.low.y, p.y), std::min(s.low.z, p.z)};
            s.high = {std::max(s.high.x, p.x), std::max(s.high.y, p.y), std::max(s.high.z, p.z)};
        }
    }
    // Without edges the bounds would stay inside out and give a huge negative size.
    if (world.edges.empty()) s.low = s.high = {};
    // The main junctions first (by the roads that meet there).
    std::vector<int> weight(world.nodes.size());
    // Weighed once per node beforehand, as the sort would otherwise rebuild the edge sets at each
    // comparison.
    for (size_t i = 0; i < world.nodes.size(); ++i) weight[i] = junction_weight(world, world.nodes[i]);
    std::vector<size_t> order(world.nodes.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Among equals the one nearer the middle, where a drive has most ways to go.
    const Vec3 middle{(s.low.x + s.high.x) / 2, (s.low.y + s.high.y) / 2, 0};
    auto off_middle = [&](size_t i) {
        return std::hypot(world.nodes[i].position.x - middle.x, world.nodes[i].position.y - middle.y);
    };
    // Being stable, the sort leaves nodes equal in both weight and distance in the world's own
    // order, which keeps the places repeatable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return weight[a] != weight[b] ? weight[a] > weight[b] : off_middle(a) < off_middle(b);
    });
    for (size_t i : order) {
        const RoadNode& node = world.nodes[i];
        const size_t roads = distinct_edges(node);
        // Counted before the test on the number of places, so the loop goes on through the
        // remaining nodes once the places are full.
        if (roads >= 3) ++s.junctions;
        // Two edges may be no more than a bend or a change of street name, so a place needs three.
        // The weight test then drops junctions made up mostly of minor ways.
        if (roads < 3 || weight[i] < 3 || s.places.size() >= places) continue;
        bool apart = true;
        // Distance is measured on the ground plan against each place already taken. A lighter
        // junction 100 m from a chosen one is dropped; one at exactly 150 m passes.
        for (const WorldPlace& p : s.places)
            apart = apart &&
                    std::hypot(p.point.x - node.position.x, p.point.y - node.position.y) >= places_apart;
        // The first place taken becomes the start that later ones must be reachable from; the way
        // back is not tested. The route search comes last, so it runs only for candidates that
        // passed the cheaper tests.
        if (apart && (s.places.empty() || reachable(world, s.places.front().point, node.position)))
            s.places.push_back({place_name(world, node), node.position, roads});
    }
    return s;
}

// The indent goes before each line, and each ends in a newline. An extent of 3400 m by 2100 m
// reads "3.4 x 2.1 km".
std::string world_summary_text(const WorldSummary& s, const std::string& indent) {
    std::string text = indent + fixed((s.high.x - s.low.x) / 1000, 1) + " x " +
                       fixed((s.high.y - s.low.y) / 1000, 1) + " km: x " + fixed(s.low.x, 0) + " to " +
                       fixed(s.high.x, 0) + ", y " + fixed(s.low.y, 0) + " to " + fixed(s.high.y, 0) +
                       " m; " + std::to_string(s.roads) + " roads, " + std::to_string(s.junctions) +
                       (s.junctions == 1 ? " junction\n" : " junctions\n");
    for (const WorldPlace& p : s.places)
        text += indent + "  " + point_text(p.point) + " " + p.name + "\n";
    return text;
}

nlohmann::ordered_json world_summary_json(const WorldSummary& s) {
    using nlohmann::ordered_json;
    auto xyz = [](const Vec3& p) {
        return ordered_json::array(
            {std::round(p.x * 10) / 10, std::round(p.y * 10) / 10, std::round(p.z * 10) / 10});
    };
    // Made an array explicitly, so a world without places gives [] and not null.
    ordered_json places = ordered_json::array();
    for (const WorldPlace& p : s.places)
        places.push_back({{"name", p.name}, {"point", xyz(p.point)}, {"roads", p.roads}});
    ordered_json out;
    out["world"] = s.name;
    out["frame"] = "metres: x east, y north, z up";
    // Only both values at 0 mean no origin; a single 0 is a real place on the equator or the prime
    // meridian.
    if (s.origin_lat != 0 || s.origin_lon != 0)
        out["origin"] = {{"lat", s.origin_lat}, {"lon", s.origin_lon}};
    else out["origin"] = nullptr;
    out["bounds"] = {{"min", xyz(s.low)}, {"max", xyz(s.high)}};
    // Worked out from the unrounded bounds, so it can differ slightly from the difference of the
    // rounded ones above.
    out["size_m"] = ordered_json::array({std::round(s.high.x - s.low.x), std::round(s.high.y - s.low.y)});
    out["roads"] = s.roads;
    out["junctions"] = s.junctions;
    out["places"] = places;
    return out;
}

}  // namespace sim
