// The frame update's cost against a game that costs nothing: a steady drive
// along a long winding route, the pieces of a pass on their own, and the
// settings file work that a pass does now and then. Figures per pass are
// taken one pass at a time with the real clock, so the median and the tail
// (p99, p99.9, max) show beside the mean that Google Benchmark reports.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include <valgrind/callgrind.h>

#include "free_game.h"
#include "routes.h"
#include "markers/markers.h"
#include "pass/pass.h"
#include "platform/platform.h"
#include "route/route.h"
#include "settings/settings.h"
#include "signs/signs.h"

// Every heap allocation of the program, counted while `counting` is on.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Not inlined: inlined, gcc sees free() meet a pointer from operator new and
// warns, not knowing that this operator new is malloc.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr float drive_speed = 20;  // m/s
constexpr float start_s = 100;     // where the car starts along the bench's own route
constexpr int warm_passes = 2000;  // about 280 m: speed settled, arrows and signs standing
// About 1.4 km; ROUTELUME_BENCH_PASSES asks for another number (under
// callgrind, fewer do).
int measured_passes() {
    const char* text = std::getenv("ROUTELUME_BENCH_PASSES");
    return text ? std::max(1, std::atoi(text)) : 10000;
}

int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The plug-in's module state back to load time, the settings to their defaults.
void reset_plugin() {
    hide_all();
    markers = MarkersState{};
    settings = Settings{};
    pass = PassState{};
    clear_route_path();
}

// One car on one route, in the game that costs nothing.
struct Drive {
    bench::FreeGame game;
    RoutePath road;  // the route as the game knows it, to move the car along
    float s = start_s;

    Drive(uint32_t points, bool game_turns) {
        const std::vector<Vec3> route = bench::winding_route(points);
        game.lay_route(route, game_turns);
        set_off(route);
    }
    // The route of `bench_route`; the game's directions only for game turns.
    Drive(const bench::BenchRoute& bench_route, bool game_turns) : s(bench_route.start_s) {
        game.lay_route(bench_route.points,
                       game_turns ? bench_route.directions : std::vector<sim::GpsDirection>{});
        set_off(bench_route.points);
    }
    void set_off(const std::vector<Vec3>& route) {
        std::vector<uint32_t> raw(route.size() * 4);
        for (size_t i = 0; i < route.size(); ++i) std::memcpy(&raw[i * 4], &route[i], sizeof(Vec3));
        build_route_path(raw.data(), static_cast<uint32_t>(route.size()), {}, {}, false, road);
        game.speed = drive_speed;
        game.tick_ms += 3'600'000;  // nothing the reader keeps by time carries over
        reset_plugin();
        place_car();
    }
    ~Drive() { reset_plugin(); }

    void place_car() {
        game.car = point_at(road, s);
        game.car.z += 0.5f;
    }
    // The game's side of a frame: time passes and the car moves on.
    void next_frame() {
        game.tick_ms += static_cast<uint64_t>(game.frame_time * 1000 + 0.5f);
        s += drive_speed * game.frame_time;
        place_car();
    }
    int64_t timed_pass() {
        const int64_t before = now_ns();
        uint64_t player[2];
        read_player(player);
        run_pass(player);
        return now_ns() - before;
    }
};

double percentile(std::vector<double>& sorted, double share) {
    const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()));
    return sorted[at];
}

// Per-pass figures in microseconds, and what the budget of the pass is.
void report_passes(benchmark::State& state, std::vector<double>& us, double budget_us) {
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.counters["p99.9_us"] = percentile(us, 0.999);
    state.counters["max_us"] = us.back();
    state.counters["budget_us"] = budget_us;
}

// What the passes left standing, folded into one number: the arrows' and
// signs' places and objects after each pass. A change that must not change
// behaviour keeps it to the bit.
struct Digest {
    uint32_t value = 2166136261u;
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 16777619u;
    }
    void add(const std::vector<Chevron>& list) {
        for (const Chevron& a : list) {
            add(&a.s, sizeof a.s);
            add(&a.marker_position, sizeof a.marker_position);
            add(&a.fade_step, sizeof a.fade_step);
            add(&a.turn_side, sizeof a.turn_side);
        }
    }
};

// Passes of a steady drive once warm, with the per-pass figures, the
// allocations and the digest of what they left.
void drive_steadily(benchmark::State& state, Drive& drive, bool game_turns, int32_t max_count) {
    settings.Arrows.MaxCount = max_count;
    settings.Arrows.Glow = true;
    settings.TurnSigns.UseGameDirections = game_turns;
    for (int i = 0; i < warm_passes; ++i) {
        drive.next_frame();
        uint64_t player[2];
        read_player(player);
        run_pass(player);
    }
    std::vector<double> us;
    us.reserve(static_cast<size_t>(state.max_iterations));
    allocations = 0;
    long sign_count = 0, standing = 0;
    Digest digest;
    for (auto _ : state) {
        drive.next_frame();
        counting = true;
        CALLGRIND_TOGGLE_COLLECT;  // under callgrind: the instructions of measured passes only
        const int64_t ns = drive.timed_pass();
        CALLGRIND_TOGGLE_COLLECT;
        counting = false;
        state.SetIterationTime(static_cast<double>(ns) * 1e-9);
        us.push_back(static_cast<double>(ns) * 1e-3);
        sign_count += static_cast<long>(markers.turn_signs.size());
        standing += static_cast<long>(markers.arrows.size());
        digest.add(markers.arrows);
        digest.add(markers.turn_signs);
    }
    report_passes(state, us, game_turns ? 8 : 25);
    const double passes = static_cast<double>(state.iterations());
    state.counters["allocs_per_pass"] = static_cast<double>(allocations.load()) / passes;
    state.counters["arrows"] = static_cast<double>(standing) / passes;
    state.counters["signs"] = static_cast<double>(sign_count) / passes;
    state.counters["digest"] = static_cast<double>(digest.value);
}

// A steady drive: arguments are the route's point count, MaxCount and the
// turn source (1 the game's directions, 0 the route's shape).
void steady_pass(benchmark::State& state) {
    const bool game_turns = state.range(2) != 0;
    Drive drive(static_cast<uint32_t>(state.range(0)), game_turns);
    drive_steadily(state, drive, game_turns, static_cast<int32_t>(state.range(1)));
}
BENCHMARK(steady_pass)
    ->ArgNames({"points", "max_count", "game_turns"})
    ->Args({12176, 10, 1})
    ->Args({12176, 10, 0})
    ->Args({1000, 10, 1})
    ->Args({4000, 10, 1})
    ->Args({1000, 10, 0})
    ->Args({4000, 10, 0})
    ->Args({12176, 30, 1})
    ->Args({12176, 30, 0})
    ->Iterations(measured_passes())
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A steady drive on each route of bench/pass/routes.h (MaxCount 10):
// arguments are the route and the turn source.
void route_pass(benchmark::State& state) {
    const bool game_turns = state.range(1) != 0;
    Drive drive(bench::bench_route(static_cast<bench::RouteKind>(state.range(0))), game_turns);
    drive_steadily(state, drive, game_turns, 10);
}
BENCHMARK(route_pass)
    ->ArgNames({"route", "game_turns"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->Iterations(measured_passes())
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The reader every 250 ms: the game still holds the same route.
void read_kept_route(benchmark::State& state) {
    Drive drive(12176, true);
    read_gps_route(drive.game.car, drive.game.waypoint, true, drive.game.tick_ms);
    for (auto _ : state) {
        drive.game.tick_ms += 250;
        benchmark::DoNotOptimize(
            read_gps_route(drive.game.car, drive.game.waypoint, true, drive.game.tick_ms));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 12176 * 16);
    state.counters["budget_x_copy"] = 2;
}
BENCHMARK(read_kept_route)->Unit(benchmark::kMicrosecond);

// What the kept-route read is measured against: a copy of the route's bytes.
void copy_route_bytes(benchmark::State& state) {
    std::vector<unsigned char> from(size_t{12176} * 16, 1), to(size_t{12176} * 16);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * from.size()));
}
BENCHMARK(copy_route_bytes)->Unit(benchmark::kMicrosecond);

// The part of the kept-route read that is the operating system's: the guarded
// copy of the route's bytes out of game memory.
void guarded_copy_of_route_bytes(benchmark::State& state) {
    Drive drive(12176, true);
    std::vector<unsigned char> to(size_t{12176} * 16);
    const uintptr_t points = drive.game.memory.slot_address(0) + sim::gps_layout::points_offset;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::guarded_copy(to.data(), points, to.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(guarded_copy_of_route_bytes)->Unit(benchmark::kMicrosecond);

// The reader when the route has to be built again (here: after it was cleared).
void read_rebuilt_route(benchmark::State& state) {
    Drive drive(12176, true);
    for (auto _ : state) {
        clear_route_path();
        drive.game.tick_ms += 250;
        benchmark::DoNotOptimize(
            read_gps_route(drive.game.car, drive.game.waypoint, true, drive.game.tick_ms));
    }
    state.counters["budget_us"] = 100;
}
BENCHMARK(read_rebuilt_route)->Unit(benchmark::kMicrosecond);

// The car followed within its window of [s - 150, s + 400].
void locate_car_in_window(benchmark::State& state) {
    Drive drive(12176, true);
    const float s_car = 6000;
    Vec3 car = point_at(drive.road, s_car);
    car.x += 3;
    for (auto _ : state) {
        float s = 0, off = 0;
        locate_on_route(drive.road, car, s_car - 150, s_car + 400, s, off);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(off);
    }
}
BENCHMARK(locate_car_in_window)->Unit(benchmark::kMicrosecond);

// The shape scan over the window the turn signs ask for at 20 m/s.
void shape_turns_in_default_window(benchmark::State& state) {
    Drive drive(12176, false);
    const float lookahead = drive_speed * settings.Arrows.SpeedLookahead;
    std::vector<TurnCandidate> found;
    found.reserve(64);
    float s_car = 6000;
    for (auto _ : state) {
        const float lo = s_car + settings.TurnSigns.MinDistance;
        const float hi = s_car + std::min(settings.Arrows.SpeedMaxDistance + 100,
                                          lookahead + settings.TurnSigns.MaxDistance);
        turns_from_shape(drive.road, lo, hi, found);
        benchmark::DoNotOptimize(found.data());
        s_car += drive_speed / 144;
        if (s_car > 20000) s_car = 6000;
    }
}
BENCHMARK(shape_turns_in_default_window)->Unit(benchmark::kMicrosecond);

// The settings file in a folder of its own, written with its default text and
// `padding` behind it.
struct SettingsFolder {
    std::string path;
    explicit SettingsFolder(const std::string& padding = "") {
        char folder[] = "/tmp/routelume-bench-XXXXXX";
        path = std::string(mkdtemp(folder)) + "/";
        set_home_folder(path);
        read_settings();
        if (padding.empty()) return;
        std::FILE* file = std::fopen((path + "Routelume.ini").c_str(), "ab");
        std::fwrite(padding.data(), 1, padding.size(), file);
        std::fclose(file);
    }
    ~SettingsFolder() {
        std::remove((path + "Routelume.ini").c_str());
        std::remove(path.c_str());
        set_home_folder("");
        settings = Settings{};
    }
};

void save_one_setting(benchmark::State& state) {
    bench::FreeGame game;
    SettingsFolder folder;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(save_setting("Arrows", "Spacing", ++i & 1 ? "19" : "18"));
}
BENCHMARK(save_one_setting)->Unit(benchmark::kMicrosecond);

void read_default_settings(benchmark::State& state) {
    bench::FreeGame game;
    SettingsFolder folder;
    for (auto _ : state) read_settings();
}
BENCHMARK(read_default_settings)->Unit(benchmark::kMicrosecond);

// A section of a player's own notes that fills the file up to the largest one
// read: as many names as a settings file can hold.
std::string notes_up_to_the_limit() {
    std::string notes = "\n[Notes]\n";
    char line[96];
    for (int i = 0;; ++i) {
        const int length =
            std::snprintf(line, sizeof line, "Note%06d=a line of the player's own ; and why\n", i);
        if (default_ini_size + notes.size() + size_t(length) > settings_file_max_bytes - 16) break;
        notes.append(line, size_t(length));
    }
    return notes;
}

void read_settings_of_1mib(benchmark::State& state) {
    bench::FreeGame game;
    SettingsFolder folder(notes_up_to_the_limit());
    for (auto _ : state) read_settings();
}
BENCHMARK(read_settings_of_1mib)->Unit(benchmark::kMicrosecond);

void save_setting_into_1mib(benchmark::State& state) {
    bench::FreeGame game;
    SettingsFolder folder(notes_up_to_the_limit());
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(save_setting("Notes", "Note000000", ++i & 1 ? "19" : "18"));
}
BENCHMARK(save_setting_into_1mib)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
