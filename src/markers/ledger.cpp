// The marker ledger: the handles of the live objects in a file of the
// temporary folder, so that a later load of the plug-in deletes what this one
// left in the game.
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "markers/markers.h"
#include "platform/platform.h"

namespace {

// At most one write in 10 s: the list changes every few passes while driving,
// and a load that dies loses at most the objects of the last 10 s.
constexpr uint64_t ledger_pace_ms = 10000;
constexpr size_t longest_handle_line = 12;  // "-2147483648\n"

// A reading position in the ledger text, read the way the C library's scanf
// patterns " pid %lu" and "%d" take it.
struct Cursor {
    const char* at;
    const char* end;
};

void skip_space(Cursor& c) {
    while (c.at < c.end && std::isspace(static_cast<unsigned char>(*c.at))) ++c.at;
}

// The literal part of the pattern: characters are taken while they match.
bool take_literal(Cursor& c, const char* literal) {
    for (; *literal; ++literal, ++c.at)
        if (c.at == c.end || *c.at != *literal) return false;
    return true;
}

// Leading space, an optional sign and at least one digit; all the digits are
// taken, and `overflow` tells whether their value went beyond 64 bits.
bool take_number(Cursor& c, bool& negative, uint64_t& magnitude, bool& overflow) {
    skip_space(c);
    negative = false;
    if (c.at < c.end && (*c.at == '+' || *c.at == '-')) negative = *c.at++ == '-';
    const char* first = c.at;
    magnitude = 0;
    overflow = false;
    for (; c.at < c.end && *c.at >= '0' && *c.at <= '9'; ++c.at) {
        auto digit = static_cast<uint64_t>(*c.at - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
        magnitude = magnitude * 10 + digit;
    }
    return c.at != first;
}

// As %lu reads it: a sign negates, a value too large saturates.
bool take_pid(Cursor& c, uint64_t& pid) {
    skip_space(c);
    if (!take_literal(c, "pid")) return false;
    bool negative, overflow;
    if (!take_number(c, negative, pid, overflow)) return false;
    if (overflow) pid = UINT64_MAX;
    else if (negative) pid = ~pid + 1;
    return true;
}

// A value outside the 32-bit range ends the list instead of being wrapped into
// the handle of some other object.
bool take_handle(Cursor& c, int32_t& handle) {
    bool negative, overflow;
    uint64_t magnitude;
    if (!take_number(c, negative, magnitude, overflow) || overflow) return false;
    if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return false;
    handle = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                           : static_cast<int64_t>(magnitude));
    return true;
}

// The text of the ledger for the current objects; the handles that do not
// fit are left out (never more than a load keeps alive, see ledger_max_bytes).
size_t format_ledger() {
    int length = std::snprintf(markers.ledger_text, sizeof markers.ledger_text, "pid %lu\n",
                               static_cast<unsigned long>(platform::process_id()));
    size_t used = static_cast<size_t>(length);
    for (int32_t handle : markers.live_markers) {
        if (used + longest_handle_line > ledger_max_bytes) break;
        used += static_cast<size_t>(
            std::snprintf(markers.ledger_text + used, sizeof markers.ledger_text - used, "%d\n", handle));
    }
    return used;
}

}  // namespace

// Empty when the system gives no temporary folder: a bare file name would put
// the ledger wherever the game's working folder happens to be.
std::string marker_ledger_path() {
    const std::string folder = platform::temp_folder();
    return folder.empty() ? folder : folder + "Routelume.markers";
}

namespace {

bool write_ledger_file(const char* text, size_t size) {
    const std::string path = marker_ledger_path();
    return !path.empty() && platform::write_private_file(path.c_str(), text, size);
}

// The thread that writes the paced ledgers, so that the script thread makes no
// file call for them, and the one write it was handed. Not in MarkersState:
// a new load's reset of the records must not touch a thread that may still be
// writing.
struct LedgerWriter {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    bool running = false;   // takes writes; set and cleared by the load's lifecycle
    bool stopping = false;  // the thread is to end once it has no write left
    bool handed = false;    // a write waits for the thread or is being written
    bool finished = false;  // the handed write is done: `written` tells how
    bool written = false;
    // Read by the script thread without the lock: a write's result waits to be taken.
    std::atomic<bool> result_pending{false};
    size_t size = 0;
    char text[ledger_max_bytes + 1] = {};  // the ledger as it was handed out

    // A host that unloads the module without its shutdown, or a process that
    // ends without one: the thread must not outlive the code it runs, nor be
    // destroyed while it waits.
    ~LedgerWriter() { end_thread(); }

    void end_thread() {
        {
            std::lock_guard lock(mutex);
            if (!running) return;
            running = false;
            stopping = true;
            changed.notify_all();
        }
        thread.join();
    }
};
LedgerWriter writer;

void run_ledger_writer() {
    platform::lower_thread_priority();
    std::unique_lock lock(writer.mutex);
    for (;;) {
        writer.changed.wait(lock, [] { return writer.stopping || (writer.handed && !writer.finished); });
        if (!writer.handed || writer.finished) return;  // stopping, nothing left
        // The script thread leaves the text alone until it took the result.
        lock.unlock();
        const bool written = write_ledger_file(writer.text, writer.size);
        lock.lock();
        writer.written = written;
        writer.finished = true;
        writer.changed.notify_all();
        platform::background_work_ended();
    }
}

// False when no writer runs: the caller then writes the ledger itself.
bool hand_to_writer(size_t size) {
    std::lock_guard lock(writer.mutex);
    if (!writer.running) return false;
    std::memcpy(writer.text, markers.ledger_text, size);
    writer.size = size;
    writer.handed = true;
    writer.finished = false;
    writer.result_pending.store(true);
    platform::background_work_begun();
    writer.changed.notify_all();
    return true;
}

// A ledger that could not be written stays due, so the next due pass tries
// again. Otherwise the chevrons made since the last good write would outlive
// the next load.
void take_write_result(bool written) {
    markers.dirty = markers.dirty || !written;
    // Said once while the writes keep failing (a folder in its place, a full
    // disk): otherwise nothing told that the next load cannot clean up.
    if (!written && !markers.ledger_write_failing)
        log_printf("cannot write the marker list %s: a later load cannot remove these chevrons",
                   marker_ledger_path().c_str());
    markers.ledger_write_failing = !written;
}

}  // namespace

void finish_ledger_write() {
    if (!writer.result_pending.load()) return;
    bool written = false;
    {
        std::unique_lock lock(writer.mutex);
        writer.changed.wait(lock, [] { return writer.finished; });
        written = writer.written;
        writer.handed = false;
        writer.finished = false;
        writer.result_pending.store(false);
    }
    take_write_result(written);
}

void start_ledger_writer() {
    std::lock_guard lock(writer.mutex);
    if (writer.running) return;
    writer.stopping = false;
    try {
        writer.thread = std::thread(run_ledger_writer);
        writer.running = true;
    } catch (const std::system_error&) {
        // No thread to be had: the script thread writes the ledger, as it can.
    }
}

void stop_ledger_writer() {
    finish_ledger_write();
    writer.end_thread();
}

void write_marker_ledger(bool force) {
    // A write handed out is looked at when the next one is due, whether or not
    // the list changed since: a failed one is then tried again.
    if (!markers.dirty && !writer.result_pending.load()) return;
    uint64_t now = platform::tick_ms();
    // 0 means never written: the first change goes out at once, even while the
    // tick count itself is still below the pace (a machine or clock just started).
    if (!force && markers.last_ledger_write != 0 && now - markers.last_ledger_write < ledger_pace_ms)
        return;
    // Taken at a due pass, never when the thread happens to finish, so that
    // its log line comes at the same pass of every run.
    finish_ledger_write();
    if (!markers.dirty) return;
    markers.last_ledger_write = now;
    markers.dirty = false;
    size_t size = format_ledger();
    if (!force && hand_to_writer(size)) return;
    // The unload, after which no pass comes, tries twice.
    take_write_result(write_ledger_file(markers.ledger_text, size) ||
                      (force && write_ledger_file(markers.ledger_text, size)));
}

namespace {

// The ledger's byte count, or -1 when it cannot be read (or there is none).
long read_ledger_file(std::string& path) {
    path = marker_ledger_path();
    return path.empty()
               ? -1
               : platform::read_private_file(path.c_str(), markers.ledger_text, ledger_max_bytes);
}

}  // namespace

void clean_marker_ledger() {
    // The clean-up runs once a load and the load's own ledger soon replaces
    // the file: a failed read gets one more attempt before the earlier load's
    // chevrons are lost to it.
    std::string path;
    long read = read_ledger_file(path);
    if (read < 0) read = read_ledger_file(path);
    if (read < 0) return;
    Cursor c{markers.ledger_text, markers.ledger_text + read};
    if (static_cast<size_t>(read) == ledger_max_bytes) {
        // Possibly cut short: a number split at the end must not be read as a
        // smaller one, so stop after the last whole line.
        while (c.end > c.at && c.end[-1] != '\n') --c.end;
    }

    uint64_t pid = 0;
    bool has_pid = take_pid(c, pid);
    if (has_pid && pid != platform::process_id()) {
        platform::delete_file(path.c_str());
        log_printf("the marker list is from another game session (process %lu): left alone",
                   static_cast<unsigned long>(pid));
        return;
    }
    int removed = 0;
    // An object the game would not delete now is this load's to delete: it
    // goes into this load's ledger until the game deletes it, and is not
    // counted as removed.
    for (int32_t handle; take_handle(c, handle);) {
        if (delete_game_object(handle)) ++removed;
        else keep_refused_delete(handle);
    }
    platform::delete_file(path.c_str());
    if (removed > 0) log_printf("removed %d markers left by the last load", removed);
}
