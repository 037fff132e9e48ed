// One assembly for every world: ways split into edges at junctions, densified
// so heights can follow the terrain, raised onto bridges and lowered into
// tunnels with ramps at their ends, and indexed in a grid of segments.
#include "world/network.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <set>

namespace sim {
namespace {

constexpr double vertex_spacing = 12;       // metres between height samples along a road
constexpr size_t max_edge_segments = 4000;  // the grid's entry packs a segment into 12 bits
constexpr float grid_cell = 25;

float half_width_of(RoadClass road_class, bool link) {
    if (link) return 4;
    switch (road_class) {
        case RoadClass::motorway: return 7.5f;
        case RoadClass::trunk: return 6.5f;
        case RoadClass::primary: return 5.5f;
        case RoadClass::secondary: return 5;
        case RoadClass::tertiary: return 4.5f;
        case RoadClass::unclassified:
        case RoadClass::residential: return 3.5f;
        case RoadClass::living_street: return 3;
        case RoadClass::service: return 2.5f;
    }
    return 3.5f;
}

// Bridges are at least one level up and tunnels one down, whatever the tag says.
int structure_level(const RawWay& way) {
    if (way.bridge) return std::max<int>(way.layer, 1);
    if (way.tunnel) return std::min<int>(way.layer, -1);
    return way.layer;
}

// A deck per level up clears a lorry; a tunnel per level down keeps rock above it.
float level_offset(int level) { return level > 0 ? level * 6.5f : level * 9.0f; }
// Half the length over which a road climbs onto a structure (the other half is
// on the approach, so a short bridge still clears the road under it); deeper
// levels ramp longer so that no grade gets steeper than about 10 %.
float ramp_half_length(int level) { return std::max(40.0f, 7.5f * std::fabs(level_offset(level))); }

float smoothstep(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

struct Piece {
    const RawWay* way;
    std::vector<int64_t> nodes;
};

struct Vertex {
    double x, y;
};

// Every vertex of every edge, graph nodes among them, with their neighbours
// along the roads for the ramp distances.
struct VertexGraph {
    std::vector<Vertex> vertices;
    std::vector<int> level;        // of the edge an interior vertex lies on
    std::vector<int32_t> node_of;  // the graph node a vertex is, or -1
    std::vector<std::vector<std::pair<uint32_t, float>>> next;

    uint32_t add(double x, double y, int vertex_level, int32_t node) {
        vertices.push_back({x, y});
        level.push_back(vertex_level);
        node_of.push_back(node);
        return static_cast<uint32_t>(vertices.size() - 1);
    }
    void link(uint32_t a, uint32_t b) {
        const double d = std::hypot(vertices[a].x - vertices[b].x, vertices[a].y - vertices[b].y);
        next[a].push_back({b, static_cast<float>(d)});
        next[b].push_back({a, static_cast<float>(d)});
    }
};

// Adds one structure level's offsets from the terrain: full inside, none far
// outside, a smooth climb through the portals where its roads meet others.
// Levels add up, so a bridge that runs straight into a tunnel stays smooth.
void apply_level(const VertexGraph& graph, const std::vector<std::set<int>>& node_levels, int level,
                 std::vector<float>& offset) {
    const size_t n = graph.vertices.size();
    const float full = level_offset(level);
    const float half = ramp_half_length(level);
    std::vector<float> dist(n, std::numeric_limits<float>::infinity());
    using Item = std::pair<float, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (uint32_t v = 0; v < n; ++v) {
        const int32_t node = graph.node_of[v];
        if (node >= 0 && node_levels[node].count(level) && node_levels[node].size() > 1) {
            dist[v] = 0;
            queue.push({0, v});
        }
    }
    while (!queue.empty()) {
        auto [d, v] = queue.top();
        queue.pop();
        if (d > dist[v] || d > half) continue;
        for (auto [w, step] : graph.next[v]) {
            const float nd = d + step;
            if (nd < dist[w]) {
                dist[w] = nd;
                queue.push({nd, w});
            }
        }
    }
    for (uint32_t v = 0; v < n; ++v) {
        const int32_t node = graph.node_of[v];
        const bool inside = node >= 0 ? (node_levels[node].size() == 1 && node_levels[node].count(level))
                                      : graph.level[v] == level;
        float value;
        if (dist[v] > half) {
            value = inside ? full : 0;
        } else {
            const float signed_distance = inside ? dist[v] : -dist[v];
            value = full * smoothstep((signed_distance + half) / (2 * half));
        }
        offset[v] += value;
    }
}

void fill_grid(World& world) {
    SegmentGrid& grid = world.grid;
    grid.cell = grid_cell;
    grid.origin[0] = world.bounds_min.x;
    grid.origin[1] = world.bounds_min.y;
    grid.columns =
        std::max(1, static_cast<int>(std::ceil((world.bounds_max.x - world.bounds_min.x) / grid.cell)));
    grid.rows =
        std::max(1, static_cast<int>(std::ceil((world.bounds_max.y - world.bounds_min.y) / grid.cell)));
    const size_t cells = static_cast<size_t>(grid.columns) * grid.rows;
    std::vector<uint32_t> count(cells + 1, 0);
    auto for_cells = [&](const RoadEdge& edge, size_t s, auto&& visit) {
        const Vec3& a = edge.points[s];
        const Vec3& b = edge.points[s + 1];
        const float r = edge.half_width + 0.5f;
        const int c0 = std::clamp(static_cast<int>((std::min(a.x, b.x) - r - grid.origin[0]) / grid.cell),
                                  0, grid.columns - 1);
        const int c1 = std::clamp(static_cast<int>((std::max(a.x, b.x) + r - grid.origin[0]) / grid.cell),
                                  0, grid.columns - 1);
        const int r0 = std::clamp(static_cast<int>((std::min(a.y, b.y) - r - grid.origin[1]) / grid.cell),
                                  0, grid.rows - 1);
        const int r1 = std::clamp(static_cast<int>((std::max(a.y, b.y) + r - grid.origin[1]) / grid.cell),
                                  0, grid.rows - 1);
        for (int row = r0; row <= r1; ++row)
            for (int column = c0; column <= c1; ++column)
                visit(static_cast<size_t>(row) * grid.columns + column);
    };
    for (const RoadEdge& edge : world.edges)
        for (size_t s = 0; s + 1 < edge.points.size(); ++s)
            for_cells(edge, s, [&](size_t cell) { ++count[cell + 1]; });
    for (size_t c = 0; c < cells; ++c) count[c + 1] += count[c];
    grid.cell_start = count;
    grid.entries.assign(count[cells], 0);
    std::vector<uint32_t> fill(count.begin(), count.end() - 1);
    for (size_t e = 0; e < world.edges.size(); ++e) {
        const RoadEdge& edge = world.edges[e];
        for (size_t s = 0; s + 1 < edge.points.size(); ++s)
            for_cells(edge, s, [&](size_t cell) {
                grid.entries[fill[cell]++] = static_cast<uint32_t>(e << 12 | s);
            });
    }
}

// Nodes used by more than one way (or twice by one) and way ends are
// junctions: each way is cut there into pieces (reversed when it runs one way
// against its nodes). Counts what it read in the world's stats.
std::vector<Piece> cut_into_pieces(const RawNetwork& raw, WorldStats& stats) {
    std::unordered_map<int64_t, int> uses;
    std::vector<const RawWay*> ways;
    for (const RawWay& way : raw.ways) {
        size_t known = 0;
        for (int64_t id : way.nodes) known += raw.node_xy.count(id);
        if (known < 2) continue;
        ways.push_back(&way);
        for (int64_t id : way.nodes)
            if (raw.node_xy.count(id)) ++uses[id];
    }
    std::vector<Piece> pieces;
    for (const RawWay* way : ways) {
        std::vector<int64_t> nodes;
        for (int64_t id : way->nodes)
            if (raw.node_xy.count(id) && (nodes.empty() || nodes.back() != id)) nodes.push_back(id);
        if (way->oneway < 0) std::reverse(nodes.begin(), nodes.end());
        if (nodes.size() < 2) continue;
        Piece piece{way, {nodes[0]}};
        for (size_t i = 1; i < nodes.size(); ++i) {
            piece.nodes.push_back(nodes[i]);
            if (i + 1 == nodes.size() || uses[nodes[i]] > 1) {
                pieces.push_back(piece);
                piece.nodes = {nodes[i]};
            }
        }
        ++stats.drivable_ways;
        stats.oneway_ways += way->oneway != 0;
        stats.bridge_ways += way->bridge;
        stats.tunnel_ways += way->tunnel;
        stats.layered_ways += way->layer != 0;
    }
    stats.way_nodes = static_cast<uint32_t>(uses.size());
    return pieces;
}

// The world's graph while it is put together: the vertices, which raw node
// each junction is, and per edge its vertices; per node the levels of its edges.
struct Assembly {
    const RawNetwork& raw;
    World& world;
    VertexGraph graph{};
    std::unordered_map<int64_t, int32_t> node_index{};
    std::vector<uint32_t> node_vertex{};
    std::vector<std::vector<uint32_t>> edge_vertices{};
    std::vector<std::set<int>> node_levels{};
};

int32_t new_node(World& world, int64_t osm_id) {
    RoadNode node;
    node.osm_id = osm_id;
    world.nodes.push_back(node);
    return static_cast<int32_t>(world.nodes.size() - 1);
}

// The vertex of a raw node that is a junction, made on first use.
uint32_t junction_vertex(Assembly& a, int64_t id) {
    auto [it, added] = a.node_index.try_emplace(id, 0);
    if (added) {
        it->second = new_node(a.world, id);
        const auto& xy = a.raw.node_xy.at(id);
        a.node_vertex.push_back(a.graph.add(xy.first, xy.second, 0, it->second));
    }
    return a.node_vertex[it->second];
}

// A piece's vertices: its nodes with samples between them every vertex_spacing.
std::vector<uint32_t> densified(Assembly& a, const Piece& piece, int level) {
    std::vector<uint32_t> ids{junction_vertex(a, piece.nodes.front())};
    for (size_t i = 1; i < piece.nodes.size(); ++i) {
        const auto& p = a.raw.node_xy.at(piece.nodes[i - 1]);
        const auto& q = a.raw.node_xy.at(piece.nodes[i]);
        const double d = std::hypot(q.first - p.first, q.second - p.second);
        const int steps = std::max(1, static_cast<int>(std::ceil(d / vertex_spacing)));
        for (int k = 1; k < steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            ids.push_back(a.graph.add(p.first + (q.first - p.first) * t,
                                      p.second + (q.second - p.second) * t, level, -1));
        }
        ids.push_back(i + 1 == piece.nodes.size() ? junction_vertex(a, piece.nodes.back())
                                                  : a.graph.add(q.first, q.second, level, -1));
    }
    return ids;
}

RoadEdge edge_of(const RawWay& way, int level, int32_t from, int32_t to) {
    RoadEdge edge;
    edge.from = from;
    edge.to = to;
    edge.road_class = way.road_class;
    edge.link = way.link;
    edge.oneway = way.oneway != 0;
    edge.roundabout = way.roundabout;
    edge.bridge = way.bridge;
    edge.tunnel = way.tunnel;
    edge.layer = static_cast<int8_t>(level);
    edge.half_width = half_width_of(way.road_class, way.link);
    edge.way_id = way.id;
    edge.name = way.name;
    return edge;
}

// Edges with densified vertex lists; very long ones are cut at extra nodes.
void add_edges(Assembly& a, const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        const RawWay& way = *piece.way;
        const int level = structure_level(way);
        const std::vector<uint32_t> ids = densified(a, piece, level);
        for (size_t start = 0; start + 1 < ids.size();) {
            const size_t end = std::min(ids.size() - 1, start + max_edge_segments);
            if (a.graph.node_of[ids[end]] < 0) a.graph.node_of[ids[end]] = new_node(a.world, 0);
            a.edge_vertices.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         ids.begin() + static_cast<std::ptrdiff_t>(end + 1));
            RoadEdge edge = edge_of(way, level, a.graph.node_of[ids[start]], a.graph.node_of[ids[end]]);
            a.node_levels.resize(a.world.nodes.size());
            a.node_levels[edge.from].insert(level);
            a.node_levels[edge.to].insert(level);
            a.world.edges.push_back(std::move(edge));
            start = end;
        }
    }
}

// Heights: the terrain plus the structures' offsets; each edge's points and
// distances, and the nodes' places and edges.
void lay_heights(Assembly& a) {
    World& world = a.world;
    const VertexGraph& graph = a.graph;
    std::vector<float> offset(graph.vertices.size(), 0);
    std::set<int> levels(graph.level.begin(), graph.level.end());
    for (const auto& set : a.node_levels) levels.insert(set.begin(), set.end());
    levels.erase(0);
    for (int level : levels) apply_level(graph, a.node_levels, level, offset);
    auto vertex_point = [&](uint32_t id) {
        const Vertex& v = graph.vertices[id];
        const float x = static_cast<float>(v.x), y = static_cast<float>(v.y);
        return Vec3{x, y, terrain_height(world.terrain, x, y) + offset[id]};
    };
    for (size_t e = 0; e < world.edges.size(); ++e) {
        RoadEdge& edge = world.edges[e];
        float along = 0;
        for (uint32_t id : a.edge_vertices[e]) {
            const Vec3 p = vertex_point(id);
            if (!edge.points.empty())
                along += std::hypot(p.x - edge.points.back().x, p.y - edge.points.back().y);
            edge.points.push_back(p);
            edge.distance.push_back(along);
        }
        edge.length = along;
        world.nodes[edge.from].position = edge.points.front();
        world.nodes[edge.to].position = edge.points.back();
        world.nodes[edge.from].edges.push_back(static_cast<int32_t>(e));
        if (edge.to != edge.from) world.nodes[edge.to].edges.push_back(static_cast<int32_t>(e));
    }
}

void set_bounds(World& world, float margin) {
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const RoadEdge& edge : world.edges)
        for (const Vec3& p : edge.points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    world.bounds_min = {lo.x - margin, lo.y - margin, lo.z};
    world.bounds_max = {hi.x + margin, hi.y + margin, hi.z};
}

}  // namespace

bool assemble_world(const RawNetwork& raw, World& world, std::string* error) {
    world = World{};
    world.name = raw.name;
    world.terrain = raw.terrain;
    const std::vector<Piece> pieces = cut_into_pieces(raw, world.stats);
    if (pieces.empty()) {
        if (error) *error = "no drivable roads";
        return false;
    }

    // Graph nodes in order of first appearance, so a world is the same on every load.
    Assembly a{raw, world};
    for (const Piece& piece : pieces) {
        junction_vertex(a, piece.nodes.front());
        junction_vertex(a, piece.nodes.back());
    }
    add_edges(a, pieces);
    if (world.edges.size() >= (1u << 20)) {
        if (error) *error = "too many roads for the segment grid";
        return false;
    }
    a.graph.next.assign(a.graph.vertices.size(), {});
    for (const auto& ids : a.edge_vertices)
        for (size_t i = 1; i < ids.size(); ++i) a.graph.link(ids[i - 1], ids[i]);
    lay_heights(a);
    set_bounds(world, raw.margin);
    fill_grid(world);
    return true;
}

int64_t NetworkSketch::node(double x, double y) {
    const auto key = static_cast<uint64_t>(std::llround(x * 100) & 0xFFFFFFFF) << 32 |
                     static_cast<uint64_t>(std::llround(y * 100) & 0xFFFFFFFF);
    auto [it, added] = by_point.try_emplace(key, next_node);
    if (added) raw.node_xy[next_node++] = {x, y};
    return it->second;
}

size_t NetworkSketch::way(const std::vector<std::pair<double, double>>& points, RoadClass road_class,
                          int8_t oneway) {
    RawWay way;
    way.id = next_way++;
    way.road_class = road_class;
    way.oneway = oneway;
    for (const auto& [x, y] : points) way.nodes.push_back(node(x, y));
    raw.ways.push_back(std::move(way));
    return raw.ways.size() - 1;
}

float terrain_height(const Terrain& terrain, float x, float y) {
    const double dx = x - terrain.coast_origin[0];
    const double dy = y - terrain.coast_origin[1];
    const double inland = -dx * terrain.coast_direction[1] + dy * terrain.coast_direction[0];
    // A soft floor at the coast keeps the field smooth where it meets the sea level.
    constexpr double soft = 80;
    const double s = inland > 30 * soft ? inland : soft * std::log1p(std::exp(inland / soft));
    double h = terrain.base;
    if (terrain.rise != 0) h += terrain.rise * (1 - std::exp(-s / std::max(1.0f, terrain.rise_length)));
    if (terrain.wave_amplitude != 0) {
        const double k = 2 * M_PI / std::max(1.0f, terrain.wave_length);
        h += terrain.wave_amplitude * (s / (s + 150)) * std::sin(k * x + 0.7) *
             std::cos(k * 0.77 * y - 0.3);
    }
    return static_cast<float>(h);
}

const char* road_class_name(RoadClass road_class) {
    switch (road_class) {
        case RoadClass::motorway: return "motorway";
        case RoadClass::trunk: return "trunk";
        case RoadClass::primary: return "primary";
        case RoadClass::secondary: return "secondary";
        case RoadClass::tertiary: return "tertiary";
        case RoadClass::unclassified: return "unclassified";
        case RoadClass::residential: return "residential";
        case RoadClass::living_street: return "living_street";
        case RoadClass::service: return "service";
    }
    return "?";
}

}  // namespace sim
