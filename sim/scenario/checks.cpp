#include "scenario/checks.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <strings.h>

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

// A user's edit of Routelume.ini. The plug-in looks at the file once a
// second; its re-read must show in the host's log within this long.
constexpr const char* ini_check = "ini_edit_applied";
constexpr const char* reread_line = "Routelume: Routelume.ini changed: settings read again";
constexpr double reread_limit = 1.5;
// The spacing is measured only between arrows that were not standing before
// the re-read (told apart by where they lie), so the row laid before the
// edit need not be gone yet. A plug-in that clears its row on a re-read lays
// the new one in that same pass; one that keeps its row adds a new arrow
// beyond it per spacing driven: the four that give three gaps take 8 s at
// 20 m and town speed (10 m/s), and a bend among them takes longer still.
constexpr double spacing_window = 10;
constexpr size_t spacing_gaps_needed = 3;
constexpr float same_place = 0.25f;  // metres: an arrow still where one stood before
// At speed the plug-in spaces the arrows by time; when the spacings before
// and after the edit differ by less than this share, the arrows cannot tell.
constexpr float visible_share = 0.2f;
constexpr double speed_window = 2;  // seconds the car's speed is averaged over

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

// The larger change of direction from `reach` before s to s and from s to
// `reach` after it (radians).
float sharpest_turn_around(const Polyline& line, float s, float reach) {
    Vec3 here = polyline_direction(line, s);
    return std::max(angle_between(polyline_direction(line, s - reach), here),
                    angle_between(here, polyline_direction(line, s + reach)));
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
    e.spacing = std::max(ini_float(text, "Arrows", "Spacing", 18), 2.0f);
    e.spacing_seconds = std::clamp(ini_float(text, "Arrows", "SpacingSeconds", 0.8f), 0.0f, 5.0f);
    e.curve_turn_degrees = std::clamp(ini_float(text, "Arrows", "CurveTurnDegrees", 15), 0.0f, 90.0f);
    e.signs_enabled = ini_bool(text, "TurnSigns", "Enabled", true);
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
    check_ini_edits(view);
    if (view.game_errors && !skipped("game_calls")) {
        for (; errors_seen_ < view.game_errors->size(); ++errors_seen_) {
            const MisuseError& e = (*view.game_errors)[errors_seen_];
            fail(view, "game_calls", e.what);
        }
        pass("game_calls");
    }
    arrow_centres_.clear();
    for (const auto& [handle, seen] : seen_) {
        if (!seen.shape.sign) arrow_centres_.push_back(seen.shape.centre);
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

void Oracle::set_settings(const ExpectedSettings& settings) {
    settings_ = settings;
    if (!settings.signs_enabled) return;
    for (IniEdit& edit : ini_edits_) {
        if (!edit.signs_open) continue;
        edit.signs_open = false;
        if (edit.signs_judged) pass(ini_check);
    }
}

void Oracle::ini_edited(const FrameView& view, const std::string& section, const std::string& key,
                        const ExpectedSettings& before, const ExpectedSettings& after) {
    if (skipped(ini_check)) return;
    auto same = [](const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; };
    IniEdit edit;
    edit.time = view.time;
    edit.what = "[" + section + "] " + key;
    edit.before = before;
    edit.after = after;
    edit.spacing_open = same(section, "Arrows") && (same(key, "Spacing") || same(key, "SpacingSeconds"));
    edit.signs_open = same(section, "TurnSigns") && same(key, "Enabled") && !after.signs_enabled;
    // A later edit of the spacing is what the arrows must show.
    if (edit.spacing_open) {
        for (IniEdit& earlier : ini_edits_) earlier.spacing_open = false;
    }
    ini_edits_.push_back(std::move(edit));
}

void Oracle::host_logged(const FrameView& view, const std::string& line) {
    if (line != reread_line) return;
    for (IniEdit& edit : ini_edits_) {
        if (!edit.reread_open || view.time > edit.time + reread_limit + 1e-9) continue;
        edit.reread_open = false;
        edit.effect_from = view.time;
        edit.earlier_arrows = arrow_centres_;
        pass(ini_check);
    }
}

void Oracle::check_ini_edits(const FrameView& view) {
    for (IniEdit& edit : ini_edits_) {
        if (edit.reread_open && view.time > edit.time + reread_limit + 1e-9) {
            edit.reread_open = false;
            // What the arrows do then cannot be told from what they did anyway.
            edit.spacing_open = edit.signs_open = false;
            fail(view, ini_check,
                 format("no \"%s\" in the host log within %.1f s of the edit of %s at %.2f s", reread_line,
                        reread_limit, edit.what.c_str(), edit.time));
        }
        if (edit.effect_from < 0) continue;
        if (edit.spacing_open) judge_spacing(view, edit);
        if (edit.signs_open) judge_signs(view, edit);
    }
    std::erase_if(ini_edits_, [](const IniEdit& e) { return !e.reread_open && !e.spacing_open && !e.signs_open; });
}

float Oracle::car_speed() const {
    if (car_history_.size() < 2) return 0;
    auto [t1, s1] = car_history_.back();
    for (const auto& [t0, s0] : car_history_) {
        if (t0 < t1 - speed_window - 1e-9) continue;
        return t1 - t0 < 0.2 ? 0.0f : std::max(0.0f, static_cast<float>((s1 - s0) / (t1 - t0)));
    }
    return 0;
}

void Oracle::judge_spacing(const FrameView& view, IniEdit& edit) {
    if (view.time > edit.effect_from + spacing_window + 1e-9) {
        edit.spacing_open = false;
        fail(view, ini_check,
             format("only %zu gaps between arrows laid after the edit of %s at %.2f s lay on straight road ahead of "
                    "the car within %.0f s (%zu needed)",
                    edit.gaps.size(), edit.what.c_str(), edit.time, spacing_window, spacing_gaps_needed));
        return;
    }
    const RouteVersion* route = current_route();
    if (!route) return;
    float speed = car_speed();
    float spacing_before = std::max(speed * edit.before.spacing_seconds, edit.before.spacing);
    float spacing_after = std::max(speed * edit.after.spacing_seconds, edit.after.spacing);

    struct Ahead {
        float s;
        Vec3 centre;
        bool fresh;  // not standing before the re-read
    };
    std::vector<Ahead> ahead;
    auto stood_before = [&](Vec3 c) {
        return std::any_of(edit.earlier_arrows.begin(), edit.earlier_arrows.end(), [&](Vec3 p) {
            return horizontal_distance(p, c) < same_place && std::fabs(p.z - c.z) < same_place;
        });
    };
    for (const auto& [handle, seen] : seen_) {
        if (seen.shape.sign) continue;
        bool pointing = std::hypot(seen.shape.forward.x, seen.shape.forward.y) > 0.2f;
        RouteMatch m = match_on_route(route->line, seen.shape.centre,
                                      pointing ? horizontal_unit(seen.shape.forward) : Vec3{}, arrow_off_route,
                                      route->car_s, route->car_s + near_ahead);
        if (m.found && m.s > route->car_s) ahead.push_back({m.s, seen.shape.centre, !stood_before(seen.shape.centre)});
    }
    std::sort(ahead.begin(), ahead.end(), [](const Ahead& a, const Ahead& b) { return a.s < b.s; });
    // In a bend the plug-in closes the arrows up: a gap counts only where the
    // route turns less than CurveTurnDegrees within a spacing, before or after
    // the edit, either side of its first arrow.
    float bend = edit.after.curve_turn_degrees * degrees;
    auto straight = [&](float s) {
        return bend <= 0 || (sharpest_turn_around(route->line, s, spacing_before) < bend &&
                             sharpest_turn_around(route->line, s, spacing_after) < bend);
    };
    for (size_t i = 0; i + 1 < ahead.size(); ++i) {
        const Ahead& first = ahead[i];
        if (!first.fresh || !ahead[i + 1].fresh || !straight(first.s)) continue;
        bool known = std::any_of(edit.gaps.begin(), edit.gaps.end(), [&](const IniEdit::Gap& g) {
            return horizontal_distance(g.first, first.centre) < same_place;
        });
        if (!known) edit.gaps.push_back({first.centre, ahead[i + 1].s - first.s, spacing_before, spacing_after});
    }
    if (edit.gaps.size() < spacing_gaps_needed) return;
    edit.spacing_open = false;
    // Only gaps whose spacings before and after the edit differ enough at the
    // speed the car had when they were laid tell the two apart; with too few
    // of them the re-read alone speaks for the edit.
    size_t telling = 0, nearer_after = 0;
    for (const IniEdit::Gap& g : edit.gaps) {
        if (std::fabs(g.after - g.before) < visible_share * std::max(g.after, g.before)) continue;
        ++telling;
        if (std::fabs(g.length - g.after) < std::fabs(g.length - g.before)) ++nearer_after;
    }
    if (telling < spacing_gaps_needed) return;
    if (2 * nearer_after > telling) {
        pass(ini_check);
        return;
    }
    std::string lengths;
    for (const IniEdit::Gap& g : edit.gaps)
        lengths += format("%s%.1f (%.1f before, %.1f after)", lengths.empty() ? "" : ", ", g.length, g.before, g.after);
    fail(view, ini_check,
         format("after the edit of %s at %.2f s only %zu of %zu gaps between new arrows on straight road lie nearer "
                "the spacing after it than the one before: %s m",
                edit.what.c_str(), edit.time, nearer_after, telling, lengths.c_str()));
}

void Oracle::judge_signs(const FrameView& view, IniEdit& edit) {
    double fade = edit.after.fade ? edit.after.fade_time_ms / 1000.0 : 0;
    double due = edit.effect_from + fade + 0.1 + 2 * view.frame_step;
    if (view.time < due - 1e-9) return;
    edit.signs_judged = true;
    size_t signs = 0;
    for (const auto& [handle, seen] : seen_) signs += seen.shape.sign ? 1 : 0;
    if (signs == 0) return;
    edit.signs_open = false;
    fail(view, ini_check,
         format("%zu turn signs stand %.2f s after %s=0 was read again (edited at %.2f s, a fade of %.0f ms)", signs,
                view.time - edit.effect_from, edit.what.c_str(), edit.time, fade * 1000));
}

void Oracle::finish(const FrameView& view) {
    for (IniEdit& edit : ini_edits_) {
        const char* waiting = edit.reread_open   ? "it was read again"
                              : edit.spacing_open ? "the arrows laid after it could be measured"
                              : edit.signs_open && !edit.signs_judged ? "the turn signs' fade ran out"
                                                                      : nullptr;
        if (waiting) {
            fail(view, ini_check,
                 format("the run ended %.2f s after the edit of %s, before %s", view.time - edit.time,
                        edit.what.c_str(), waiting));
        } else if (edit.signs_open) {
            pass(ini_check);
        }
    }
    ini_edits_.clear();
}

}  // namespace sim
