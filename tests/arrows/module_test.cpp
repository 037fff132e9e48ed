// The built module driven through its exports by the substitute host, with
// the game double and a route laid in GPS memory: what the game holds after
// each pass, and the clean-up by a second load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/host.h"
#include "memory/gps_memory.h"
#include "support/game_double.h"

using game_double::GameDouble;
using game_double::MarkerObject;
namespace fs = std::filesystem;

namespace {

// The known chevron box the double reports (and the module uses).
constexpr Vec3 box_min{-0.499f, -0.175f, -0.325f};
constexpr Vec3 box_max{0.499f, -0.017f, 0.336f};
constexpr float road_z = 10;
constexpr float height = 0.03f;  // the default Height above the road

struct Shown {
    float s;  // route distance (the route runs along +x from x = 0)
    float alpha;
};

class Module : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* copy : {"first", "second"}) {
            fs::create_directories(folder.path() + copy);
            fs::copy_file(ROUTELUME_MODULE_PATH, folder.path() + copy + "/Routelume.asi");
        }
        std::vector<sim::GpsPoint> route;
        std::vector<Vec3> road;
        for (float x = 0; x <= 1500; x += 10) {
            route.push_back({x, 0, road_z, 0});
            road.push_back({x, 0, road_z});
        }
        memory.write_route(0, route);
        game.set_road(road);
        game.waypoint_set = true;
        game.waypoint = {1500, 0, road_z};
        options.image_base = memory.image_base();
        options.build_stamp = memory.build_stamp();
    }

    std::unique_ptr<sim::PluginHost> start(const char* copy) {
        auto host = std::make_unique<sim::PluginHost>(options);
        host->set_invoke(game.invoke_handler());
        std::string error;
        EXPECT_TRUE(host->load(folder.path() + copy + "/Routelume.asi", &error)) << error;
        EXPECT_EQ(host->init(), 0);
        return host;
    }

    void place_car(float s) {
        car_s = s;
        game.car_position = {s, 0, road_z + 0.5f};
    }

    void pass(sim::PluginHost& host) {
        game.begin_pass();
        host.run_pass();
        EXPECT_TRUE(game.misuse.empty());
    }

    // Every object the game holds, checked to be a chevron lying on the road
    // and pointing along the route; nearest first.
    std::vector<Shown> shown() {
        std::vector<Shown> result;
        for (const auto& [handle, object] : game.objects) {
            auto corners = game_double::object_corners(object, box_min, box_max);
            Vec3 middle{};
            float lowest = 1e9f;
            for (Vec3 c : corners) {
                middle = {middle.x + c.x / 8, middle.y + c.y / 8, middle.z + c.z / 8};
                lowest = std::min(lowest, c.z);
            }
            EXPECT_NEAR(middle.y, 0, 0.01f);
            EXPECT_NEAR(lowest, road_z + height, 1e-3f);
            Vec3 forward = game_double::object_axis(object, {0, 0, 1});
            EXPECT_NEAR(forward.x, 1, 1e-3f);
            EXPECT_NEAR(std::fmod(object.alpha * 8, 1.0f), 0, 1e-4f);  // one of the eight steps
            result.push_back({middle.x, object.alpha});
        }
        std::sort(result.begin(), result.end(), [](const Shown& a, const Shown& b) { return a.s < b.s; });
        return result;
    }

    void expect_at(const std::vector<float>& ahead) {
        std::vector<Shown> now = shown();
        ASSERT_EQ(now.size(), ahead.size()) << "car at " << car_s;
        for (size_t i = 0; i < ahead.size(); ++i) EXPECT_NEAR(now[i].s, car_s + ahead[i], 0.01f);
    }

    // While moving with the defaults at a speed below 22.5 m/s: arrows every
    // 18 m from within 18 m of car_s + 15 on, reaching at least car_s + 65 - 18;
    // passed ones gone within one fade (0.4 s).
    void expect_moving(float speed) {
        std::vector<Shown> now = shown();
        std::vector<float> staying;
        for (const Shown& object : now) {
            EXPECT_GE(object.s, car_s + 15 - speed * 0.42f - 0.2f) << "a passed arrow stayed";
            if (object.s >= car_s + 15 && object.s <= car_s + 65 + 18) staying.push_back(object.s);
        }
        ASSERT_FALSE(staying.empty()) << "car at " << car_s;
        EXPECT_LT(staying.front(), car_s + 15 + 18 + 0.01f);
        EXPECT_GE(staying.back(), car_s + 65 - 18 - 0.01f);
        for (size_t i = 1; i < staying.size(); ++i)
            EXPECT_NEAR(staying[i] - staying[i - 1], 18, 0.01f) << "car at " << car_s;
    }

    game_double::ScopedTempFolder folder;
    GameDouble game;
    sim::GpsMemory memory;
    sim::HostOptions options;
    float car_s = 0;
};

TEST_F(Module, DrivesAndASecondLoadCleansUp) {
    game.frame_time = static_cast<float>(options.frame_ns) / 1e9f;
    auto first = start("first");

    // Standing: 16, 34, 52 ahead from the first pass on, fading in.
    place_car(100);
    for (int i = 0; i < 60 && !HasFailure(); ++i) {
        pass(*first);
        expect_at({16, 34, 52});
    }
    for (const Shown& object : shown()) EXPECT_FLOAT_EQ(object.alpha, 1);

    // Driving at 12 m/s for ten seconds, then standing again.
    game.speed = 12;
    for (int i = 0; i < 600 && !HasFailure(); ++i) {
        place_car(car_s + game.speed * game.frame_time);
        pass(*first);
        expect_moving(game.speed);
    }
    game.speed = 0;
    for (int i = 0; i < 180 && !HasFailure(); ++i) {
        pass(*first);
        expect_moving(0);
    }

    // Out of the car everything goes at once; back in, arrows start afresh.
    game.in_vehicle = false;
    pass(*first);
    EXPECT_TRUE(game.objects.empty());
    game.in_vehicle = true;
    pass(*first);
    expect_at({16, 34, 52});
    for (int i = 0; i < 10; ++i) pass(*first);

    // Unloaded: the chevrons stay in the game, listed in the ledger.
    std::vector<int32_t> left = game.alive_handles();
    ASSERT_EQ(left.size(), 3u);
    first->shutdown();
    first->unload();
    EXPECT_EQ(game.alive_handles(), left);

    auto second = start("second");
    pass(*second);
    for (int32_t handle : left) EXPECT_EQ(game.objects.count(handle), 0u) << handle;
    EXPECT_EQ(game.unknown_deletes, 0);
    EXPECT_NE(std::find(second->log_lines().begin(), second->log_lines().end(),
                        "Routelume: removed 3 markers left by the last load"),
              second->log_lines().end());
    expect_at({16, 34, 52});
    second->shutdown();
    second->unload();
}

// A host that inits again after a shutdown, with the module still loaded: the
// new load cleans up what the ledger lists and then tracks only its own objects.
TEST_F(Module, ASecondInitWithoutAnUnloadStartsClean) {
    game.frame_time = static_cast<float>(options.frame_ns) / 1e9f;
    auto host = start("first");
    place_car(100);
    for (int i = 0; i < 60; ++i) pass(*host);
    const std::vector<int32_t> first = game.alive_handles();
    ASSERT_EQ(first.size(), 3u);
    host->shutdown();

    ASSERT_EQ(host->init(), 0);
    for (int i = 0; i < 60 && !HasFailure(); ++i) pass(*host);
    for (int32_t handle : first) EXPECT_EQ(game.objects.count(handle), 0u) << handle;
    expect_at({16, 34, 52});
    game.speed = 12;
    for (int i = 0; i < 300 && !HasFailure(); ++i) {
        place_car(car_s + game.speed * game.frame_time);
        pass(*host);
        expect_moving(game.speed);
    }
    EXPECT_EQ(game.unknown_deletes, 0);
    host->shutdown();
    host->unload();
}

}  // namespace
