// The debug report: where the time went, what the game was asked, and where
// the car, the route, the arrows and the signs stand. It only reads, apart
// from emptying the stage times and the call statistics it reports.
#include <algorithm>
#include <climits>
#include <cmath>

#include "markers/markers.h"
#include "pass/pass.h"
#include "platform/platform.h"
#include "plugin/plugin.h"
#include "route/route.h"
#include "settings/settings.h"
#include "signs/signs.h"

namespace {

// The fraction dropped; out-of-range values stop at the ends of int instead
// of being undefined.
int whole(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

// A host whose clock stands still while the plug-in works (the simulator's)
// would make every figure 0.0: the line then says so and counts the calls.
void report_time_split() {
    if (platform::counter_measures_work()) {
        log_printf(
            "  time over 3 s: route %.1f ms, keeping arrows %.1f, new arrows %.1f, markers %.1f, "
            "rest %.1f; %s",
            pass.stage_times[stage_route], pass.stage_times[stage_keep], pass.stage_times[stage_new],
            pass.stage_times[stage_markers], pass.stage_times[stage_rest], native_stats_text(5));
    } else {
        log_printf("  time over 3 s: not measured here; %s", native_stats_text(5, false));
    }
    for (double& time : pass.stage_times) time = 0;
}

Vec3 player_vehicle_position(const uint64_t player[2]) {
    native_begin(natives::character_vehicle);
    native_push_handle(player);
    native_push(0);
    const uint64_t* results = native_invoke();
    const uint64_t vehicle[2] = {results[0], results[1]};
    if (vehicle[0] == 0 && vehicle[1] == 0) return {};
    native_begin(natives::entity_position);
    native_push_handle(vehicle);
    native_push(0);
    return result_vec3(native_invoke());
}

void report_car(const uint64_t player[2]) {
    const Vec3 car = player_vehicle_position(player);
    Vec3 start;
    Vec3 end;
    if (!route.path.points.empty()) {
        start = route.path.points.front();
        end = route.path.points.back();
    }
    log_printf("  car (%.1f %.1f %.1f), route start (%.1f %.1f) end (%.1f %.1f)", car.x, car.y, car.z,
               start.x, start.y, end.x, end.y);
}

// One point at each 30 m mark; the next mark counts from the mark just used,
// so sparse points stretch the listing rather than repeat.
void report_samples() {
    TextBuilder<1024> line;
    line.append("  waypoint (%d %d), first 330 m every 30 m:", whole(route.path.destination.x),
                whole(route.path.destination.y));
    float threshold = 0;
    const size_t count = std::min(route.path.points.size(), route.path.cumulative.size());
    for (size_t i = 0; i < count && threshold <= 330; ++i) {
        if (route.path.cumulative[i] < threshold) continue;
        const Vec3& p = route.path.points[i];
        line.append(" (%d %d %d)", whole(p.x), whole(p.y), whole(p.z));
        threshold += 30;
    }
    log_printf("%s", line.text);
}

void report_arrows() {
    const size_t count = std::min<size_t>(markers.arrows.size(), 4);
    for (size_t i = 0; i < count; ++i) {
        const Chevron& a = markers.arrows[i];
        log_printf("  arrow %d s=%.1f at (%.1f %.1f %.1f) marker %d fade %d/8%s", static_cast<int>(i),
                   a.s, a.marker_position.x, a.marker_position.y, a.marker_position.z, a.marker,
                   a.fade_step, a.leaving ? " leaving" : "");
    }
}

void report_signs() {
    for (size_t i = 0; i < markers.turn_signs.size(); ++i) {
        const Chevron& sign = markers.turn_signs[i];
        log_printf(
            "  turn sign %d: %s turn at s=%.1f (car at %.1f), pos (%.1f %.1f %.1f), "
            "marker %d, fade %d/8, leaving %d",
            static_cast<int>(i), sign.turn_side > 0 ? "left" : "right", sign.s, pass.car_s,
            sign.marker_position.x, sign.marker_position.y, sign.marker_position.z, sign.marker,
            sign.fade_step, sign.leaving ? 1 : 0);
    }
}

void report_sharpest_turn() {
    if (route.path.points.size() < 2) return;
    const float last = std::min(route.path.length, pass.car_s + 150);
    float best = 0;
    float best_s = 0;
    sharpest_turn_between(route.path, pass.car_s, last, best, best_s);
    log_printf(
        "  sharpest turn in the next 150 m: %.0f deg %s at s=%.1f (a sign takes %.0f), "
        "route %.0f m",
        std::fabs(best) / radians_per_degree, best > 0 ? "left" : "right", best_s,
        settings.TurnSigns.TurnDegrees, route.path.length);
}

const char* direction_side_name(uint32_t side) {
    if (side == 1) return " right";
    if (side == 2) return " left";
    return "";
}

void report_game_directions() {
    if (!route.path.valid || !route.directions_valid) return;
    TextBuilder<1024> line;
    line.append("  game directions:");
    for (const GameDirection& direction : route.directions) {
        float s = 0;
        float off = 0;
        locate_on_route(route.path, direction.position, -1, 1e30f, s, off);
        line.append(" %s%s at %.0f m;", direction_kind_name(direction.kind),
                    direction_side_name(direction.side), s - pass.car_s);
    }
    log_printf("%s", line.text);
}

}  // namespace

void write_debug_report(const char* screen_text, const uint64_t player[2]) {
    log_printf("%s", screen_text ? screen_text : "");
    report_time_split();
    report_car(player);
    report_samples();
    report_arrows();
    report_signs();
    report_sharpest_turn();
    report_game_directions();
}
