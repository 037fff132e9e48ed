/*
 * Lays out one block of pages as a chain of pointers: a root word leads to a record, the record to
 * the slot array, and a slot to its direction room. The constructor links the root and the record,
 * write_route fills a slot, and the protection methods change access to the same block. A route
 * must be written while its pages are writable.
 */
#include "game_memory.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace windows_host {

using namespace sim::gps_layout;

namespace {

// With a unit of 4096, 4096 stays 4096 and 4097 becomes 8192.
size_t round_up(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

void write_word(uintptr_t address, const void* value, size_t size) {
    std::memcpy(reinterpret_cast<void*>(address), value, size);
}

}  // namespace

// Pages in order: the root word, the record, the slot array, the direction room;
// taken from the top, so that the image base below them is an address too.
GameMemory::GameMemory() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    // Root and record get a page each, so protecting the root's page leaves the record and slots
    // readable.
    size_ = 2 * page_ + round_up(slot_count * slot_size, page_) + page_;
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
    // The image base is the block's address minus root_offset; this bound keeps it from wrapping
    // below zero and at 0x10000 or higher.
    if (!base_ || reinterpret_cast<uintptr_t>(base_) < root_offset + 0x10000) {
        ADD_FAILURE() << "no game memory high enough for an image base below it";
        return;
    }
    const uint64_t record = reinterpret_cast<uintptr_t>(base_ + page_);
    const uint64_t slots = slot_address(0);
    write_word(root_address(), &record, 8);
    write_word(record + record_slots_offset, &slots, 8);
}

GameMemory::~GameMemory() {
    // MEM_RELEASE requires a size of zero and the address that VirtualAlloc returned.
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
}

uint64_t GameMemory::image_base() const { return root_address() - root_offset; }

uintptr_t GameMemory::root_address() const { return reinterpret_cast<uintptr_t>(base_); }

uintptr_t GameMemory::slot_address(int slot) const {
    return reinterpret_cast<uintptr_t>(base_ + 2 * page_) + uintptr_t(slot) * slot_size;
}

uintptr_t GameMemory::point_address(int slot, uint32_t index) const {
    return slot_address(slot) + points_offset + uintptr_t(index) * point_size;
}

void GameMemory::write_route(int slot, const std::vector<sim::GpsPoint>& points) {
    const uint32_t count = uint32_t(points.size());
    const uint32_t limit = direction_limit, no_entries = 0;
    // The block's last page serves as direction room for whichever slot is written; the entry
    // count of zero marks it empty.
    const uint64_t entries = reinterpret_cast<uintptr_t>(base_ + size_ - page_);
    write_word(slot_address(slot) + point_count_offset, &count, 4);
    write_word(slot_address(slot) + direction_limit_offset, &limit, 4);
    write_word(slot_address(slot) + direction_count_offset, &no_entries, 4);
    write_word(slot_address(slot) + direction_pointer_offset, &entries, 8);
    std::memcpy(reinterpret_cast<void*>(point_address(slot, 0)), points.data(), count * point_size);
}

void GameMemory::protect_page_at(uintptr_t address, unsigned long protection) {
    // Clearing the low bits finds the start of the page: with 4096-byte pages, 0x12345 becomes
    // 0x12000.
    DWORD old = 0;
    EXPECT_TRUE(VirtualProtect(reinterpret_cast<void*>(address & ~uintptr_t(page_ - 1)), page_,
                               protection, &old));
}

void GameMemory::heal() {
    DWORD old = 0;
    // One call covers the whole block, so it undoes any number of protected pages.
    EXPECT_TRUE(VirtualProtect(base_, size_, PAGE_READWRITE, &old));
}

}  // namespace windows_host
