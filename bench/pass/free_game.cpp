/*
 * Plays the game's side for the plug-in under test. Building a FreeGame publishes its host table
 * and its virtual clock through globals, so only one may be alive at a time. After that, each
 * script call lands in the invoke callback, which answers from the public fields a benchmark
 * changes between frames. Routes take another path: a point list is turned into GPS points and
 * written with its turn directions into the simulated memory, and its last point becomes the
 * waypoint.
 */
#include "free_game.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <random>

uint64_t* bench::virtual_tick_ms = nullptr;

// The plug-in finds these in the process, as it finds the simulator's clock.
extern "C" __attribute__((visibility("default"))) uint64_t tamo_os_tick_ms() {
    // The pointer is followed on each call, so a benchmark that advances tick_ms is seen at once;
    // with no game alive the count reads 0.
    return bench::virtual_tick_ms ? *bench::virtual_tick_ms : 0;
}
extern "C" __attribute__((visibility("default"))) int64_t tamo_os_perf_counter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}
// One tick is a nanosecond, matching the counter above, and the two must change together: a
// difference of 2500 ticks is 2.5 microseconds.
extern "C" __attribute__((visibility("default"))) int64_t tamo_os_perf_frequency() {
    return 1'000'000'000;
}

namespace bench {
namespace {

constexpr uint64_t car_handle[2] = {0x2002, 0x88};
constexpr uint64_t character_handle[2] = {0x1001, 0x77};
constexpr uint64_t car_model = 0xB779A091;
// The chevron model's box, as the real game answers it.
constexpr float box_min[3] = {-0.499f, -0.175f, -0.325f};
constexpr float box_max[3] = {0.499f, -0.017f, 0.336f};

// The count is in 8-byte results, rounded up: a float's 4 bytes give 1, a vector's 12 bytes give
// 2, a handle's 16 bytes give 2.
void answer(NativeCall& call, const void* data, size_t bytes) {
    std::memcpy(call.results, data, bytes);
    call.result_count = static_cast<uint32_t>((bytes + 7) / 8);
}

int32_t invoke(void* user_data, uint64_t id, NativeCall* call) {
    auto& game = *static_cast<FreeGame*>(user_data);
    // One zero result is set before the switch, so a case that writes nothing here, like the
    // default, still gives a defined answer.
    call->result_count = 1;
    call->results[0] = 0;
    switch (id) {
        case natives::player_character: answer(*call, character_handle, 16); break;
        case natives::character_vehicle: answer(*call, car_handle, 16); break;
        case natives::vehicle_model: call->results[0] = car_model; break;
        case natives::entity_position: {
            const float xyz[3] = {game.car.x, game.car.y, game.car.z};
            answer(*call, xyz, sizeof xyz);
            break;
        }
        case natives::waypoint_active: call->results[0] = 1; break;
        case natives::waypoint_position: {
            const float xyz[3] = {game.waypoint.x, game.waypoint.y, game.waypoint.z};
            answer(*call, xyz, sizeof xyz);
            break;
        }
        case natives::frame_time: answer(*call, &game.frame_time, sizeof(float)); break;
        case natives::entity_speed: answer(*call, &game.speed, sizeof(float)); break;
        case natives::ground_z: {
            // The height and the normal go back through addresses the caller passed as arguments;
            // the result itself only says that ground was found.
            std::memcpy(reinterpret_cast<void*>(call->args[2]), &game.ground_height, sizeof(float));
            const float up[3] = {0, 0, 1};
            std::memcpy(reinterpret_cast<void*>(call->args[3]), up, sizeof up);
            call->results[0] = 1;
            break;
        }
        case natives::model_dimensions:
            std::memcpy(reinterpret_cast<void*>(call->args[1]), box_min, sizeof box_min);
            std::memcpy(reinterpret_cast<void*>(call->args[2]), box_max, sizeof box_max);
            break;
        case natives::create_marker: call->results[0] = static_cast<uint32_t>(game.next_handle++); break;
        default: break;  // out of play, faded screen, vehicle classes, deletes, lights: 0
    }
    return host_ok;
}

void host_log(void*, int32_t, const TextView*) {}
void host_wait(void*, double) {}

int32_t host_game_info(void* user_data, GameInfo* info) {
    const auto& game = *static_cast<const FreeGame*>(user_data);
    info->build_stamp = game.memory.build_stamp();
    info->image_base = game.memory.image_base();
    return host_ok;
}

}  // namespace

std::vector<Vec3> winding_route(uint32_t count, float height) {
    // The fixed seed makes each call with the same count and height return the same road within
    // one build, so runs can be compared.
    std::mt19937 random(2026);
    // Bends of every sharpness: the share of straights, then turns of up to
    // 20, 60, 120 and 200 degrees, each over its own length.
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<Vec3> points;
    points.reserve(count);
    float x = 0, y = 0, heading = 0;
    int left = 0;
    float turn_per_point = 0;
    while (points.size() < count) {
        if (left == 0) {
            const int k = kind(random);
            // One entry for each kind from 0 to 9, so the repeats are the weights: three in ten
            // are straights, one in ten may reach 200 degrees.
            const float limits[] = {0, 0, 0, 20, 20, 60, 60, 120, 120, 200};
            const float degrees = limits[k] * unit(random) * (unit(random) < 0.5f ? -1 : 1);
            // At least 5 points, so the division below never meets zero. The whole bend is spread
            // evenly: 90 degrees over 30 points turns 3 degrees a point.
            left = 5 + static_cast<int>(unit(random) * 40);
            turn_per_point = degrees * 0.017453292f / static_cast<float>(left);
        }
        points.push_back({x, y, height});
        heading += turn_per_point;
        x += 2 * std::cos(heading);
        y += 2 * std::sin(heading);
        --left;
    }
    return points;
}

std::vector<sim::GpsDirection> bend_directions(const std::vector<Vec3>& points) {
    std::vector<sim::GpsDirection> directions;
    constexpr uint32_t reach = 10;  // points on either side: 20 m
    // Starting at reach keeps i - reach from wrapping below zero, and a route of fewer than 21
    // points yields no directions.
    for (uint32_t i = reach; i + reach < points.size() && directions.size() < 64;) {
        const Vec3 a = points[i - reach], b = points[i], c = points[i + reach];
        const float h0 = std::atan2(b.y - a.y, b.x - a.x), h1 = std::atan2(c.y - b.y, c.x - b.x);
        // Each heading lies within half a turn, but their difference may not, so it is wrapped:
        // from 170 to -170 degrees gives -340, which becomes a gentle 20.
        float turn = h1 - h0;
        while (turn > 3.14159265f) turn -= 6.2831853f;
        while (turn < -3.14159265f) turn += 6.2831853f;
        if (std::fabs(turn) < 40 * 0.017453292f) {
            ++i;
            continue;
        }
        // The index is the first point where the bend reaches the threshold, not its sharpest
        // point. A counterclockwise turn gets side 2, a clockwise one side 1.
        directions.push_back({i, sim::gps_layout::turn_entry_type, 2, turn > 0 ? 2u : 1u});
        // Skips 30 points, 60 m, so that one bend is not announced again at its following points;
        // another bend starting inside that stretch can go unreported.
        i += 3 * reach;
    }
    return directions;
}

FreeGame::FreeGame() {
    // Addresses of this object's own members are handed out here, so it must stay in place while
    // alive. The table is filled before it is stored, so a reader of the pointer finds it
    // complete.
    virtual_tick_ms = &tick_ms;
    table.size = sizeof(HostApi);
    table.abi_major = 1;
    table.abi_minor = 5;
    table.user_data = this;
    table.log = host_log;
    table.invoke = invoke;
    table.wait = host_wait;
    table.game_info = host_game_info;
    core.host_api.store(&table);
    read_game_info(table);
}

// The body runs before the members are destroyed, so both globals are cleared while what they
// point to still exists.
FreeGame::~FreeGame() {
    core.host_api.store(nullptr);
    virtual_tick_ms = nullptr;
}

void FreeGame::lay_route(const std::vector<Vec3>& points, bool with_directions) {
    lay_route(points, with_directions ? bend_directions(points) : std::vector<sim::GpsDirection>{});
}

// Needs at least one point, since the last becomes the waypoint. The car stays where it was; the
// caller places it.
void FreeGame::lay_route(const std::vector<Vec3>& points,
                         const std::vector<sim::GpsDirection>& directions) {
    std::vector<sim::GpsPoint> gps;
    gps.reserve(points.size());
    for (Vec3 p : points) gps.push_back({p.x, p.y, p.z, 0});
    memory.write_route(0, gps, directions);
    waypoint = points.back();
}

}  // namespace bench
