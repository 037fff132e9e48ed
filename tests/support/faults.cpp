/*
 * Uses the enum value as the table index, so the names must stay in the order of
 * platform::FileCall.
 */
#include "support/faults.h"

const char* file_call_name(platform::FileCall kind) {
    static const char* const names[platform::file_call_kinds] = {"open",  "read",       "write",
                                                                 "close", "rename",     "remove",
                                                                 "stat",  "temp_folder"};
    return names[size_t(kind)];
}
