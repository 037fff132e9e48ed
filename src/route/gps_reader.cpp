// The GPS route reader: finds the minimap's route among the game's GPS slots,
// copies its points and the game's turn directions out of game memory, and
// rebuilds the route path only when the route changed.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "route/route.h"
#include "settings/settings.h"

const char* const direction_kind_names[8] = {"straight", "1?",       "turn",   "keep",
                                             "turn (4)", "turn (5)", "U-turn", "arrive"};

RouteState route;

namespace {

// Where the supported game build keeps its GPS slots.
constexpr uintptr_t gps_root_offset = 0x7BC7E88;
constexpr uintptr_t record_slots_offset = 0x30;
constexpr uint64_t gps_slot_size = 0x2FB90;
constexpr int32_t gps_slot_count = 8;
constexpr uintptr_t point_count_offset = 0x10;
constexpr uintptr_t direction_limit_offset = 0x80;
constexpr uintptr_t direction_count_offset = 0x84;
constexpr uintptr_t direction_pointer_offset = 0x88;
constexpr uintptr_t points_offset = 0xA0;
constexpr uint32_t max_route_points = 12176;
constexpr uint32_t turn_entry_type = 2;

// The slot array moves only when the game reloads its GPS: looked up again each second.
constexpr uint64_t slot_base_refresh_ms = 1000;
// The game redraws its route a few times a second; reading it more often buys nothing.
constexpr uint64_t read_interval_ms = 250;
// A slot that still fits is kept; every 2 s all slots are compared again.
constexpr uint64_t scan_interval_ms = 2000;
// A route ending this near the waypoint is the route to it (the game ends the
// route on the road nearest the waypoint, which may be some way off).
constexpr float waypoint_radius_m = 250;
// Without a waypoint, a route is the car's when one of its ends is this near.
constexpr float car_radius_m = 150;
// A prime for the route's fingerprint, which only has to tell routes apart.
constexpr uint64_t fingerprint_prime = 1000003;

struct GpsPoint {
    float x, y, z;
    uint32_t word;
};
static_assert(sizeof(GpsPoint) == 16);

// A field at base + offset; an offset that would wrap the address is no field.
bool read_field(uintptr_t base, uintptr_t offset, void* destination, size_t size) {
    if (base + offset < base) return false;
    return read_game_memory(base + offset, destination, size);
}

uintptr_t look_up_slot_base() {
    const uintptr_t image = game_image_base();
    if (image == 0) return 0;
    uint64_t record = 0;
    if (!read_field(image, gps_root_offset, &record, sizeof record) || record == 0) return 0;
    uint64_t slots = 0;
    if (!read_field(static_cast<uintptr_t>(record), record_slots_offset, &slots, sizeof slots))
        return 0;
    return static_cast<uintptr_t>(slots);
}

uint64_t fingerprint(const uint32_t* w, uint64_t n) {
    uint64_t h = n * fingerprint_prime;
    h = (h ^ w[0]) * fingerprint_prime;
    h = (h ^ w[1]) * fingerprint_prime;
    h = (h ^ w[4 * n - 4]) * fingerprint_prime;
    h = (h ^ w[4 * n - 3]) * fingerprint_prime;
    return h ^ w[2 * n];
}

bool qualifies(const GpsPoint& p) {
    return std::fabs(p.x) <= route_coordinate_limit && std::fabs(p.y) <= route_coordinate_limit &&
           std::fabs(p.z) <= route_coordinate_limit;
}

struct SlotChoice {
    int32_t slot = -1;
    uint32_t count = 0;
};

bool keep_current_slot(Vec3 target, float radius, uint64_t now_ms, SlotChoice& choice) {
    if (route.slot < 0 || now_ms - route.last_scan_ms >= scan_interval_ms) return false;
    float distance = 0;
    uint32_t count = 0;
    if (!gps_slot_end_distance(route.slot, target, now_ms, distance, count) || !(distance < radius))
        return false;
    choice = {route.slot, count};
    return true;
}

// The slot whose route ends nearest the target within the radius; ties go to
// the lower slot.
SlotChoice scan_slots(Vec3 target, float radius, uint64_t now_ms) {
    route.last_scan_ms = now_ms;
    const bool debug = settings.General.Debug;
    SlotChoice choice;
    float best = radius;
    for (int32_t i = 0; i < gps_slot_count; ++i) {
        float distance = 0;
        uint32_t count = 0;
        if (!gps_slot_end_distance(i, target, now_ms, distance, count)) {
            if (debug) route.slot_summary.append(" -");
            continue;
        }
        if (debug) route.slot_summary.append(" %u pts (end %.0f m)", count, distance);
        if (distance < best) {
            best = distance;
            choice = {i, count};
        }
    }
    return choice;
}

// A route the game keeps from the car towards the waypoint that does not
// quite reach it: the one that gets nearest the waypoint.
SlotChoice route_from_car(Vec3 car, Vec3 waypoint, uint64_t now_ms, float& waypoint_distance) {
    SlotChoice choice;
    float best = 1e9f;
    for (int32_t i = 0; i < gps_slot_count; ++i) {
        float from_car = 0, to_waypoint = 0;
        uint32_t count = 0, unused = 0;
        if (!gps_slot_end_distance(i, car, now_ms, from_car, count) || !(from_car < car_radius_m))
            continue;
        if (!gps_slot_end_distance(i, waypoint, now_ms, to_waypoint, unused)) continue;
        if (to_waypoint < best) {
            best = to_waypoint;
            choice = {i, count};
        }
    }
    waypoint_distance = best;
    return choice;
}

void read_directions(uintptr_t slot, uint32_t count) {
    route.directions.clear();
    route.directions_valid = false;
    uint32_t limit = 0, entries = 0;
    uint64_t pointer = 0;
    if (!read_field(slot, direction_limit_offset, &limit, sizeof limit) ||
        !read_field(slot, direction_count_offset, &entries, sizeof entries) ||
        !read_field(slot, direction_pointer_offset, &pointer, sizeof pointer))
        return;
    if (pointer == 0 || limit > max_directions || entries > limit) return;
    if (entries > 0 && !read_game_memory(static_cast<uintptr_t>(pointer), route.direction_buffer,
                                         size_t{entries} * sizeof(GpsDirectionEntry)))
        return;
    route.directions.reserve(max_directions);
    for (uint32_t i = 0; i < entries; ++i) {
        const GpsDirectionEntry& entry = route.direction_buffer[i];
        if (entry.entry_type != turn_entry_type || entry.point_index >= count) continue;
        const uint32_t* p = &route.point_words[size_t{entry.point_index} * 4];
        const Vec3 position{std::bit_cast<float>(p[0]), std::bit_cast<float>(p[1]),
                            std::bit_cast<float>(p[2])};
        route.directions.push_back({position, entry.kind, entry.side});
    }
    route.directions_valid = true;
}

bool route_is_news(const RoutePath& fresh, int32_t slot) {
    if (!route.path.valid || slot != route.slot || route.path.points.empty()) return true;
    return vec3::horizontal_distance(fresh.points.back(), route.path.points.back()) > 1 ||
           fresh.length > route.path.length + 5;
}

void log_new_route(bool has_waypoint) {
    const Vec3 first = route.path.points.front(), last = route.path.points.back();
    log_printf("minimap route (GPS slot %d%s): %d points, %.0f m, from (%.0f %.0f) to (%.0f %.0f); "
               "slots:%s",
               route.slot, has_waypoint ? "" : ", no map waypoint",
               static_cast<int>(route.path.points.size()), route.path.length, first.x, first.y,
               last.x, last.y, route.slot_summary.text);
}

}  // namespace

const char* direction_kind_name(uint32_t kind) {
    return kind < 8 ? direction_kind_names[kind] : "?";
}

bool route_points_qualify(const void* raw, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        GpsPoint p;
        std::memcpy(&p, static_cast<const unsigned char*>(raw) + size_t{i} * sizeof p, sizeof p);
        if (!qualifies(p)) return false;
    }
    return true;
}

bool read_game_memory(uintptr_t source, void* destination, size_t size) {
    if (source < 0x10000 || source + size < source) return false;
    return platform::guarded_copy(destination, source, size);
}

uintptr_t gps_slot_address(int32_t slot, uint64_t now_ms) {
    if (route.slot_base == 0 || now_ms - route.slot_base_ms > slot_base_refresh_ms) {
        route.slot_base_ms = now_ms;
        route.slot_base = look_up_slot_base();
    }
    if (route.slot_base == 0) return 0;
    return route.slot_base + static_cast<uintptr_t>(static_cast<int64_t>(slot) * int64_t{gps_slot_size});
}

bool gps_slot_end_distance(int32_t slot, Vec3 position, uint64_t now_ms, float& distance,
                           uint32_t& count) {
    const uintptr_t address = gps_slot_address(slot, now_ms);
    if (address == 0) return false;
    uint32_t points = 0;
    if (!read_field(address, point_count_offset, &points, sizeof points)) return false;
    if (points - 2 > max_route_points - 2) return false;
    GpsPoint first{}, last{};
    if (!read_field(address, points_offset, &first, sizeof first) ||
        !read_field(address, points_offset + uintptr_t{points - 1} * sizeof(GpsPoint), &last,
                    sizeof last))
        return false;
    if (!qualifies(first) || !qualifies(last)) return false;
    distance = std::min(vec3::horizontal_distance(position, {first.x, first.y, first.z}),
                        vec3::horizontal_distance(position, {last.x, last.y, last.z}));
    count = points;
    return true;
}

bool read_gps_route(Vec3 car, Vec3 waypoint, bool has_waypoint, uint64_t now_ms) {
    if (route.path.valid && route.path.points.size() >= 2 &&
        now_ms - route.last_read_ms < read_interval_ms)
        return true;
    route.last_read_ms = now_ms;

    const Vec3 target = has_waypoint ? waypoint : car;
    const float radius = has_waypoint ? waypoint_radius_m : car_radius_m;
    route.slot_summary.clear();

    SlotChoice choice;
    if (!keep_current_slot(target, radius, now_ms, choice)) choice = scan_slots(target, radius, now_ms);
    if (choice.slot < 0 && has_waypoint) {
        float waypoint_distance = 0;
        choice = route_from_car(car, waypoint, now_ms, waypoint_distance);
        if (choice.slot >= 0 && settings.General.Debug && choice.slot != route.slot)
            log_printf("no GPS route ends near the waypoint: slot %d starts at the car and ends "
                       "%.0f m from it",
                       choice.slot, waypoint_distance);
    }
    if (choice.slot < 0) {
        if (has_waypoint && !route.no_route_logged) {
            route.no_route_logged = true;
            log_printf("no minimap route to this waypoint in the GPS slots:%s", route.slot_summary.text);
        }
        return false;
    }

    const uintptr_t slot = gps_slot_address(choice.slot, now_ms);
    if (slot == 0) return false;
    const size_t words = size_t{choice.count} * 4;
    if (route.point_words.size() < words) route.point_words.resize(words);
    if (!read_field(slot, points_offset, route.point_words.data(), words * sizeof(uint32_t)) ||
        !route_points_qualify(route.point_words.data(), choice.count))
        return false;
    const uint64_t print = fingerprint(route.point_words.data(), choice.count);
    read_directions(slot, choice.count);

    if (route.path.valid && print == route.fingerprint && choice.slot == route.slot &&
        route.path.points.size() >= 2)
        return true;
    if (!build_route_path(route.point_words.data(), choice.count, car, waypoint, has_waypoint, route.next))
        return false;
    const bool news = route_is_news(route.next, choice.slot);
    std::swap(route.path, route.next);
    route.fingerprint = print;
    route.slot = choice.slot;
    route.no_route_logged = false;
    if (news) log_new_route(has_waypoint);
    return true;
}
