// The game's GPS as the plug-in reads it from memory: the route to the
// waypoint or along a mission, trimmed behind the car, recomputed after the
// car has left it, cleared on arrival, and decoy routes in other slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game_calls.h"
#include "memory/gps_memory.h"

namespace {

using sim::Game;
using sim::GpsDirection;
using sim::GpsKind;
using sim::GpsPoint;
namespace layout = sim::gps_layout;

// Leaves z out, so a difference in height does not count towards any of the distances checked
// below.
float horizontal(const Vec3& a, const Vec3& b) { return std::hypot(b.x - a.x, b.y - a.y); }
Vec3 at(const GpsPoint& p) { return {p.x, p.y, p.z}; }

// Holds copies, so a slot read before a drive can still be compared after the game has rewritten
// its memory.
struct Slot {
    std::vector<GpsPoint> points;
    std::vector<GpsDirection> directions;
};

// Follows the game's pointer chain from the image base, as the plug-in does.
Slot read_slot(const Game& game, int slot) {
    // Two hops lead to the slots: the word at image base plus root_offset is the record's address,
    // and a word in the record is the address of slot 0. The slots follow one another, slot_size
    // bytes apart.
    uint64_t record, slots;
    std::memcpy(&record, reinterpret_cast<const void*>(game.image_base() + layout::root_offset), 8);
    std::memcpy(&slots, reinterpret_cast<const void*>(record + layout::record_slots_offset), 8);
    const auto* base = reinterpret_cast<const uint8_t*>(slots + slot * layout::slot_size);
    uint32_t count, limit, entries;
    uint64_t pointer;
    std::memcpy(&count, base + layout::point_count_offset, 4);
    std::memcpy(&limit, base + layout::direction_limit_offset, 4);
    std::memcpy(&entries, base + layout::direction_count_offset, 4);
    std::memcpy(&pointer, base + layout::direction_pointer_offset, 8);
    Slot out;
    out.points.resize(count);
    // The points lie inside the slot itself, unlike the directions, which are reached through a
    // pointer.
    if (count) std::memcpy(out.points.data(), base + layout::points_offset, count * sizeof(GpsPoint));
    // EXPECT, because this function returns a value and a fatal assertion could not leave it.
    EXPECT_LE(entries, limit);
    out.directions.resize(entries);
    // With no entries the pointer is not followed, so an empty slot may hold any value there.
    if (entries)
        std::memcpy(out.directions.data(), reinterpret_cast<const void*>(pointer),
                    entries * sizeof(GpsDirection));
    return out;
}

class GpsTest : public ::testing::Test {
protected:
    // A fatal assertion cannot be used in a constructor, so a failed load is reported and the test
    // body still runs.
    explicit GpsTest(const char* world_name = "grid") {
        std::string error;
        EXPECT_TRUE(sim::load_world(world_name, world, &error)) << error;
    }
    // Each call replaces the game with a new one but keeps the world, car and target, so a test
    // can start several times under equal conditions. Change car or target before calling: the
    // pose is set ahead of the first frame.
    void start(const sim::GameOptions& options = {}) {
        game = std::make_unique<Game>(world, options);
        game->set_vehicle_pose(car, 0, 0);
        game->begin_frame(1.0 / 60);
    }
    // Jumps straight to p and holds the pose there while the frames pass; nothing moves the car in
    // between. At 60 frames a second, 60 frames are one second of game time.
    void drive_to(Vec3 p, float heading, int frames = 1) {
        game->set_vehicle_pose(p, heading, 10);
        for (int i = 0; i < frames; ++i) game->begin_frame(1.0 / 60);
    }
    // Taken from the default options, so it is the right slot only while start() is given options
    // with the same waypoint_slot.
    const int slot = sim::GameOptions{}.waypoint_slot;
    // Declared before game, so it is destroyed after it.
    sim::World world;
    std::unique_ptr<Game> game;
    // Halfway along the first block on y = 0, between the corners at x = 0 and x = 120; the target
    // is the corner five blocks along each axis.
    Vec3 car{60, 0, 20};
    Vec3 target{600, 600, 20};
};

TEST_F(GpsTest, WaypointRouteFromTheCarWithItsDirections) {
    start();
    ASSERT_TRUE(game->set_waypoint(target));
    const Slot s = read_slot(*game, slot);
    ASSERT_GE(s.points.size(), 2u);
    EXPECT_LE(s.points.size(), sim::max_route_points);
    EXPECT_LT(horizontal(at(s.points.front()), car), 0.5f);
    EXPECT_LT(horizontal(at(s.points.back()), target), 0.5f);
    ASSERT_FALSE(s.directions.empty());
    for (const GpsDirection& d : s.directions) {
        EXPECT_EQ(d.entry_type, layout::turn_entry_type);
        EXPECT_LT(d.point_index, s.points.size());
    }
    // Arriving is the last direction and belongs to the last point; StartFollowsTheCar relies on
    // this when it counts from the end.
    EXPECT_EQ(s.directions.back().kind, sim::direction_arrive);
    EXPECT_EQ(s.directions.back().point_index, s.points.size() - 1);
    // What the slot holds is what the game says it wrote.
    const sim::Route written = game->written_route(GpsKind::waypoint);
    ASSERT_EQ(written.points.size(), s.points.size());
    EXPECT_EQ(written.points[5].x, s.points[5].x);
    EXPECT_EQ(game->gps(GpsKind::waypoint).slot, slot);
    // No other slot of the small town has room for an unrelated route ending near here.
    for (int other = 0; other < layout::slot_count; ++other) {
        if (other == slot) continue;
        const Slot o = read_slot(*game, other);
        if (o.points.empty()) continue;
        EXPECT_GT(horizontal(at(o.points.front()), target), 250);
        EXPECT_GT(horizontal(at(o.points.back()), target), 250);
    }
}

TEST_F(GpsTest, StartFollowsTheCar) {
    start();
    ASSERT_TRUE(game->set_waypoint(target));
    // A copy of the untrimmed route, needed because the distances of 200 m and 190 m are both
    // measured from the original start.
    const sim::Route full = game->written_route(GpsKind::waypoint);
    const Slot before = read_slot(*game, slot);
    // The last entry, at size - 1, is the arrival, so size - 2 is the turn before it.
    const size_t turn = before.directions.size() - 2;  // the last junction before arriving
    const Vec3 junction = at(before.points[before.directions[turn].point_index]);
    const Vec3 ahead = sim::route_point_at(full, 200);
    drive_to(ahead, 0);
    const Slot after = read_slot(*game, slot);
    EXPECT_LT(horizontal(at(after.points.front()), ahead), 0.5f);
    EXPECT_LT(after.points.size(), before.points.size());
    EXPECT_EQ(after.points.back().x, before.points.back().x);
    // The directions still stand where they stood.
    ASSERT_GE(after.directions.size(), 2u);
    ASSERT_LE(after.directions.size(), before.directions.size());
    // Counted from the end, since trimming may drop directions at the front. The junction is
    // compared by position and not by point_index, because the index refers to the shortened list
    // of points.
    const GpsDirection& same = after.directions[after.directions.size() - 2];
    EXPECT_LT(horizontal(at(after.points[same.point_index]), junction), 0.01f);
    // Backing up does not bring the trimmed part back.
    drive_to(sim::route_point_at(full, 190), 0);
    // The car stands at 190 m now, yet the route must still begin at the 200 m mark.
    EXPECT_LT(horizontal(at(read_slot(*game, slot).points.front()), ahead), 0.5f);
}

TEST_F(GpsTest, RecomputedOnlyAfterLeavingTheRouteForAWhile) {
    // Distance and time must both be exceeded: 20 m is too near even for 5 s, and 60 m counts
    // after 3 s but not after 2 s. The limits therefore lie between 20 and 60 m and between 2 and
    // 3 s.
    struct Case {
        float off;  // metres beside the route
        float seconds;
        bool recomputed;
    } cases[] = {{20, 5, false}, {60, 2, false}, {60, 3, true}};
    for (const Case& c : cases) {
        // A new game for each case, so that recomputes counts from zero and no time off the route
        // carries over.
        start();
        ASSERT_TRUE(game->set_waypoint(target));
        const sim::Route full = game->written_route(GpsKind::waypoint);
        // The car starts at x = 60, so 100 m along the eastward stretch is x = 160, y = 0.
        const Vec3 on = sim::route_point_at(full, 100);
        // Beside the route on the first stretch (which runs east along y = 0).
        const Vec3 away{on.x, on.y + c.off, on.z};
        // Seconds become frames at 60 a second: 2 s are 120 frames, 3 s are 180.
        drive_to(away, 0.0f, static_cast<int>(c.seconds * 60));
        const sim::GpsState& g = game->gps(GpsKind::waypoint);
        EXPECT_EQ(g.recomputes, c.recomputed ? 1u : 0u) << c.off << " m for " << c.seconds << " s";
        const Slot s = read_slot(*game, slot);
        ASSERT_GE(s.points.size(), 2u);
        // One comparison checks both outcomes. An old route still starts about where the car left
        // it, at least off - 5 metres away (55 for 60), while a recomputed one must start nearer
        // than that.
        EXPECT_EQ(horizontal(at(s.points.front()), away) < c.off - 5, c.recomputed) << c.off;
        EXPECT_LT(horizontal(at(s.points.back()), target), 0.5f);
    }
}

TEST_F(GpsTest, ArrivalTakesTheWaypointOff) {
    start();
    ASSERT_TRUE(game->set_waypoint(target));
    const sim::Route full = game->written_route(GpsKind::waypoint);
    // 50 m before the end the waypoint must stay and 2 m before it must go, so the arrival
    // distance lies between the two.
    drive_to(sim::route_point_at(full, full.length - 50), 0);
    EXPECT_TRUE(game->has_waypoint());
    drive_to(sim::route_point_at(full, full.length - 2), 0);
    EXPECT_FALSE(game->has_waypoint());
    EXPECT_FALSE(game->gps(GpsKind::waypoint).active);
    // The plug-in sees only the memory, so the slot must be emptied as well as the game's own
    // state.
    EXPECT_TRUE(read_slot(*game, slot).points.empty());
}

TEST_F(GpsTest, MissionRouteThroughItsViaPoints) {
    start();
    const std::vector<Vec3> vias{{360, 360, 20}, {720, 720, 20}};
    ASSERT_TRUE(game->start_mission(vias));
    const int mission_slot = sim::GameOptions{}.mission_slot;
    const Slot s = read_slot(*game, mission_slot);
    ASSERT_GE(s.points.size(), 2u);
    EXPECT_LT(horizontal(at(s.points.back()), vias.back()), 0.5f);
    EXPECT_TRUE(read_slot(*game, slot).points.empty());  // no waypoint, no waypoint route
    const sim::Route route = game->written_route(GpsKind::mission);
    // Searches the route's whole length, so the via point may lie anywhere along it; within half a
    // metre means the route passes through it.
    EXPECT_LT(sim::distance_to_route(route, vias[0], 0, route.length, nullptr), 0.5f);
    // Past the first via point a recomputed route no longer goes back to it.
    drive_to(vias[0], 0);
    // Reaching the first of the two via points removes it, leaving only the destination.
    EXPECT_EQ(game->gps(GpsKind::mission).vias.size(), 1u);
    game->end_mission();
    EXPECT_TRUE(read_slot(*game, mission_slot).points.empty());
}

TEST_F(GpsTest, ReversedSlotsHoldTheSameRouteBackwards) {
    start();
    ASSERT_TRUE(game->set_waypoint(target));
    // Read before start(options) below destroys this game; the same car and target then give the
    // same route to compare with.
    const Slot forward = read_slot(*game, slot);
    sim::GameOptions options;
    options.reversed_slots = true;
    start(options);
    ASSERT_TRUE(game->set_waypoint(target));
    const Slot backward = read_slot(*game, slot);
    ASSERT_EQ(backward.points.size(), forward.points.size());
    const size_t n = forward.points.size();
    EXPECT_EQ(backward.points.front().x, forward.points.back().x);
    ASSERT_EQ(backward.directions.size(), forward.directions.size());
    for (size_t i = 0; i < forward.directions.size(); ++i) {
        const GpsDirection& f = forward.directions[i];
        // The list of directions is reversed too, so entry i is paired with entry size - 1 - i.
        const GpsDirection& b = backward.directions[forward.directions.size() - 1 - i];
        // Indices are mirrored: with n = 10, the arrival at point 9 going forward stands at point
        // 0 here.
        EXPECT_EQ(b.point_index, n - 1 - f.point_index);
        EXPECT_EQ(b.kind, f.kind);
        // The side is kept as it was, not swapped for the opposite direction of travel.
        EXPECT_EQ(b.side, f.side);
    }
}

TEST_F(GpsTest, HostOptionsCarryTheGameInformation) {
    start();
    const sim::HostOptions options = game->host_options();
    EXPECT_EQ(options.image_base, game->image_base());
    EXPECT_EQ(options.build_stamp, 0x6AF783D4u);
    // The first comparison would also hold if both bases were zero, so that is ruled out here.
    EXPECT_NE(options.image_base, 0u);
}

class MonacoGps : public GpsTest {
protected:
    MonacoGps() : GpsTest("monaco") {}
};

TEST_F(MonacoGps, DecoysEndFarFromTheDriveAndTheWaypoint) {
    // Both are set before start(), which places the car; the straight line between them is about
    // 2250 m.
    car = {0, 0, 0};
    target = {1900, 1200, 0};
    start();
    ASSERT_TRUE(game->set_waypoint(target));
    const sim::Route route = game->written_route(GpsKind::waypoint);
    ASSERT_GT(route.length, 1500);
    int decoys = 0;
    for (int other = 0; other < layout::slot_count; ++other) {
        if (other == slot) continue;
        const Slot s = read_slot(*game, other);
        if (s.points.empty()) continue;
        ++decoys;
        // Only the two ends are held clear; a decoy may cross the drive somewhere in between.
        for (const GpsPoint* end : {&s.points.front(), &s.points.back()}) {
            EXPECT_GE(horizontal(at(*end), target), 300);
            EXPECT_GE(sim::distance_to_route(route, at(*end), 0, route.length, nullptr), 200);
        }
    }
    // Empty slots are skipped above, so without this count the test would pass with no decoys at
    // all.
    EXPECT_EQ(decoys, sim::GameOptions{}.decoy_routes);
}

// A mission started later that ends where an unrelated route starts: the
// routes in the other slots are drawn again, clear of it too.
TEST_F(MonacoGps, DecoysStayClearOfAMissionStartedLater) {
    car = {0, 0, 0};
    target = {1900, 1200, 0};
    start();
    ASSERT_TRUE(game->set_waypoint(target));
    const int mission_slot = sim::GameOptions{}.mission_slot;
    Vec3 decoy_start{};
    // An x of zero stands for "none found yet", and the loop ends at the first occupied slot that
    // is neither the waypoint's nor the mission's.
    for (int other = 0; other < layout::slot_count && decoy_start.x == 0; ++other) {
        if (other == slot || other == mission_slot) continue;
        const Slot s = read_slot(*game, other);
        if (!s.points.empty()) decoy_start = at(s.points.front());
    }
    ASSERT_NE(decoy_start.x, 0);
    // The mission ends exactly on that decoy's first point, a distance of zero, so the decoy
    // cannot stay and meet the 200 m limit below.
    ASSERT_TRUE(game->start_mission({decoy_start}));
    const sim::Route mission = game->written_route(GpsKind::mission);
    ASSERT_GT(mission.length, 200);
    // Read after the mission has started, so both routes are the ones in force when the slots are
    // read below.
    const sim::Route waypoint_route = game->written_route(GpsKind::waypoint);
    int decoys = 0;
    for (int other = 0; other < layout::slot_count; ++other) {
        if (other == slot || other == mission_slot) continue;
        const Slot s = read_slot(*game, other);
        if (s.points.empty()) continue;
        ++decoys;
        for (const GpsPoint* end : {&s.points.front(), &s.points.back()}) {
            for (const sim::Route* route : {&mission, &waypoint_route}) {
                EXPECT_GE(horizontal(at(*end), route->points.back()), 200) << other;
                EXPECT_GE(sim::distance_to_route(*route, at(*end), 0, route->length, nullptr), 200)
                    << other;
            }
        }
    }
    // Drawing again must not reduce their number: the full set is still there beside the waypoint
    // and mission routes.
    EXPECT_EQ(decoys, sim::GameOptions{}.decoy_routes);
}

}  // namespace
