// Shortest drivable paths over the road graph and their GPS form: the points
// a game's GPS would lay along them and the turn instructions at junctions.
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "world/world.h"

namespace sim {
namespace {

constexpr float u_turn_penalty = 100;                 // metres a GPS would rather drive than turn round
constexpr float bend_angle = 10 * float(M_PI) / 180;  // vertices turning more get close points
constexpr float bend_reach = 10;                      // metres either side of a bend that get them
constexpr float bend_spacing = 2.5f;
constexpr float junction_look = 15;  // metres before and after a junction for its angle
constexpr float fork_angle = 50 * float(M_PI) / 180;
constexpr float turn_angle = 35 * float(M_PI) / 180;
constexpr float u_turn_angle = 150 * float(M_PI) / 180;
constexpr float merge_turns_within = 25;  // a divided road's two crossings are one turn
constexpr float junction_turn_cost = 10;

float horizontal(const Vec3& a, const Vec3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

Vec3 unit_xy(Vec3 v) {
    const float len = std::hypot(v.x, v.y);
    return len < 1e-6f ? Vec3{} : Vec3{v.x / len, v.y / len, 0};
}

float signed_angle_xy(Vec3 a, Vec3 b) { return std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y); }

// A stretch of one edge driven from one distance along it to another.
struct Piece {
    int32_t edge;
    float from_along;
    float to_along;
    bool forward() const { return to_along >= from_along; }
};

struct Path {
    std::vector<Piece> pieces;
    float cost = 0;
    bool u_turn_at_start = false;
};

// The travel direction at a distance along an edge, driven one way or the other.
Vec3 travel_direction(const RoadEdge& edge, float along, bool forward) {
    Vec3 d = edge_direction_at(edge, along);
    return forward ? d : Vec3{-d.x, -d.y, 0};
}

bool against(const RoadEdge& edge, float along, bool forward, Vec3 heading) {
    if (std::hypot(heading.x, heading.y) < 1e-3f) return false;
    const Vec3 d = travel_direction(edge, along, forward);
    return d.x * heading.x + d.y * heading.y < 0;
}

// Metres a turn at a junction counts beyond its length, so that of two paths
// alike in length the one with fewer turns wins, as a GPS would choose.
float turn_cost(Vec3 arriving, Vec3 leaving) {
    const float angle = std::fabs(signed_angle_xy(arriving, leaving));
    if (angle > u_turn_angle) return u_turn_penalty;
    return angle > turn_angle ? junction_turn_cost : 0;
}

// Edge-based search: a state is an edge driven one way, reached at its far end.
struct Directed {
    int32_t edge;
    bool forward;
};

size_t index_of(Directed d) { return static_cast<size_t>(d.edge) * 2 + (d.forward ? 0 : 1); }
Directed directed_of(size_t i) { return {static_cast<int32_t>(i / 2), i % 2 == 0}; }

// A start or goal right at a junction lies on one of its edges by chance:
// leaving that edge's stub is no turn.
constexpr float stub_length = 1;

// One search from a start to a goal: per state the cost so far, where it
// came from, whether it began with a U-turn and whether it is still a stub;
// the states still open, and the best way to the goal found so far.
struct Search {
    const World& world;
    const RoadPlace& start;
    Vec3 heading;
    const RoadPlace& goal;
    std::vector<float> dist;
    std::vector<int64_t> came;
    std::vector<char> turned;
    std::vector<char> stub;
    using Item = std::pair<float, size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open{};
    float best = std::numeric_limits<float>::infinity();
    int64_t best_state = -1;
    bool best_forward = true;
    bool direct = false;  // the best way stays on the start's edge

    Search(const World& w, const RoadPlace& s, Vec3 h, const RoadPlace& g)
        : world(w),
          start(s),
          heading(h),
          goal(g),
          dist(w.edges.size() * 2, std::numeric_limits<float>::infinity()),
          came(w.edges.size() * 2, -1),
          turned(w.edges.size() * 2, 0),
          stub(w.edges.size() * 2, 0) {}

    int32_t head(Directed d) const {
        return d.forward ? world.edges[d.edge].to : world.edges[d.edge].from;
    }
    Vec3 arriving(Directed d) const {
        const RoadEdge& e = world.edges[d.edge];
        return travel_direction(e, d.forward ? e.length : 0, d.forward);
    }
    Vec3 leaving(Directed d) const {
        return travel_direction(world.edges[d.edge], d.forward ? 0 : world.edges[d.edge].length,
                                d.forward);
    }
    float h(int32_t node) const { return horizontal(world.nodes[node].position, goal.point); }
};

void seed(Search& s, bool forward, float cost) {
    const Directed d{s.start.edge, forward};
    const bool against_heading = against(s.world.edges[s.start.edge], s.start.along, forward, s.heading);
    if (against_heading) cost += u_turn_penalty;
    s.stub[index_of(d)] = static_cast<char>(cost < stub_length);
    s.dist[index_of(d)] = cost;
    s.turned[index_of(d)] = static_cast<char>(against_heading);
    s.open.push({cost + s.h(s.head(d)), index_of(d)});
}

// Start and goal on one edge: maybe no junction at all.
void try_direct(Search& s) {
    if (s.start.edge != s.goal.edge) return;
    const RoadEdge& se = s.world.edges[s.start.edge];
    const bool forward = s.goal.along >= s.start.along;
    if (forward || !se.oneway) {
        s.best = std::fabs(s.goal.along - s.start.along) +
                 (against(se, s.start.along, forward, s.heading) ? u_turn_penalty : 0);
        s.direct = true;
    }
}

// The goal's edge leaves the node state i arrives at: the way on to the goal.
void try_goal(Search& s, size_t i, Directed d, int32_t v) {
    const RoadEdge& ge = s.world.edges[s.goal.edge];
    for (bool forward : {true, false}) {
        if ((forward ? ge.from : ge.to) != v || (!forward && ge.oneway)) continue;
        const float rest = forward ? s.goal.along : ge.length - s.goal.along;
        const bool no_turn = s.stub[i] || rest < stub_length;
        const float total = s.dist[i] + rest +
                            (no_turn ? 0 : turn_cost(s.arriving(d), s.leaving({s.goal.edge, forward})));
        if (total < s.best)
            s.best = total, s.best_state = static_cast<int64_t>(i), s.best_forward = forward,
            s.direct = false;
    }
}

// Every edge out of the node state i arrives at.
void expand(Search& s, size_t i, Directed d, int32_t v) {
    const RoadNode& node = s.world.nodes[v];
    for (int32_t e : node.edges) {
        const RoadEdge& edge = s.world.edges[e];
        if (edge.from == edge.to) continue;
        const Directed next{e, edge.from == v};
        if (!next.forward && edge.oneway) continue;
        // Turning round on the same road only where it ends.
        if (e == d.edge && next.forward != d.forward && node.edges.size() > 1) continue;
        const size_t j = index_of(next);
        const float nd =
            s.dist[i] + edge.length + (s.stub[i] ? 0 : turn_cost(s.arriving(d), s.leaving(next)));
        if (nd < s.dist[j]) {
            s.dist[j] = nd;
            s.came[j] = static_cast<int64_t>(i);
            s.turned[j] = s.turned[i];
            s.open.push({nd + s.h(s.head(next)), j});
        }
    }
}

// The pieces from the start to the goal, walked back from the best state.
Path path_found(const Search& s) {
    const RoadEdge& se = s.world.edges[s.start.edge];
    const RoadEdge& ge = s.world.edges[s.goal.edge];
    Path path;
    path.cost = s.best;
    if (s.direct) {
        path.pieces.push_back({s.start.edge, s.start.along, s.goal.along});
        path.u_turn_at_start = against(se, s.start.along, s.goal.along >= s.start.along, s.heading);
        return path;
    }
    std::vector<Piece> reversed;
    reversed.push_back({s.goal.edge, s.best_forward ? 0 : ge.length, s.goal.along});
    int64_t i = s.best_state;
    while (s.came[i] >= 0) {
        const Directed d = directed_of(static_cast<size_t>(i));
        const RoadEdge& edge = s.world.edges[d.edge];
        reversed.push_back({d.edge, d.forward ? 0 : edge.length, d.forward ? edge.length : 0});
        i = s.came[i];
    }
    const bool forward = i % 2 == 0;
    reversed.push_back({s.start.edge, s.start.along, forward ? se.length : 0});
    path.u_turn_at_start = s.turned[i];
    path.pieces.assign(reversed.rbegin(), reversed.rend());
    return path;
}

bool shortest_path(const World& world, const RoadPlace& start, Vec3 heading, const RoadPlace& goal,
                   Path& path) {
    Search s(world, start, heading, goal);
    const RoadEdge& se = world.edges[start.edge];
    seed(s, true, se.length - start.along);
    if (!se.oneway) seed(s, false, start.along);
    try_direct(s);
    while (!s.open.empty()) {
        auto [key, i] = s.open.top();
        s.open.pop();
        if (key >= s.best) break;
        const Directed d = directed_of(i);
        const int32_t v = s.head(d);
        if (key - s.h(v) > s.dist[i] + 1e-3f) continue;
        try_goal(s, i, d, v);
        expand(s, i, d, v);
    }
    if (std::isinf(s.best)) return false;
    path = path_found(s);
    return true;
}

// Route points with what the directions need to know about them.
struct RoutePoint {
    Vec3 p;
    int32_t node = -1;  // a junction the route passes (graph node)
    int32_t in_edge = -1;
    int32_t out_edge = -1;
    bool u_turn = false;    // the route turns round here
    bool inserted = false;  // an interpolated point near a bend
};

void append_point(std::vector<RoutePoint>& points, RoutePoint point) {
    if (!points.empty() && horizontal(points.back().p, point.p) < 0.01f) {
        RoutePoint& last = points.back();
        if (point.node >= 0) {
            last.node = point.node;
            last.in_edge = point.in_edge;
            last.out_edge = point.out_edge;
        }
        last.u_turn |= point.u_turn;
        return;
    }
    points.push_back(point);
}

void append_piece(const World& world, const Piece& piece, std::vector<RoutePoint>& points) {
    const RoadEdge& edge = world.edges[piece.edge];
    append_point(points, {edge_point_at(edge, piece.from_along)});
    const float lo = std::min(piece.from_along, piece.to_along);
    const float hi = std::max(piece.from_along, piece.to_along);
    std::vector<size_t> between;
    for (size_t i = 0; i < edge.points.size(); ++i)
        if (edge.distance[i] > lo && edge.distance[i] < hi) between.push_back(i);
    if (!piece.forward()) std::reverse(between.begin(), between.end());
    for (size_t i : between) append_point(points, {edge.points[i]});
    append_point(points, {edge_point_at(edge, piece.to_along)});
}

// The node a piece ends at, when it runs to the end of its edge.
int32_t end_node(const World& world, const Piece& piece) {
    const RoadEdge& edge = world.edges[piece.edge];
    if (piece.forward() && piece.to_along >= edge.length) return edge.to;
    if (!piece.forward() && piece.to_along <= 0) return edge.from;
    return -1;
}

std::vector<float> distances(const std::vector<RoutePoint>& points) {
    std::vector<float> d(points.size(), 0);
    for (size_t i = 1; i < points.size(); ++i) d[i] = d[i - 1] + horizontal(points[i - 1].p, points[i].p);
    return d;
}

Vec3 lerp(const Vec3& a, const Vec3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Close points on both sides of every bend; the line itself is unchanged.
std::vector<RoutePoint> with_bend_points(const std::vector<RoutePoint>& points) {
    const size_t n = points.size();
    std::vector<char> bend(n, 0);
    for (size_t i = 1; i + 1 < n; ++i) {
        const Vec3 a = unit_xy({points[i].p.x - points[i - 1].p.x, points[i].p.y - points[i - 1].p.y, 0});
        const Vec3 b = unit_xy({points[i + 1].p.x - points[i].p.x, points[i + 1].p.y - points[i].p.y, 0});
        bend[i] = static_cast<char>(std::fabs(signed_angle_xy(a, b)) > bend_angle);
    }
    std::vector<RoutePoint> out;
    for (size_t i = 0; i + 1 < n; ++i) {
        out.push_back(points[i]);
        const float len = horizontal(points[i].p, points[i + 1].p);
        // Within reach of a bend the segment is cut evenly into short pieces.
        const float near_start = bend[i] ? std::min(len, bend_reach) : 0;
        const float near_end = bend[i + 1] ? std::min(len, bend_reach) : 0;
        std::vector<float> at;
        auto cut = [&](float from, float to) {
            const int pieces = static_cast<int>(std::ceil((to - from) / bend_spacing));
            for (int k = 1; k < pieces; ++k) at.push_back(from + (to - from) * k / pieces);
        };
        if (near_start + near_end >= len) {
            cut(0, len);
        } else {
            cut(0, near_start);
            if (near_start > 0) at.push_back(near_start);
            if (near_end > 0) at.push_back(len - near_end);
            cut(len - near_end, len);
        }
        for (float d : at) {
            RoutePoint p;
            p.p = lerp(points[i].p, points[i + 1].p, d / len);
            p.inserted = true;
            out.push_back(p);
        }
    }
    out.push_back(points.back());
    return out;
}

// Keeps a slot's worth: interpolated points go first, then every other plain one.
void fit_slot(std::vector<RoutePoint>& points) {
    if (points.size() > max_route_points)
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [](const RoutePoint& p) { return p.inserted; }),
                     points.end());
    while (points.size() > max_route_points) {
        std::vector<RoutePoint> kept;
        for (size_t i = 0; i < points.size(); ++i) {
            const RoutePoint& p = points[i];
            if (i == 0 || i + 1 == points.size() || p.node >= 0 || p.u_turn || i % 2 == 0)
                kept.push_back(p);
        }
        if (kept.size() == points.size()) break;
        points.swap(kept);
    }
}

Vec3 point_along(const std::vector<RoutePoint>& points, const std::vector<float>& d, float s) {
    if (s <= 0) return points.front().p;
    if (s >= d.back()) return points.back().p;
    const size_t i = std::upper_bound(d.begin(), d.end(), s) - d.begin();
    const float span = d[i] - d[i - 1];
    return lerp(points[i - 1].p, points[i].p, span > 1e-6f ? (s - d[i - 1]) / span : 0);
}

// The direction away from a node along one of its edges.
Vec3 branch_direction(const World& world, int32_t node, const RoadEdge& edge, bool from_start) {
    const Vec3 far = edge_point_at(edge, from_start ? std::min(junction_look, edge.length)
                                                    : std::max(0.0f, edge.length - junction_look));
    const Vec3& at = world.nodes[node].position;
    return unit_xy({far.x - at.x, far.y - at.y, 0});
}

bool junction_direction(const World& world, const std::vector<RoutePoint>& points,
                        const std::vector<float>& d, size_t j, RouteDirection& out) {
    const RoutePoint& p = points[j];
    const RoadNode& node = world.nodes[p.node];
    const Vec3 back = point_along(points, d, d[j] - junction_look);
    const Vec3 ahead = point_along(points, d, d[j] + junction_look);
    const Vec3 in = unit_xy({p.p.x - back.x, p.p.y - back.y, 0});
    const Vec3 out_dir = unit_xy({ahead.x - p.p.x, ahead.y - p.p.y, 0});
    if (std::hypot(in.x, in.y) < 0.5f || std::hypot(out_dir.x, out_dir.y) < 0.5f) return false;
    const float a = signed_angle_xy(in, out_dir);
    out.point_index = static_cast<uint32_t>(j);
    if (std::fabs(a) > u_turn_angle) {
        out.kind = direction_u_turn;
        out.side = side_left;
        return true;
    }
    const RoadEdge* in_edge = p.in_edge >= 0 ? &world.edges[p.in_edge] : nullptr;
    const RoadEdge* out_edge = p.out_edge >= 0 ? &world.edges[p.out_edge] : nullptr;
    // Going round a roundabout past its exits is no manoeuvre.
    if (in_edge && out_edge && in_edge->roundabout && out_edge->roundabout) return false;
    int others = 0;
    std::vector<float> near_straight;
    for (int32_t e : node.edges) {
        if (e == p.in_edge || e == p.out_edge) continue;
        const RoadEdge& edge = world.edges[e];
        for (int end = 0; end < 2; ++end) {
            const bool at_start = end == 0;
            if ((at_start ? edge.from : edge.to) != p.node) continue;
            ++others;
            const bool enterable = at_start || !edge.oneway;
            if (!enterable) continue;
            const float b = signed_angle_xy(in, branch_direction(world, p.node, edge, at_start));
            // Staying on a road past its slip roads is no choice to announce.
            const bool slip_road = edge.link && in_edge && !in_edge->link && out_edge && !out_edge->link;
            if (std::fabs(b) < fork_angle && !slip_road) near_straight.push_back(b);
        }
    }
    if (others == 0) return false;
    if (std::fabs(a) < fork_angle && !near_straight.empty()) {
        float mean = 0;
        for (float b : near_straight) mean += b;
        mean /= near_straight.size();
        out.kind = direction_keep;
        out.side = a > mean ? side_left : side_right;
        return true;
    }
    if (std::fabs(a) >= turn_angle) {
        out.kind = direction_turn;
        out.side = a > 0 ? side_left : side_right;
        return true;
    }
    return false;
}

void finish_route(const World& world, std::vector<RoutePoint> points, Vec3 destination, Route& route) {
    points = with_bend_points(points);
    fit_slot(points);
    const std::vector<float> d = distances(points);
    route.points.clear();
    for (const RoutePoint& p : points) route.points.push_back(p.p);
    route.distance = d;
    route.length = d.back();
    route.destination = destination;
    route.directions.clear();
    for (size_t j = 0; j < points.size(); ++j) {
        RouteDirection direction;
        if (points[j].u_turn) {
            route.directions.push_back({static_cast<uint32_t>(j), direction_u_turn, side_left});
            continue;
        }
        if (points[j].node < 0 || j == 0 || j + 1 == points.size()) continue;
        if (!junction_direction(world, points, d, j, direction)) continue;
        if (!route.directions.empty()) {
            const RouteDirection& last = route.directions.back();
            if (last.kind == direction_turn && direction.kind == direction_turn &&
                last.side == direction.side && d[j] - d[last.point_index] < merge_turns_within)
                continue;
        }
        route.directions.push_back(direction);
    }
    RouteDirection arrive{static_cast<uint32_t>(points.size() - 1), direction_arrive, side_none};
    const Vec3 end = points.back().p;
    const Vec3 before = point_along(points, d, d.back() - 5);
    const Vec3 heading = unit_xy({end.x - before.x, end.y - before.y, 0});
    const Vec3 off{destination.x - end.x, destination.y - end.y, 0};
    if (std::hypot(off.x, off.y) > 2 && std::hypot(heading.x, heading.y) > 0.5f)
        arrive.side = heading.x * off.y - heading.y * off.x > 0 ? side_left : side_right;
    route.directions.push_back(arrive);
}

}  // namespace

bool route_through(const World& world, RouteStart start, const std::vector<Vec3>& vias, Route& route) {
    if (vias.empty() || world.edges.empty()) return false;
    RoadPlace from;
    if (!snap_to_road(world, start.position, from, start.heading) &&
        !snap_to_road(world, start.position, from))
        return false;
    Vec3 heading = start.heading;
    std::vector<RoutePoint> points;
    std::vector<int32_t> edges;
    for (size_t leg = 0; leg < vias.size(); ++leg) {
        RoadPlace to;
        if (!snap_to_road(world, vias[leg], to)) return false;
        Path path;
        if (!shortest_path(world, from, heading, to, path)) return false;
        const size_t leg_start = points.size();
        for (size_t k = 0; k < path.pieces.size(); ++k) {
            const Piece& piece = path.pieces[k];
            if (edges.empty() || edges.back() != piece.edge) edges.push_back(piece.edge);
            append_piece(world, piece, points);
            const int32_t node = end_node(world, piece);
            if (node >= 0 && k + 1 < path.pieces.size()) {
                RoutePoint& junction = points.back();
                junction.node = node;
                junction.in_edge = piece.edge;
                junction.out_edge = path.pieces[k + 1].edge;
            }
        }
        if (path.u_turn_at_start) points[leg_start == 0 ? 0 : leg_start - 1].u_turn = true;
        const Piece& last = path.pieces.back();
        heading = travel_direction(world.edges[last.edge], last.to_along, last.forward());
        from = to;
    }
    if (points.size() < 2) {
        // Start and end on the same spot: a route of one short step still ends there.
        if (points.empty()) return false;
        RoutePoint end = points.back();
        end.p.x += 0.1f;
        points.push_back(end);
    }
    route = Route{};
    route.edges = edges;
    finish_route(world, std::move(points), vias.back(), route);
    return true;
}

bool route_between(const World& world, RouteStart start, Vec3 to, Route& route) {
    return route_through(world, start, {to}, route);
}

float distance_to_route(const Route& route, Vec3 position, float s_min, float s_max, float* s) {
    float best = std::numeric_limits<float>::infinity();
    float best_s = 0;
    for (size_t i = 0; i + 1 < route.points.size(); ++i) {
        if (route.distance[i + 1] < s_min || route.distance[i] > s_max) continue;
        const Vec3& a = route.points[i];
        const Vec3& b = route.points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len2 = dx * dx + dy * dy;
        float t = len2 > 1e-12f ? ((position.x - a.x) * dx + (position.y - a.y) * dy) / len2 : 0;
        t = std::clamp(t, 0.0f, 1.0f);
        const float d = std::hypot(position.x - (a.x + dx * t), position.y - (a.y + dy * t));
        if (d < best) {
            best = d;
            best_s = route.distance[i] + (route.distance[i + 1] - route.distance[i]) * t;
        }
    }
    if (s) *s = best_s;
    return best;
}

Vec3 route_point_at(const Route& route, float s) {
    if (route.points.empty()) return {};
    if (s <= 0) return route.points.front();
    if (s >= route.length) return route.points.back();
    const auto& d = route.distance;
    const size_t i = std::upper_bound(d.begin(), d.end(), s) - d.begin();
    const float span = d[i] - d[i - 1];
    return lerp(route.points[i - 1], route.points[i], span > 1e-6f ? (s - d[i - 1]) / span : 0);
}

}  // namespace sim
