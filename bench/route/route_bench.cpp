// The route queries the frame update asks many times a frame, and the rebuild
// of the longest route the game keeps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "route/route.h"

namespace {

constexpr uint32_t longest_route = 12176;

// Raw game points of a winding road, about a metre apart.
std::vector<uint32_t> winding_raw_points(uint32_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> turn(-0.05f, 0.05f);
    // Four words a point: the float bits of x, y and z, then a word left at zero.
    std::vector<uint32_t> words(size_t{count} * 4);
    float x = 0, y = 0, heading = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Height climbs a centimetre a point to 4.99 m, then drops back to 0 every 500 points.
        const float xyz[3] = {x, y, 0.01f * static_cast<float>(i % 500)};
        std::memcpy(&words[size_t{i} * 4], xyz, sizeof xyz);
        heading += turn(random);
        // Steps cycle through 0.6, 1.0 and 1.4 m, so the spacing is uneven while its mean stays at
        // one metre.
        const float step = 0.6f + 0.8f * static_cast<float>(i % 3) / 2;
        x += step * std::cos(heading);
        y += step * std::sin(heading);
    }
    return words;
}

RoutePath longest_path() {
    const std::vector<uint32_t> raw = winding_raw_points(longest_route);
    RoutePath path;
    build_route_path(raw.data(), longest_route, {}, {}, false, path);
    return path;
}

void point_at_on_longest_route(benchmark::State& state) {
    const RoutePath path = longest_path();
    std::mt19937 random(1);
    std::uniform_real_distribution<float> along(0, path.length);
    // Places are drawn before timing starts, so the loop pays for no random numbers. The size is a
    // power of two because the index wraps with & 255, and the scattered order keeps successive
    // queries from walking along the route.
    float s[256];
    for (float& value : s) value = along(random);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(point_at(path, s[i++ & 255]));
}
BENCHMARK(point_at_on_longest_route);

// The car followed within [s - 150, s + 400].
void locate_in_550m_window(benchmark::State& state) {
    const RoutePath path = longest_path();
    // Halfway along, the whole window fits on the route: with about 12 km of road it runs from
    // near 5.9 to 6.5 km, so neither end is cut short.
    const float s_car = path.length / 2;
    Vec3 car = point_at(path, s_car);
    car.x += 3;
    for (auto _ : state) {
        float s = 0, off = 0;
        locate_on_route(path, car, s_car - 150, s_car + 400, s, off);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(off);
    }
}
BENCHMARK(locate_in_550m_window);

void build_longest_route_fresh(benchmark::State& state) {
    const std::vector<uint32_t> raw = winding_raw_points(longest_route);
    for (auto _ : state) {
        // Declared inside the loop, so each pass starts from an empty path and its time includes
        // allocating the storage and freeing it again.
        RoutePath path;
        benchmark::DoNotOptimize(build_route_path(raw.data(), longest_route, {}, {}, false, path));
        benchmark::DoNotOptimize(path.length);
    }
}
BENCHMARK(build_longest_route_fresh);

// As the reader builds: into the storage of the route it replaces.
void build_longest_route_into_kept_storage(benchmark::State& state) {
    const std::vector<uint32_t> raw = winding_raw_points(longest_route);
    // Declared outside the loop, unlike in the fresh build, so the path left by one pass is handed
    // to the next; the difference between the two benchmarks shows what reuse saves.
    RoutePath path;
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_route_path(raw.data(), longest_route, {}, {}, false, path));
        benchmark::DoNotOptimize(path.length);
    }
}
BENCHMARK(build_longest_route_into_kept_storage);

}  // namespace

BENCHMARK_MAIN();
