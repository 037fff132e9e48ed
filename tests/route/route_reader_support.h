// The game's side for the GPS reader tests: one GpsMemory for the process,
// handed to the plug-in as the game's image through an ordinary init, and a
// host table whose log keeps the lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/core.h"
#include "memory/gps_memory.h"
#include "support/host_table.h"

namespace route_test {

class GameMemoryHost : public LogKeepingHost {
public:
    // Initialises the plug-in once per process with this host's table.
    static GameMemoryHost& get();

    sim::GpsMemory memory;

    // Lines that contain `text`.
    int count_lines(const std::string& text) const;

private:
    GameMemoryHost();
};

// `count` points evenly from `from` to `to`, heights too.
std::vector<sim::GpsPoint> line_points(Vec3 from, Vec3 to, uint32_t count);

// A block of address space with no access, as large as the slot array.
class NoAccessRegion {
public:
    NoAccessRegion();
    ~NoAccessRegion();
    NoAccessRegion(const NoAccessRegion&) = delete;
    NoAccessRegion& operator=(const NoAccessRegion&) = delete;
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(start_); }
    size_t size() const { return size_; }

private:
    void* start_;
    size_t size_;
};

}  // namespace route_test
