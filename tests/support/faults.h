// The platform seam's fault table, armed for the life of this object and
// disarmed (every count back to 0) after it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class ScopedFaults {
public:
    ScopedFaults() { arm(); }
    // The n-th call of `kind` from now on fails (1 the next one).
    ScopedFaults(platform::FileCall kind, uint32_t n) {
        arm();
        table().fail_call[size_t(kind)] = n;
    }
    ~ScopedFaults() { platform::test_state().faults = {}; }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

    static platform::FaultTable& table() { return platform::test_state().faults; }
    static uint32_t calls(platform::FileCall kind) { return table().calls[size_t(kind)]; }

private:
    static void arm() {
        table() = {};
        table().armed = true;
    }
};

// The name of a kind of file call, for test traces.
const char* file_call_name(platform::FileCall kind);
