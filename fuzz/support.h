// What the fuzz targets share: a scratch folder for the files they write, a
// check that stops the run with a message, and a host that records the
// objects the plug-in deletes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"

namespace fuzz {

// Stops the run (libFuzzer keeps the input as a crash) when `holds` is false.
void check(bool holds, const char* what);
// A finite value; a non-finite one stops the run naming `what`.
void check_finite(float value, const char* what);
void check_finite(Vec3 value, const char* what);

// A folder of this process's own, made once; the plug-in's home folder and
// temporary folder both point at it.
const std::string& scratch_folder();
void write_file(const std::string& path, std::string_view bytes);

// The handles the game was asked to delete since the last clear.
extern std::vector<int32_t> deleted_handles;
// Installs a host table whose invoke records marker deletions and answers
// every other game function with nothing.
void install_recording_host();
// Installs a host table whose only service is `invoke`.
void install_host(int32_t (*invoke)(void*, uint64_t, NativeCall*));

// The input taken piece by piece; whatever runs out reads as zero.
struct Input {
    const uint8_t* at;
    size_t left;
    uint8_t byte();
    uint32_t word();
    float number();  // the next 4 bytes as a float, as they lie
    std::string_view rest();
};

}  // namespace fuzz
