/*
 * Exercises the reading of GPS routes against a simulated game memory. A test writes routes into
 * slots, may damage pointers, counts or pages, advances its own time and reads; it then checks the
 * global route and the logged lines. Parameter tables cover the choice of slot, the directions
 * block and unreadable memory, while single tests cover behaviour over time: throttle, scans,
 * rebuilds and once-only lines. Host, memory and reader state are shared by the whole process, so
 * the fixture has to restore them before each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "memory/gps_memory.h"
#include "route/route.h"
#include "route_reader_support.h"
#include "settings/settings.h"

namespace {

using route_test::GameMemoryHost;
using route_test::line_points;
using route_test::NoAccessRegion;
using sim::GpsDirection;
using sim::GpsMemory;
using sim::GpsPoint;
namespace layout = sim::gps_layout;

// One clock for the whole process: every test starts far enough after the
// last one that no cache, throttle or scan interval carries over.
uint64_t clock_ms = 1'000'000;

// Holds the test's own time in now and hands it to each read, so waiting is a matter of adding
// milliseconds. The host, its memory and its log belong to a single shared GameMemoryHost.
class GpsReader : public ::testing::Test {
protected:
    void SetUp() override {
        GameMemoryHost& host = GameMemoryHost::get();
        core.host_api.store(&host.table);
        // Faults are lifted before the pointers and slots below are written.
        memory().heal();
        // Tests redirect these two pointers, so both are set back to the simulated record and its
        // first slot.
        memory().set_root_pointer(memory().record_address());
        memory().set_slots_pointer(memory().slot_address(0));
        for (int slot = 0; slot < layout::slot_count; ++slot) memory().clear_slot(slot);
        clear_route_path();
        // Forgetting the slot as well as the path matters: a remembered slot is kept without a
        // scan while it is still good.
        route.slot = -1;
        settings.General.Debug = false;
        // Tests advance only now, by some seconds at most, so a step of 1000 s puts the next test
        // beyond whatever the last one left behind.
        clock_ms += 1'000'000;
        now = clock_ms;
        host.log_lines.clear();
    }
    void TearDown() override {
        memory().heal();
        settings.General.Debug = false;
    }

    static GpsMemory& memory() { return GameMemoryHost::get().memory; }
    static std::vector<std::string>& lines() { return GameMemoryHost::get().log_lines; }
    static int count_lines(const std::string& text) { return GameMemoryHost::get().count_lines(text); }

    // The flag, not the position, says whether there is a waypoint; the origin is a real waypoint
    // in many tests.
    bool read(Vec3 car, bool has_waypoint = false, Vec3 waypoint = {}) {
        return read_gps_route(car, has_waypoint ? waypoint : Vec3{}, has_waypoint, now);
    }
    // A later read, `ms` after the previous one.
    bool read_after(uint64_t ms, Vec3 car, bool has_waypoint = false, Vec3 waypoint = {}) {
        now += ms;
        return read(car, has_waypoint, waypoint);
    }
    // A successful build resets the once-only "no route" line.
    void build_once_elsewhere() {
        // Slot 7 and a place 9 km away keep this route apart from those of the calling test.
        memory().write_route(7, line_points({-9000, 0, 0}, {-8000, 0, 0}, 3));
        // In a helper a failed ASSERT_TRUE returns only from the helper; the calling test goes on.
        ASSERT_TRUE(read({-9000, 0, 0}));
        memory().clear_slot(7);
        clear_route_path();
        route.slot = -1;
        // Ten seconds outlast the 250 ms throttle, the one-second address cache and the two-second
        // scan interval.
        now += 10'000;
        lines().clear();
    }

    uint64_t now = 0;
};

// ---------------------------------------------------------------------------
// Which slot
// ---------------------------------------------------------------------------

struct SlotRoute {
    // A straight line of count points written into the slot. The order of from and to is the
    // stored order, which may run towards the car.
    int slot;
    Vec3 from, to;
    uint32_t count;
};

struct ChoiceCase {
    const char* name;
    std::vector<SlotRoute> routes;
    Vec3 car;
    bool has_waypoint;
    Vec3 waypoint;
    int chosen;  // -1: no route
};

// Far from every route in the table, so in the cases that use it only the distance to the waypoint
// can select a slot.
const Vec3 far_car{5000, 5000, 0};
const Vec3 origin{0, 0, 0};

// With a waypoint, the nearer end of a slot's route must be less than 250 m from it; without one,
// less than 150 m from the car. Both limits are strict: exactly 250 and exactly 150 give no route,
// 249.5 and 149 do. A slot also needs from 2 to 12176 points, or it is passed over however near it
// lies.
const ChoiceCase choice_cases[] = {
    {"nearest_end_wins",
     {{2, {3000, 0, 0}, {100, 0, 0}, 30}, {5, {3000, 0, 0}, {50, 0, 0}, 30}},
     far_car,
     true,
     origin,
     5},
    {"tie_goes_to_lower_slot",
     {{6, {0, 3000, 0}, {0, 100, 0}, 30}, {3, {3000, 0, 0}, {100, 0, 0}, 30}},
     far_car,
     true,
     origin,
     3},
    {"first_point_counts_as_an_end", {{1, {30, 0, 0}, {3000, 0, 0}, 30}}, far_car, true, origin, 1},
    {"exactly_at_waypoint_radius", {{0, {3000, 0, 0}, {250, 0, 0}, 30}}, far_car, true, origin, -1},
    {"inside_waypoint_radius", {{0, {3000, 0, 0}, {249.5f, 0, 0}, 30}}, far_car, true, origin, 0},
    {"exactly_at_car_radius", {{4, {150, 0, 0}, {2000, 0, 0}, 30}}, origin, false, {}, -1},
    {"inside_car_radius", {{4, {149, 0, 0}, {2000, 0, 0}, 30}}, origin, false, {}, 4},
    {"one_point_never", {{2, {10, 0, 0}, {10, 0, 0}, 1}}, origin, false, {}, -1},
    {"one_point_loses_to_a_good_slot",
     {{1, {5, 0, 0}, {5, 0, 0}, 1}, {4, {40, 0, 0}, {900, 0, 0}, 30}},
     origin,
     false,
     {},
     4},
    {"two_points", {{2, {10, 0, 0}, {500, 0, 0}, 2}}, origin, false, {}, 2},
    {"most_points", {{2, {10, 0, 0}, {3000, 0, 0}, 12176}}, origin, false, {}, 2},
    {"one_point_too_many", {{2, {10, 0, 0}, {3000, 0, 0}, 12177}}, origin, false, {}, -1},
    // No end within 250 m of the waypoint: a route from the car that gets
    // nearest it is taken; one that does not start at the car is not.
    {"fallback_from_the_car",
     {{1, {1500, 0, 0}, {350, 0, 0}, 30},
      {2, {1000, 50, 0}, {600, 0, 0}, 30},
      {4, {1030, 0, 0}, {400, 0, 0}, 30}},
     {1000, 0, 0},
     true,
     origin,
     4},
    {"fallback_needs_a_start_within_150",
     {{4, {1150, 0, 0}, {400, 0, 0}, 30}},
     {1000, 0, 0},
     true,
     origin,
     -1},
    {"no_fallback_without_waypoint", {{4, {1030, 0, 0}, {400, 0, 0}, 30}}, {1200, 0, 0}, false, {}, -1},
};

class SlotChoice : public GpsReader, public ::testing::WithParamInterface<ChoiceCase> {};

// In fallback_from_the_car the car is at x=1000 and the waypoint at the origin. Slot 1 ends
// nearest, 350 m away, but starts 500 m from the car and is out. Slots 2 and 4 start 50 m and 30 m
// from the car and end 600 m and 400 m from the waypoint, so slot 4 is taken.
TEST_P(SlotChoice, TakesTheSlotThatEndsNearest) {
    const ChoiceCase& c = GetParam();
    // All routes are in place before the single read, so the order in which a case lists them has
    // no influence; the tie case lists slot 6 first and still expects 3.
    for (const SlotRoute& r : c.routes) memory().write_route(r.slot, line_points(r.from, r.to, r.count));
    const bool found = read(c.car, c.has_waypoint, c.waypoint);
    ASSERT_EQ(found, c.chosen >= 0);
    if (!found) {
        EXPECT_EQ(route.path.valid, 0);
        return;
    }
    EXPECT_EQ(route.slot, c.chosen);
    EXPECT_EQ(route.path.valid, 1);
}

// The case name becomes part of the test name, so it must be unique in its table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SlotChoice, ::testing::ValuesIn(choice_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpsReader, FallbackLineOnlyInDebugAndOncePerSlot) {
    const Vec3 car{1000, 0, 0};
    // Starts 30 m from the car and ends 400 m from the waypoint, which only the fallback accepts.
    memory().write_route(4, line_points({1030, 0, 0}, {400, 0, 0}, 30));
    const char* line =
        "Routelume: no GPS route ends near the waypoint: slot 4 starts at the car and ends 400 m "
        "from it";

    ASSERT_TRUE(read(car, true, origin));
    EXPECT_EQ(count_lines(line), 0);  // Debug off

    // Without this the slot would count as already chosen, and the line, due once per choice,
    // would not appear even with Debug on.
    route.slot = -1;
    clear_route_path();
    settings.General.Debug = true;
    ASSERT_TRUE(read_after(300, car, true, origin));
    EXPECT_EQ(count_lines(line), 1);
    ASSERT_TRUE(read_after(300, car, true, origin));
    clear_route_path();  // rebuilt and logged again, but the slot stays chosen
    ASSERT_TRUE(read_after(300, car, true, origin));
    EXPECT_EQ(count_lines(line), 1);
    // The three are the read with Debug off, the one after the slot was forgotten and the one
    // after the last clear. The unchanged read in between logs nothing.
    EXPECT_EQ(count_lines("minimap route (GPS slot 4)"), 3);
}

TEST_F(GpsReader, NoRouteWithoutWaypointIsSilent) {
    // The nearer end is 900 m from the car, beyond the 150 m allowed without a waypoint.
    memory().write_route(3, line_points({900, 0, 0}, {2000, 0, 0}, 10));
    EXPECT_FALSE(read(origin));
    EXPECT_FALSE(read_after(300, origin));
    EXPECT_TRUE(lines().empty());
}

TEST_F(GpsReader, NoRouteToWaypointLoggedOnceUntilARouteIsFound) {
    // An earlier test may have used up the once-only line; a successful build makes it available
    // again.
    build_once_elsewhere();
    const char* line = "Routelume: no minimap route to this waypoint in the GPS slots:";
    EXPECT_FALSE(read(far_car, true, origin));
    EXPECT_FALSE(read_after(10, far_car, true, origin));
    // Three seconds is past the scan interval, so even a fresh full scan that finds nothing does
    // not repeat the line.
    EXPECT_FALSE(read_after(3000, far_car, true, origin));
    ASSERT_EQ(count_lines(line), 1);
    EXPECT_EQ(lines().back(), line);  // the slot summary is empty without Debug

    memory().write_route(0, line_points({3000, 0, 0}, {10, 0, 0}, 20));
    // Finding a route re-arms the message, which is why losing the route afterwards logs it a
    // second time.
    ASSERT_TRUE(read_after(10, far_car, true, origin));
    memory().clear_slot(0);
    clear_route_path();
    EXPECT_FALSE(read_after(10, far_car, true, origin));
    EXPECT_EQ(count_lines(line), 2);
}

TEST_F(GpsReader, DebugSummaryListsEverySlot) {
    build_once_elsewhere();
    settings.General.Debug = true;
    // Ends 900 m from the waypoint, too far to be chosen, while the car is nowhere near its start.
    // The summary still shows it, with a dash for each empty slot.
    memory().write_route(2, line_points({3000, 0, 0}, {900, 0, 0}, 5));
    EXPECT_FALSE(read(far_car, true, origin));
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(),
              "Routelume: no minimap route to this waypoint in the GPS slots: - - 5 pts (end 900 m) "
              "- - - - -");
}

TEST_F(GpsReader, NewRouteLine) {
    settings.General.Debug = true;
    // Stored from the far end: the car at x=-1 is 1 m from the last point. The route is turned
    // round, so the line reads from (0 0) to (40 0).
    memory().write_route(3, line_points({40, 0, 0}, {0, 0, 0}, 5));
    ASSERT_TRUE(read({-1, 0, 0}));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines().back(),
              "Routelume: minimap route (GPS slot 3, no map waypoint): 5 points, 40 m, from (0 0) "
              "to (40 0); slots: - - - 5 pts (end 1 m) - - - -");

    // Kept slot within the scan interval: no scan, so no summary.
    clear_route_path();
    // Clearing the path leaves slot 3 remembered. This read has a waypoint, so the "no map
    // waypoint" part disappears, and with no scan there is nothing after "slots:".
    ASSERT_TRUE(read_after(300, {-1, 0, 0}, true, {40, 0, 0}));
    EXPECT_EQ(lines().back(),
              "Routelume: minimap route (GPS slot 3): 5 points, 40 m, from (0 0) to (40 0); slots:");
}

// ---------------------------------------------------------------------------
// Throttle, fingerprint, rebuild
// ---------------------------------------------------------------------------

// The chosen slot is kept while it stays good, until the next full scan two
// seconds after the last one picks a nearer end.
TEST_F(GpsReader, KeepsTheSlotUntilTheNextScan) {
    memory().write_route(3, line_points({3000, 0, 0}, {100, 0, 0}, 30));
    ASSERT_TRUE(read(far_car, true, origin));
    EXPECT_EQ(route.slot, 3);
    // Ends 10 m from the waypoint against slot 3's 100 m, so any full scan would prefer it.
    memory().write_route(1, line_points({3000, 0, 0}, {10, 0, 0}, 30));
    ASSERT_TRUE(read_after(1000, far_car, true, origin));
    // 1750 ms after the scan. The throttle has long passed and memory is read again, but only the
    // kept slot is looked at.
    ASSERT_TRUE(read_after(750, far_car, true, origin));
    EXPECT_EQ(route.slot, 3);
    ASSERT_TRUE(read_after(250, far_car, true, origin));  // 2000 ms after the scan
    EXPECT_EQ(route.slot, 1);
}

TEST_F(GpsReader, ThrottleHoldsARouteFor250ms) {
    memory().write_route(1, line_points({0, 0, 0}, {500, 0, 0}, 51));
    ASSERT_TRUE(read(origin));
    const int32_t serial = route.path.serial;

    memory().clear_slot(1);  // the game drops the route...
    memory().fault_root();   // ...and no memory would be readable anyway
    // The answer stays true because the stored route is returned without touching memory.
    EXPECT_TRUE(read_after(100, origin));
    // 249 ms after the read, the last moment at which the throttle still holds.
    EXPECT_TRUE(read_after(149, origin));
    EXPECT_EQ(route.path.serial, serial);
    // Lifted so that the next read fails because the slot is empty, not because the root cannot be
    // read.
    memory().heal();
    EXPECT_FALSE(read_after(1, origin));  // 250 ms after the read: noticed
    clear_route_path();

    memory().write_route(1, line_points({0, 0, 0}, {500, 0, 0}, 51));
    lines().clear();
    EXPECT_TRUE(read_after(10, origin));  // a cleared route is not throttled
    EXPECT_EQ(count_lines("minimap route (GPS slot 1"), 1);
}

TEST_F(GpsReader, ClearedRouteIsReadAndLoggedAgainAtOnce) {
    memory().write_route(1, line_points({0, 0, 0}, {500, 0, 0}, 51));
    ASSERT_TRUE(read(origin));
    clear_route_path();
    // Only 5 ms later, far inside the throttle. The cleared route counts as new, so it is logged a
    // second time although memory did not change.
    ASSERT_TRUE(read_after(5, origin));
    EXPECT_EQ(route.path.valid, 1);
    EXPECT_EQ(count_lines("minimap route (GPS slot 1"), 2);
}

// The route changes between reads; whether it is rebuilt and whether the
// change is worth a log line.
struct ChangeStep {
    const char* what;
    std::function<void(GpsMemory&)> change;
    // Judged by the path's serial number, which changes with a rebuild and stays the same
    // otherwise.
    bool rebuilt;
    bool logged;
};

TEST_F(GpsReader, RebuildsOnChangeAndLogsOnlyNews) {
    const Vec3 waypoint{500, 0, 0};
    // 49 points give the line a true middle point, index 24, which a later step moves on its own.
    auto straight = [](Vec3 from, Vec3 to) { return line_points(from, to, 49); };
    // Each step works on what the one before left in memory, so the order matters. The quiet
    // changes are a start that advances 20 m, an end that moves half a metre and a middle point
    // that shifts slightly. An end that moves 2 m, a route 30 m longer at its start and another
    // slot are news.
    const ChangeStep steps[] = {
        {"first read",
         [&](GpsMemory& m) {
             m.write_route(2, straight({0, 0, 0}, {500, 0, 0}));
         },
         true, true},
        {"unchanged", [](GpsMemory&) {}, false, false},
        {"start follows the car",
         [&](GpsMemory& m) {
             m.write_route(2, straight({20, 0, 0}, {500, 0, 0}));
         },
         true, false},
        {"end moves 0.5 m",
         [&](GpsMemory& m) {
             m.write_route(2, straight({20, 0, 0}, {500.5f, 0, 0}));
         },
         true, false},
        {"middle point moves",
         [&](GpsMemory& m) {
             GpsPoint p = straight({20, 0, 0}, {500.5f, 0, 0})[24];
             // Both ends and the number of points stay the same, so a rebuild here means that the
             // points between the ends are compared too.
             m.set_point(2, 24, {p.x + 0.3f, p.y + 0.3f, p.z + 0.3f, p.word});
         },
         true, false},
        {"end moves 2 m",
         [&](GpsMemory& m) {
             m.write_route(2, straight({20, 0, 0}, {500.5f, 2, 0}));
         },
         true, true},
        {"route grows 30 m at the start",
         [&](GpsMemory& m) {
             m.write_route(2, straight({-10, 0, 0}, {500.5f, 2, 0}));
         },
         true, true},
        {"same route in another slot",
         [&](GpsMemory& m) {
             // With slot 2 empty the kept slot is no longer good, so the reader has to look for
             // another one although no scan is due yet.
             m.clear_slot(2);
             m.write_route(5, straight({-10, 0, 0}, {500.5f, 2, 0}));
         },
         true, true},
    };
    for (const ChangeStep& step : steps) {
        // Taken before the change, so that the comparison after the read covers this step only.
        const int32_t serial = route.path.serial;
        step.change(memory());
        lines().clear();
        // 300 ms clears the 250 ms throttle; a shorter wait would return the old route in every
        // step.
        ASSERT_TRUE(read_after(300, origin, true, waypoint)) << step.what;
        EXPECT_EQ(route.path.serial != serial, step.rebuilt) << step.what;
        EXPECT_EQ(count_lines("minimap route"), step.logged ? 1 : 0) << step.what;
    }
    EXPECT_EQ(route.slot, 5);
}

TEST_F(GpsReader, RebuildReplacesTheWholeRoute) {
    // Stored towards the car, at a height of 2 m. The 31 points are 10 m apart, 300 m in all.
    memory().write_route(6, line_points({300, 0, 2}, {0, 0, 2}, 31));
    ASSERT_TRUE(read({-2, 0, 0}, true, {310, 0, 0}));
    EXPECT_EQ(route.path.points.size(), 31u);
    EXPECT_FLOAT_EQ(route.path.points.front().x, 0);  // turned to start at the car
    EXPECT_FLOAT_EQ(route.path.length, 300);
    EXPECT_EQ(route.path.to_waypoint, 1);
    // With a waypoint the destination is the waypoint itself at 310, while the length still ends
    // with the last point at 300.
    EXPECT_FLOAT_EQ(route.path.destination.x, 310);

    // Shorter than the first route, 13 points instead of 31, so points or cumulative distances
    // left over from it would show in the sizes.
    memory().write_route(6, line_points({0, 0, 2}, {0, 120, 2}, 13));
    ASSERT_TRUE(read_after(300, {0, -1, 0}));
    EXPECT_EQ(route.path.points.size(), 13u);
    EXPECT_EQ(route.path.cumulative.size(), 13u);
    EXPECT_FLOAT_EQ(route.path.length, 120);
    EXPECT_EQ(route.path.to_waypoint, 0);
    // Without a waypoint the destination falls back to the route's last point.
    EXPECT_FLOAT_EQ(route.path.destination.y, 120);
}

// ---------------------------------------------------------------------------
// Directions
// ---------------------------------------------------------------------------

struct Expected {
    uint32_t point_index, kind, side;
};

// The change runs after the route and its entries are written, so it damages a block that was
// whole.
struct DirectionCase {
    const char* name;
    std::vector<GpsDirection> entries;
    std::function<void(GpsMemory&)> change;  // after the route is written
    bool valid;
    std::vector<Expected> expected;
};

// Valid point indexes are therefore 0 to 20, and 21 is the first one past the route.
constexpr uint32_t route_points = 21;
const auto no_change = [](GpsMemory&) {};

std::vector<GpsDirection> sixty_four_turns() {
    std::vector<GpsDirection> entries;
    // The remainder keeps the point index inside the route for all 64 entries, and the side
    // alternates between 1 and 2 so that swapped neighbours would be noticed.
    for (uint32_t i = 0; i < 64; ++i) entries.push_back({i % route_points, 2, 2, 1 + i % 2});
    return entries;
}

std::vector<Expected> sixty_four_expected() {
    std::vector<Expected> expected;
    for (uint32_t i = 0; i < 64; ++i) expected.push_back({i % route_points, 2, 1 + i % 2});
    return expected;
}

// An entry holds the point index, a type, the kind and the side. {10, 2, 3, 2} is thus expected as
// point 10, kind 3, side 2; the type only decides whether the entry is used.
const std::vector<GpsDirection> three_turns = {{3, 2, 2, 1}, {10, 2, 3, 2}, {20, 2, 7, 0}};

// Two levels of refusal are told apart. An entry whose type is not 2 or whose index is past the
// points is skipped alone, and the block stays valid. A limit above 64, a count above the limit or
// a pointer that is null or unreadable rejects the whole block. A count of zero is valid with a
// usable pointer and invalid with a null one.
const DirectionCase direction_cases[] = {
    {"turn_entries", three_turns, no_change, true, {{3, 2, 1}, {10, 3, 2}, {20, 7, 0}}},
    {"other_type_skipped", {{3, 1, 2, 1}, {10, 2, 3, 2}, {12, 0, 2, 2}}, no_change, true, {{10, 3, 2}}},
    {"past_the_points_skipped",
     {{21, 2, 2, 1}, {20, 2, 6, 2}, {0xFFFFFFFF, 2, 2, 1}},
     no_change,
     true,
     {{20, 6, 2}}},
    {"limit_64_full", sixty_four_turns(), no_change, true, sixty_four_expected()},
    {"limit_65", three_turns, [](GpsMemory& m) { m.set_direction_limit(0, 65); }, false, {}},
    {"count_above_limit",
     three_turns,
     [](GpsMemory& m) {
         // The limit drops to 2 while the count is 3, so the block contradicts itself although its
         // entries are readable.
         m.set_direction_limit(0, 2);
         m.set_direction_count(0, 3);
     },
     false,
     {}},
    {"null_pointer", three_turns, [](GpsMemory& m) { m.set_direction_pointer(0, 0); }, false, {}},
    {"count_zero", three_turns, [](GpsMemory& m) { m.set_direction_count(0, 0); }, true, {}},
    {"count_zero_null_pointer", {}, [](GpsMemory& m) { m.set_direction_pointer(0, 0); }, false, {}},
    {"entries_unreadable", three_turns, [](GpsMemory& m) { m.fault_directions(0); }, false, {}},
    {"entries_run_into_no_access",
     three_turns,
     [](GpsMemory& m) { m.set_direction_pointer(0, m.unmapped_address() - 16); },
     false,
     {}},
    {"pointer_below_64k", three_turns, [](GpsMemory& m) { m.set_direction_pointer(0, 0x1000); }, false, {}},
    {"pointer_wraps",
     three_turns,
     [](GpsMemory& m) { m.set_direction_pointer(0, 0xFFFFFFFFFFFFFFF0ull); },
     false,
     {}},
};

class Directions : public GpsReader, public ::testing::WithParamInterface<DirectionCase> {};

// The route is stored from its far end, so the positions must be the raw
// points, not those of the turned route.
TEST_P(Directions, BlockBoundsAndEntries) {
    const DirectionCase& c = GetParam();
    const std::vector<GpsPoint> raw = line_points({200, 0, 10}, {0, 0, 0}, route_points);
    memory().write_route(0, raw, c.entries);
    c.change(memory());
    // Must succeed in every case: a directions block that is refused does not cost the route.
    ASSERT_TRUE(read(origin));
    EXPECT_EQ(route.slot, 0);
    EXPECT_EQ(route.directions_valid, c.valid);
    ASSERT_EQ(route.directions.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const GameDirection& d = route.directions[i];
        // Index 3 counts from the stored start at x=200. Looking it up in the turned route would
        // give a point near the car instead.
        const GpsPoint& p = raw[c.expected[i].point_index];
        EXPECT_EQ(d.position.x, p.x) << i;
        EXPECT_EQ(d.position.y, p.y) << i;
        EXPECT_EQ(d.position.z, p.z) << i;
        EXPECT_EQ(d.kind, c.expected[i].kind) << i;
        EXPECT_EQ(d.side, c.expected[i].side) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Directions, ::testing::ValuesIn(direction_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpsReader, DirectionsReadAfreshWhileTheRouteIsKept) {
    memory().write_route(0, line_points({0, 0, 0}, {200, 0, 0}, 21), three_turns);
    ASSERT_TRUE(read(origin));
    const int32_t serial = route.path.serial;
    EXPECT_EQ(route.directions.size(), 3u);

    // Only the directions change. The route's points are untouched, so the old entries must vanish
    // without a rebuild.
    memory().set_direction_pointer(0, 0);
    ASSERT_TRUE(read_after(300, origin));
    EXPECT_FALSE(route.directions_valid);
    EXPECT_TRUE(route.directions.empty());

    memory().set_direction_pointer(0, memory().directions_address(0));
    memory().set_direction_entries(0, {{5, 2, 3, 2}});
    memory().set_direction_count(0, 1);
    ASSERT_TRUE(read_after(300, origin));
    EXPECT_TRUE(route.directions_valid);
    ASSERT_EQ(route.directions.size(), 1u);
    EXPECT_EQ(route.directions[0].kind, 3u);
    // The same serial over all the reads shows that directions are not part of what triggers a
    // rebuild.
    EXPECT_EQ(route.path.serial, serial);
}

TEST(DirectionKindName, NamesAndUnknown) {
    const char* names[] = {"straight", "1?", "turn", "keep", "turn (4)", "turn (5)", "U-turn", "arrive"};
    for (uint32_t kind = 0; kind < 8; ++kind) {
        // The function and the table are compared with the same list, so they cannot drift apart
        // for the eight known kinds.
        EXPECT_STREQ(direction_kind_name(kind), names[kind]);
        EXPECT_STREQ(direction_kind_names[kind], names[kind]);
    }
    // 8 is the first kind outside the table and 0xFFFFFFFF the largest possible; both must be
    // caught before the table is indexed.
    EXPECT_STREQ(direction_kind_name(8), "?");
    EXPECT_STREQ(direction_kind_name(0xFFFFFFFF), "?");
}

// ---------------------------------------------------------------------------
// Faults and garbage: a slot that cannot be read whole is skipped
// ---------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::function<void(GpsMemory&, NoAccessRegion&)> fault;
    int chosen;  // -1: no route
};

constexpr uint32_t fault_route_points = 1001;  // 16 KB of points: several pages

// Slots 0 and 1 hold the same route. Damage that shows while slot 0 is being judged leads to slot
// 1; damage to the root, record or slot array, which both share, gives no route. Damage between
// the ends shows only after slot 0 is chosen, and the read then fails without turning to slot 1.
const FaultCase fault_cases[] = {
    {"healthy", [](GpsMemory&, NoAccessRegion&) {}, 0},
    {"root_word_unreadable", [](GpsMemory& m, NoAccessRegion&) { m.fault_root(); }, -1},
    {"root_word_null", [](GpsMemory& m, NoAccessRegion&) { m.set_root_pointer(0); }, -1},
    {"record_no_access", [](GpsMemory& m, NoAccessRegion& none) { m.set_root_pointer(none.address()); },
     -1},
    {"record_unreadable", [](GpsMemory& m, NoAccessRegion&) { m.fault_record(); }, -1},
    {"record_low_garbage", [](GpsMemory& m, NoAccessRegion&) { m.set_root_pointer(0x40); }, -1},
    {"slot_array_null", [](GpsMemory& m, NoAccessRegion&) { m.set_slots_pointer(0); }, -1},
    {"slot_array_no_access",
     [](GpsMemory& m, NoAccessRegion& none) { m.set_slots_pointer(none.address()); }, -1},
    {"slot_array_at_the_top",
     [](GpsMemory& m, NoAccessRegion&) { m.set_slots_pointer(0xFFFFFFFFFFFFFF80ull); }, -1},
    {"count_unreadable",
     [](GpsMemory& m, NoAccessRegion&) { m.fault_slot_field(0, layout::point_count_offset); }, 1},
    {"count_garbage", [](GpsMemory& m, NoAccessRegion&) { m.set_point_count(0, 0xFFFFFFFF); }, 1},
    {"count_zero", [](GpsMemory& m, NoAccessRegion&) { m.set_point_count(0, 0); }, 1},
    {"last_point_unreadable",
     [](GpsMemory& m, NoAccessRegion&) { m.fault_point(0, fault_route_points - 1); }, 1},
    {"end_point_not_a_number",
     [](GpsMemory& m, NoAccessRegion&) {
         // Each comparison with a NaN distance is false, so such an end must not pass for a near
         // one.
         const float nan = std::numeric_limits<float>::quiet_NaN();
         m.set_point(0, 0, {nan, nan, 0, 0});
     },
     1},
    // The ends read well, so slot 0 is chosen; its points then cannot be copied.
    {"middle_point_unreadable", [](GpsMemory& m, NoAccessRegion&) { m.fault_point(0, 500); }, -1},
    // Garbage memory: finite heights so large that the route's arithmetic
    // overflows (a point between them would lie at an infinite height).
    {"end_height_huge",
     [](GpsMemory& m, NoAccessRegion&) {
         m.set_point(0, 0, {0, 0, 1.8e38f, 0});
     },
     1},
    {"middle_heights_huge",
     [](GpsMemory& m, NoAccessRegion&) {
         // Each height fits a float, but their difference of 3.6e38 exceeds the largest one, about
         // 3.4e38, and becomes infinite.
         m.set_point(0, 500, {500, 0, 1.8e38f, 0});
         m.set_point(0, 501, {501, 0, -1.8e38f, 0});
     },
     -1},
    {"middle_point_infinite",
     [](GpsMemory& m, NoAccessRegion&) {
         m.set_point(0, 500, {std::numeric_limits<float>::infinity(), 0, 0, 0});
     },
     -1},
};

class Faults : public GpsReader, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, SkipsWhatCannotBeReadAndNeverCrashes) {
    const FaultCase& c = GetParam();
    NoAccessRegion none;
    const std::vector<GpsPoint> points = line_points({0, 0, 0}, {1000, 0, 0}, fault_route_points);
    memory().write_route(0, points);
    // At equal distance the lower slot wins, so slot 1 can be chosen only when slot 0 has been
    // rejected.
    memory().write_route(1, points);
    c.fault(memory(), none);
    const bool found = read(origin);
    ASSERT_EQ(found, c.chosen >= 0);
    if (found) { EXPECT_EQ(route.slot, c.chosen); }
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults, ::testing::ValuesIn(fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// With slot 0's points starting on a page of their own, its count reads well
// and its first point does not: the slot is still skipped.
TEST_F(GpsReader, FirstPointUnreadableWithCountReadable) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // The shift places slot 0 so that its header ends one page and its points begin the next. Page
    // protection can then take the points away and leave the count readable.
    GpsMemory shifted(GpsMemory::Options{page - layout::points_offset});
    // The shared memory's root now leads to the second instance, which lives only as long as this
    // test; the next SetUp points it back.
    memory().set_root_pointer(shifted.record_address());
    const std::vector<GpsPoint> points = line_points({0, 0, 0}, {100, 0, 0}, 11);
    shifted.write_route(0, points);
    shifted.write_route(1, points);
    ASSERT_TRUE(read(origin));
    EXPECT_EQ(route.slot, 0);

    clear_route_path();
    shifted.fault_point(0, 0);
    // Enough time for a new scan and a new address lookup, so slot 0 is judged again from memory.
    now += 10'000;
    ASSERT_TRUE(read(origin));
    EXPECT_EQ(route.slot, 1);
}

// ---------------------------------------------------------------------------
// Slot address and end distance
// ---------------------------------------------------------------------------

TEST_F(GpsReader, SlotAddressLookedUpAtMostOnceASecond) {
    const uintptr_t slot0 = memory().slot_address(0);
    // This first call fills the cache, and the times below count from it.
    EXPECT_EQ(gps_slot_address(0, now), slot0);
    EXPECT_EQ(gps_slot_address(3, now), memory().slot_address(3));
    // The index is simply multiplied by the slot size, so -1 gives the address one slot below slot
    // 0.
    EXPECT_EQ(gps_slot_address(-1, now), slot0 - layout::slot_size);

    memory().set_slots_pointer(slot0 + 0x1000);
    EXPECT_EQ(gps_slot_address(0, now + 1000), slot0);
    // The cached address is used up to and including 1000 ms and looked up again from 1001 ms on.
    EXPECT_EQ(gps_slot_address(0, now + 1001), slot0 + 0x1000);

    // A null result is looked up again on every call.
    memory().set_root_pointer(0);
    EXPECT_EQ(gps_slot_address(0, now + 3000), 0u);
    memory().set_root_pointer(memory().record_address());
    // Only 1 ms after the null result. Had that been cached, the restored pointer would go unseen
    // for a second.
    EXPECT_EQ(gps_slot_address(0, now + 3001), slot0 + 0x1000);
}

TEST_F(GpsReader, EndDistanceIsHorizontalToTheNearerEnd) {
    memory().write_route(3, line_points({0, 0, 0}, {30, 40, 9}, 6));
    struct Case {
        Vec3 position;
        float distance;
    };
    // Heights do not count, so 100 m above the first point is still 0. (-3, -4) is 5 m from the
    // start by the 3-4-5 triangle. (15, 20) lies on the route itself but is 25 m from both ends,
    // and that is the value wanted.
    const Case cases[] = {
        {{0, 0, 100}, 0}, {{30, 40, -50}, 0}, {{-3, -4, 0}, 5}, {{30, 44, 0}, 4}, {{15, 20, 0}, 25}};
    for (const Case& c : cases) {
        // Starts at a value no distance can have, so a result that was never written would be
        // noticed.
        float distance = -1;
        uint32_t count = 0;
        ASSERT_TRUE(gps_slot_end_distance(3, c.position, now, distance, count));
        EXPECT_NEAR(distance, c.distance, 1e-4f);
        EXPECT_EQ(count, 6u);
    }
    float distance = 0;
    uint32_t count = 0;
    EXPECT_FALSE(gps_slot_end_distance(2, origin, now, distance, count));  // empty slot
}

}  // namespace
