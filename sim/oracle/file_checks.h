// The files the plug-in writes: its marker ledger and Routelume.ini.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "oracle/verdicts.h"

namespace sim {

// The marker ledger as the plug-in writes it: "pid N", then a handle a line.
struct Ledger {
    unsigned long pid = 0;
    std::multiset<int32_t> handles;
};
// False when the text does not start with its pid line.
bool read_ledger(const std::string& text, Ledger& ledger);

// ledger: the ledger file as written after this frame's pass lists exactly the game's objects.
void check_ledger(Verdicts& verdicts, const FrameView& view, const std::string& text, uint32_t pid);
// settings_file: Routelume.ini at the end keeps every line of the start, only values change.
void check_settings_file(Verdicts& verdicts, const std::string& first, const std::string& last,
                         uint64_t frame, double time);

}  // namespace sim
