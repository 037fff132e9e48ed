// Host tables for tests that call the plug-in's functions in this process.
#pragma once

#include <string>
#include <vector>

#include "core/core.h"

// A table of the ABI the plug-in is built for with every service empty; the
// services filled in later get `user_data`.
HostApi empty_host_table(void* user_data);

// A host whose log keeps every line as the plug-in wrote it (not its level).
// The services get this object as their user data; the owner fills in the
// others it offers.
struct LogKeepingHost {
    LogKeepingHost();
    LogKeepingHost(const LogKeepingHost&) = delete;
    LogKeepingHost& operator=(const LogKeepingHost&) = delete;

    HostApi table;
    std::vector<std::string> log_lines;
};
