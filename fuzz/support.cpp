/*
 * Gives the fuzz targets their common ground: aborting checks, scratch files, a host table and a
 * reader that uses up the input. A target calls scratch_folder before it touches the plug-in's
 * files, because the first call redirects the home and temporary folders. Recorded deletions pile
 * up in deleted_handles until a target clears them.
 */
#include "support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace fuzz {

std::vector<int32_t> deleted_handles;

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void check_finite(float value, const char* what) { check(std::isfinite(value), what); }
void check_finite(Vec3 value, const char* what) {
    check(std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z), what);
}

const std::string& scratch_folder() {
    static const std::string folder = [] {
        // A writable array, since mkdtemp puts the chosen name over the X's.
        char pattern[] = "/tmp/routelume-fuzz-XXXXXX";
        check(mkdtemp(pattern) != nullptr, "mkdtemp");
        std::string path = std::string(pattern) + "/";
        setenv("TMPDIR", path.c_str(), 1);
        set_home_folder(path);
        return path;
    }();
    return folder;
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(static_cast<bool>(out), "writing a scratch file");
}

namespace {

int32_t record_invoke(void*, uint64_t id, NativeCall* call) {
    call->result_count = 0;
    // The count is tested before args[0] is read; the low 32 bits are kept as signed, so
    // 0xFFFFFFFF becomes -1.
    if (id == natives::delete_marker && call->arg_count >= 1)
        deleted_handles.push_back(static_cast<int32_t>(static_cast<uint32_t>(call->args[0])));
    return 0;
}

}  // namespace

void install_host(int32_t (*invoke)(void*, uint64_t, NativeCall*)) {
    // Static because core.host_api keeps its address; a later install replaces invoke in the same
    // table.
    static HostApi table{};
    table.size = sizeof(HostApi);
    table.abi_major = 1;
    table.abi_minor = 5;
    table.invoke = invoke;
    core.host_api.store(&table);
}

void install_recording_host() { install_host(record_invoke); }

uint8_t Input::byte() {
    if (left == 0) return 0;
    --left;
    return *at++;
}

uint32_t Input::word() {
    uint32_t value = 0;
    // Lowest byte first: 01 02 00 00 gives 513.
    for (int i = 0; i < 4; ++i) value |= uint32_t{byte()} << (8 * i);
    return value;
}

float Input::number() {
    const uint32_t bits = word();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string_view Input::rest() {
    // Points into the input's own bytes without a copy, so it lives only as long as they do.
    std::string_view text(reinterpret_cast<const char*>(at), left);
    at += left;
    left = 0;
    return text;
}

}  // namespace fuzz
