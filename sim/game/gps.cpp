// The game's GPS: routes from the player to the waypoint or along a mission,
// written into the game-memory slots from the car onward, recomputed when
// the car has left the route for a while, and unrelated routes in the other
// slots, as the game keeps them for its own purposes.
#include <algorithm>
#include <cmath>

#include "game/game_state.h"

namespace sim {
namespace {

constexpr float via_reached = 25;            // metres from a mission's via point that count as passing it
constexpr float search_behind = 30;          // the car is looked for this far behind the route's start
constexpr float search_ahead = 400;          // and this far ahead of it
constexpr float decoy_clear_of_route = 200;  // decoy ends stay this far from the route the player drives
constexpr float decoy_clear_of_target = 300;
constexpr float decoy_min_length = 200;
constexpr int decoy_tries = 300;

constexpr float same_leg_reach = 0.5f;  // metres within which two legs pass the car alike
constexpr float other_leg_apart = 5;    // a place this far along from another is on another leg

float horizontal(const Vec3& a, const Vec3& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Where a route runs a street out and back both legs pass the car about as
// near as each other, and which one comes out nearer is rounding: the car is
// on the leg it points along. `along` and `off` are the nearest place found
// in [s_min, s_max]; another place there about as near, on a leg the car
// points along where the nearest one's leg points against it, replaces it.
void keep_to_driven_leg(const Route& route, Vec3 at, Vec3 heading, float s_min, float s_max, float off,
                        float& along) {
    if (route.points.size() < 2 || std::hypot(heading.x, heading.y) < 1e-3f) return;
    auto agrees = [&](size_t i) {
        const Vec3 &p = route.points[i], &q = route.points[i + 1];
        return (q.x - p.x) * heading.x + (q.y - p.y) * heading.y > 0;
    };
    const auto& d = route.distance;
    const size_t own = std::upper_bound(d.begin(), d.end(), along) - d.begin();
    const size_t own_segment = std::min(own == 0 ? 0 : own - 1, route.points.size() - 2);
    if (agrees(own_segment)) return;
    for (size_t i = 0; i + 1 < route.points.size(); ++i) {
        if (d[i + 1] < s_min || d[i] > s_max || !agrees(i)) continue;
        const Vec3 &a = route.points[i], &b = route.points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const float t =
            len2 > 1e-12f ? std::clamp(((at.x - a.x) * dx + (at.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0;
        const float here = std::hypot(at.x - (a.x + dx * t), at.y - (a.y + dy * t));
        const float s = d[i] + (d[i + 1] - d[i]) * t;
        if (here <= off + same_leg_reach && std::fabs(s - along) >= other_leg_apart) {
            along = s;
            return;
        }
    }
}

int32_t slot_of(const Game::State& s, GpsKind kind) {
    return kind == GpsKind::waypoint ? s.options.waypoint_slot : s.options.mission_slot;
}

Route trimmed(const GpsState& g) {
    const Route& full = g.route;
    Route out;
    out.destination = full.destination;
    out.edges = full.edges;
    if (full.points.empty()) return out;
    size_t first = 0;
    while (first < full.points.size() && full.distance[first] <= g.start_s + 0.05f) ++first;
    out.points.push_back(route_point_at(full, g.start_s));
    out.points.insert(out.points.end(), full.points.begin() + static_cast<std::ptrdiff_t>(first),
                      full.points.end());
    if (out.points.size() < 2) out.points.push_back(full.points.back());
    out.distance.assign(out.points.size(), 0);
    for (size_t i = 1; i < out.points.size(); ++i)
        out.distance[i] = out.distance[i - 1] + horizontal(out.points[i - 1], out.points[i]);
    out.length = out.distance.back();
    for (const RouteDirection& d : full.directions) {
        if (d.point_index < first) continue;
        RouteDirection moved = d;
        moved.point_index = static_cast<uint32_t>(1 + d.point_index - first);
        out.directions.push_back(moved);
    }
    return out;
}

void write_slot(Game::State& s, int32_t slot, const Route& route, bool reversed) {
    const size_t n = route.points.size();
    std::vector<GpsPoint> points(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec3& p = route.points[reversed ? n - 1 - i : i];
        points[i] = {p.x, p.y, p.z, static_cast<uint32_t>(i)};
    }
    std::vector<GpsDirection> directions;
    for (const RouteDirection& d : route.directions) {
        GpsDirection entry;
        entry.point_index = reversed ? static_cast<uint32_t>(n - 1 - d.point_index) : d.point_index;
        entry.kind = d.kind;
        entry.side = d.side;
        directions.push_back(entry);
    }
    if (reversed) std::reverse(directions.begin(), directions.end());
    s.memory.write_route(slot, points, directions);
}

bool clear_of(const Vec3& end, const Game::State& s) {
    for (const GpsState& g : s.gps) {
        if (!g.active) continue;
        if (horizontal(end, g.route.destination) < decoy_clear_of_target) return false;
        for (const Vec3& p : g.route.points)
            if (horizontal(end, p) < decoy_clear_of_route) return false;
    }
    return horizontal(end, s.player_position()) >= decoy_clear_of_route;
}

// Routes between far-off places, in the slots the player's routes leave free.
void write_decoys(Game::State& s) {
    s.decoys_written = true;
    const World& world = s.world;
    if (world.nodes.size() < 2) return;
    uint64_t random = s.options.seed * 0x2545F4914F6CDD1D + 17;
    int written = 0;
    int slot = 0;
    for (int attempt = 0; attempt < decoy_tries && written < s.options.decoy_routes; ++attempt) {
        while (slot == s.options.waypoint_slot || slot == s.options.mission_slot) ++slot;
        if (slot >= gps_layout::slot_count) return;
        const Vec3 a = world.nodes[next_random(random) % world.nodes.size()].position;
        const Vec3 b = world.nodes[next_random(random) % world.nodes.size()].position;
        if (!clear_of(a, s) || !clear_of(b, s)) continue;
        Route route;
        if (!route_between(world, {a, {}}, b, route) || route.length < decoy_min_length) continue;
        if (!clear_of(route.points.front(), s) || !clear_of(route.points.back(), s)) continue;
        write_slot(s, slot, route, next_random(random) & 1);
        s.decoys.emplace_back(slot, std::move(route));
        ++written;
        ++slot;
    }
}

// Each route the drive makes stays clear of the unrelated ones: a mission
// started later, or a route recomputed elsewhere, may end where one of those
// written for the first route starts, and the plug-in would rightly take it.
// Then they are drawn again, clear of every route now active.
void keep_decoys_clear(Game::State& s) {
    bool clear = true;
    for (const auto& [slot, route] : s.decoys)
        clear = clear && clear_of(route.points.front(), s) && clear_of(route.points.back(), s);
    if (clear) return;
    for (const auto& decoy : s.decoys) s.memory.clear_slot(decoy.first);
    s.decoys.clear();
    write_decoys(s);
}

void write_current(Game::State& s, GpsKind kind) {
    const GpsState& g = s.gps[int(kind)];
    write_slot(s, g.slot, trimmed(g), s.options.reversed_slots);
}

}  // namespace

void gps_clear(Game::State& s, GpsKind kind) {
    GpsState& g = s.gps[int(kind)];
    if (g.slot >= 0) s.memory.clear_slot(g.slot);
    const uint32_t recomputes = g.recomputes;
    g = GpsState{};
    g.recomputes = recomputes;
}

void gps_compute(Game::State& s, GpsKind kind) {
    GpsState& g = s.gps[int(kind)];
    RouteStart start{s.player_position(),
                     s.player.in_vehicle ? heading_vector(s.vehicle.heading) : Vec3{}};
    Route route;
    const int32_t slot = slot_of(s, kind);
    if (g.vias.empty() || !route_through(s.world, start, g.vias, route)) {
        // The game shows no route where it finds none; the waypoint stays.
        s.memory.clear_slot(slot);
        g.active = false;
        g.route = Route{};
        return;
    }
    g.active = true;
    g.slot = slot;
    g.route = std::move(route);
    g.start_s = 0;
    g.off_route_seconds = 0;
    g.off_route_distance = 0;
    write_current(s, kind);
    if (!s.decoys_written) write_decoys(s);
    else keep_decoys_clear(s);
}

void gps_frame(Game::State& s, float dt) {
    const Vec3 at = s.player_position();
    for (GpsKind kind : {GpsKind::waypoint, GpsKind::mission}) {
        GpsState& g = s.gps[int(kind)];
        if (!g.active) continue;
        float along = 0;
        float off =
            distance_to_route(g.route, at, g.start_s - search_behind, g.start_s + search_ahead, &along);
        if (off > s.options.off_route_distance) {
            // Not near where it was: the car may have got further on at once.
            float far_along = 0;
            const float far_off = distance_to_route(g.route, at, g.start_s, g.route.length, &far_along);
            if (far_off < off) off = far_off, along = far_along;
        }
        if (s.player.in_vehicle)
            keep_to_driven_leg(g.route, at, heading_vector(s.vehicle.heading), g.start_s - search_behind,
                               g.start_s + search_ahead, off, along);
        g.off_route_distance = off;
        const float before = g.start_s;
        if (off > s.options.off_route_distance) {
            g.off_route_seconds += dt;
        } else {
            g.off_route_seconds = 0;
            g.start_s = std::max(g.start_s, along);
        }
        if (kind == GpsKind::mission && g.vias.size() > 1 && horizontal(at, g.vias.front()) < via_reached)
            g.vias.erase(g.vias.begin());
        if (horizontal(at, g.route.points.back()) < s.options.arrival_distance &&
            g.start_s > g.route.length - search_behind) {
            // Arrived: the game takes the waypoint off the map, or ends the mission.
            if (kind == GpsKind::waypoint) {
                s.waypoint_set = false;
                s.waypoint = {};
            }
            gps_clear(s, kind);
            continue;
        }
        if (g.off_route_seconds >= s.options.off_route_seconds) {
            ++g.recomputes;
            gps_compute(s, kind);
            continue;
        }
        if (g.start_s != before) write_current(s, kind);
    }
}

Route gps_written_route(const Game::State& s, GpsKind kind) {
    const GpsState& g = s.gps[int(kind)];
    return g.active ? trimmed(g) : Route{};
}

}  // namespace sim
