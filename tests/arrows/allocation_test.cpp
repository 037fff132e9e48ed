// Once the lists have reached their size, a pass of the frame update takes
// no memory from the heap: counted by replacing the global allocator.
#include "plugin_world.h"
#include "pass/pass.h"
#include "settings/settings.h"
#include "support/heap_counter.h"

using heap_counter::allocations;
using heap_counter::counting;
using heap_counter::invoke_uncounted;

extern "C" int32_t tamo_plugin_init(const HostApi* api, PluginInfo* info);
extern "C" void tamo_plugin_shutdown(const HostApi* api);

namespace {

class Allocation : public PluginWorld {
protected:
    void SetUp() override {
        PluginWorld::SetUp();
        tamo_plugin_shutdown(game.host_table());
        table = *game.host_table();
        table.invoke = invoke_uncounted;
        ASSERT_EQ(tamo_plugin_init(&table, &info), 0);
    }
    void TearDown() override {
        tamo_plugin_shutdown(&table);
        PluginWorld::TearDown();
    }
    HostApi table{};
};

TEST_F(Allocation, ADriveAllocatesNothingOnceWarm) {
    lay_route(straight(3000), true);
    float s = 50;
    bool count = false;
    auto drive = [&](int frames, float speed) {
        game.speed = speed;
        for (int i = 0; i < frames; ++i) {
            s += speed * game.frame_time;
            game.place_car(s);
            sim::VirtualClock::advance_ns(static_cast<int64_t>(game.frame_time * 1e9));
            game.begin_pass();
            counting = count;
            uint64_t player[2];
            read_player(player);
            run_pass(player);
            counting = false;
        }
        check_invariants();
    };
    // Warm: speeding up to 30 m/s and slowing down again fills the lists to
    // their largest and lets arrows fade in and out.
    drive(1200, 30);
    drive(600, 5);
    settings.Arrows.Glow = true;
    count = true;
    drive(600, 30);
    drive(600, 5);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(s, 1000);
}

}  // namespace
