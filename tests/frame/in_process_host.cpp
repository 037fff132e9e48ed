/*
 * Stands in for the plug-in's host: while an InProcessHost lives, host_api points at its table,
 * whose callbacks find the object through user_data and record log lines and native calls; its
 * destructor puts the previous pointer back.
 */
#include "in_process_host.h"

namespace {

InProcessHost& host_of(void* user_data) { return *static_cast<InProcessHost*>(user_data); }

void collect_line(void* user_data, int32_t, const TextView* line) {
    host_of(user_data).log_lines.emplace_back(line->data, line->size);
}

int32_t answer_call(void* user_data, uint64_t id, NativeCall* call) {
    auto& host = host_of(user_data);
    host.invocations.push_back({id, *call});
    return host.answer ? host.answer(id, *call) : host_ok;
}

}  // namespace

InProcessHost::InProcessHost() : previous_(host_api.load()) {
    table.size = sizeof(HostApi);
    table.abi_major = 1;
    table.abi_minor = 5;
    table.user_data = this;
    table.log = collect_line;
    table.invoke = answer_call;
    host_api.store(&table);
}

InProcessHost::~InProcessHost() { host_api.store(previous_); }
