/*
 * Checks that read_game_memory copies readable bytes exactly and answers false, without crashing
 * the process, when the range cannot be read. The fixture makes a real page boundary with mmap and
 * mprotect, so a range can stop right at it or run across it. The free-standing tests cover a page
 * that is no longer mapped and ranges that are refused from their numbers alone.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "route/route.h"

namespace {

// Two pages: the first readable, the second without any access.
class ReadableThenNoAccess : public ::testing::Test {
protected:
    void SetUp() override {
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        base = static_cast<unsigned char*>(mapped);
        // The pattern repeats only after 256 bytes, so a copy taken a few bytes off would not
        // compare equal.
        for (size_t i = 0; i < page; ++i) base[i] = static_cast<unsigned char>(i * 7);
        ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    }
    void TearDown() override { munmap(base, 2 * page); }

    uintptr_t address(size_t offset) const { return reinterpret_cast<uintptr_t>(base + offset); }

    size_t page = 0;
    unsigned char* base = nullptr;
};

TEST_F(ReadableThenNoAccess, CopiesReadableMemory) {
    unsigned char out[64] = {};
    // The range ends on the last readable byte; touching one more would fault.
    ASSERT_TRUE(read_game_memory(address(page - 64), out, sizeof out));
    EXPECT_EQ(std::memcmp(out, base + page - 64, sizeof out), 0);
}

TEST_F(ReadableThenNoAccess, FaultsGiveFalse) {
    struct Case {
        const char* what;
        size_t offset, size;
    };
    // In the second case 8 bytes are readable and 8 are not, and the whole read still fails.
    const Case cases[] = {
        {"page without access", page, 16},
        {"range running into it", page - 8, 16},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out(c.size);
        EXPECT_FALSE(read_game_memory(address(c.offset), out.data(), out.size())) << c.what;
    }
}

TEST(ReadGameMemory, UnmappedPageGivesFalse) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    // Mapping a page and giving it back yields an address that nothing occupies.
    ASSERT_EQ(munmap(mapped, page), 0);
    uint64_t out = 0;
    EXPECT_FALSE(read_game_memory(reinterpret_cast<uintptr_t>(mapped), &out, sizeof out));
}

// Refused before any copy: the destination is left alone.
TEST(ReadGameMemory, RefusesLowAddressesAndWrappingRanges) {
    static const unsigned char readable[32] = {1, 2, 3};
    struct Case {
        const char* what;
        uintptr_t source;
        size_t size;
    };
    // UINTPTR_MAX - 15 plus 16 wraps to exactly 0, and that is refused as well.
    const Case cases[] = {
        {"null", 0, 8},
        {"below 64 KiB", 0xFFFF, 1},
        {"ends past the top", UINTPTR_MAX - 7, 16},
        {"ends exactly at the top", UINTPTR_MAX - 15, 16},
        {"readable start, wrapping length", reinterpret_cast<uintptr_t>(readable), SIZE_MAX},
    };
    for (const Case& c : cases) {
        unsigned char out[16];
        // A known fill shows whether any byte of the destination was written.
        std::memset(out, 0xA5, sizeof out);
        EXPECT_FALSE(read_game_memory(c.source, out, c.size)) << c.what;
        for (unsigned char b : out) ASSERT_EQ(b, 0xA5) << c.what;
    }
}

}  // namespace
