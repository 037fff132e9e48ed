/*
 * Builds host tables whose services stay null until filled in, and a host whose log service
 * appends to its own vector.
 */
#include "support/host_table.h"

namespace {

void keep_line(void* user_data, int32_t, const TextView* line) {
    static_cast<LogKeepingHost*>(user_data)->log_lines.emplace_back(line->data, line->size);
}

}  // namespace

HostApi empty_host_table(void* user_data) {
    HostApi table{};
    table.size = sizeof(HostApi);
    table.abi_major = 1;
    table.abi_minor = 5;
    table.user_data = user_data;
    return table;
}

// The table stores this object's address, so a copied host would still log into the original.
LogKeepingHost::LogKeepingHost() : table(empty_host_table(this)) { table.log = keep_line; }
