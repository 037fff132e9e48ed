// Where the game's GPS memory lies: the image base the plug-in logs is a
// fixed place, so that two runs write the same log, and fixtures alive at
// once, or memory someone else holds there, never share or overwrite a place.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "memory/gps_memory.h"

namespace {

using sim::GpsMemory;
namespace layout = sim::gps_layout;

uint64_t word_at(uint64_t address) {
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(address), sizeof word);
    return word;
}

// Slot 0 as the plug-in finds it: from the image base through the root word
// and the record.
uint64_t slot_zero_from_base(const GpsMemory& memory) {
    const uint64_t record = word_at(memory.image_base() + layout::root_offset);
    return word_at(record + layout::record_slots_offset);
}

uint32_t point_count(const GpsMemory& memory, int slot) {
    uint32_t count;
    std::memcpy(&count,
                reinterpret_cast<const void*>(memory.slot_address(slot) + layout::point_count_offset), 4);
    return count;
}

const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));

TEST(GpsMemoryPlace, FixturesAliveAtOnceKeepTheirOwnMemory) {
    std::vector<std::unique_ptr<GpsMemory>> alive;
    for (int i = 0; i < 4; ++i) {
        alive.push_back(std::make_unique<GpsMemory>());
        alive.back()->write_route(1, std::vector<sim::GpsPoint>(i + 2));
    }
    for (size_t i = 0; i < alive.size(); ++i) {
        const GpsMemory& m = *alive[i];
        EXPECT_EQ(m.image_base() % page, 0u) << i;
        EXPECT_EQ(slot_zero_from_base(m), m.slot_address(0)) << i;
        EXPECT_EQ(point_count(m, 1), i + 2) << i;  // not overwritten by a later fixture
        for (size_t j = 0; j < i; ++j) EXPECT_NE(m.image_base(), alive[j]->image_base()) << i << " " << j;
    }
}

TEST(GpsMemoryPlace, AFreedPlaceIsTakenAgain) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer refuses fixed places: the system picks them";
#endif
    auto first = std::make_unique<GpsMemory>();
    const uint64_t base = first->image_base();
    GpsMemory beside;
    first.reset();
    // Other memory made in between, as the module's load and the threads'
    // heaps make it, does not move the next fixture.
    std::vector<void*> others;
    for (int i = 0; i < 64; ++i) {
        others.push_back(mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(others.back(), MAP_FAILED);
    }
    GpsMemory again;
    EXPECT_EQ(again.image_base(), base);
    EXPECT_NE(beside.image_base(), base);
    for (void* other : others) munmap(other, page);
}

TEST(GpsMemoryPlace, MemoryHeldAtAPlaceIsLeftAlone) {
    uint64_t root_page;
    {
        GpsMemory gone;
        root_page = (gone.image_base() + layout::root_offset) / page * page;
    }
    void* held = mmap(reinterpret_cast<void*>(root_page), page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(held, reinterpret_cast<void*>(root_page));
    std::memset(held, 0x5A, page);
    {
        GpsMemory next;
        EXPECT_NE((next.image_base() + layout::root_offset) / page * page, root_page);
        EXPECT_EQ(slot_zero_from_base(next), next.slot_address(0));
        next.write_route(0, std::vector<sim::GpsPoint>(3));
        EXPECT_EQ(point_count(next, 0), 3u);
    }
    for (size_t i = 0; i < page; ++i) ASSERT_EQ(static_cast<unsigned char*>(held)[i], 0x5A) << i;
    munmap(held, page);
}

}  // namespace
