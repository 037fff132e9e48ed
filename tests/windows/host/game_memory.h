// Game memory for the Windows host: the root word, the record and the eight
// GPS slots of the supported game build, laid out as sim/memory describes them,
// in pages of this process that a test can make unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/gps_memory.h"  // the layout constants and the point record

namespace windows_host {

class GameMemory {
public:
    GameMemory();
    ~GameMemory();
    GameMemory(const GameMemory&) = delete;
    GameMemory& operator=(const GameMemory&) = delete;

    // The image base to hand out as the game's; only its root word is memory.
    uint64_t image_base() const;
    uintptr_t root_address() const;
    uintptr_t point_address(int slot, uint32_t index) const;

    // A route in one slot, with an empty but valid direction block.
    void write_route(int slot, const std::vector<sim::GpsPoint>& points);

    // The page holding `address` gets `protection` until heal().
    void protect_page_at(uintptr_t address, unsigned long protection);
    void heal();

private:
    uintptr_t slot_address(int slot) const;

    unsigned char* base_ = nullptr;
    size_t size_ = 0;
    size_t page_ = 0;
};

}  // namespace windows_host
