#include "scenario/checks.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "scenario/ini_edit.h"

namespace sim {

namespace {

constexpr float degrees = 0.017453292f;
constexpr size_t failures_kept_per_check = 25;
constexpr double route_memory = 1.5;  // seconds a replaced route still counts
constexpr float arrow_off_route = 2.5f;
constexpr float sign_off_route = 1.0f;
constexpr float junction_spread = 1.5f;  // metres between road decks that meet at one junction
// Objects are looked for on the stretch of route around the car, so that a
// route that passes one place twice is not mistaken for itself.
constexpr float near_behind = 300;
constexpr float near_ahead = 700;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

Vec3 rotate(const float r[9], Vec3 v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

bool ini_bool(const std::string& text, const char* section, const char* key, bool fallback) {
    std::string v = ini_value(text, section, key, "");
    return v.empty() ? fallback : std::atoi(v.c_str()) != 0;
}

float ini_float(const std::string& text, const char* section, const char* key, float fallback) {
    std::string v = ini_value(text, section, key, "");
    return v.empty() ? fallback : static_cast<float>(std::atof(v.c_str()));
}

// Summed turning of the line from s - reach to s + reach (radians, + left).
float turning_through(const Polyline& line, float s, float reach) {
    float total = 0;
    Vec3 previous = polyline_direction(line, s - reach);
    for (float x = s - reach + 3; x <= s + reach; x += 3) {
        Vec3 d = polyline_direction(line, x);
        if (dot2(d, d) < 0.5f) continue;
        if (dot2(previous, previous) > 0.5f) total += std::atan2(cross2(previous, d), dot2(previous, d));
        previous = d;
    }
    return total;
}

// The best place on a route for an object: within `max_off` across, the
// one whose direction comes closest to `heading` (or the nearest one when
// `heading` is zero), searched between s_min and s_max.
struct RouteMatch {
    bool found = false;
    float s = 0;
    float off = 1e30f;
    float height = 0;   // of the object above the route there
    float angle = 0;    // between `heading` and the route, radians
};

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
        bool better = !best.found || (want_heading ? angle < best.angle - 1e-4f ||
                                                         (std::fabs(angle - best.angle) <= 1e-4f && off < best.off)
                                                   : off < best.off);
        if (better) best = {true, s, off, point.z - place.point.z, angle};
    }
    return best;
}

// Every pass of the line within `max_off` of the point (the nearest place
// of each run of segments), between s_min and s_max.
std::vector<RouteMatch> passes_over(const Polyline& line, Vec3 point, float max_off, float s_min, float s_max) {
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

}  // namespace

ExpectedSettings expected_settings(const std::string& text) {
    ExpectedSettings e;
    e.enabled = ini_bool(text, "General", "Enabled", true);
    e.road_vehicles_only = ini_bool(text, "General", "RoadVehiclesOnly", true);
    e.arrive_distance = ini_float(text, "Route", "ArriveDistance", 20);
    e.min_distance = ini_float(text, "Arrows", "MinDistance", 15);
    e.keep_distance = std::min(ini_float(text, "Arrows", "KeepDistance", e.min_distance), e.min_distance);
    e.fade = ini_bool(text, "Arrows", "Fade", true);
    std::string fade_time = ini_value(text, "Arrows", "FadeTimeMs", "");
    e.fade_time_ms = std::max(1, fade_time.empty() ? 400 : std::atoi(fade_time.c_str()));
    e.sign_height = std::clamp(ini_float(text, "TurnSigns", "Height", 5), 0.5f, 30.0f);
    e.turn_look = std::clamp(ini_float(text, "TurnSigns", "TurnLook", 15), 4.0f, 60.0f);
    e.turn_degrees = std::clamp(ini_float(text, "TurnSigns", "TurnDegrees", 60), 10.0f, 170.0f);
    return e;
}

ObjectShape object_shape(const MarkerObject& object, const ModelBox& box) {
    const float* r = object.rotation;
    Vec3 lo{box.min.x * object.size[0], box.min.y * object.size[1], box.min.z * object.size[2]};
    Vec3 hi{box.max.x * object.size[0], box.max.y * object.size[1], box.max.z * object.size[2]};
    ObjectShape shape;
    shape.centre = add(object.position, rotate(r, {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}));
    shape.lowest = 1e30f;
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 c{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        shape.lowest = std::min(shape.lowest, object.position.z + rotate(r, c).z);
    }
    shape.forward = rotate(r, {0, 0, 1});
    shape.up = rotate(r, {0, -1, 0});
    // A sign faces the driver: its face normal lies flat. An arrow's faces
    // the sky, tilted back at most 80 degrees (its normal keeps z >= 0.12).
    shape.sign = std::fabs(shape.up.z) < 0.05f;
    return shape;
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

Oracle::Oracle(std::vector<std::string> skipped) : skipped_(skipped.begin(), skipped.end()) {}

bool Oracle::skipped(const std::string& check) const { return skipped_.count(check) != 0; }

uint64_t Oracle::failed() const {
    uint64_t n = 0;
    for (const auto& [name, tally] : tallies_) n += tally.failed;
    return n;
}

void Oracle::pass(const char* check) { ++tallies_[check].passed; }

void Oracle::report(const FrameView& view, const char* check, const std::string& why) { fail(view, check, why); }

void Oracle::fail(const FrameView& view, const char* check, const std::string& why) {
    ++tallies_[check].failed;
    if (failures_per_check_[check]++ < failures_kept_per_check)
        failures_.push_back({view.frame, view.time, check, why});
}

const RouteVersion* Oracle::current_route() const {
    if (routes_.empty() || routes_.back().until < 1e29) return nullptr;
    return &routes_.back();
}

void Oracle::route_changed(const Route* route, double time) {
    if (!routes_.empty() && routes_.back().until > 1e29) routes_.back().until = time;
    while (!routes_.empty() && routes_.front().until < time - route_memory) routes_.pop_front();
    car_history_.clear();
    if (route && route->points.size() >= 2) {
        routes_.push_back(route_version(*route, time));
        routes_.back().serial = next_serial_++;
    }
}

void Oracle::reloaded(uint64_t frame, const std::map<int32_t, MarkerObject>& objects) {
    reload_frame_ = frame;
    reload_pending_ = true;
    before_reload_.clear();
    for (const auto& [handle, object] : objects) before_reload_.insert(handle);
}

void Oracle::track_car(const FrameView& view) {
    for (RouteVersion& route : routes_) {
        float s_min = -1e30f, s_max = 1e30f;
        if (route.car_s >= 0) {
            s_min = route.car_s - 200;
            s_max = route.car_s + 200;
        }
        route.car_s = project_onto(route.line, view.car, s_min, s_max).s;
    }
    const RouteVersion* route = current_route();
    if (!route) return;
    car_history_.push_back({view.time, route->car_s});
    while (car_history_.size() > 2 && car_history_.front().first < view.time - 5) car_history_.pop_front();
}

float Oracle::distance_to_routes(Vec3 point) const {
    float nearest = 1e30f;
    for (const RouteVersion& route : routes_)
        nearest = std::min(nearest, project_onto(route.line, point, -1e30f, 1e30f, 0).horizontal);
    return nearest;
}

void Oracle::check_frame(const FrameView& view) {
    while (!routes_.empty() && routes_.front().until < view.time - route_memory) routes_.pop_front();
    track_car(view);
    // Forget objects that are gone; judge the new ones once.
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (view.objects->count(it->first)) ++it;
        else it = seen_.erase(it);
    }
    int arrows = 0;
    for (const auto& [handle, object] : *view.objects) {
        auto [it, fresh] = seen_.try_emplace(handle);
        Seen& seen = it->second;
        if (fresh) {
            seen.shape = object_shape(object);
            if (seen.shape.sign) check_sign(view, object, seen.shape);
            else check_arrow(view, object, seen.shape);
        }
        if (!seen.shape.sign) {
            ++arrows;
            check_behind(view, object, seen);
        }
    }
    if (!skipped("arrow_count")) {
        if (arrows <= 30) pass("arrow_count");
        else fail(view, "arrow_count", format("%d arrows in the world (at most 30)", arrows));
    }
    check_clean(view);
    check_reload(view);
    if (view.game_errors && !skipped("game_calls")) {
        for (; errors_seen_ < view.game_errors->size(); ++errors_seen_) {
            const MisuseError& e = (*view.game_errors)[errors_seen_];
            fail(view, "game_calls", e.what);
        }
        pass("game_calls");
    }
}

void Oracle::check_arrow(const FrameView& view, const MarkerObject& object, const ObjectShape& shape) {
    // The best matching route near the car, among those the plug-in may still follow.
    RouteMatch best;
    Vec3 heading = horizontal_unit(shape.forward);
    bool pointing = std::hypot(shape.forward.x, shape.forward.y) > 0.2f;
    for (const RouteVersion& route : routes_) {
        RouteMatch m = match_on_route(route.line, shape.centre, pointing ? heading : Vec3{}, arrow_off_route,
                                      route.car_s - near_behind, route.car_s + near_ahead);
        if (!m.found || std::fabs(m.height) > 4) continue;
        if (!best.found || m.angle < best.angle) best = m;
    }
    if (!skipped("arrow_along_route")) {
        if (!best.found) {
            fail(view, "arrow_along_route",
                 format("arrow %d at (%.1f, %.1f, %.1f) lies more than %.1f m from the route", object.handle,
                        shape.centre.x, shape.centre.y, shape.centre.z, arrow_off_route));
        } else if (pointing && best.angle > 10 * degrees) {
            fail(view, "arrow_along_route",
                 format("arrow %d at (%.1f, %.1f) points %.1f degrees away from the route (at %.0f m along it)",
                        object.handle, shape.centre.x, shape.centre.y, best.angle / degrees, best.s));
        } else {
            pass("arrow_along_route");
        }
    }
    if (skipped("arrow_on_road")) return;
    // The road under it: among the surfaces at the route's own height there
    // (roads that meet at a junction may lie a little apart), the one nearest
    // the arrow; so an arrow laid on the road under a bridge, or on the bridge
    // over its road, is caught.
    float reference = best.found ? shape.centre.z - best.height : shape.lowest;
    std::vector<Ground> surfaces = surfaces_at(*view.world, shape.centre.x, shape.centre.y);
    const Ground* road = nullptr;
    auto distance = [&](const Ground& g) {
        bool at_route = std::fabs(g.height - reference) <= junction_spread;
        return at_route ? std::fabs(g.height - shape.lowest) : 100 + std::fabs(g.height - reference);
    };
    for (const Ground& g : surfaces) {
        if (!road || distance(g) < distance(*road)) road = &g;
    }
    if (!road) {
        fail(view, "arrow_on_road",
             format("arrow %d at (%.1f, %.1f, %.1f) has no ground under it", object.handle, shape.centre.x,
                    shape.centre.y, shape.centre.z));
        return;
    }
    float above = shape.lowest - road->height;
    if (std::fabs(above) <= 0.5f) {
        pass("arrow_on_road");
    } else {
        fail(view, "arrow_on_road",
             format("arrow %d at (%.1f, %.1f): its lowest corner is %.2f m %s the %s under it (at %.2f m)",
                    object.handle, shape.centre.x, shape.centre.y, std::fabs(above),
                    above > 0 ? "above" : "below", road->edge >= 0 ? "road" : "ground", road->height));
    }
}

void Oracle::check_behind(const FrameView& view, const MarkerObject& object, Seen& seen) {
    if (skipped("arrow_behind_car") || view.settings_in_flux) return;
    const RouteVersion* route = current_route();
    if (!route || car_history_.empty()) return;
    double fade = settings_.fade ? settings_.fade_time_ms / 1000.0 : 0;
    double window = fade + 0.1 + 2 * view.frame_step;
    // Only once the route has been there for a whole fade: before that, arrows
    // of the previous route are still on their way out.
    if (view.time - route->since < window + 0.3) return;
    // And only where the car's way over the whole window is known.
    if (car_history_.front().first > view.time - window + 1e-6) return;
    if (seen.route_serial != route->serial) {
        RouteMatch m = match_on_route(route->line, seen.shape.centre, {}, arrow_off_route, route->car_s - near_behind,
                                      route->car_s + near_ahead);
        seen.route_serial = route->serial;
        seen.on_route = m.found;
        seen.s = m.s;
    }
    if (!seen.on_route) return;  // not on this route: the along-route check spoke for it
    float car_low = 1e30f;
    for (const auto& [t, s] : car_history_) {
        if (t >= view.time - window) car_low = std::min(car_low, s);
    }
    float line = car_low + settings_.keep_distance;
    if (seen.s >= line - 1.0f) {
        pass("arrow_behind_car");
    } else {
        fail(view, "arrow_behind_car",
             format("arrow %d at %.1f m along the route stays %.1f m behind the line KeepDistance %.1f m "
                    "ahead of the car (at %.1f m) after its %.0f ms fade",
                    object.handle, seen.s, line - seen.s, settings_.keep_distance, route->car_s, fade * 1000));
    }
}

void Oracle::check_sign(const FrameView& view, const MarkerObject& object, const ObjectShape& shape) {
    // A route may pass one junction twice near the car: the sign is right
    // when it is right for one of the passes under it.
    struct Verdict {
        int level = 0;  // 0 not above the route, 1 not at its height, 2 no turn there, 3 wrong side, 4 right
        std::string why;
    } best;
    auto consider = [&](Verdict v) {
        if (v.level > best.level || best.why.empty()) best = std::move(v);
    };
    consider({0, format("sign %d at (%.1f, %.1f, %.1f) is not above the route", object.handle, shape.centre.x,
                        shape.centre.y, shape.centre.z)});
    for (const RouteVersion& route : routes_) {
        for (const RouteMatch& m : passes_over(route.line, shape.centre, sign_off_route, route.car_s - near_behind,
                                               route.car_s + near_ahead)) {
            if (std::fabs(m.height - settings_.sign_height) > 0.6f) {
                consider({1, format("sign %d at (%.1f, %.1f) floats %.2f m above the route, not %.1f m", object.handle,
                                    shape.centre.x, shape.centre.y, m.height, settings_.sign_height)});
                continue;
            }
            // The turn it stands for: a direction of the game there, else a bend of the route.
            int side = 0;  // +1 left, -1 right
            for (const RouteVersion::Turn& turn : route.turns) {
                if ((turn.side == side_left || turn.side == side_right) && turn.kind != 0 &&
                    turn.kind != direction_arrive && std::fabs(turn.s - m.s) <= 3) {
                    side = turn.side == side_left ? 1 : -1;
                    break;
                }
            }
            if (side == 0) {
                float turning = turning_through(route.line, m.s, 2 * settings_.turn_look);
                if (std::fabs(turning) >= 0.5f * settings_.turn_degrees * degrees) side = turning > 0 ? 1 : -1;
            }
            if (side == 0) {
                consider({2, format("sign %d at %.0f m along the route stands where the route does not turn",
                                    object.handle, m.s)});
                continue;
            }
            Vec3 a = polyline_point(route.line, m.s - settings_.turn_look), b = polyline_point(route.line, m.s);
            Vec3 before = horizontal_unit({b.x - a.x, b.y - a.y, 0});
            Vec3 left{-before.y, before.x, 0};
            int pointing = dot2(horizontal_unit(shape.forward), left) > 0 ? 1 : -1;
            if (pointing == side) consider({4, ""});
            else consider({3, format("sign %d at %.0f m along the route points %s, its turn goes %s", object.handle,
                                     m.s, pointing > 0 ? "left" : "right", side > 0 ? "left" : "right")});
        }
    }
    if (!skipped("sign_above_turn")) {
        if (best.level >= 3) pass("sign_above_turn");
        else fail(view, "sign_above_turn", best.why);
    }
    if (!skipped("sign_side") && best.level >= 3) {
        if (best.level == 4) pass("sign_side");
        else fail(view, "sign_side", best.why);
    }
}

void Oracle::check_clean(const FrameView& view) {
    size_t count = view.objects->size();
    // A reason to hide must have held for its grace and one more pass.
    if (view.hide.reason && !view.settings_in_flux) {
        if (hide_since_ < 0 || hide_reason_ != view.hide.reason) {
            hide_since_ = view.time;
            hide_reason_ = view.hide.reason;
        }
        if (view.time - hide_since_ >= view.hide.grace + view.frame_step * 1.5 && !view.calls_failed &&
            !skipped("hidden_clean")) {
            ++hidden_frames_[view.hide.reason];
            if (count == 0) pass("hidden_clean");
            else fail(view, "hidden_clean",
                      format("%zu objects in the world %.2f s after the arrows had to hide (%s)", count,
                             view.time - hide_since_, view.hide.reason));
        }
    } else {
        hide_since_ = -1;
        hide_reason_ = nullptr;
    }
    if (view.arrived) {
        if (arrived_since_ < 0) arrived_since_ = view.time;
        if (view.time - arrived_since_ >= view.frame_step * 1.5 && !view.calls_failed && !skipped("arrival_clean")) {
            if (count == 0) pass("arrival_clean");
            else fail(view, "arrival_clean", format("%zu objects in the world after arriving", count));
        }
    } else {
        arrived_since_ = -1;
    }
}

void Oracle::check_reload(const FrameView& view) {
    // The new load cleans up in its first pass with a player; one pass of grace.
    if (!reload_pending_ || view.frame < reload_frame_ + 1) return;
    reload_pending_ = false;
    if (skipped("reload_clean")) return;
    std::vector<int32_t> left;
    for (int32_t handle : before_reload_) {
        if (view.objects->count(handle)) left.push_back(handle);
    }
    if (left.empty()) {
        pass("reload_clean");
        return;
    }
    std::string list;
    for (size_t i = 0; i < left.size() && i < 8; ++i) list += (i ? ", " : "") + std::to_string(left[i]);
    fail(view, "reload_clean",
         format("%zu of the %zu objects left by the earlier load are still in the world (%s%s)", left.size(),
                before_reload_.size(), list.c_str(), left.size() > 8 ? ", ..." : ""));
}

void Oracle::ledger_written(const FrameView& view, const std::string& text, uint32_t pid) {
    if (skipped("ledger")) return;
    std::istringstream in(text);
    std::string word;
    unsigned long written_pid = 0;
    if (!(in >> word >> written_pid) || word != "pid") {
        fail(view, "ledger", "the ledger does not start with its pid line");
        return;
    }
    if (written_pid != pid) {
        fail(view, "ledger", format("the ledger names process %lu, the game runs as %u", written_pid, pid));
        return;
    }
    std::multiset<int32_t> listed;
    long long handle = 0;
    while (in >> handle) listed.insert(static_cast<int32_t>(handle));
    std::multiset<int32_t> held;
    for (const auto& [h, object] : *view.objects) held.insert(h);
    if (listed == held) {
        pass("ledger");
        return;
    }
    std::string missing, extra;
    for (int32_t h : held) {
        if (!listed.count(h) && missing.size() < 60) missing += " " + std::to_string(h);
    }
    for (int32_t h : listed) {
        if (!held.count(h) && extra.size() < 60) extra += " " + std::to_string(h);
    }
    fail(view, "ledger",
         format("the ledger lists %zu handles, the game holds %zu objects (not listed:%s; not held:%s)", listed.size(),
                held.size(), missing.empty() ? " none" : missing.c_str(), extra.empty() ? " none" : extra.c_str()));
}

void Oracle::settings_file(const std::string& first, const std::string& last, uint64_t frame, double time) {
    if (skipped("settings_file")) return;
    FrameView view;
    view.frame = frame;
    view.time = time;
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    std::vector<std::string> a = lines(first), b = lines(last);
    if (a.size() != b.size()) {
        fail(view, "settings_file", format("Routelume.ini went from %zu lines to %zu", a.size(), b.size()));
        return;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        size_t ea = a[i].find('='), eb = b[i].find('=');
        bool same_key = ea != std::string::npos && ea == eb && a[i].compare(0, ea, b[i], 0, eb) == 0 &&
                        a[i][0] != ';' && a[i][0] != '[';
        if (!same_key) {
            fail(view, "settings_file",
                 format("line %zu of Routelume.ini changed from \"%s\" to \"%s\"", i + 1, a[i].c_str(), b[i].c_str()));
            return;
        }
    }
    pass("settings_file");
}

}  // namespace sim
