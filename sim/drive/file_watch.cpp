// Looks at Routelume.ini and the marker ledger after a pass.
#include "drive/file_watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include "drive/session.h"
#include "text/ini_edit.h"

namespace sim {

FileStamp stamp_of(const std::string& path) {
    struct stat st {};
    FileStamp s;
    if (stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.inode = st.st_ino;
    s.written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.size = st.st_size;
    return s;
}

void watch_files(Session& s) {
    FileWatch& w = s.watch;
    FileStamp ini = stamp_of(s.paths.ini);
    if (!(ini == w.ini_stamp)) {
        w.ini_stamp = ini;
        std::string text;
        // The plug-in reads no UTF-16 file: it keeps what it read last, and so
        // does the expectation. A UTF-8 mark it skips.
        const bool read = ini.exists && read_text_file(s.paths.ini, text);
        if (read && is_utf16_text(text)) {
            if (s.frame > 0) w.flux_until = s.now() + settings_settle;
        } else if (read) {
            if (w.ini_baseline.empty()) w.ini_baseline = text;
            text = plain_text(text);
            w.expected = expected_settings(text);
            s.oracle.set_settings(w.expected);
            w.enabled = w.expected.enabled;
            w.toggle_key = virtual_key_code(ini_value(text, "General", "ToggleKey", "F7"));
            if (s.frame > 0) w.flux_until = s.now() + settings_settle;
        }
    }
    FileStamp ledger = stamp_of(s.paths.ledger);
    if (!(ledger == w.ledger_stamp)) {
        w.ledger_stamp = ledger;
        std::string text;
        if (ledger.exists && read_text_file(s.paths.ledger, text))
            s.oracle.ledger_written(s.view(), text, static_cast<uint32_t>(getpid()));
    }
}

}  // namespace sim
