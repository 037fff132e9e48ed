/*
 * Drives whole plug-in frames against a game double and checks the outcome. Setup resets
 * module-level state, points the double at the simulated memory and initialises the plug-in;
 * teardown hides everything, shuts down and resets again. A test lays a route, which goes both to
 * GPS memory and to the double's road, then steps frames. Each frame advances virtual time, runs
 * the real pass and compares the marker records with the objects the double holds.
 */
#include "plugin_world.h"

#include <algorithm>
#include <cmath>

#include "host/host.h"
#include "pass/pass.h"
#include "settings/settings.h"
#include "support/marker_state.h"

extern "C" int32_t tamo_plugin_init(const HostApi* api, PluginInfo* info);
extern "C" void tamo_plugin_shutdown(const HostApi* api);

void reset_module_state() {
    reset_marker_state();
    settings.WaypointColorHash = waypoint_colour;
    settings.MissionColorHash = mission_colour;
    ::pass = PassState{};
    clear_route_path();
}

void PluginWorld::SetUp() {
    // Each test starts a minute later than the one before, so nothing the
    // route reader caches by time carries over.
    static int64_t start_s = 1000;
    // The static survives between tests in one process: the first runs from 1060 s, the second
    // from 1120 s.
    start_s += 60;
    sim::VirtualClock::set_ns(start_s * 1'000'000'000);
    reset_module_state();
    game.image_base = memory.image_base();
    game.build_stamp = memory.build_stamp();
    // A non-zero result is a fatal failure, so gtest skips the test body but still runs TearDown.
    ASSERT_EQ(tamo_plugin_init(game.host_table(), &info), 0);
    // Init starts from a fresh module's state, settings included.
    settings.WaypointColorHash = waypoint_colour;
    settings.MissionColorHash = mission_colour;
    settings.TurnSigns.Enabled = false;
}

void PluginWorld::TearDown() {
    hide_all();
    tamo_plugin_shutdown(game.host_table());
    reset_module_state();
}

std::vector<Vec3> PluginWorld::straight(float length, float z0, float grade) {
    std::vector<Vec3> points;
    // The 0.01 slack keeps the end point despite float rounding. Points fall only on multiples of
    // 10, so a length of 25 ends at x = 20.
    for (float x = 0; x <= length + 0.01f; x += 10) points.push_back({x, 0, z0 + grade * x});
    return points;
}

void PluginWorld::lay_route(const std::vector<Vec3>& points, bool with_waypoint, int slot,
                            float waypoint_beyond) {
    std::vector<sim::GpsPoint> gps;
    gps.reserve(points.size());
    for (Vec3 p : points) gps.push_back({p.x, p.y, p.z, 0});
    memory.write_route(slot, gps);
    game.set_road(points);
    game.waypoint_set = with_waypoint;
    if (with_waypoint) {
        Vec3 end = points.back();
        // Needs at least two points, and the last two must differ in x or y, or the division by l
        // below fails.
        Vec3 before = points[points.size() - 2];
        float dx = end.x - before.x, dy = end.y - before.y, l = std::hypot(dx, dy);
        // Extends the last segment's direction: from (90, 0) to (100, 0) with 50 beyond gives
        // (150, 0), at the end point's height.
        game.waypoint = {end.x + dx / l * waypoint_beyond, end.y + dy / l * waypoint_beyond, end.z};
    }
}

void PluginWorld::pass() {
    sim::VirtualClock::advance_ns(static_cast<int64_t>(game.frame_time * 1e9));
    game.begin_pass();
    uint64_t player[2];
    read_player(player);
    run_pass(player);
    check_invariants();
}

// Stops at the first failure, so one broken frame doesn't repeat its messages for every later one.
void PluginWorld::passes(int count) {
    for (int i = 0; i < count && !HasFailure(); ++i) pass();
}

void PluginWorld::steady_speed(float v) {
    // Raw speed, smoothed speed and lookahead change together, so the next pass starts without a
    // smoothing ramp.
    game.speed = v;
    ::pass.pace.smoothed_speed = v;
    ::pass.pace.lookahead_m = v * settings.Arrows.SpeedLookahead;
}

std::vector<float> PluginWorld::staying_s() const {
    std::vector<float> s;
    for (const Chevron& record : markers.arrows)
        if (!record.leaving) s.push_back(record.s);
    std::sort(s.begin(), s.end());
    return s;
}

Vec3 PluginWorld::object_middle(const game_double::MarkerObject& object) const {
    auto corners = game_double::object_corners(object, markers.model.box_min, markers.model.box_max);
    Vec3 middle;
    for (Vec3 c : corners) {
        middle.x += c.x / 8;
        middle.y += c.y / 8;
        middle.z += c.z / 8;
    }
    return middle;
}

void PluginWorld::check_invariants() {
    std::vector<int32_t> live = markers.live_markers;
    std::sort(live.begin(), live.end());
    EXPECT_EQ(std::adjacent_find(live.begin(), live.end()), live.end()) << "a handle twice";
    EXPECT_EQ(live, game.alive_handles()) << "live_markers differs from the game's objects";

    std::vector<int32_t> owned;
    int staying = 0;
    for (const auto* list : {&markers.arrows, &markers.turn_signs})
        for (const Chevron& record : *list)
            if (record.marker != 0) owned.push_back(record.marker);
    // An object whose delete the game refused is owned by the list of those.
    owned.insert(owned.end(), markers.refused_deletes.begin(), markers.refused_deletes.end());
    for (const Chevron& record : markers.arrows) staying += record.leaving ? 0 : 1;
    // Sorted because vector equality depends on order; a handle claimed by two records would stay
    // twice and fail the match.
    std::sort(owned.begin(), owned.end());
    EXPECT_EQ(owned, game.alive_handles()) << "an object no record owns, or a record's object gone";
    EXPECT_LE(staying, 30);

    for (const Chevron& record : markers.arrows) {
        if (record.marker == 0 || record.leaving) continue;
        const auto& object = game.objects.at(record.marker);
        EXPECT_EQ(object.colour, markers.current_color);
        // Only x and y are compared with the road point; height is left unchecked.
        Vec3 middle = object_middle(object);
        EXPECT_NEAR(middle.x, record.road_point.x, 0.01f) << "arrow at s " << record.s;
        EXPECT_NEAR(middle.y, record.road_point.y, 0.01f) << "arrow at s " << record.s;
    }
    EXPECT_TRUE(game.misuse.empty());
}
