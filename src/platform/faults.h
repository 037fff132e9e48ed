// The seam's state and the one check every file call makes before it reaches
// the operating system. Included by the platform's own files only.
#pragma once

#include <mutex>

#include "platform/platform.h"

namespace platform {

inline PlatformState state;
// Guards `state`: the ledger's writer makes its file calls beside the script thread's.
inline std::mutex state_mutex;

// Counts the call and tells whether the table makes it fail.
inline bool strike(FileCall call) {
    std::lock_guard lock(state_mutex);
    FaultTable& table = state.faults;
    const size_t kind = static_cast<size_t>(call);
    bool fail = table.fail_call[kind] == ++table.calls[kind];
    if (table.random_per_million > 0) {
        // splitmix64: the same seed gives the same failures on every machine.
        uint64_t z = (table.random_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        fail = fail || (z ^ (z >> 31)) % 1'000'000 < table.random_per_million;
    }
    table.failures += fail ? 1 : 0;
    return fail;
}

// While no test armed the table, a call costs the test of one flag.
inline bool fails(FileCall call) { return state.faults.armed && strike(call); }

}  // namespace platform
