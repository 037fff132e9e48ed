/*
 * Writes one route into the simulated GPS memory and follows the pointers to it by raw address:
 * image base, record, slot array, slot, then points and directions. Clearing the slot must bring
 * both counts back to zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "memory/gps_memory.h"

namespace {

// Copies the bytes instead of dereferencing a cast pointer, so alignment and the type stored there
// do not matter.
template <class T>
T word_at(uint64_t address) {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
    return value;
}

// The fixture walked by hand, with the game's numbers written out, so that a
// slip in the fixture cannot hide behind the same slip in the reader.
TEST(GpsMemoryLayout, PointerChainSlotsPointsAndDirections) {
    sim::GpsMemory memory;
    memory.write_route(5, {{1, 2, 3, 44}, {5, 6, 7, 88}}, {{1, 2, 6, 2}});

    const uint64_t record = word_at<uint64_t>(memory.image_base() + 129793672);
    const uint64_t slot0 = word_at<uint64_t>(record + 0x30);
    // Slots lie side by side, so slot 5 starts 5 * 195472 = 977360 bytes after slot 0.
    const uint64_t slot5 = slot0 + uint64_t{5} * 195472;
    EXPECT_EQ(slot5, memory.slot_address(5));
    EXPECT_EQ(word_at<uint32_t>(slot5 + 0x10), 2u);
    // Points take 16 bytes: + 16 reaches the second one, + 4 its y, and + 12 its fourth word.
    EXPECT_EQ(word_at<float>(slot5 + 0xA0 + 16 + 4), 6.0f);
    EXPECT_EQ(word_at<uint32_t>(slot5 + 0xA0 + 16 + 12), 88u);
    EXPECT_EQ(word_at<uint32_t>(slot5 + 0x80), 64u);
    EXPECT_EQ(word_at<uint32_t>(slot5 + 0x84), 1u);
    const uint64_t entries = word_at<uint64_t>(slot5 + 0x88);
    const uint32_t entry[4] = {word_at<uint32_t>(entries), word_at<uint32_t>(entries + 4),
                               word_at<uint32_t>(entries + 8), word_at<uint32_t>(entries + 12)};
    EXPECT_EQ(entry[0], 1u);
    EXPECT_EQ(entry[1], 2u);
    EXPECT_EQ(entry[2], 6u);
    EXPECT_EQ(entry[3], 2u);
    EXPECT_EQ(sim::GpsMemory::build_stamp(), 0x6AF783D4u);

    memory.clear_slot(5);
    EXPECT_EQ(word_at<uint32_t>(slot5 + 0x10), 0u);
    EXPECT_EQ(word_at<uint32_t>(slot5 + 0x84), 0u);
}

}  // namespace
