// Once the lists have reached their size, a pass of the frame update takes
// no memory from the heap: counted by replacing the global allocator.
#include <atomic>
#include <cstdlib>
#include <new>

#include "plugin_world.h"
#include "settings/settings.h"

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

extern "C" int32_t tamo_plugin_init(const HostApi* api, PluginInfo* info);
extern "C" void tamo_plugin_shutdown(const HostApi* api);

namespace {

// What the game does inside a call is the game's memory, not the plug-in's.
int32_t invoke_uncounted(void* user_data, uint64_t id, NativeCall* call) {
    bool was = counting.exchange(false);
    int32_t result = game_double::GameDouble::host_invoke(user_data, id, call);
    counting = was;
    return result;
}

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
            update_arrows();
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
