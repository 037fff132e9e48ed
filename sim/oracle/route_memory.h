// The routes the GPS held lately, as the checks measure along them: a
// replaced route still counts for a while (the plug-in reads the GPS a few
// times a second, so its arrows may still follow the previous one), and the
// car's way along the current one.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "game/game.h"
#include "oracle/polyline.h"

namespace sim {

// Objects are looked for on the stretch of route around the car, so that a
// route that passes one place twice is not mistaken for itself.
constexpr float near_behind = 300;
constexpr float near_ahead = 700;

struct RouteVersion {
    Polyline line;
    struct Turn {
        float s = 0;
        uint32_t kind = 0;
        uint32_t side = 0;  // 1 right, 2 left
    };
    std::vector<Turn> turns;
    double since = 0;     // seconds
    double until = 1e30;  // replaced at
    double kept = 0;      // seconds it still counts once replaced
    uint32_t serial = 0;
    float car_s = -1;  // where the car is along it (-1: not yet located)
    // Every pass of the route near enough to the car for the plug-in to find
    // the car there: after it reads the route afresh it takes the nearest
    // pass, which on a street the route runs out and back along may be
    // another one than the oracle follows.
    std::vector<float> car_passes;
};
// The stretches of a route around the car where objects are looked for:
// around each of its passes, overlapping ones merged, in order along it.
struct Stretch {
    float from = 0;
    float to = 0;
};
std::vector<Stretch> stretches_near_car(const RouteVersion& route);
RouteVersion route_version(const Route& route, double since);

// The best place on a route for an object: within `max_off` across, the
// one whose direction comes closest to `heading` (or the nearest one when
// `heading` is zero), searched between s_min and s_max.
struct RouteMatch {
    bool found = false;
    float s = 0;
    float off = 1e30f;
    float height = 0;  // of the object above the route there
    float angle = 0;   // between `heading` and the route, radians
};
RouteMatch match_on_route(const Polyline& line, Vec3 point, Vec3 heading, float max_off, float s_min,
                          float s_max);
// Every pass of the line within `max_off` of the point (the nearest place
// of each run of segments), between s_min and s_max.
std::vector<RouteMatch> passes_over(const Polyline& line, Vec3 point, float max_off, float s_min,
                                    float s_max);
// The turn through s as a turn sign's turn is measured, on the route as the
// plug-in reads it: that route starts at `from` (the car), so the stretch
// before s runs from `look` to 2 x `look` before it but not back past
// `from`, and at least 5 m where the route allows; the stretch after s as far
// beyond it. The turning is summed on the way (radians, + left), so a hairpin
// keeps its full angle and its side; `before` is the direction of the stretch
// before s, the one a sign's pose is turned by. Not `measured` where either
// stretch is shorter than 3 m. `folds` where, between the stretches, the
// route goes back the way it came within `fold_margin` (radians): a dead end
// or a U-turn on the spot, whose turning is half a turn plus whatever the
// street bends around it, and whose side no player could tell.
struct SignTurn {
    bool measured = false;
    bool folds = false;
    float turning = 0;
    Vec3 before;
};
SignTurn turn_for_sign(const Polyline& line, float s, float look, float from, float fold_margin);
// The larger change of direction from `reach` before s to s and from s to
// `reach` after it (radians).
float sharpest_turn_around(const Polyline& line, float s, float reach);

class RouteMemory {
public:
    // A new route on the GPS (or none: `route` null); `other_slot` when it
    // is in another GPS slot than the one it replaces.
    void route_changed(const Route* route, double time, bool other_slot = false);
    // Forgets what was replaced too long ago and finds the car along every route.
    void track_car(double time, Vec3 car);
    // The route the GPS holds now, or null.
    const RouteVersion* current() const;
    const std::deque<RouteVersion>& all() const { return routes_; }
    // The car along the current route, per frame since the route came (seconds, metres).
    const std::deque<std::pair<double, float>>& car_history() const { return car_history_; }
    // Horizontal distance from a point to the nearest route (1e30 without any).
    float distance_to(Vec3 point) const;
    float car_speed() const;  // along the current route, over the last 2 s

private:
    void forget_replaced(double time);

    std::deque<RouteVersion> routes_;  // the current one last
    uint32_t next_serial_ = 1;
    std::deque<std::pair<double, float>> car_history_;
};

}  // namespace sim
