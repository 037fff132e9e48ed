// Once warm, keeping the turn signs takes no memory from the heap: the shape
// scan and the matching reuse their room. Counted by replacing the global
// allocator for this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "arrows/arrows.h"
#include "markers/markers.h"
#include "route_fixture.h"
#include "settings/settings.h"
#include "signs/signs.h"
#include "support/game_double.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// What the game does inside a call is the game's memory, not the plug-in's.
int32_t invoke_uncounted(void* user_data, uint64_t id, NativeCall* call) {
    const bool was = counting.exchange(false);
    const int32_t result = game_double::GameDouble::host_invoke(user_data, id, call);
    counting = was;
    return result;
}

TEST(SignAllocation, DrivingPastTurnsAllocatesNothingOnceWarm) {
    const std::vector<Vec3> corners = route_fixture::road_of_legs(
        {{150, 90}, {100, -90}, {120, 45}, {80, -120}, {60, 100}, {200, 0}}, 12);
    const RoutePath path = route_fixture::route_through(corners);
    ASSERT_TRUE(path.valid);

    for (bool from_game : {false, true}) {
        SCOPED_TRACE(from_game ? "game directions" : "route shape");
        game_double::GameDouble game;
        game.set_road(corners);
        HostApi table = *game.host_table();
        table.invoke = invoke_uncounted;
        const HostApi* previous = host_api.exchange(&table);
        settings = Settings();
        turn_signs.clear();
        live_markers.clear();
        game_directions.clear();
        directions_valid = from_game;
        if (from_game) {
            for (size_t i = 1; i + 1 < corners.size(); ++i)
                game_directions.push_back({corners[i], 2, i % 2 ? 2u : 1u});
        }

        size_t most_signs = 0;
        auto drive = [&](bool count) {
            for (float s = 0; s < path.length; s += 0.5f) {
                counting = count;
                update_turn_signs(path, s, 40);
                fade_markers(turn_signs, 1.0f / 60);
                counting = false;
                most_signs = std::max(most_signs, turn_signs.size());
            }
        };
        allocations = 0;
        drive(false);
        drive(true);
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_GE(most_signs, 2u);  // the drive did meet turns

        turn_signs.clear();
        host_api.store(previous);
    }
    settings = Settings();
    game_directions.clear();
    directions_valid = false;
}

}  // namespace
