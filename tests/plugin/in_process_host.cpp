/*
 * Swaps the process-wide host table for the object's own while it lives; each call is recorded
 * before `answer` can change it, and destruction restores the previous pointer.
 */
#include "in_process_host.h"

namespace {

int32_t answer_call(void* user_data, uint64_t id, NativeCall* call) {
    auto& host = static_cast<InProcessHost&>(*static_cast<LogKeepingHost*>(user_data));
    host.invocations.push_back({id, *call});
    return host.answer ? host.answer(id, *call) : host_ok;
}

}  // namespace

InProcessHost::InProcessHost() : previous_(core.host_api.load()) {
    table.invoke = answer_call;
    core.host_api.store(&table);
}

InProcessHost::~InProcessHost() { core.host_api.store(previous_); }
