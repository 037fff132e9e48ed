// The files the plug-in writes: its marker ledger and Routelume.ini.
#pragma once

#include <cstdint>
#include <string>

#include "scenario/verdicts.h"

namespace sim {

// ledger: the ledger file as written after this frame's pass lists exactly the game's objects.
void check_ledger(Verdicts& verdicts, const FrameView& view, const std::string& text, uint32_t pid);
// settings_file: Routelume.ini at the end keeps every line of the start, only values change.
void check_settings_file(Verdicts& verdicts, const std::string& first, const std::string& last, uint64_t frame,
                         double time);

}  // namespace sim
