// Once warm, keeping the turn signs takes no memory from the heap: the shape
// scan and the matching reuse their room. Counted by replacing the global
// allocator for this test program (support/heap_counter).
#include <gtest/gtest.h>

#include "arrows/arrows.h"
#include "markers/markers.h"
#include "route_fixture.h"
#include "settings/settings.h"
#include "signs/signs.h"
#include "support/game_double.h"
#include "support/heap_counter.h"

using heap_counter::allocations;
using heap_counter::counting;
using heap_counter::invoke_uncounted;

namespace {

TEST(SignAllocation, DrivingPastTurnsAllocatesNothingOnceWarm) {
    const std::vector<Vec3> corners =
        route_fixture::road_of_legs({{150, 90}, {100, -90}, {120, 45}, {80, -120}, {60, 100}, {200, 0}},
                                    12);
    const RoutePath path = route_fixture::route_through(corners);
    ASSERT_TRUE(path.valid);

    for (bool from_game : {false, true}) {
        SCOPED_TRACE(from_game ? "game directions" : "route shape");
        game_double::GameDouble game;
        game.set_road(corners);
        HostApi table = *game.host_table();
        table.invoke = invoke_uncounted;
        // The table lives only for this pass of the loop, so the previous pointer is kept and must
        // go back before the pass ends.
        const HostApi* previous = core.host_api.exchange(&table);
        settings = Settings();
        markers.turn_signs.clear();
        markers.live_markers.clear();
        route.directions.clear();
        route.directions_valid = from_game;
        if (from_game) {
            // Only the inner corners get a direction, as the road's two ends are no turns; odd
            // indices get 2 and even ones 1, so corner 1 gets 2 and corner 2 gets 1.
            for (size_t i = 1; i + 1 < corners.size(); ++i)
                route.directions.push_back({corners[i], 2, i % 2 ? 2u : 1u});
        }

        size_t most_signs = 0;
        auto drive = [&](bool count) {
            for (float s = 0; s < path.length; s += 0.5f) {
                // Counting is on for just the three sign calls, so the loop's own bookkeeping
                // stays out of the total.
                counting = count;
                update_turn_signs(path, s, 40);
                spawn_markers(markers.turn_signs);
                fade_markers(markers.turn_signs, 1.0f / 60);
                counting = false;
                most_signs = std::max(most_signs, markers.turn_signs.size());
            }
        };
        allocations = 0;
        // The first drive lets the containers grow uncounted; the second covers the same distances
        // without clearing them, so whatever it allocates is a repeated cost.
        drive(false);
        drive(true);
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_GE(most_signs, 2u);  // the drive did meet turns

        markers.turn_signs.clear();
        core.host_api.store(previous);
    }
    // The last pass leaves the directions filled and marked valid, and these globals would carry
    // over into later tests.
    settings = Settings();
    route.directions.clear();
    route.directions_valid = false;
}

}  // namespace
