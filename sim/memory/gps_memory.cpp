#include "memory/gps_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

using namespace gps_layout;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "GpsMemory: %s\n", what);
    std::abort();
}

size_t round_up(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// The image bases the fixture takes, first to last: a stretch of the address
// space that is application memory in a plain build and under both the address
// and the thread sanitizer (their shadows lie lower), and that the system's
// own mappings never reach (the libraries and stacks lie above it, at most
// 1 TiB below the top of the 47-bit space), 4 GiB apart so that fixtures
// alive at once each find their own. The first fixture of a process always
// gets the first, so the image base the plug-in logs is the same in every run
// and every build.
constexpr uint64_t first_image_base = 0x7E8000000000;
constexpr uint64_t image_base_step = 0x100000000;
constexpr int image_base_places = 16;

// Maps `size` bytes whose first page holds the root word of an image base
// from the list; the system's choice when none of them is free, at the cost
// of a base that differs between runs.
void* map_for_image_base(size_t size, size_t page) {
    const int protection = PROT_READ | PROT_WRITE;
    for (int place = 0; place < image_base_places; ++place) {
        const uintptr_t wanted = first_image_base + place * image_base_step + root_offset / page * page;
        void* mapped = mmap(reinterpret_cast<void*>(wanted), size, protection,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (mapped == reinterpret_cast<void*>(wanted)) return mapped;
        // A kernel that does not know the flag takes the address as a hint only.
        if (mapped != MAP_FAILED) munmap(mapped, size);
    }
    return mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

}  // namespace

GpsMemory::GpsMemory() : GpsMemory(Options{}) {}

// One mapping: the root word's page, the record's page, the slot array, one
// page of direction room per slot, and a page that is never readable.
GpsMemory::GpsMemory(Options options) : options_(options) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (options_.slot_shift >= page_) fail("slot_shift must be below the page size");
    const size_t slots_bytes = round_up(options_.slot_shift + slot_count * slot_size, page_);
    const size_t room_bytes = round_up(direction_room * direction_size, page_);
    mapping_size_ = 2 * page_ + slots_bytes + slot_count * room_bytes + page_;
    void* mapped = map_for_image_base(mapping_size_, page_);
    if (mapped == MAP_FAILED) fail("mmap failed");
    mapping_ = static_cast<unsigned char*>(mapped);
    if (root_address() < root_offset + 0x10000) fail("mapping too low for an image base below it");
    slots_ = mapping_ + 2 * page_ + options_.slot_shift;
    directions_ = mapping_ + 2 * page_ + slots_bytes;
    guard_ = mapping_ + mapping_size_ - page_;
    if (mprotect(guard_, page_, PROT_NONE) != 0) fail("mprotect failed");

    set_root_pointer(record_address());
    set_slots_pointer(slot_address(0));
    for (int slot = 0; slot < slot_count; ++slot) clear_slot(slot);
}

GpsMemory::~GpsMemory() { munmap(mapping_, mapping_size_); }

uint64_t GpsMemory::image_base() const { return root_address() - root_offset; }
// The root word lies as far into the first page as root_offset into a page,
// so that the image base is page-aligned.
uintptr_t GpsMemory::root_address() const {
    return reinterpret_cast<uintptr_t>(mapping_) + root_offset % page_;
}
uintptr_t GpsMemory::record_address() const { return reinterpret_cast<uintptr_t>(mapping_ + page_); }

uintptr_t GpsMemory::slot_address(int slot) const {
    check_slot(slot);
    return reinterpret_cast<uintptr_t>(slots_) + static_cast<uintptr_t>(slot) * slot_size;
}

uintptr_t GpsMemory::directions_address(int slot) const {
    check_slot(slot);
    return reinterpret_cast<uintptr_t>(directions_) +
           static_cast<uintptr_t>(slot) * round_up(direction_room * direction_size, page_);
}

uintptr_t GpsMemory::unmapped_address() const { return reinterpret_cast<uintptr_t>(guard_); }

void GpsMemory::write_route(int slot, const std::vector<GpsPoint>& points,
                            const std::vector<GpsDirection>& directions) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(points.size(), point_capacity));
    if (count > 0)
        std::memcpy(reinterpret_cast<void*>(slot_address(slot) + points_offset), points.data(),
                    count * point_size);
    set_point_count(slot, count);
    const uint32_t entries = static_cast<uint32_t>(std::min<size_t>(directions.size(), direction_room));
    set_direction_entries(slot, {directions.begin(), directions.begin() + entries});
    set_direction_limit(slot, direction_limit);
    set_direction_count(slot, entries);
    set_direction_pointer(slot, directions_address(slot));
}

void GpsMemory::clear_slot(int slot) {
    std::memset(reinterpret_cast<void*>(slot_address(slot)), 0, slot_size);
    set_direction_pointer(slot, directions_address(slot));
}

void GpsMemory::set_point_count(int slot, uint32_t count) {
    write_word32(slot_address(slot) + point_count_offset, count);
}

void GpsMemory::set_point(int slot, uint32_t index, GpsPoint point) {
    if (index >= point_capacity) fail("point index beyond the slot");
    std::memcpy(reinterpret_cast<void*>(slot_address(slot) + points_offset + index * point_size), &point,
                sizeof point);
}

void GpsMemory::set_direction_limit(int slot, uint32_t limit) {
    write_word32(slot_address(slot) + direction_limit_offset, limit);
}

void GpsMemory::set_direction_count(int slot, uint32_t count) {
    write_word32(slot_address(slot) + direction_count_offset, count);
}

void GpsMemory::set_direction_pointer(int slot, uint64_t address) {
    write_word64(slot_address(slot) + direction_pointer_offset, address);
}

void GpsMemory::set_direction_entries(int slot, const std::vector<GpsDirection>& entries) {
    if (entries.size() > direction_room) fail("more direction entries than the room holds");
    if (entries.empty()) return;
    std::memcpy(reinterpret_cast<void*>(directions_address(slot)), entries.data(),
                entries.size() * direction_size);
}

void GpsMemory::set_root_pointer(uint64_t address) { write_word64(root_address(), address); }

void GpsMemory::set_slots_pointer(uint64_t address) {
    write_word64(record_address() + record_slots_offset, address);
}

void GpsMemory::fault_page_at(uintptr_t address) {
    const uintptr_t page = address / page_ * page_;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapping_);
    if (page < start || page >= start + mapping_size_) fail("fault outside the fixture's memory");
    if (mprotect(reinterpret_cast<void*>(page), page_, PROT_NONE) != 0) fail("mprotect failed");
    faulted_pages_.push_back(page);
}

void GpsMemory::fault_root() { fault_page_at(root_address()); }
void GpsMemory::fault_record() { fault_page_at(record_address()); }

void GpsMemory::fault_slot_field(int slot, uint64_t offset) {
    fault_page_at(slot_address(slot) + offset);
}

void GpsMemory::fault_point(int slot, uint32_t index) {
    fault_page_at(slot_address(slot) + points_offset + uint64_t{index} * point_size);
}

void GpsMemory::fault_directions(int slot) { fault_page_at(directions_address(slot)); }

void GpsMemory::heal() {
    for (uintptr_t page : faulted_pages_)
        if (mprotect(reinterpret_cast<void*>(page), page_, PROT_READ | PROT_WRITE) != 0)
            fail("mprotect failed");
    faulted_pages_.clear();
}

void GpsMemory::check_slot(int slot) const {
    if (slot < 0 || slot >= slot_count) fail("slot out of range");
}

void GpsMemory::write_word32(uintptr_t address, uint32_t value) {
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

void GpsMemory::write_word64(uintptr_t address, uint64_t value) {
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

}  // namespace sim
