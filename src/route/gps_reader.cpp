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

// The slot's bytes from its point count through the end of `count` points,
// and where its points begin among them.
constexpr size_t slot_bytes(uint32_t count) {
    return points_offset - point_count_offset + size_t{count} * sizeof(GpsPoint);
}
constexpr size_t header_words = (points_offset - point_count_offset) / sizeof(uint32_t);

bool holds(uintptr_t slot, size_t end) {
    return route.held_slot != 0 && route.held_slot == slot && route.held_bytes >= end;
}

// A field at base + offset; an offset that would wrap the address is no field.
// A field of the slot held is taken from its copy: the same bytes a guarded
// read would give within this read, without the cost of one.
bool read_field(uintptr_t base, uintptr_t offset, void* destination, size_t size) {
    if (base + offset < base) return false;
    if (offset >= point_count_offset && holds(base, offset - point_count_offset + size)) {
        std::memcpy(destination,
                    reinterpret_cast<const unsigned char*>(route.slot_words.data()) + offset -
                        point_count_offset,
                    size);
        return true;
    }
    return read_game_memory(base + offset, destination, size);
}

void make_room(size_t bytes) {
    const size_t words = bytes / sizeof(uint32_t);
    if (route.slot_words.size() < words) route.slot_words.resize(words);
}

// A guarded read costs about as much for a few bytes as for a few pages, and
// a read of the route kept asks the same slot for its count, its ends, its
// direction fields and its points: one copy of the slot, as long as the route
// read last, answers them all. What does not fit in it is read as ever.
void hold_slot_read_last(uint64_t now_ms) {
    route.held_slot = 0;
    if (route.slot < 0 || route.last_count < 2) return;
    const uintptr_t slot = gps_slot_address(route.slot, now_ms);
    const size_t bytes = slot_bytes(route.last_count);
    make_room(bytes);
    if (slot == 0 || !read_field(slot, point_count_offset, route.slot_words.data(), bytes)) return;
    route.held_slot = slot;
    route.held_bytes = bytes;
}

// The slot's `count` points, from the copy held when it reaches that far,
// else read into place after the fields; nullptr when they cannot be read.
const uint32_t* read_slot_points(uintptr_t slot, uint32_t count) {
    const size_t end = slot_bytes(count);
    if (!holds(slot, end)) {
        make_room(end);
        uint32_t* points = route.slot_words.data() + header_words;
        const bool fields_held = holds(slot, slot_bytes(0));
        route.held_slot = 0;
        if (!read_field(slot, points_offset, points, size_t{count} * sizeof(GpsPoint))) return nullptr;
        // The fields copied before and the points read now are one stretch of the slot.
        if (fields_held) {
            route.held_slot = slot;
            route.held_bytes = end;
        }
    }
    return route.slot_words.data() + header_words;
}

uintptr_t look_up_slot_base() {
    const uintptr_t image = game_image_base();
    if (image == 0) return 0;
    uint64_t record = 0;
    if (!read_field(image, gps_root_offset, &record, sizeof record) || record == 0) return 0;
    uint64_t slots = 0;
    if (!read_field(static_cast<uintptr_t>(record), record_slots_offset, &slots, sizeof slots)) return 0;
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

void read_directions(uintptr_t slot, const uint32_t* points, uint32_t count) {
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
        const uint32_t* p = &points[size_t{entry.point_index} * 4];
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
    log_printf(
        "minimap route (GPS slot %d%s): %d points, %.0f m, from (%.0f %.0f) to (%.0f %.0f); "
        "slots:%s",
        route.slot, has_waypoint ? "" : ", no map waypoint", static_cast<int>(route.path.points.size()),
        route.path.length, first.x, first.y, last.x, last.y, route.slot_summary.text);
}

}  // namespace

const char* direction_kind_name(uint32_t kind) { return kind < 8 ? direction_kind_names[kind] : "?"; }

// The test of qualifies() on the bits, so that it runs over whole points at a
// time: with its sign bit cleared a coordinate is within the limit exactly
// when its bits are at most the limit's (non-negative floats order as their
// bits, and NaN and the infinities lie above every finite one). Every point
// is looked at, so that no branch stands between one point and the next.
bool route_points_qualify(const void* raw, uint32_t count) {
    constexpr int32_t limit_bits = std::bit_cast<int32_t>(route_coordinate_limit);
    constexpr uint32_t magnitude[4] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF,
                                       0};  // the word is no coordinate
    const auto* bytes = static_cast<const unsigned char*>(raw);
    int32_t beyond[4] = {};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t words[4];
        std::memcpy(words, bytes + size_t{i} * sizeof(GpsPoint), sizeof words);
        for (int k = 0; k < 4; ++k)
            beyond[k] |= static_cast<int32_t>(words[k] & magnitude[k]) > limit_bits ? 1 : 0;
    }
    return (beyond[0] | beyond[1] | beyond[2]) == 0;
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
    // The count and the first point in one read: the 160 bytes from one to the
    // other lie on the pages of the two, so they read well exactly when both do.
    uint32_t head[slot_bytes(1) / sizeof(uint32_t)];
    if (!read_field(address, point_count_offset, head, sizeof head)) return false;
    const uint32_t points = head[0];
    if (points - 2 > max_route_points - 2) return false;
    GpsPoint first{}, last{};
    std::memcpy(&first, &head[header_words], sizeof first);
    if (!read_field(address, points_offset + uintptr_t{points - 1} * sizeof(GpsPoint), &last, sizeof last))
        return false;
    if (!qualifies(first) || !qualifies(last)) return false;
    distance = std::min(vec3::horizontal_distance(position, {first.x, first.y, first.z}),
                        vec3::horizontal_distance(position, {last.x, last.y, last.z}));
    count = points;
    return true;
}

namespace {

bool read_held_gps_route(Vec3 car, Vec3 waypoint, bool has_waypoint, uint64_t now_ms) {
    const Vec3 target = has_waypoint ? waypoint : car;
    const float radius = has_waypoint ? waypoint_radius_m : car_radius_m;
    route.slot_summary.clear();

    SlotChoice choice;
    if (!keep_current_slot(target, radius, now_ms, choice)) choice = scan_slots(target, radius, now_ms);
    if (choice.slot < 0 && has_waypoint) {
        float waypoint_distance = 0;
        choice = route_from_car(car, waypoint, now_ms, waypoint_distance);
        if (choice.slot >= 0 && settings.General.Debug && choice.slot != route.slot)
            log_printf(
                "no GPS route ends near the waypoint: slot %d starts at the car and ends "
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
    const uint32_t* points = read_slot_points(slot, choice.count);
    if (!points) return false;
    route.last_count = choice.count;
    if (!route_points_qualify(points, choice.count)) return false;
    const uint64_t print = fingerprint(points, choice.count);
    read_directions(slot, points, choice.count);

    if (route.path.valid && print == route.fingerprint && choice.slot == route.slot &&
        route.path.points.size() >= 2)
        return true;
    if (!build_route_path(points, choice.count, car, waypoint, has_waypoint, route.next)) return false;
    const bool news = route_is_news(route.next, choice.slot);
    std::swap(route.path, route.next);
    route.fingerprint = print;
    route.slot = choice.slot;
    route.no_route_logged = false;
    if (news) log_new_route(has_waypoint);
    return true;
}

}  // namespace

bool read_gps_route(Vec3 car, Vec3 waypoint, bool has_waypoint, uint64_t now_ms) {
    if (route.path.valid && route.path.points.size() >= 2 &&
        now_ms - route.last_read_ms < read_interval_ms)
        return true;
    route.last_read_ms = now_ms;
    hold_slot_read_last(now_ms);
    const bool found = read_held_gps_route(car, waypoint, has_waypoint, now_ms);
    route.held_slot = 0;  // the game may rewrite the slot before the next read
    return found;
}
