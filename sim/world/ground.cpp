// The road surface as the game's ground probe sees it: each edge a flat
// ribbon of its width along its centre line, over the terrain; and places on
// the roads for snapping cars, waypoints and via points.
#include <algorithm>
#include <cmath>

#include "world/world.h"

namespace sim {
namespace {

// A road within this much of the terrain replaces it (the road is cut into the
// slope or laid on it); farther below it is in a tunnel, farther above on a bridge.
constexpr float terrain_replaced_within = 3;

// Measured in plan only; callers take the height at the foot point from t themselves.
struct SegmentHit {
    float lateral;  // horizontal distance from the centre line
    float t;        // 0..1 along the segment
};

// Drops a perpendicular from (x, y) onto the segment's line and clamps its foot to the segment, so
// past an end the distance is to the end point. For a = (0, 0), b = (10, 0) and the point (13, 4),
// t is 1.3 before the clamp, 1 after, and lateral is 5.
SegmentHit project(const Vec3& a, const Vec3& b, float x, float y) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // A segment without horizontal length would divide by zero; it counts as the point a.
    float t = len2 > 1e-12f ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return {std::hypot(x - (a.x + dx * t), y - (a.y + dy * t)), t};
}

// Visits the segments entered in the cells a rectangle touches. A segment is entered in several
// cells, so one call may visit it repeatedly: visitors must tolerate repeats.
template <typename Visit>
void visit_cells(const World& world, float x0, float y0, float x1, float y1, Visit&& visit) {
    const SegmentGrid& grid = world.grid;
    if (grid.columns == 0) return;
    // The low index is clamped only from below and the high one only from above, so a rectangle
    // wholly off the grid gives an empty range instead of the border cells. floor matters for the
    // same reason: a cast alone would turn -0.3 into column 0.
    const int c0 = std::max(0, static_cast<int>(std::floor((x0 - grid.origin[0]) / grid.cell)));
    const int c1 =
        std::min(grid.columns - 1, static_cast<int>(std::floor((x1 - grid.origin[0]) / grid.cell)));
    const int r0 = std::max(0, static_cast<int>(std::floor((y0 - grid.origin[1]) / grid.cell)));
    const int r1 =
        std::min(grid.rows - 1, static_cast<int>(std::floor((y1 - grid.origin[1]) / grid.cell)));
    for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
            const size_t cell = static_cast<size_t>(row) * grid.columns + column;
            // A cell's entries run from its start to the next cell's start. The low 12 bits hold
            // the segment, the rest the edge: 8197 is 2 * 4096 + 5, segment 5 of edge 2.
            for (uint32_t i = grid.cell_start[cell]; i < grid.cell_start[cell + 1]; ++i)
                visit(grid.entries[i] >> 12, grid.entries[i] & 0xFFF);
        }
}

bool inside_world(const World& world, float x, float y) {
    return x >= world.bounds_min.x && x <= world.bounds_max.x && y >= world.bounds_min.y &&
           y <= world.bounds_max.y;
}

Vec3 terrain_normal(const Terrain& terrain, float x, float y) {
    constexpr float h = 0.5f;
    const float gx = (terrain_height(terrain, x + h, y) - terrain_height(terrain, x - h, y)) / (2 * h);
    const float gy = (terrain_height(terrain, x, y + h) - terrain_height(terrain, x, y - h)) / (2 * h);
    const float n = std::sqrt(gx * gx + gy * gy + 1);
    return {-gx / n, -gy / n, 1 / n};
}

// The ribbon tilts only along its direction of travel and stays level across its width.
Vec3 segment_normal(const Vec3& a, const Vec3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::hypot(dx, dy);
    if (len < 1e-6f) return {0, 0, 1};
    const float grade = (b.z - a.z) / len;
    const float n = std::sqrt(grade * grade + 1);
    return {-grade * dx / len / n, -grade * dy / len / n, 1 / n};
}

}  // namespace

// Lists the surfaces at a point from the highest down, at most one per edge; ground_at relies on
// that order. Outside the world's bounds the list is empty.
std::vector<Ground> surfaces_at(const World& world, float x, float y) {
    std::vector<Ground> found;
    if (!inside_world(world, x, y)) return found;
    // The nearest segment of each edge that covers the point.
    std::vector<std::pair<int32_t, SegmentHit>> best;
    // Runs parallel to best: both must be changed together.
    std::vector<int32_t> best_segment;
    // One cell is enough, since fill_grid enters a segment in the cells within its half width plus
    // half a metre.
    visit_cells(world, x, y, x, y, [&](uint32_t e, uint32_t s) {
        const RoadEdge& edge = world.edges[e];
        const SegmentHit hit = project(edge.points[s], edge.points[s + 1], x, y);
        if (hit.lateral > edge.half_width) return;
        // Neighbouring segments both cover a point near their joint; without this merge the edge
        // would be listed twice.
        for (size_t i = 0; i < best.size(); ++i)
            if (best[i].first == static_cast<int32_t>(e)) {
                if (hit.lateral < best[i].second.lateral)
                    best[i].second = hit, best_segment[i] = static_cast<int32_t>(s);
                return;
            }
        best.push_back({static_cast<int32_t>(e), hit});
        best_segment.push_back(static_cast<int32_t>(s));
    });
    const float terrain_z = terrain_height(world.terrain, x, y);
    bool terrain_replaced = false;
    for (size_t i = 0; i < best.size(); ++i) {
        const RoadEdge& edge = world.edges[best[i].first];
        const Vec3& a = edge.points[best_segment[i]];
        const Vec3& b = edge.points[best_segment[i] + 1];
        Ground g;
        g.height = a.z + (b.z - a.z) * best[i].second.t;
        g.normal = segment_normal(a, b);
        g.edge = best[i].first;
        found.push_back(g);
        // Over terrain at 10, a road at 12.9 hides the terrain, while a deck at 16.5 leaves both
        // surfaces. A tunnel edge leaves the terrain in place at any depth.
        if (!edge.tunnel && g.height < terrain_z + terrain_replaced_within) terrain_replaced = true;
    }
    // Edge -1 marks bare terrain, which therefore sorts ahead of a road at exactly the same
    // height.
    if (!terrain_replaced) found.push_back({terrain_z, terrain_normal(world.terrain, x, y), -1});
    std::stable_sort(found.begin(), found.end(), [](const Ground& a, const Ground& b) {
        return a.height > b.height || (a.height == b.height && a.edge < b.edge);
    });
    return found;
}

// Takes the first surface not above z_from plus the tolerance, so a probe under a bridge finds the
// street and not the deck. ground is left untouched on false.
bool ground_at(const World& world, float x, float y, float z_from, Ground& ground) {
    for (const Ground& g : surfaces_at(world, x, y))
        if (g.height <= z_from + ground_tolerance) {
            ground = g;
            return true;
        }
    return false;
}

// Finds the segment of least cost, which is the distance in metres plus a penalty for a poor
// heading. place.distance holds that cost, and place is written only when a road is found.
bool snap_to_road(const World& world, Vec3 position, RoadPlace& place, Vec3 heading, float max_distance) {
    const float heading_length = std::hypot(heading.x, heading.y);
    const bool use_heading = heading_length > 1e-3f;
    const float hx = use_heading ? heading.x / heading_length : 0;
    const float hy = use_heading ? heading.y / heading_length : 0;
    // Height counts up to a limit: a waypoint's height may mean nothing.
    constexpr float height_cap = 20;
    float best = max_distance;
    bool found = false;
    // The square grows until the best hit is certain: with 25 m cells and a limit of 60, r is 25,
    // 50, then 60. Stopping early works because a cost is never below the horizontal distance.
    for (float radius = world.grid.cell;; radius *= 2) {
        const float r = std::min(radius, max_distance);
        visit_cells(world, position.x - r, position.y - r, position.x + r, position.y + r,
                    [&](uint32_t e, uint32_t s) {
                        const RoadEdge& edge = world.edges[e];
                        const Vec3& a = edge.points[s];
                        const Vec3& b = edge.points[s + 1];
                        const SegmentHit hit = project(a, b, position.x, position.y);
                        const float z = a.z + (b.z - a.z) * hit.t;
                        const float dz = std::min(std::fabs(position.z - z), height_cap);
                        float cost = std::sqrt(hit.lateral * hit.lateral + dz * dz);
                        if (use_heading) {
                            const float len = std::hypot(b.x - a.x, b.y - a.y);
                            float along = len > 1e-6f ? ((b.x - a.x) * hx + (b.y - a.y) * hy) / len : 1;
                            // A two-way road fits either direction; a one-way road keeps its sign
                            // and is dropped beyond roughly 100 degrees from the heading.
                            if (!edge.oneway) along = std::fabs(along);
                            if (along < -0.2f) return;
                            // A parallel road adds nothing, a perpendicular one 4 m.
                            cost += (1 - along) * 4;
                        }
                        // The first hit may cost exactly max_distance; later ones must be strictly
                        // cheaper, so repeated visits change nothing.
                        if (cost >= best && found) return;
                        if (cost > max_distance) return;
                        best = cost;
                        found = true;
                        place.edge = static_cast<int32_t>(e);
                        place.segment = static_cast<int32_t>(s);
                        place.along = edge.distance[s] + (edge.distance[s + 1] - edge.distance[s]) * hit.t;
                        place.point = {a.x + (b.x - a.x) * hit.t, a.y + (b.y - a.y) * hit.t, z};
                        place.distance = cost;
                    });
        // A hit within the searched square is final once the square holds its circle.
        if ((found && best <= r) || r >= max_distance) break;
    }
    return found;
}

Vec3 edge_point_at(const RoadEdge& edge, float along) {
    if (along <= 0) return edge.points.front();
    if (along >= edge.length) return edge.points.back();
    // The two returns above keep i between 1 and the last index. With distances 0, 12, 24 and
    // along 15, i is 2 and t is 0.25.
    const size_t i =
        std::upper_bound(edge.distance.begin(), edge.distance.end(), along) - edge.distance.begin();
    const float d0 = edge.distance[i - 1], d1 = edge.distance[i];
    const float t = d1 - d0 > 1e-6f ? (along - d0) / (d1 - d0) : 0;
    const Vec3& a = edge.points[i - 1];
    const Vec3& b = edge.points[i];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Horizontal unit vector of the segment at along; exactly on an inner vertex it is that of the
// following segment.
Vec3 edge_direction_at(const RoadEdge& edge, float along) {
    size_t i = std::upper_bound(edge.distance.begin(), edge.distance.end(), along) - edge.distance.begin();
    // Before the start or past the end, the first or last segment gives the direction.
    i = std::clamp<size_t>(i, 1, edge.points.size() - 1);
    const Vec3& a = edge.points[i - 1];
    const Vec3& b = edge.points[i];
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    if (len < 1e-6f) return {};
    return {(b.x - a.x) / len, (b.y - a.y) / len, 0};
}

// Collects dead ends, and the far side of loops that close a street.
std::vector<Vec3> street_ends(const World& world) {
    std::vector<Vec3> ends;
    for (size_t n = 0; n < world.nodes.size(); ++n) {
        const RoadNode& node = world.nodes[n];
        if (node.edges.size() == 1) {
            const RoadEdge& edge = world.edges[node.edges[0]];
            // A lone edge that returns to its own node is a closed ring and has no end.
            if (edge.from != edge.to) ends.push_back(node.position);
            continue;
        }
        // A loop is listed once at its node, so a street ending in one shows two edges there: the
        // loop and the approach.
        if (node.edges.size() != 2) continue;
        for (int32_t e : node.edges) {
            const RoadEdge& loop = world.edges[e];
            if (loop.from != static_cast<int32_t>(n) || loop.to != static_cast<int32_t>(n)) continue;
            // The loop's end is its vertex farthest from the node in plan.
            const Vec3* far = &loop.points.front();
            for (const Vec3& p : loop.points)
                if (std::hypot(p.x - node.position.x, p.y - node.position.y) >
                    std::hypot(far->x - node.position.x, far->y - node.position.y))
                    far = &p;
            ends.push_back(*far);
        }
    }
    return ends;
}

}  // namespace sim
