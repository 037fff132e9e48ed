// The one seam to the operating system. posix.cpp and win32.cpp implement it;
// nothing else in the plug-in includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#define ROUTELUME_EXPORT extern "C" __declspec(dllexport)
#else
#define ROUTELUME_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace platform {

// '\\' on Windows, '/' elsewhere.
char path_separator();

// Full path of the module that holds the plug-in's code (found by an address
// inside it, without taking a reference), or empty.
std::string own_module_path();

// Millisecond tick count (64-bit, monotonic).
uint64_t tick_ms();
// High-resolution counter and its ticks per second.
int64_t perf_counter();
int64_t perf_frequency();
// False when the counter above is a host's that says it does not time the
// plug-in's work (a simulated world's time, which stands still while the
// plug-in runs): its differences then say nothing of how long the work took.
bool counter_measures_work();
// Gives the calling thread up for about `ms` milliseconds (a process that
// offers tamo_os_sleep_ms, as the simulator does, decides what that means).
void sleep_ms(uint32_t ms);

// Work the module hands to a thread of its own, begun and ended: the process
// that loaded the module hears of both when it exports tamo_os_work_begun and
// tamo_os_work_ended (a simulated world waits for such work after every pass,
// so that what it writes lands at the same point of every run); nothing else.
void background_work_begun();
void background_work_ended();

// Lowers the calling thread's priority below the game's threads, for work
// that can wait: waking it never takes a core from them.
void lower_thread_priority();

// Last-write time as a 64-bit value that changes whenever the file is
// written; 0 when the file cannot be queried.
uint64_t file_write_time(const char* path);
// True when the platform reports attributes for the path (it exists).
bool file_exists(const char* path);
// Size in bytes; 0 when the file cannot be queried.
uint64_t file_size(const char* path);
// Replaces `to` by `from` in one step (MoveFileExA with REPLACE_EXISTING / rename).
bool replace_file(const char* from, const char* to);
bool delete_file(const char* path);

// The temporary folder, ending in a separator.
std::string temp_folder();
uint32_t process_id();

// Whole files the plug-in reads and writes: opened without blocking and only
// when they are regular files, so that a fifo or a device at the path neither
// stops the script thread nor is taken for the file. Links are followed.
enum class FileRead { read, missing, refused, too_large };
// The whole file into `text`; missing when nothing is at the path (`text` is
// then left empty), refused when something is there that cannot be read whole,
// too_large when it holds more than max_bytes (then not read beyond them).
FileRead read_file(const char* path, std::string& text, uint64_t max_bytes);
enum class FileWrite { written, not_opened, failed };
// Creates the file at `path` with `data` as its whole text; what exists there
// (a file, a link) is never opened. failed: created, but not all written or
// not closed, so the file may hold part of the data.
FileWrite create_file(const char* path, const char* data, size_t size);

// Writes a whole file in a folder other users may write: never follows a link
// planted at the path, writes a fresh temporary name and renames it over.
bool write_private_file(const char* path, const char* data, size_t size);
// Writes a whole file in place of the file at `path`, or of the file a link
// at `path` points to, keeping that file's permissions: the data goes to a
// fresh temporary name beside it, created as write_private_file creates it,
// and is renamed over it. False, with nothing changed, on any failure.
bool replace_file_contents(const char* path, const char* data, size_t size);
// Reads at most `capacity` bytes of a file without following a link at the
// path. Returns the byte count, or -1 when the file cannot be opened.
long read_private_file(const char* path, char* out, size_t capacity);

// ---- faults, for tests ------------------------------------------------------
// Every file call the plug-in makes goes through this seam, and a test can make
// any kind of them fail: the n-th call of a kind, and a seeded share at random,
// as SQLite's OS layer lets its tests override system calls.
enum class FileCall : uint8_t { open, read, write, close, rename, remove, stat, temp_folder };
constexpr size_t file_call_kinds = 8;

struct FaultTable {
    bool armed = false;                        // off: no call is counted, none fails
    uint32_t fail_call[file_call_kinds] = {};  // the call of a kind that fails, 1 the first; 0 none
    uint32_t random_per_million = 0;           // the share of all calls that fail at random
    uint64_t random_state = 0;                 // the seed, moved on by every call while a share is set
    uint32_t calls[file_call_kinds] = {};      // calls of each kind since the table was armed
    uint32_t failures = 0;                     // calls made to fail
};

struct PlatformState {
    uint32_t temporary_names = 0;  // names handed out for temporary files (Windows)
    FaultTable faults;
};

// Test hook: the seam's state, so that a test arms the fault table (and resets
// it by assignment). The plug-in itself never calls it.
PlatformState& test_state();

// ---- where the time goes, for a host that watches ------------------------------
// A host whose clock is its own (the simulator) measures the plug-in's work
// with the machine's clock and learns from these what the work was: the frame
// update's stages as each ends, and every file call (its kind as a word:
// "stat", "read", "write", "replace", "delete", "temp folder") with its path.
// Nothing here changes what the plug-in does. Without such a host a note costs
// the test of a pointer; on Windows it costs nothing.
constexpr int32_t stages_begin = -1;
// `stage`: stages_begin when the frame update's first stage begins, else the
// index of the stage that just ended.
void note_stage(int32_t stage);

// A module already loaded in this process whose file name is `file_name`
// (never loads it), or null; and an export of such a module.
void* find_loaded_module(const char* file_name);
void* module_export(void* module, const char* name);
// Keeps the module that holds the plug-in's code loaded for the rest of the
// process, for when code of ours may still be called after the host unloads us.
void pin_own_module();

// How a text file begins: Notepad writes a byte-order mark in front of UTF-8
// ("UTF-8 with BOM") and always in front of UTF-16 ("Unicode").
enum class TextEncoding : uint8_t { plain, utf8_bom, utf16 };
constexpr size_t utf8_bom_size = 3;
inline TextEncoding text_encoding(const char* head, size_t size) {
    const auto byte = [head](size_t i) { return static_cast<unsigned char>(head[i]); };
    if (size >= utf8_bom_size && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return TextEncoding::utf8_bom;
    if (size >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        return TextEncoding::utf16;
    }
    return TextEncoding::plain;
}

// One distinct name of a settings file, found by ini_open: a section header
// (the first of its name) or the first entry of a key in such a section.
// Offsets into IniFile::text.
struct IniEntry {
    uint64_t hash = 0;
    size_t section_at = 0, section_size = 0;
    size_t name_at = 0, name_size = 0;
    size_t value_at = 0, value_size = 0;
    bool header = false;
    bool has_value = false;  // an entry without '=' has no value
};

// A settings file as one run of key lookups sees it. The POSIX reader reads the
// file once and indexes its names in the same sweep, so that reading every key
// costs one read and each lookup a probe; Windows asks the system for each key
// (it keeps the file cached) and needs only the path.
struct IniFile {
    std::string path;
    std::string text;               // POSIX: the whole file; empty when it could not be read
    std::vector<IniEntry> entries;  // POSIX: the names of `text`
    std::vector<uint32_t> slots;    // POSIX: open-addressed table of entries + 1, 0 empty
    uint64_t size = 0;              // bytes on disk, 0 when the file cannot be queried
    bool too_large = false;         // above the limit ini_open was given: not read
    bool unreadable = false;        // something is at the path that could not be read whole
    bool utf16 = false;             // UTF-16 text, which neither reader nor save takes: not read
};
// Prepares `file` for lookups in the file at `path`. A file above max_bytes is
// not read at all: false, with too_large set and its size in file.size; a
// file that is there but cannot be read whole (no regular file, a failed
// read): false, with unreadable set; a UTF-16 file: false, with utf16 set. A
// UTF-8 byte-order mark is skipped.
bool ini_open(const char* path, uint64_t max_bytes, IniFile& file);

// The private-profile read of one key (GetPrivateProfileStringA semantics):
// writes at most capacity - 1 characters and a terminator into `out`, the
// value of [section] key in the file, or `fallback` when the section or key is
// absent. Returns the number of characters written.
size_t ini_read(const IniFile& file, const char* section, const char* key, const char* fallback,
                char* out, size_t capacity);
// The same for one key of the file at `path`, opened for just this lookup.
size_t ini_read(const char* path, const char* section, const char* key, const char* fallback, char* out,
                size_t capacity);

// Copies `size` bytes of this process's memory at `source`; false on any
// fault (the destination may then hold part of the data). Never raises.
bool guarded_copy(void* destination, uintptr_t source, size_t size);

}  // namespace platform
