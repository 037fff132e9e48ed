// The ledger and the settings file, judged from what is on disk.
#include "oracle/file_checks.h"

#include <set>
#include <sstream>
#include <vector>

#include "text/text_format.h"

namespace sim {

// Parses the ledger text into a pid and a multiset of handles, which check_ledger compares with
// the process id and the objects of the frame, stopping at the first mismatch. Routelume.ini is
// judged apart from that, by comparing its text at the start and end of the run line by line. Both
// checks report through Verdicts and do nothing when skipped. A text without its pid line returns
// false and leaves the ledger untouched.
bool read_ledger(const std::string& text, Ledger& ledger) {
    std::istringstream in(text);
    std::string word;
    unsigned long pid = 0;
    if (!(in >> word >> pid) || word != "pid") return false;
    ledger.pid = pid;
    ledger.handles.clear();
    long long handle = 0;
    while (in >> handle) ledger.handles.insert(static_cast<int32_t>(handle));
    return true;
}

void check_ledger(Verdicts& verdicts, const FrameView& view, const std::string& text, uint32_t pid) {
    if (verdicts.skipped(Check::ledger)) return;
    Ledger ledger;
    if (!read_ledger(text, ledger)) {
        verdicts.fail(view, Check::ledger, "the ledger does not start with its pid line");
        return;
    }
    unsigned long written_pid = ledger.pid;
    if (written_pid != pid) {
        verdicts.fail(view, Check::ledger,
                      format("the ledger names process %lu, the game runs as %u", written_pid, pid));
        return;
    }
    // A multiset keeps a handle listed twice: 5 and 5 against one object 5 is a mismatch, shown by
    // the counts 2 and 1 while both difference lists say none.
    const std::multiset<int32_t>& listed = ledger.handles;
    std::multiset<int32_t> held;
    for (const auto& [h, object] : *view.objects) held.insert(h);
    if (listed == held) {
        verdicts.pass(Check::ledger);
        return;
    }
    std::string missing, extra;
    for (int32_t h : held) {
        // The length is tested before adding, so the list ends with a whole handle and may run
        // slightly past 60 characters.
        if (!listed.count(h) && missing.size() < 60) missing += " " + std::to_string(h);
    }
    for (int32_t h : listed) {
        if (!held.count(h) && extra.size() < 60) extra += " " + std::to_string(h);
    }
    verdicts.fail(
        view, Check::ledger,
        format("the ledger lists %zu handles, the game holds %zu objects (not listed:%s; not held:%s)",
               listed.size(), held.size(), missing.empty() ? " none" : missing.c_str(),
               extra.empty() ? " none" : extra.c_str()));
}

void check_settings_file(Verdicts& verdicts, const std::string& first, const std::string& last,
                         uint64_t frame, double time) {
    if (verdicts.skipped(Check::settings_file)) return;
    // There is no frame to look at here; the view only carries the frame number and time for a
    // failure.
    FrameView view;
    view.frame = frame;
    view.time = time;
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    std::vector<std::string> a = lines(first), b = lines(last);
    if (a.size() != b.size()) {
        verdicts.fail(view, Check::settings_file,
                      format("Routelume.ini went from %zu lines to %zu", a.size(), b.size()));
        return;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        size_t ea = a[i].find('='), eb = b[i].find('=');
        // Only text after the first equals sign may differ: Fade=1 to Fade=0 passes, while Fade =0
        // moves the sign from 4 to 5 and fails. Finding the sign first also ensures the line is
        // not empty before its first character is read. Comment and section lines must stay
        // identical.
        bool same_key = ea != std::string::npos && ea == eb && a[i].compare(0, ea, b[i], 0, eb) == 0 &&
                        a[i][0] != ';' && a[i][0] != '[';
        if (!same_key) {
            verdicts.fail(view, Check::settings_file,
                          format("line %zu of Routelume.ini changed from \"%s\" to \"%s\"", i + 1,
                                 a[i].c_str(), b[i].c_str()));
            return;
        }
    }
    verdicts.pass(Check::settings_file);
}

}  // namespace sim
