// The platform seam on Windows: the calls the game's own process offers.
#include "platform/platform.h"
#include "platform/faults.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// An address inside this module, to find the module by.
const char module_anchor = 0;

// The 8-bit path limit of the A calls used here.
constexpr DWORD path_capacity = 260;

DWORD dword_capacity(size_t capacity) {
    return capacity > DWORD(INT_MAX) ? DWORD(INT_MAX) : DWORD(capacity);
}

bool write_all(HANDLE file, const char* data, size_t size) {
    while (size > 0) {
        if (fails(FileCall::write)) return false;
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool is_plain_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// Every whole-file open: only a plain file on disk is kept open (no device,
// pipe or folder). `flags` FILE_FLAG_OPEN_REPARSE_POINT opens a link as itself,
// which is then refused.
HANDLE open_regular(const char* path, DWORD access, DWORD disposition, DWORD flags) {
    if (fails(FileCall::open)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (file == INVALID_HANDLE_VALUE || is_plain_file(file)) return file;
    CloseHandle(file);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

// The next block of the file; 0 at its end, -1 on a failed read.
long read_block(HANDLE file, char* out, size_t capacity) {
    DWORD got = 0;
    if (fails(FileCall::read) || !ReadFile(file, out, dword_capacity(capacity), &got, nullptr)) return -1;
    return long(got);
}

// The handle is given back even when the close is made to fail.
bool close_handle(HANDLE file) {
    const bool closed = CloseHandle(file) != 0;
    return !fails(FileCall::close) && closed;
}

bool move_replacing(const char* from, const char* to) {
    return !fails(FileCall::rename) && MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool delete_path(const char* path) { return !fails(FileCall::remove) && DeleteFileA(path) != 0; }

uint32_t next_temporary_number() {
    std::lock_guard lock(state_mutex);
    return ++state.temporary_names;
}

// A name beside `path` that no file has yet, opened for writing. Reparse
// points are opened as themselves, and CREATE_NEW never opens what exists.
HANDLE create_temporary_beside(const char* path, std::string& name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%lu.%lu.tmp", GetCurrentProcessId(),
                      static_cast<unsigned long>(next_temporary_number()));
        name = std::string(path) + suffix;
        const HANDLE file =
            open_regular(name.c_str(), GENERIC_WRITE, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// A fresh file beside `path` (never opened through a link, never one that
// exists) gets the data and the attributes, then MoveFileEx puts it at the
// path: it replaces a link standing there, it does not follow it. On any
// failure the fresh file is removed.
bool write_fresh_then_move(const char* path, const char* data, size_t size, DWORD attributes) {
    std::string temporary;
    const HANDLE file = create_temporary_beside(path, temporary);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written = write_all(file, data, size);
    written = close_handle(file) && written;
    if (attributes != 0) written = written && SetFileAttributesA(temporary.c_str(), attributes) != 0;
    if (written && move_replacing(temporary.c_str(), path)) return true;
    delete_path(temporary.c_str());
    return false;
}

// The file a save replaces: the one at `path`, or the one a link there points
// to; the attributes it keeps (hidden, system, archive). A new file has none to
// keep. False for a folder, a device or a link that points nowhere.
bool file_to_replace(const char* path, std::string& target, DWORD& attributes) {
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    if (fails(FileCall::stat)) return false;
    const DWORD found = GetFileAttributesA(path);
    if (found == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        attributes = 0;
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    // Opened through a link, the handle names the file it points to. Asked of
    // every file: Wine's links are the file system's own, which no attribute
    // marks as a link.
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char final_path[path_capacity + 8];
    const DWORD length =
        is_plain_file(file) ? GetFinalPathNameByHandleA(file, final_path, sizeof final_path, 0) : 0;
    CloseHandle(file);
    if (length == 0 || length >= sizeof final_path) return false;
    target.assign(final_path, length);
    const DWORD target_attributes = GetFileAttributesA(target.c_str());
    if (target_attributes == INVALID_FILE_ATTRIBUTES) return false;
    attributes = target_attributes & kept;
    return true;
}

// Committed pages that may be read, all the way. ReadProcessMemory alone is
// not enough: some Windows layers read the own process through a path that
// ignores page protection.
bool readable_range(uintptr_t source, size_t size) {
    constexpr DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (source + size < source) return false;
    const uintptr_t end = source + size;
    for (uintptr_t at = source; at < end;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &region, sizeof region) == 0) return false;
        if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
            (region.Protect & readable) == 0)
            return false;
        const uintptr_t region_end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (region_end <= at) return false;
        at = region_end;
    }
    return true;
}

}  // namespace

char path_separator() { return '\\'; }

std::string own_module_path() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            &module_anchor, &module))
        return {};
    char path[path_capacity];
    const DWORD length = GetModuleFileNameA(module, path, path_capacity);
    // A path that did not fit comes back cut; its folder would be some other folder.
    if (length == 0 || length >= path_capacity) return {};
    return std::string(path, length);
}

uint64_t tick_ms() { return GetTickCount64(); }

void sleep_ms(uint32_t ms) { Sleep(ms); }

// No process watches the module's threads here.
void background_work_begun() {}
void background_work_ended() {}

// Below the game's threads even with the boost a wake gives.
void lower_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

int64_t perf_counter() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

int64_t perf_frequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

bool counter_measures_work() { return true; }

// No host of the real game watches the plug-in's work.
void note_stage(int32_t) {}

uint64_t file_write_time(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path || fails(FileCall::stat) || !GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return 0;
    return (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

bool file_exists(const char* path) {
    return path && !fails(FileCall::stat) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

uint64_t file_size(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path || fails(FileCall::stat) || !GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool replace_file(const char* from, const char* to) { return from && to && move_replacing(from, to); }

bool delete_file(const char* path) { return path && delete_path(path); }

std::string temp_folder() {
    if (fails(FileCall::temp_folder)) return {};
    char path[path_capacity + 1];
    const DWORD length = GetTempPathA(path_capacity + 1, path);
    if (length == 0 || length > path_capacity) return {};
    return std::string(path, length);
}

uint32_t process_id() { return GetCurrentProcessId(); }

FileRead read_file(const char* path, std::string& text, uint64_t max_bytes) {
    text.clear();
    if (!path) return FileRead::missing;
    const HANDLE file = open_regular(path, GENERIC_READ, OPEN_EXISTING, 0);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::missing
                                                                              : FileRead::refused;
    }
    char block[4096];
    long got = 0;
    bool over = false;
    while (!over && (got = read_block(file, block, sizeof block)) > 0) {
        over = text.size() + size_t(got) > max_bytes;
        if (!over) text.append(block, size_t(got));
    }
    const bool closed = close_handle(file);
    if (got < 0 || !closed || over) {
        text.clear();
        return over && got >= 0 && closed ? FileRead::too_large : FileRead::refused;
    }
    return FileRead::read;
}

FileWrite create_file(const char* path, const char* data, size_t size) {
    if (!path || (!data && size > 0)) return FileWrite::not_opened;
    const HANDLE file = open_regular(path, GENERIC_WRITE, CREATE_NEW, 0);
    if (file == INVALID_HANDLE_VALUE) return FileWrite::not_opened;
    const bool written = write_all(file, data, size);
    return close_handle(file) && written ? FileWrite::written : FileWrite::failed;
}

bool write_private_file(const char* path, const char* data, size_t size) {
    if (!path || (!data && size > 0)) return false;
    return write_fresh_then_move(path, data, size, 0);
}

bool replace_file_contents(const char* path, const char* data, size_t size) {
    if (!path || (!data && size > 0)) return false;
    std::string target = path;
    DWORD attributes = 0;
    if (!file_to_replace(path, target, attributes)) return false;
    return write_fresh_then_move(target.c_str(), data, size, attributes);
}

long read_private_file(const char* path, char* out, size_t capacity) {
    if (!path || (!out && capacity > 0)) return -1;
    const HANDLE file = open_regular(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) return -1;
    size_t total = 0;
    long got = 1;
    while (total < capacity && (got = read_block(file, out + total, capacity - total)) > 0)
        total += size_t(got);
    const bool closed = close_handle(file);
    return got < 0 || !closed ? -1 : long(total);
}

PlatformState& test_state() { return state; }

void* find_loaded_module(const char* file_name) {
    if (!file_name || !file_name[0]) return nullptr;
    wchar_t wide[path_capacity];
    if (MultiByteToWideChar(CP_ACP, 0, file_name, -1, wide, int(path_capacity)) == 0) return nullptr;
    // GetModuleHandleW takes no reference and never loads.
    return GetModuleHandleW(wide);
}

void* module_export(void* module, const char* name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void pin_own_module() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<const char*>(&module_anchor), &module);
}

bool ini_open(const char* path, uint64_t max_bytes, IniFile& file) {
    file = IniFile{};
    file.path = path;
    file.size = file_size(path);
    file.too_large = file.size > max_bytes;
    if (file.too_large) return false;
    // GetPrivateProfileStringA skips a UTF-8 mark itself; UTF-16 it would read,
    // but the save could not write it back, so it is refused as on POSIX.
    const HANDLE opened = open_regular(path, GENERIC_READ, OPEN_EXISTING, 0);
    if (opened == INVALID_HANDLE_VALUE) return true;
    char head[2];
    const long got = read_block(opened, head, sizeof head);
    close_handle(opened);
    file.utf16 = got == 2 && text_encoding(head, 2) == TextEncoding::utf16;
    return !file.utf16;
}

size_t ini_read(const IniFile& file, const char* section, const char* key, const char* fallback,
                char* out, size_t capacity) {
    if (!out || capacity == 0) return 0;
    // The reader opens and reads the file in one call: an open made to fail
    // reads as no file, which gives the fallback (its blanks are cut by the
    // settings' own reading).
    if (fails(FileCall::open)) {
        const size_t length = fallback ? std::min(std::strlen(fallback), capacity - 1) : 0;
        std::memcpy(out, fallback ? fallback : "", length);
        out[length] = '\0';
        return length;
    }
    return GetPrivateProfileStringA(section, key, fallback, out, dword_capacity(capacity),
                                    file.path.c_str());
}

size_t ini_read(const char* path, const char* section, const char* key, const char* fallback, char* out,
                size_t capacity) {
    IniFile file;
    ini_open(path, UINT64_MAX, file);
    return ini_read(file, section, key, fallback, out, capacity);
}

bool guarded_copy(void* destination, uintptr_t source, size_t size) {
    if (size == 0) return true;
    if (!destination || !readable_range(source, size)) return false;
    // ReadProcessMemory on the own process answers an access fault with FALSE
    // instead of raising it, also when the game frees the memory meanwhile.
    SIZE_T copied = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(source), destination, size,
                             &copied) &&
           copied == size;
}

}  // namespace platform
