// read_gps_route on arbitrary slot memory (the simulator's GPS fixture): it
// never faults, and a route it gives has finite points, distances and
// queries.
#include <cstring>

#include "memory/gps_memory.h"
#include "route/route.h"
#include "route_queries.h"
#include "support.h"

namespace {

sim::GpsMemory& memory() {
    static sim::GpsMemory fixture;
    return fixture;
}

// A good route of 40 points along x from the car to the waypoint.
void write_good_route(int slot) {
    std::vector<sim::GpsPoint> points;
    points.reserve(40);
    for (int i = 0; i < 40; ++i) points.push_back({i * 12.5f, 0, 10, 0});
    memory().write_route(slot, points, {{10, 2, 2, 1}, {30, 2, 3, 2}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::GpsMemory& m = memory();
    core.game_info_image_base = m.image_base();
    core.game_info_build_stamp = sim::GpsMemory::build_stamp();
    route = RouteState{};
    for (int slot = 0; slot < sim::gps_layout::slot_count; ++slot) m.clear_slot(slot);

    fuzz::Input input{data, size};
    const uint8_t layout = input.byte();
    const int slot = layout % sim::gps_layout::slot_count;
    if (layout & 0x80) write_good_route((slot + 1) % sim::gps_layout::slot_count);
    // The rest lies in the slot from its point count on, header fields,
    // direction pointer and points as the input gives them.
    const std::string_view bytes = input.rest();
    const size_t room = sim::gps_layout::slot_size - sim::gps_layout::point_count_offset;
    std::memcpy(reinterpret_cast<void*>(m.slot_address(slot) + sim::gps_layout::point_count_offset),
                bytes.data(), std::min(bytes.size(), room));

    const Vec3 car{0, 0, 10}, waypoint{487.5f, 0, 10};
    for (uint64_t now = 10000; now < 13000; now += 1000) {
        if (!read_gps_route(car, waypoint, layout & 0x40, now)) continue;
        const RoutePath& path = route.path;
        for (const Vec3& p : path.points) fuzz::check_finite(p, "a route point");
        fuzz::check_route_queries(path, 25, car, 18);
    }
    return 0;
}
