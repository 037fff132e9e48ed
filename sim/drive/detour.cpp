#include "drive/detour.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace sim {

namespace {

constexpr float degrees = 0.017453292f;
constexpr float same_place = 1.0f;  // a route point this near a node is at the node

// The edge's points leaving `node`, and whether it may be driven that way.
std::vector<Vec3> leaving(const RoadEdge& edge, int32_t node, bool& drivable) {
    std::vector<Vec3> points = edge.points;
    if (edge.from == node) {
        drivable = true;
    } else {
        drivable = !edge.oneway;
        std::reverse(points.begin(), points.end());
    }
    return points;
}

Vec3 first_direction(const std::vector<Vec3>& points) {
    // Over the first few metres, so that a kink at the junction does not mislead.
    Vec3 a = points.front();
    for (const Vec3& p : points) {
        if (horizontal_distance(a, p) >= 5) return horizontal_unit({p.x - a.x, p.y - a.y, 0});
    }
    const Vec3& b = points.back();
    return horizontal_unit({b.x - a.x, b.y - a.y, 0});
}

float signed_turn(Vec3 from, Vec3 to) { return std::atan2(cross2(from, to), dot2(from, to)); }

// Junctions by their position, on a one-metre grid.
std::map<std::pair<int, int>, int32_t> junction_cells(const World& world) {
    std::map<std::pair<int, int>, int32_t> cells;
    for (size_t i = 0; i < world.nodes.size(); ++i) {
        const RoadNode& n = world.nodes[i];
        if (n.edges.size() < 3) continue;
        cells[{static_cast<int>(std::floor(n.position.x)), static_cast<int>(std::floor(n.position.y))}] =
            static_cast<int32_t>(i);
    }
    return cells;
}

int32_t junction_at(const World& world, const std::map<std::pair<int, int>, int32_t>& cells, Vec3 p) {
    int cx = static_cast<int>(std::floor(p.x)), cy = static_cast<int>(std::floor(p.y));
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            auto it = cells.find({cx + dx, cy + dy});
            if (it != cells.end() &&
                horizontal_distance(world.nodes[it->second].position, p) <= same_place &&
                std::fabs(world.nodes[it->second].position.z - p.z) < 3)
                return it->second;
        }
    }
    return -1;
}

// A road out of the junction that turns off the route, neither straight on
// nor back: its edge (or -1) and its points leaving the junction.
int32_t turn_off(const World& world, int32_t node, Vec3 in, Vec3 out, std::vector<Vec3>& wrong_points) {
    for (int32_t e : world.nodes[node].edges) {
        bool drivable = false;
        std::vector<Vec3> points = leaving(world.edges[e], node, drivable);
        if (!drivable || points.size() < 2) continue;
        Vec3 d = first_direction(points);
        float off_route = std::fabs(signed_turn(out, d));
        float back = std::fabs(signed_turn({-in.x, -in.y, 0}, d));
        float turn = std::fabs(signed_turn(in, d));
        if (off_route < 20 * degrees || back < 20 * degrees) continue;
        if (turn < 30 * degrees || turn > 150 * degrees) continue;
        wrong_points = std::move(points);
        return e;
    }
    return -1;
}

// On along the straightest road that may be driven from `at`, never back
// along `edge`: the next edge (or -1 at a dead end) and its points.
int32_t straightest_on(const World& world, int32_t at, int32_t edge, Vec3 heading,
                       std::vector<Vec3>& next_points) {
    int32_t next = -1;
    float best = 100 * degrees;
    for (int32_t candidate : world.nodes[at].edges) {
        if (candidate == edge) continue;
        bool drivable = false;
        std::vector<Vec3> p = leaving(world.edges[candidate], at, drivable);
        if (!drivable || p.size() < 2) continue;
        float turn = std::fabs(signed_turn(heading, first_direction(p)));
        if (turn < best) {
            best = turn;
            next = candidate;
            next_points = std::move(p);
        }
    }
    return next;
}

// The wrong roads from the junction `node` into `wrong`, onward until
// `length` metres are driven or a dead end, appended to `path`.
void drive_wrong_roads(const World& world, int32_t node, int32_t wrong, std::vector<Vec3> points,
                       float length, std::vector<Vec3>& path) {
    float driven = 0;
    int32_t at = node, edge = wrong;
    while (true) {
        for (size_t k = 1; k < points.size(); ++k) {
            driven += horizontal_distance(points[k - 1], points[k]);
            path.push_back(points[k]);
        }
        const RoadEdge& e = world.edges[edge];
        at = e.from == at ? e.to : e.from;
        if (driven >= length) break;
        Vec3 heading = horizontal_unit({points.back().x - points[points.size() - 2].x,
                                        points.back().y - points[points.size() - 2].y, 0});
        std::vector<Vec3> next_points;
        int32_t next = straightest_on(world, at, edge, heading, next_points);
        if (next < 0) break;  // a dead end: the detour stops there
        edge = next;
        points = std::move(next_points);
    }
}

}  // namespace

bool wrong_turn(const World& world, const Polyline& route, float from_s, Detour& detour, std::string* why,
                float ahead, float search, float length) {
    auto cells = junction_cells(world);
    for (size_t i = 0; i < route.points.size(); ++i) {
        float s = route.distance[i];
        if (s < from_s + ahead) continue;
        if (s > from_s + search) break;
        int32_t node = junction_at(world, cells, route.points[i]);
        if (node < 0) continue;
        Vec3 in = polyline_direction(route, s - 6, 5);
        Vec3 out = polyline_direction(route, s + 6, 5);
        std::vector<Vec3> wrong_points;
        int32_t wrong = turn_off(world, node, in, out, wrong_points);
        if (wrong < 0) continue;
        // The route up to the junction, then the wrong roads.
        std::vector<Vec3> path(route.points.begin(), route.points.begin() + static_cast<long>(i) + 1);
        drive_wrong_roads(world, node, wrong, std::move(wrong_points), length, path);
        detour.path = make_polyline(path);
        detour.junction_s = s;
        detour.junction = route.points[i];
        return true;
    }
    if (why)
        *why = "no junction with a road to turn into within " + std::to_string(static_cast<int>(search)) +
               " m";
    return false;
}

}  // namespace sim
