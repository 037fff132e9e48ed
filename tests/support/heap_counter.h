// Counts the heap allocations made while counting is on, by replacing the
// global allocator of the test program that links this file. The game
// double's own work inside a game call is not the plug-in's and is left out.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/core.h"

namespace heap_counter {

extern std::atomic<bool> counting;
extern std::atomic<long> allocations;

// A HostApi invoke slot that answers through the game double with counting
// paused for the length of the call.
int32_t invoke_uncounted(void* user_data, uint64_t id, NativeCall* call);

}  // namespace heap_counter
