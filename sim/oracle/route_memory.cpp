// The routes the GPS held lately and the car's way along them.
#include "oracle/route_memory.h"

#include <algorithm>
#include <cmath>

#include "oracle/tolerances.h"

namespace sim {

namespace {

// Seconds a replaced route still counts. One in another slot counts longer
// (slot_memory): the plug-in keeps reading the slot it has while that one
// still ends near the waypoint, until its next look at every slot.
constexpr double route_memory = 1.5;
constexpr double speed_window = 2;  // seconds the car's speed is averaged over

// The way into a route point and out of it is taken fold_chord either side:
// a stub of a few centimetres at a via point does not hide a fold.
bool folds_between(const Polyline& line, float from, float to, float margin) {
    for (size_t i = 0; i < line.points.size(); ++i) {
        const float s = line.distance[i];
        if (s < from) continue;
        if (s > to) break;
        const Vec3 p = line.points[i], a = polyline_point(line, s - fold_chord),
                   b = polyline_point(line, s + fold_chord);
        const Vec3 in = horizontal_unit({p.x - a.x, p.y - a.y, 0}),
                   out = horizontal_unit({b.x - p.x, b.y - p.y, 0});
        if (dot2(in, in) < 0.5f || dot2(out, out) < 0.5f) continue;
        if (dot2(in, out) < -std::cos(margin)) return true;
    }
    return false;
}

}  // namespace

SignTurn turn_for_sign(const Polyline& line, float s, float look, float from, float fold_margin) {
    auto chord = [&](float a, float b) {
        Vec3 p = polyline_point(line, a), q = polyline_point(line, b);
        return horizontal_unit({q.x - p.x, q.y - p.y, 0});
    };
    auto turn = [](Vec3 from, Vec3 to) { return std::atan2(cross2(from, to), dot2(from, to)); };
    const float a0 = std::max(s - 2 * look, from);
    const float a1 = std::min(std::max(a0 + 5, s - look), s);
    const float b1 = std::min(s + 2 * look, line.length);
    const float b0 = std::max(std::min(s + look, b1 - 5), s);
    SignTurn result;
    if (a1 - a0 < 3 || b1 - b0 < 3) return result;
    result.before = chord(a0, a1);
    const Vec3 after = chord(b0, b1);
    if (dot2(result.before, result.before) < 0.5f || dot2(after, after) < 0.5f) return result;
    Vec3 previous = result.before;
    for (float x = a1; x <= b0; x += 3) {
        Vec3 d = polyline_direction(line, x);
        if (dot2(d, d) < 0.5f) continue;
        result.turning += turn(previous, d);
        previous = d;
    }
    result.turning += turn(previous, after);
    result.measured = true;
    result.folds = folds_between(line, a1, b0, fold_margin);
    return result;
}

float sharpest_turn_around(const Polyline& line, float s, float reach) {
    Vec3 here = polyline_direction(line, s);
    return std::max(angle_between(polyline_direction(line, s - reach), here),
                    angle_between(here, polyline_direction(line, s + reach)));
}

RouteMatch match_on_route(const Polyline& line, Vec3 point, Vec3 heading, float max_off, float s_min,
                          float s_max) {
    RouteMatch best;
    bool want_heading = dot2(heading, heading) > 0.5f;
    for (size_t i = 0; i + 1 < line.points.size(); ++i) {
        if (line.distance[i + 1] < s_min) continue;
        if (line.distance[i] > s_max) break;
        SegmentPlace place = nearest_on_segment(line, i, point);
        float off = horizontal_distance(place.point, point);
        if (off > max_off) continue;
        float s = place.s;
        float angle = want_heading ? angle_between(heading, polyline_direction(line, s)) : 0;
        bool better =
            !best.found || (want_heading ? angle < best.angle - 1e-4f ||
                                               (std::fabs(angle - best.angle) <= 1e-4f && off < best.off)
                                         : off < best.off);
        if (better) best = {true, s, off, point.z - place.point.z, angle};
    }
    return best;
}

std::vector<RouteMatch> passes_over(const Polyline& line, Vec3 point, float max_off, float s_min,
                                    float s_max) {
    std::vector<RouteMatch> passes;
    bool in_run = false;
    for (size_t i = 0; i + 1 < line.points.size(); ++i) {
        if (line.distance[i + 1] < s_min) continue;
        if (line.distance[i] > s_max) break;
        SegmentPlace place = nearest_on_segment(line, i, point);
        float off = horizontal_distance(place.point, point);
        if (off > max_off) {
            in_run = false;
            continue;
        }
        RouteMatch m{true, place.s, off, point.z - place.point.z, 0};
        if (!in_run) passes.push_back(m);
        else if (off < passes.back().off) passes.back() = m;
        in_run = true;
    }
    return passes;
}

RouteVersion route_version(const Route& route, double since) {
    RouteVersion v;
    v.line = make_polyline(route.points);
    v.since = since;
    for (const RouteDirection& d : route.directions) {
        if (d.point_index >= v.line.distance.size()) continue;
        v.turns.push_back({v.line.distance[d.point_index], d.kind, d.side});
    }
    return v;
}


const RouteVersion* RouteMemory::current() const {
    if (routes_.empty() || routes_.back().until < 1e29) return nullptr;
    return &routes_.back();
}

void RouteMemory::forget_replaced(double time) {
    routes_.erase(std::remove_if(routes_.begin(), routes_.end(),
                                 [&](const RouteVersion& r) { return r.until + r.kept < time; }),
                  routes_.end());
}

void RouteMemory::route_changed(const Route* route, double time, bool other_slot) {
    if (!routes_.empty() && routes_.back().until > 1e29) {
        routes_.back().until = time;
        routes_.back().kept = other_slot ? slot_memory : route_memory;
    }
    forget_replaced(time);
    car_history_.clear();
    if (route && route->points.size() >= 2) {
        routes_.push_back(route_version(*route, time));
        routes_.back().serial = next_serial_++;
    }
}

namespace {

// The car is found near its last place on a route; on a new one near the
// start, where the GPS lays it at the car, so that a route coming back past
// the car later is not followed from its way back. A car far from that
// stretch is looked for anywhere along the route, as the plug-in looks for
// it: one that left the route and meets a later part of it is followed there.
float car_along(const RouteVersion& route, Vec3 car) {
    const float near = route.car_s >= 0 ? route.car_s : 0;
    const Projection p = project_onto(route.line, car, near - 200, near + 200);
    if (p.horizontal <= start_reach) return p.s;
    return project_onto(route.line, car).s;
}

}  // namespace

std::vector<Stretch> stretches_near_car(const RouteVersion& route) {
    std::vector<float> places = route.car_passes;
    places.push_back(route.car_s);
    std::sort(places.begin(), places.end());
    std::vector<Stretch> stretches;
    for (float s : places) {
        if (!stretches.empty() && s - near_behind <= stretches.back().to)
            stretches.back().to = s + near_ahead;
        else stretches.push_back({s - near_behind, s + near_ahead});
    }
    return stretches;
}

void RouteMemory::track_car(double time, Vec3 car) {
    forget_replaced(time);
    for (RouteVersion& route : routes_) {
        route.car_s = car_along(route, car);
        route.car_passes.clear();
        for (const RouteMatch& pass : passes_over(route.line, car, pass_reach, -1e30f, 1e30f))
            route.car_passes.push_back(pass.s);
    }
    const RouteVersion* route = current();
    if (!route) return;
    car_history_.push_back({time, route->car_s});
    while (car_history_.size() > 2 && car_history_.front().first < time - 5) car_history_.pop_front();
}

float RouteMemory::distance_to(Vec3 point) const {
    float nearest = 1e30f;
    for (const RouteVersion& route : routes_)
        nearest = std::min(nearest, project_onto(route.line, point, -1e30f, 1e30f, 0).horizontal);
    return nearest;
}

float RouteMemory::car_speed() const {
    if (car_history_.size() < 2) return 0;
    auto [t1, s1] = car_history_.back();
    for (const auto& [t0, s0] : car_history_) {
        if (t0 < t1 - speed_window - 1e-9) continue;
        return t1 - t0 < 0.2 ? 0.0f : std::max(0.0f, static_cast<float>((s1 - s0) / (t1 - t0)));
    }
    return 0;
}

}  // namespace sim
