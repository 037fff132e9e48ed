// Game memory as the supported game build keeps its minimap GPS routes: an
// image base whose root word leads through an intermediate record to eight
// GPS slots, each with its points and its turn-direction entries. The
// simulator's game writes the world's routes here; the route tests place
// faults in it (pages with no access) wherever a read should fail.
//
// The layout is written down here on its own, from the game's side, so that
// the plug-in's reader is checked against it rather than against itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

namespace gps_layout {
constexpr uint32_t build_stamp = 0x6AF783D4;    // the one game build with this layout
constexpr uint64_t root_offset = 0x7BC7E88;     // image base + this: pointer to the record
constexpr uint64_t record_slots_offset = 0x30;  // record + this: pointer to slot 0
constexpr int slot_count = 8;
constexpr uint64_t slot_size = 0x2FB90;              // slots lie back to back
constexpr uint64_t point_count_offset = 0x10;        // uint32
constexpr uint64_t direction_limit_offset = 0x80;    // uint32
constexpr uint64_t direction_count_offset = 0x84;    // uint32
constexpr uint64_t direction_pointer_offset = 0x88;  // 8-byte address of the entries
constexpr uint64_t points_offset = 0xA0;             // 16 bytes a point
constexpr uint64_t point_size = 16;
constexpr uint64_t direction_size = 16;
// Points that fit in one slot after its header (more than the reader accepts).
constexpr uint32_t point_capacity = (slot_size - points_offset) / point_size;
// The direction limit a route written by write_route carries, and the room
// behind every slot's direction pointer (entries beyond the limit fit too).
constexpr uint32_t direction_limit = 64;
constexpr uint32_t direction_room = 256;
constexpr uint32_t turn_entry_type = 2;  // the entries that are turn instructions
}  // namespace gps_layout

// One route point as the game stores it: x, y, z in world metres and a word
// the game keeps beside them.
struct GpsPoint {
    float x = 0, y = 0, z = 0;
    uint32_t word = 0;
};
static_assert(sizeof(GpsPoint) == gps_layout::point_size);

// One direction entry. kind: 0 straight, 2 turn, 3 keep, 6 U-turn, 7 arrive, ...;
// side: 1 right, 2 left, anything else none.
struct GpsDirection {
    uint32_t point_index = 0;
    uint32_t entry_type = gps_layout::turn_entry_type;
    uint32_t kind = 0;
    uint32_t side = 0;
};
static_assert(sizeof(GpsDirection) == gps_layout::direction_size);

class GpsMemory {
public:
    struct Options {
        // Bytes between a page start and slot 0 (below the page size), so a
        // test can put a page boundary right before a field it wants to fault.
        uint64_t slot_shift = 0;
    };

    GpsMemory();
    explicit GpsMemory(Options options);
    ~GpsMemory();
    GpsMemory(const GpsMemory&) = delete;
    GpsMemory& operator=(const GpsMemory&) = delete;

    // The image base to hand out as the game's (itself not mapped; only the
    // root word at image_base() + root_offset is) and the stamp that goes with it.
    // The base is a fixed address, the same in every run for the first fixture
    // alive in a process; fixtures alive beside it take the next fixed places.
    uint64_t image_base() const;
    static constexpr uint32_t build_stamp() { return gps_layout::build_stamp; }

    uintptr_t root_address() const;    // the root word
    uintptr_t record_address() const;  // the intermediate record, a page of its own
    uintptr_t slot_address(int slot) const;
    uintptr_t directions_address(int slot) const;  // where the slot's entries live
    // A page that is never readable, for pointers that should lead nowhere.
    uintptr_t unmapped_address() const;

    // A whole route in one slot: count, points, direction limit 64, count and
    // pointer, and the entries. Points beyond point_capacity or entries beyond
    // direction_room are not written (the route is cut there).
    void write_route(int slot, const std::vector<GpsPoint>& points,
                     const std::vector<GpsDirection>& directions = {});
    // The slot holds no route: every byte zero, the direction pointer kept.
    void clear_slot(int slot);

    // Single fields, for layouts a well-behaved game would not write.
    void set_point_count(int slot, uint32_t count);
    void set_point(int slot, uint32_t index, GpsPoint point);  // index below point_capacity
    void set_direction_limit(int slot, uint32_t limit);
    void set_direction_count(int slot, uint32_t count);
    void set_direction_pointer(int slot, uint64_t address);
    // Entries at the slot's own direction room; the count is not touched.
    void set_direction_entries(int slot, const std::vector<GpsDirection>& entries);
    void set_root_pointer(uint64_t address);   // what the root word holds
    void set_slots_pointer(uint64_t address);  // what record + 0x30 holds

    // Faults: the page that holds the address loses all access until heal().
    // Place them after writing: writes into a faulted page are not possible.
    void fault_page_at(uintptr_t address);
    void fault_root();                                 // the root word's page
    void fault_record();                               // the record's page
    void fault_slot_field(int slot, uint64_t offset);  // the page of slot + offset
    void fault_point(int slot, uint32_t index);        // the page of that point
    void fault_directions(int slot);                   // the slot's entries
    // Every page readable and writable again (contents kept).
    void heal();

private:
    void check_slot(int slot) const;
    void write_word32(uintptr_t address, uint32_t value);
    void write_word64(uintptr_t address, uint64_t value);

    Options options_;
    unsigned char* mapping_ = nullptr;
    size_t mapping_size_ = 0;
    size_t page_ = 0;
    unsigned char* slots_ = nullptr;
    unsigned char* directions_ = nullptr;
    unsigned char* guard_ = nullptr;
    std::vector<uintptr_t> faulted_pages_;
};

}  // namespace sim
