// The files the run watches after each pass: Routelume.ini (what the
// settings now are, and so what the checks expect) and the plug-in's marker
// ledger (handed to the oracle at every write).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "oracle/expected_settings.h"
#include "oracle/tolerances.h"

namespace sim {

struct Session;

constexpr double settings_settle =
    changed_file_limit;  // seconds the plug-in may take to act on a changed file

// A file's identity and write time: a rewrite through a fresh file and a
// rename changes it even within one clock tick.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    int64_t written = 0;
    off_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const std::string& path);

struct FileWatch {
    ExpectedSettings expected;
    bool enabled = true;  // the arrows on, as the file or the toggle key left them
    int32_t toggle_key = 0x76;
    double flux_until = -1;    // a setting changed lately: seconds until the plug-in must have it
    std::string ini_baseline;  // the file as the user last left it
    FileStamp ini_stamp, ledger_stamp;
};

// Reads what changed since the last look.
void watch_files(Session& s);

}  // namespace sim
