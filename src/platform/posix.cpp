// The platform seam on POSIX systems: the module is an ELF shared object, time
// comes from the loading process when it exports the tamo_os_* clock (that is
// how a simulated world owns time), else from CLOCK_MONOTONIC. Such a process
// may also ask to hear of the work the module's own threads do, and watch
// where the plug-in's time goes (note_stage, file calls).
#include "platform/platform.h"
#include "platform/faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// An address inside this module, to find the module by.
const char module_anchor = 0;

struct ProcessHooks {
    uint64_t (*tick_ms)() = nullptr;
    int64_t (*counter)() = nullptr;
    int64_t (*frequency)() = nullptr;
    void (*sleep_ms)(uint32_t) = nullptr;
    void (*work_begun)() = nullptr;
    void (*work_ended)() = nullptr;
    int32_t (*counter_times_work)() = nullptr;
};

// Looked up once: the exports of the process do not change while it runs.
const ProcessHooks& process_hooks() {
    static const ProcessHooks source = [] {
        ProcessHooks found;
        found.tick_ms = reinterpret_cast<uint64_t (*)()>(dlsym(RTLD_DEFAULT, "tamo_os_tick_ms"));
        auto counter = reinterpret_cast<int64_t (*)()>(dlsym(RTLD_DEFAULT, "tamo_os_perf_counter"));
        auto frequency = reinterpret_cast<int64_t (*)()>(dlsym(RTLD_DEFAULT, "tamo_os_perf_frequency"));
        found.sleep_ms = reinterpret_cast<void (*)(uint32_t)>(dlsym(RTLD_DEFAULT, "tamo_os_sleep_ms"));
        found.work_begun = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "tamo_os_work_begun"));
        found.work_ended = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "tamo_os_work_ended"));
        // A counter is only meaningful with its own frequency.
        if (counter && frequency) {
            found.counter = counter;
            found.frequency = frequency;
            found.counter_times_work =
                reinterpret_cast<int32_t (*)()>(dlsym(RTLD_DEFAULT, "tamo_os_perf_counter_times_work"));
        }
        return found;
    }();
    return source;
}

// A watching host's hooks, looked up once as the clock is. The file hooks
// come as a pair or not at all.
struct WorkWatch {
    void (*stage)(int32_t) = nullptr;
    void (*file_begin)(const char*, const char*) = nullptr;
    void (*file_end)() = nullptr;
};

const WorkWatch& work_watch() {
    static const WorkWatch watch = [] {
        WorkWatch found;
        found.stage = reinterpret_cast<void (*)(int32_t)>(dlsym(RTLD_DEFAULT, "tamo_os_stage_mark"));
        auto begin = reinterpret_cast<void (*)(const char*, const char*)>(
            dlsym(RTLD_DEFAULT, "tamo_os_file_begin"));
        auto end = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "tamo_os_file_end"));
        if (begin && end) {
            found.file_begin = begin;
            found.file_end = end;
        }
        return found;
    }();
    return watch;
}

// Tells a watching host that a file call begins and, at the end of the
// scope, that it ended. Only the seam's entry points note their calls, and
// none of them calls another, so notes never nest.
class FileWorkNote {
public:
    FileWorkNote(const char* kind, const char* path) {
        if (work_watch().file_begin) work_watch().file_begin(kind, path ? path : "");
    }
    ~FileWorkNote() {
        if (work_watch().file_end) work_watch().file_end();
    }
    FileWorkNote(const FileWorkNote&) = delete;
    FileWorkNote& operator=(const FileWorkNote&) = delete;
};

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

const char* last_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

struct ModuleSearch {
    const char* file_name;
    std::string found_path;
};

int match_module(dl_phdr_info* info, size_t, void* data) {
    auto& search = *static_cast<ModuleSearch*>(data);
    if (info->dlpi_name && info->dlpi_name[0] &&
        std::strcmp(last_component(info->dlpi_name), search.file_name) == 0) {
        search.found_path = info->dlpi_name;
        return 1;
    }
    return 0;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        if (fails(FileCall::write)) return false;
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Every whole-file open: O_NONBLOCK keeps a fifo at the path from blocking the
// open (and from blocking the reads), and anything but a regular file is
// refused. -1 when nothing was opened, with errno telling why.
int open_regular(const char* path, int flags) {
    if (fails(FileCall::open)) {
        errno = EIO;
        return -1;
    }
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// The next block of the file; 0 at its end, -1 on a failed read.
ssize_t read_block(int fd, char* out, size_t capacity) {
    if (fails(FileCall::read)) return -1;
    ssize_t got = 0;
    do got = ::read(fd, out, capacity);
    while (got < 0 && errno == EINTR);
    return got;
}

// The descriptor is given back even when the close is made to fail.
bool close_fd(int fd) {
    const bool closed = ::close(fd) == 0;
    return !fails(FileCall::close) && closed;
}

bool rename_path(const char* from, const char* to) {
    return !fails(FileCall::rename) && std::rename(from, to) == 0;
}

bool unlink_path(const char* path) { return !fails(FileCall::remove) && ::unlink(path) == 0; }

bool stat_path(const char* path, struct stat& status) {
    return !fails(FileCall::stat) && ::stat(path, &status) == 0;
}

bool lstat_path(const char* path, struct stat& status) {
    if (fails(FileCall::stat)) {
        errno = EIO;
        return false;
    }
    return ::lstat(path, &status) == 0;
}

// mkostemp creates a fresh name beside `path` with O_CREAT | O_EXCL and mode
// 0600, so nothing planted at it is ever opened; the data goes in, the file
// gets `mode`, and rename then replaces whatever stands at the path (a link
// included) without following it. On any failure the fresh file is removed.
bool write_fresh_then_rename(const char* path, const char* data, size_t size, mode_t mode) {
    std::string temporary = std::string(path) + ".XXXXXX";
    const int fd = fails(FileCall::open) ? -1 : ::mkostemp(temporary.data(), O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write_all(fd, data, size) && (mode == 0600 || ::fchmod(fd, mode) == 0);
    written = close_fd(fd) && written;
    if (written && rename_path(temporary.c_str(), path)) return true;
    unlink_path(temporary.c_str());
    return false;
}

}  // namespace

char path_separator() { return '/'; }

std::string own_module_path() {
    Dl_info info{};
    if (dladdr(&module_anchor, &info) == 0 || !info.dli_fname || !info.dli_fname[0]) return {};
    std::string path = info.dli_fname;
    if (path[0] == '/') return path;
    // Loaded by a relative name: relative to the working folder of the loader.
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return {};
    return std::string(cwd) + "/" + path;
}

uint64_t tick_ms() {
    if (const auto tick = process_hooks().tick_ms) return tick();
    return uint64_t(monotonic_ns() / 1'000'000);
}

int64_t perf_counter() {
    if (const auto counter = process_hooks().counter) return counter();
    return monotonic_ns();
}

int64_t perf_frequency() {
    if (const auto frequency = process_hooks().frequency) return frequency();
    return 1'000'000'000;
}

// Asked every time: the host may say so only once it knows what it runs.
bool counter_measures_work() {
    const auto times_work = process_hooks().counter_times_work;
    return !times_work || times_work() != 0;
}

void note_stage(int32_t stage) {
    if (const auto mark = work_watch().stage) mark(stage);
}

void sleep_ms(uint32_t ms) {
    if (const auto sleep = process_hooks().sleep_ms) return sleep(ms);
    timespec wanted{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    while (nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {}
}

void background_work_begun() {
    if (const auto begun = process_hooks().work_begun) begun();
}

void background_work_ended() {
    if (const auto ended = process_hooks().work_ended) ended();
}

void lower_thread_priority() {
    // Linux keeps a nice value per thread; the lowest one never preempts a
    // thread of normal priority when it wakes.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

uint64_t file_write_time(const char* path) {
    const FileWorkNote note("stat", path);
    struct stat status {};
    if (!path || !stat_path(path, status)) return 0;
    return uint64_t(status.st_mtim.tv_sec) * 1'000'000'000u + uint64_t(status.st_mtim.tv_nsec);
}

bool file_exists(const char* path) {
    const FileWorkNote note("stat", path);
    struct stat status {};
    return path && stat_path(path, status);
}

uint64_t file_size(const char* path) {
    const FileWorkNote note("stat", path);
    struct stat status {};
    if (!path || !stat_path(path, status) || status.st_size < 0) return 0;
    return uint64_t(status.st_size);
}

bool replace_file(const char* from, const char* to) {
    const FileWorkNote note("replace", to);
    return from && to && rename_path(from, to);
}

bool delete_file(const char* path) {
    const FileWorkNote note("delete", path);
    return path && unlink_path(path);
}

std::string temp_folder() {
    const FileWorkNote note("temp folder", "");
    if (fails(FileCall::temp_folder)) return {};
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !folder[0]) return "/tmp/";
    std::string text = folder;
    if (text.back() != '/') text += '/';
    return text;
}

uint32_t process_id() { return uint32_t(::getpid()); }

FileRead read_file(const char* path, std::string& text, uint64_t max_bytes) {
    const FileWorkNote note("read", path);
    text.clear();
    if (!path) return FileRead::missing;
    const int fd = open_regular(path, O_RDONLY);
    if (fd < 0) return errno == ENOENT ? FileRead::missing : FileRead::refused;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0 && uint64_t(status.st_size) <= max_bytes) {
        text.reserve(size_t(status.st_size));
    }
    char block[4096];
    ssize_t got = 0;
    bool over = false;
    while (!over && (got = read_block(fd, block, sizeof block)) > 0) {
        over = text.size() + size_t(got) > max_bytes;
        if (!over) text.append(block, size_t(got));
    }
    const bool closed = close_fd(fd);
    if (got < 0 || !closed || over) {
        text.clear();
        return over && got >= 0 && closed ? FileRead::too_large : FileRead::refused;
    }
    return FileRead::read;
}

FileWrite create_file(const char* path, const char* data, size_t size) {
    const FileWorkNote note("write", path);
    if (!path || (!data && size > 0)) return FileWrite::not_opened;
    const int fd = open_regular(path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) return FileWrite::not_opened;
    const bool written = write_all(fd, data, size);
    return close_fd(fd) && written ? FileWrite::written : FileWrite::failed;
}

bool write_private_file(const char* path, const char* data, size_t size) {
    const FileWorkNote note("write", path);
    if (!path || (!data && size > 0)) return false;
    return write_fresh_then_rename(path, data, size, 0600);
}

bool replace_file_contents(const char* path, const char* data, size_t size) {
    const FileWorkNote note("write", path);
    if (!path || (!data && size > 0)) return false;
    std::string target = path;
    // A file that is not there yet gets the mode a new file of the player's usually has.
    mode_t mode = 0644;
    struct stat status {};
    if (lstat_path(path, status)) {
        if (S_ISLNK(status.st_mode)) {
            // The link stays and keeps pointing at the file, which gets the text.
            char* resolved = ::realpath(path, nullptr);
            if (!resolved) return false;
            target = resolved;
            std::free(resolved);
            if (!stat_path(target.c_str(), status)) return false;
        }
        if (!S_ISREG(status.st_mode)) return false;
        mode = status.st_mode & 0777;
    } else if (errno != ENOENT) {
        return false;
    }
    return write_fresh_then_rename(target.c_str(), data, size, mode);
}

long read_private_file(const char* path, char* out, size_t capacity) {
    const FileWorkNote note("read", path);
    if (!path || (!out && capacity > 0)) return -1;
    const int fd = open_regular(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return -1;
    size_t total = 0;
    ssize_t got = 1;
    while (total < capacity && (got = read_block(fd, out + total, capacity - total)) > 0)
        total += size_t(got);
    const bool closed = close_fd(fd);
    return got < 0 || !closed ? -1 : long(total);
}

PlatformState& test_state() { return state; }

void* find_loaded_module(const char* file_name) {
    if (!file_name || !file_name[0]) return nullptr;
    ModuleSearch search{file_name, {}};
    dl_iterate_phdr(match_module, &search);
    if (search.found_path.empty()) return nullptr;
    // RTLD_NOLOAD never loads; it only hands out the handle of the loaded
    // module and takes a reference, which is given back at once.
    void* module = dlopen(search.found_path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module;
}

void* module_export(void* module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

void pin_own_module() {
    const std::string path = own_module_path();
    if (path.empty()) return;
    // RTLD_NODELETE on the loaded module outlives the reference taken here.
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(module);
}

bool guarded_copy(void* destination, uintptr_t source, size_t size) {
    if (size == 0) return true;
    if (!destination) return false;
    iovec local{destination, size};
    iovec remote{reinterpret_cast<void*>(source), size};
    const ssize_t copied = process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    return copied >= 0 && size_t(copied) == size;
}

}  // namespace platform
