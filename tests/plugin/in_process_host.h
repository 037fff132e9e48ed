// A host table for tests that call the frame's functions in this process:
// `host_api` points at it for the life of the object. Log lines are collected
// (without the level), and `invoke` answers through `answer`.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/core.h"
#include "support/host_table.h"

struct InProcessHost : LogKeepingHost {
    InProcessHost();
    ~InProcessHost();

    // What the host received from one invoke.
    struct Invocation {
        uint64_t id;
        NativeCall call;
    };

    std::vector<Invocation> invocations;
    // Answers a call; the default fills nothing and succeeds.
    std::function<int32_t(uint64_t id, NativeCall& call)> answer;

private:
    const HostApi* previous_;
};
