// The worst frames and what the plug-in did in them.
#include "output/worst_frames.h"

#include <algorithm>

#include "game/game.h"
#include "text/text_format.h"

namespace sim {

namespace {

// Indexed by the same numbers as stage_ns, so the order here must match the order of the entries
// there.
constexpr const char* stage_names[frame_stages] = {"route", "keeping arrows", "new arrows", "markers",
                                                   "rest"};
// A frame names the few game functions that cost it most.
constexpr size_t named_natives = 3;

double ms_of(int64_t ns) { return static_cast<double>(ns) / 1e6; }

std::string file_name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The costliest first; of equal ones the first called.
std::vector<NativeTiming> costliest_natives(const PassWork& work) {
    // A copy, so that the frame's own list keeps its order. The sort must be stable for equal
    // times to stay in that order.
    std::vector<NativeTiming> natives = work.natives;
    std::stable_sort(natives.begin(), natives.end(),
                     [](const NativeTiming& a, const NativeTiming& b) { return a.ns > b.ns; });
    if (natives.size() > named_natives) natives.resize(named_natives);
    return natives;
}

// A frame's file calls by name, in the order each name first came, with
// their count and time: a settings read stats the file more than once.
struct NamedFileCalls {
    std::string name;
    uint32_t calls = 0;
    int64_t ns = 0;
};

// Calls are merged when file_call_name gives them the same text, so a stat and a read of one file
// stay apart. Two stats of the settings file taking 1000 and 2000 ns become one entry with a count
// of 2 and 3000 ns.
std::vector<NamedFileCalls> file_calls_by_name(const PassWork& work, const KnownFiles& files) {
    std::vector<NamedFileCalls> named;
    for (const FileCallTiming& call : work.files) {
        const std::string name = file_call_name(call, files);
        auto it = std::find_if(named.begin(), named.end(),
                               [&](const NamedFileCalls& n) { return n.name == name; });
        // The insert may move the vector's storage, so the iterator is taken anew from its result
        // before it is used below.
        if (it == named.end()) it = named.insert(named.end(), NamedFileCalls{name});
        ++it->calls;
        it->ns += call.ns;
    }
    return named;
}

std::string times_text(uint32_t calls) { return calls > 1 ? " x" + std::to_string(calls) : ""; }

}  // namespace

// Keeps the list sorted by own work, largest first, and at most keep entries long, so it can be
// updated frame by frame without storing the others. It relies on the list having been built here
// with the same keep.
void note_frame_cost(std::vector<WorstFrame>& worst, size_t keep, uint64_t frame, double time,
                     const PassTiming& timing) {
    // Without this, the next test would call back() on an empty list.
    if (keep == 0) return;
    const int64_t own = timing.own_ns();
    // A full list turns away a frame that only ties with its last entry, so the earlier frame
    // stays.
    if (worst.size() == keep && own <= worst.back().timing.own_ns()) return;
    // Finds the first entry that cost less, which puts a tie after the frames already there. With
    // own costs 9, 7, 7, 4 and a new 7, the place is before the 4; if keep is 4, the 4 is then
    // dropped.
    auto place = std::upper_bound(worst.begin(), worst.end(), own, [](int64_t cost, const WorstFrame& w) {
        return cost > w.timing.own_ns();
    });
    worst.insert(place, WorstFrame{frame, time, timing});
    if (worst.size() > keep) worst.pop_back();
}

std::string costliest_stage(const PassTiming& timing) {
    int64_t staged = 0;
    size_t costliest = 0;
    for (size_t i = 0; i < frame_stages; ++i) {
        staged += timing.work.stage_ns[i];
        if (timing.work.stage_ns[i] > timing.work.stage_ns[costliest]) costliest = i;
    }
    // The part of the pass outside the stages competes as "loop" and wins only when strictly
    // larger. With a pass of 10 and stages of 3, 2, 1, 0 and 0, 4 is left over, which beats 3;
    // with a pass of 9 the 3 left over ties and "route" is named.
    if (timing.pass_ns - staged > timing.work.stage_ns[costliest]) return "loop";
    return stage_names[costliest];
}

std::string file_call_name(const FileCallTiming& call, const KnownFiles& files) {
    // By file name: the plug-in names its files by its own folder's path,
    // which need not be spelt as the run spells it.
    const std::string name = file_name_of(call.path);
    // The test for an empty path keeps an unnamed ledger from matching a call that has no path, as
    // both would give an empty file name.
    if (!files.ledger.empty() && name == file_name_of(files.ledger)) return "ledger " + call.kind;
    if (!files.settings.empty() && name == file_name_of(files.settings)) {
        if (call.kind == "stat") return "settings-file time";
        if (call.kind == "write") return "settings save";
        return "settings " + call.kind;
    }
    if (call.path.empty()) return call.kind;
    return call.kind + " " + name;
}

nlohmann::ordered_json worst_frames_json(const std::vector<WorstFrame>& worst, const KnownFiles& files) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const WorstFrame& w : worst) {
        nlohmann::ordered_json file_calls = nlohmann::ordered_json::array();
        for (const NamedFileCalls& call : file_calls_by_name(w.timing.work, files))
            file_calls.push_back({{"call", call.name}, {"count", call.calls}, {"ms", ms_of(call.ns)}});
        nlohmann::ordered_json natives = nlohmann::ordered_json::array();
        for (const NativeTiming& native : costliest_natives(w.timing.work))
            natives.push_back(
                {{"name", native_name(native.id)}, {"calls", native.calls}, {"ms", ms_of(native.ns)}});
        nlohmann::ordered_json stages;
        for (size_t i = 0; i < frame_stages; ++i)
            stages[stage_names[i]] = ms_of(w.timing.work.stage_ns[i]);
        list.push_back(
            {{"frame", w.frame},
             {"time", w.time},
             {"ms", ms_of(w.timing.own_ns())},
             {"stage", costliest_stage(w.timing)},
             {"stages_ms", stages},
             {"files", file_calls},
             {"log", {{"lines", w.timing.work.log_lines}, {"ms", ms_of(w.timing.work.log_ns)}}},
             {"calls",
              {{"count", w.timing.calls}, {"ms", ms_of(w.timing.calls_ns)}, {"costliest", natives}}}});
    }
    return list;
}

std::string worst_frames_text(const std::vector<WorstFrame>& worst, const KnownFiles& files) {
    std::string text;
    for (const WorstFrame& w : worst) {
        text += "  frame " + std::to_string(w.frame) + " (" + fixed(w.time, 2) +
                " s): " + fixed(ms_of(w.timing.own_ns()), 3) + " ms own work, mostly " +
                costliest_stage(w.timing);
        for (const NamedFileCalls& call : file_calls_by_name(w.timing.work, files))
            text += "; " + call.name + times_text(call.calls) + " " + fixed(ms_of(call.ns), 3) + " ms";
        if (w.timing.work.log_lines > 0)
            text += "; " + std::to_string(w.timing.work.log_lines) + " log lines " +
                    fixed(ms_of(w.timing.work.log_ns), 3) + " ms";
        text += "; " + std::to_string(w.timing.calls) + " game calls " +
                fixed(ms_of(w.timing.calls_ns), 3) + " ms";
        const std::vector<NativeTiming> natives = costliest_natives(w.timing.work);
        // The first name opens the bracket, and the end of the outer loop closes it only if there
        // was a name, giving for instance " (A x3, B)"; a count of 1 is not written.
        for (size_t i = 0; i < natives.size(); ++i)
            text += std::string(i == 0 ? " (" : ", ") + native_name(natives[i].id) +
                    times_text(natives[i].calls);
        text += natives.empty() ? "\n" : ")\n";
    }
    return text;
}

}  // namespace sim
