// The GPS reader takes the slot it read last in one guarded copy and answers
// its fields and points from that copy, and it reads a slot's count and first
// point together. Whatever the game's memory holds, every read must decide as
// a reader that asks each field on its own does: the plain reader below, which
// reads field by field, keeps its own state and only records what it decided.
// Random drives change the memory between reads (new routes, longer and
// shorter ones, garbage in the middle, counts, direction blocks, slot arrays,
// unreadable pages) and compare both after every read.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "memory/gps_memory.h"
#include "route/route.h"
#include "route_reader_support.h"
#include "settings/settings.h"

namespace {

using route_test::GameMemoryHost;
using sim::GpsDirection;
using sim::GpsMemory;
using sim::GpsPoint;
namespace layout = sim::gps_layout;

// Bounds the count that end_distance accepts. The largest kind in write_route draws from
// most_points - 2 to most_points + 1, so routes just inside and just past this bound both occur.
constexpr uint32_t most_points = 12176;

// Every slot field of the plain reader goes through here. The sum is unsigned, so a garbage base
// near the top of the address range would wrap round to a low address; such a sum fails without a
// read.
bool field(uintptr_t base, uintptr_t offset, void* out, size_t size) {
    if (base + offset < base) return false;
    return read_game_memory(base + offset, out, size);
}

// Written as "at or below the limit" so that a NaN, which fails every comparison, is refused
// together with infinities. A coordinate exactly at the limit passes.
bool within_limit(const GpsPoint& p) {
    return std::fabs(p.x) <= route_coordinate_limit && std::fabs(p.y) <= route_coordinate_limit &&
           std::fabs(p.z) <= route_coordinate_limit;
}

Vec3 at(const GpsPoint& p) { return {p.x, p.y, p.z}; }

// The reader as first written: one guarded read for every field it needs.
struct PlainReader {
    // -1 stands for no slot yet, the value SetUp also gives route.slot. It changes only when a
    // route is built, so a refused read leaves the earlier choice in place.
    int32_t slot = -1;
    uint64_t last_read_ms = 0, last_scan_ms = 0, slot_base_ms = 0;
    uintptr_t slot_base = 0;
    uint64_t fingerprint = 0;
    bool has_route = false;  // as route.path.valid with two points or more
    std::vector<GameDirection> directions;
    bool directions_valid = false;
    std::vector<uint32_t> words;  // the points of the last read
    uint32_t count = 0;
    bool built = false;  // the last read built a route from `words`

    // The base of the slot array is kept for 1000 ms, so a changed slots pointer may go unnoticed
    // that long. A failed lookup leaves slot_base at 0, which makes the next call try again at
    // once, whatever the time.
    uintptr_t slot_address(int32_t i, uint64_t now) {
        if (slot_base == 0 || now - slot_base_ms > 1000) {
            slot_base_ms = now;
            slot_base = 0;
            uint64_t record = 0, slots = 0;
            const uintptr_t image = game_image_base();
            if (image != 0 && field(image, layout::root_offset, &record, 8) && record != 0 &&
                field(static_cast<uintptr_t>(record), layout::record_slots_offset, &slots, 8))
                slot_base = static_cast<uintptr_t>(slots);
        }
        if (slot_base == 0) return 0;
        return slot_base + static_cast<uintptr_t>(int64_t{i} * int64_t{layout::slot_size});
    }

    // Gives the distance from a position to the nearer end of slot i's route, and the count it
    // read on the way. Both outputs are written only on success; an unreadable field, a bad count
    // or an end outside the limit refuses the slot.
    bool end_distance(int32_t i, Vec3 position, uint64_t now, float& distance, uint32_t& n) {
        const uintptr_t address = slot_address(i, now);
        if (address == 0) return false;
        uint32_t points = 0;
        if (!field(address, layout::point_count_offset, &points, 4)) return false;
        // One unsigned comparison refuses both ends of the range: counts 0 and 1 wrap to
        // 0xFFFFFFFE and 0xFFFFFFFF, far above 12174, while 2 gives 0 and 12176 gives 12174, which
        // both pass.
        if (points - 2 > most_points - 2) return false;
        GpsPoint first, last;
        if (!field(address, layout::points_offset, &first, 16) ||
            !field(address, layout::points_offset + uintptr_t{points - 1} * 16, &last, 16))
            return false;
        if (!within_limit(first) || !within_limit(last)) return false;
        distance = std::min(vec3::horizontal_distance(position, at(first)),
                            vec3::horizontal_distance(position, at(last)));
        n = points;
        return true;
    }

    // Must run after the points are in `words` and `count`, since each direction takes its
    // position from there. The list is emptied first, so any early return leaves it empty and not
    // valid, never half old.
    void read_directions(uintptr_t address) {
        directions.clear();
        directions_valid = false;
        uint32_t limit = 0, entries = 0;
        uint64_t pointer = 0;
        if (!field(address, layout::direction_limit_offset, &limit, 4) ||
            !field(address, layout::direction_count_offset, &entries, 4) ||
            !field(address, layout::direction_pointer_offset, &pointer, 8))
            return;
        // The limit check also protects the buffer below: entries may not exceed limit, and limit
        // may not exceed the 64 elements of the buffer.
        if (pointer == 0 || limit > 64 || entries > limit) return;
        GpsDirectionEntry buffer[64];
        // With no entries the pointer is not read at all, so an unreadable but non-null pointer
        // still gives a valid, empty list.
        if (entries > 0 &&
            !read_game_memory(static_cast<uintptr_t>(pointer), buffer, size_t{entries} * 16))
            return;
        for (uint32_t i = 0; i < entries; ++i) {
            // An entry of another type, or one naming a point past the route, is skipped and does
            // not spoil the rest. The index check keeps the lookup in `words` within its size.
            if (buffer[i].entry_type != layout::turn_entry_type || buffer[i].point_index >= count)
                continue;
            const uint32_t* p = &words[size_t{buffer[i].point_index} * 4];
            directions.push_back(
                {{std::bit_cast<float>(p[0]), std::bit_cast<float>(p[1]), std::bit_cast<float>(p[2])},
                 buffer[i].kind,
                 buffer[i].side});
        }
        directions_valid = true;
    }

    // Whether build_route_path finds two points that are not near-duplicates.
    bool buildable() const {
        // Comparing with the first point alone is enough: near-duplicates are dropped against the
        // last kept point, and that stays point 0 until some point lies 0.05 or more away, at
        // which moment two points exist.
        Vec3 kept = at(point(0));
        for (uint32_t i = 1; i < count; ++i)
            if (!(vec3::horizontal_distance(kept, at(point(i))) < 0.05f)) return true;
        return false;
    }
    GpsPoint point(uint32_t i) const {
        GpsPoint p;
        std::memcpy(static_cast<void*>(&p), &words[size_t{i} * 4], 16);
        return p;
    }

    // Picks a slot, copies its points, checks them, refreshes the directions and only then decides
    // whether to keep or rebuild the route. The lasting route state (has_route, fingerprint, slot)
    // is set at the very end, so a refusal on the way leaves the earlier route standing.
    bool read(Vec3 car, Vec3 waypoint, bool has_waypoint, uint64_t now) {
        built = false;
        // With a route held, a call 249 ms after the last read answers true without touching
        // memory, and one at 250 ms reads again. Without a route every call reads. The clock is
        // also advanced by reads that are later refused.
        if (has_route && now - last_read_ms < 250) return true;
        last_read_ms = now;
        const Vec3 target = has_waypoint ? waypoint : car;
        const float radius = has_waypoint ? 250.0f : 150.0f;
        int32_t chosen = -1;
        uint32_t n = 0;
        float distance = 0;
        uint32_t points = 0;
        // The slot in use is preferred while one of its ends is in reach, even if another slot is
        // nearer, until 2000 ms have passed since the last full scan. Only the scan resets that
        // clock, so a steady slot is still compared with the others from time to time.
        if (slot >= 0 && now - last_scan_ms < 2000 && end_distance(slot, target, now, distance, points) &&
            distance < radius) {
            chosen = slot;
            n = points;
        } else {
            last_scan_ms = now;
            float best = radius;
            // The strict comparison, starting from the radius, refuses a distance equal to the
            // radius and gives a tie to the lowest slot number.
            for (int32_t i = 0; i < 8; ++i)
                if (end_distance(i, target, now, distance, points) && distance < best) {
                    best = distance;
                    chosen = i;
                    n = points;
                }
        }
        // No slot ends near the waypoint, so a slot with an end within 150 of the car is taken
        // instead, the one ending closest to the waypoint. With slot 2 at 40 from the car and 900
        // from the waypoint, and slot 5 at 100 and 600, slot 5 wins.
        if (chosen < 0 && has_waypoint) {
            float best = 1e9f;
            for (int32_t i = 0; i < 8; ++i) {
                float from_car = 0, to_waypoint = 0;
                uint32_t unused = 0;
                // `points` comes from this first call and the second call's count goes to
                // `unused`, so the count kept for the slot is the one read with the car's
                // distance.
                if (!end_distance(i, car, now, from_car, points) || !(from_car < 150)) continue;
                if (!end_distance(i, waypoint, now, to_waypoint, unused)) continue;
                if (to_waypoint < best) {
                    best = to_waypoint;
                    chosen = i;
                    n = points;
                }
            }
        }
        if (chosen < 0) return false;
        const uintptr_t address = slot_address(chosen, now);
        if (address == 0) return false;
        words.assign(size_t{n} * 4, 0);
        count = n;
        // A failure here or in the limit check below returns before read_directions, so the
        // directions of the earlier read stay as they were.
        if (!field(address, layout::points_offset, words.data(), size_t{n} * 16)) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!within_limit(point(i))) return false;
        const uint32_t* w = words.data();
        // Mixes the count, the x and y of the first and last points, and one word from the middle.
        // For n = 10, w[20] is the x of point 5; for n = 5, w[10] is the z of point 2. Changes
        // elsewhere do not alter the result.
        uint64_t print = n * uint64_t{1000003};
        for (const uint64_t word : {w[0], w[1], w[4 * n - 4], w[4 * n - 3]})
            print = (print ^ word) * 1000003;
        print ^= w[size_t{2} * n];
        // Read before the fingerprint is compared, so directions are refreshed even when the route
        // itself is kept or turns out not to be buildable.
        read_directions(address);
        // The slot must match as well, since two slots can hold routes with the same fingerprint.
        // `built` stays false here, which tells the test that the path must not have changed.
        if (has_route && print == fingerprint && chosen == slot) return true;
        if (!buildable()) return false;
        built = true;
        has_route = true;
        fingerprint = print;
        slot = chosen;
        return true;
    }
};

// Positions are compared by their bits, so 0 and -0 count as different and equal NaN patterns as
// the same.
bool same_directions(const std::vector<GameDirection>& a, const std::vector<GameDirection>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::array<uint32_t, 3>>(a[i].position) !=
                std::bit_cast<std::array<uint32_t, 3>>(b[i].position) ||
            a[i].kind != b[i].kind || a[i].side != b[i].side)
            return false;
    return true;
}

// The sizes are compared first because each memcmp takes its length from `a` and would otherwise
// read past a shorter `b`.
bool same_path(const RoutePath& a, const RoutePath& b) {
    return a.points.size() == b.points.size() && a.cumulative.size() == b.cumulative.size() &&
           std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof(Vec3)) == 0 &&
           std::memcmp(a.cumulative.data(), b.cumulative.data(), a.cumulative.size() * 4) == 0;
}

// Memory that changes the way a game's does, and the way only garbage does.
class Drive {
public:
    // All choices come from this one seeded generator, including those the test draws through
    // pick, so a reported seed and step can be reached again. An added or reordered draw changes
    // everything after it.
    explicit Drive(uint32_t seed) : random_(seed) {}

    GpsMemory& memory() { return GameMemoryHost::get().memory; }

    // A road near one of a few places, so that its ends fall near the car and
    // the waypoint now and then.
    void write_route(int slot) {
        std::uniform_int_distribution<int> size_kind(0, 9);
        const int kind = size_kind(random_);
        // One route in ten has 1 to 3 points, six have 2 to 301, two have 300 to 1799, and one
        // lies around the accepted maximum.
        const uint32_t n = kind == 0  ? 1 + pick(3)
                           : kind < 7 ? 2 + pick(300)
                           : kind < 9 ? 300 + pick(1500)
                                      : most_points - 2 + pick(4);
        const Vec3 start = place(), end = place();
        std::vector<GpsPoint> points(n);
        for (uint32_t i = 0; i < n; ++i) {
            // A single point would divide by zero, so it is placed at the start.
            const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0;
            points[i] = {start.x + t * (end.x - start.x) + jitter(), start.y + t * (end.y - start.y),
                         start.z + jitter(), static_cast<uint32_t>(random_())};
            if (pick(12) == 0 && i > 0) points[i] = points[i - 1];  // the game repeats a point
        }
        // Asks for 0 to 69 directions, past the 64 that read_directions accepts. The point indices
        // run up to n + 2, so some name points beyond the route.
        std::vector<GpsDirection> directions(pick(70));
        for (GpsDirection& d : directions)
            d = {pick(n + 3), pick(5) == 0 ? 1u : layout::turn_entry_type, pick(8), pick(4)};
        memory().write_route(slot, points, directions);
    }

    // One change of the memory between two reads; faults come last, since a
    // faulted page cannot be written.
    void change() {
        // A fault lasts over all reads until the next change. It must be lifted first because
        // count_of and the writers touch the slots directly.
        memory().heal();
        const int slot = static_cast<int>(pick(4));
        switch (pick(14)) {
            case 0:
            case 1:
            case 2: write_route(slot); break;
            case 3: memory().clear_slot(slot); break;
            case 4: middle_garbage(slot); break;
            // Moves the count by -2 to +2. The arithmetic is unsigned, so a cleared count of 0 can
            // become 0xFFFFFFFE.
            case 5: memory().set_point_count(slot, count_of(slot) + pick(5) - 2); break;
            case 6:
                memory().set_point_count(slot, pick(3) == 0 ? 0xFFFFFFFF : pick(most_points + 3));
                break;
            case 7: memory().set_direction_count(slot, pick(70)); break;
            case 8: memory().set_direction_limit(slot, pick(70)); break;
            // Null, low and unmapped addresses, then readable memory that may be wrong: the
            // directions of any of the eight slots, or the bytes of a slot itself taken as
            // entries.
            case 9: {
                const uint64_t pointers[] = {0, 0x1000, memory().unmapped_address(),
                                             memory().directions_address(static_cast<int>(pick(8))),
                                             memory().slot_address(static_cast<int>(pick(8)))};
                memory().set_direction_pointer(slot, pointers[pick(5)]);
                break;
            }
            case 10:
                // Pointing the array at slot 1 shifts every index by one, so the reader's slot 0
                // is then the memory of slot 1. Zero leaves no slots at all. Either shows only
                // once the kept base has expired.
                memory().set_slots_pointer(
                    pick(4) == 0 ? 0 : memory().slot_address(static_cast<int>(pick(2))));
                break;
            default: break;  // the memory as it was, faults healed
        }
        if (pick(4) == 0) fault(static_cast<int>(pick(4)));
    }

    void fault(int slot) {
        // The stored count may be garbage such as 0xFFFFFFFF, so it is capped at the slot's
        // capacity before a point is picked from it.
        const uint32_t n = std::min(count_of(slot), layout::point_capacity);
        switch (pick(5)) {
            case 0: memory().fault_slot_field(slot, layout::point_count_offset); break;
            case 1: memory().fault_directions(slot); break;
            case 2: memory().fault_root(); break;
            default:
                if (n > 0) memory().fault_point(slot, pick(n));
                break;
        }
    }

    // Draws from 0 to below - 1. `below` must be at least 1, since 0 would wrap to the full 32-bit
    // range.
    uint32_t pick(uint32_t below) {
        return std::uniform_int_distribution<uint32_t>(0, below - 1)(random_);
    }
    Vec3 place() {
        // The first two places are about 108 apart, within both search radii, while the other two
        // are far from everything. Ends therefore fall both in and out of reach.
        const Vec3 places[] = {{0, 0, 0}, {100, 40, 5}, {-900, 300, 0}, {2000, -2000, 20}};
        return places[pick(4)];
    }

private:
    float jitter() { return std::uniform_real_distribution<float>(-0.5f, 0.5f)(random_); }

    uint32_t count_of(int slot) {
        uint32_t n = 0;
        std::memcpy(&n,
                    reinterpret_cast<const void*>(memory().slot_address(slot) +
                                                  layout::point_count_offset),
                    4);
        return n;
    }

    // A point between the ends changes: the fingerprint does not see it.
    void middle_garbage(int slot) {
        const uint32_t n = std::min(count_of(slot), layout::point_capacity);
        if (n < 5) return;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float values[] = {nan, 2e9f, -std::numeric_limits<float>::infinity(), 1e9f, 12.5f};
        // The index runs from 1 to n / 2 - 1 and so never reaches point n / 2, the one the
        // fingerprint samples. With n = 10 it is 1 to 4. The check for n < 5 also keeps the
        // argument of pick above zero.
        memory().set_point(slot, 1 + pick(n / 2 - 1), {values[pick(5)], 0, 0, 0});
    }

    std::mt19937 random_;
};

class ReaderEquivalence : public ::testing::Test {
protected:
    // The host and the reader's route state are shared by the whole process, so each drive must
    // start from empty slots, valid pointers and no chosen slot, the state a new PlainReader has.
    // The test calls this again for every seed.
    void SetUp() override {
        GameMemoryHost& host = GameMemoryHost::get();
        core.host_api.store(&host.table);
        GpsMemory& memory = host.memory;
        memory.heal();
        memory.set_root_pointer(memory.record_address());
        memory.set_slots_pointer(memory.slot_address(0));
        for (int slot = 0; slot < layout::slot_count; ++slot) memory.clear_slot(slot);
        clear_route_path();
        route.slot = -1;
        settings.General.Debug = false;
    }
    // Lifts faults and restores the slots pointer, so that later tests on the same shared memory
    // do not meet what the last drive left.
    void TearDown() override {
        GpsMemory& memory = GameMemoryHost::get().memory;
        memory.heal();
        memory.set_slots_pointer(memory.slot_address(0));
    }
};

TEST_F(ReaderEquivalence, EveryReadDecidesAsTheFieldByFieldReader) {
    uint64_t now = 900'000'000;  // after every clock of the other reader tests
    int kept = 0, built = 0, refused = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SetUp();
        // 10,000 ms is longer than the 250, 1000 and 2000 ms that the reads, the slot base and the
        // scan are kept for.
        now += 10'000;  // nothing the reader keeps by time carries over from the last drive
        Drive drive(seed);
        PlainReader plain;
        // Holds the path of the last build across steps, to show that kept and refused reads leave
        // route.path alone.
        RoutePath expected;
        for (int slot = 0; slot < 3; ++slot) drive.write_route(slot);
        for (int step = 0; step < 400; ++step) {
            if (drive.pick(3) == 0) drive.change();
            if (drive.pick(40) == 0) {  // the route hidden and cleared, as a pass does
                clear_route_path();
                // Only has_route is dropped. The slot and fingerprint stay, so the next read may
                // still prefer the same slot but has to build again.
                plain.has_route = false;
            }
            // The gaps sit around the reader's time limits: 249, 250 and 251 around the pause
            // between reads, 1001 just past the life of the slot base, and 2000 the first value
            // that forces a scan.
            const uint32_t gaps[] = {1, 100, 249, 250, 251, 700, 1001, 2000, 2600};
            now += gaps[drive.pick(9)];
            const bool has_waypoint = drive.pick(3) != 0;
            const Vec3 car = drive.place(), waypoint = drive.place();
            // Taken after the possible clear above, so that a difference later can only come from
            // the read itself.
            const int32_t serial = route.path.serial;

            const bool found = read_gps_route(car, waypoint, has_waypoint, now);
            const bool plain_found = plain.read(car, waypoint, has_waypoint, now);
            ASSERT_EQ(found, plain_found) << "seed " << seed << " step " << step;
            ASSERT_EQ(route.path.serial != serial, plain.built) << "seed " << seed << " step " << step;
            ASSERT_EQ(route.slot, plain.slot) << "seed " << seed << " step " << step;
            ASSERT_EQ(route.directions_valid, plain.directions_valid)
                << "seed " << seed << " step " << step;
            ASSERT_TRUE(same_directions(route.directions, plain.directions))
                << "seed " << seed << " step " << step;
            if (plain.built) {
                RoutePath fresh;
                // Building from the plain reader's words into fresh storage gives the path to
                // expect, and also confirms that buildable agrees with the real builder.
                ASSERT_TRUE(build_route_path(plain.words.data(), plain.count, car, waypoint, has_waypoint,
                                             fresh));
                expected = fresh;
                ++built;
            } else if (found) {
                ++kept;
            } else {
                ++refused;
            }
            // Checked after refused reads too: a route once built must survive them unchanged.
            if (plain.has_route) {
                ASSERT_TRUE(same_path(route.path, expected)) << "seed " << seed << " step " << step;
            }
        }
    }
    // Every kind of outcome was met many times.
    EXPECT_GT(kept, 300);
    // The 12 drives of 400 steps make 4800 reads. These floors fail the test if a change to the
    // drive makes one outcome rare, which would leave the comparison passing while proving little.
    EXPECT_GT(built, 150);
    EXPECT_GT(refused, 150);
}

// route_points_qualify tests the points' bits, four words at a time; it must
// say what the plain test of every coordinate against the limit says.
TEST(PointsQualify, BitTestIsTheLimitTest) {
    const float limit = route_coordinate_limit;
    const float inf = std::numeric_limits<float>::infinity();
    // Zeros of both signs, the limit and its nearest neighbours on each side, and infinities and
    // NaNs with different signs and payloads: the places where a test on bits could part from a
    // test on values.
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -250.5f,
                            std::numeric_limits<float>::denorm_min(),
                            limit,
                            -limit,
                            std::nextafter(limit, 0.0f),
                            std::nextafter(limit, inf),
                            -std::nextafter(limit, inf),
                            std::numeric_limits<float>::max(),
                            inf,
                            -inf,
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            std::bit_cast<float>(0x7F800001u),
                            std::bit_cast<float>(0xFFFFFFFFu)};
    // The fourth word is not a coordinate and must not count. 0x7F800000 and 0xFFFFFFFF would be
    // infinity and NaN if it were tested by mistake.
    const uint32_t fourth_words[] = {0, 0xFFFFFFFF, 0x7F800000, 0x80000000};
    std::mt19937 random(4242);
    for (int trial = 0; trial < 3000; ++trial) {
        const uint32_t n = 1 + random() % 40;
        std::vector<uint32_t> words(size_t{n} * 4);
        bool plain = true;
        for (uint32_t i = 0; i < n; ++i) {
            // Mostly points well inside, so that one odd coordinate decides.
            GpsPoint p{static_cast<float>(random() % 2000) - 1000.0f, 5, -3, fourth_words[random() % 4]};
            float* coordinate[] = {&p.x, &p.y, &p.z};
            // One point in eight gets a value from the table in one coordinate. Some of these are
            // within the limit, so both answers occur.
            if (random() % 8 == 0) *coordinate[random() % 3] = values[random() % std::size(values)];
            std::memcpy(&words[size_t{i} * 4], &p, sizeof p);
            plain = plain && within_limit(p);
        }
        ASSERT_EQ(route_points_qualify(words.data(), n), plain) << "trial " << trial;
    }
    // With no points nothing can fail, so the answer is true, and the null pointer must not be
    // read.
    EXPECT_TRUE(route_points_qualify(nullptr, 0));
}

}  // namespace
