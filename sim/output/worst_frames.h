// The frames that cost the plug-in most, each with what it did in them: the
// stage of the pass the time went to, its file calls and its game calls, so
// that a spike in the summary or the replay's time plot explains itself.
// Real clock: these never enter the trace or the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "scenario/run_options.h"

namespace sim {

// As many as the summary lists and the replay's time plot names.
constexpr size_t worst_frames_kept = 5;

struct WorstFrame {
    uint64_t frame = 0;
    double time = 0;  // simulated seconds
    PassTiming timing;
};

// The files a run knows by name, so that a file call reads as what it was
// ("ledger write", "settings-file time") rather than as a path.
struct KnownFiles {
    std::string settings, ledger;
};

inline KnownFiles known_files_of(const RunPaths& paths) { return {paths.ini, paths.ledger}; }

// Keeps the `keep` frames of most own work (ties: the earlier frame), the
// worst first.
void note_frame_cost(std::vector<WorstFrame>& worst, size_t keep, uint64_t frame, double time,
                     const PassTiming& timing);

// Where most of the pass went: one of the frame update's stages ("route",
// "keeping arrows", "new arrows", "markers", "rest") or "loop", the script
// loop's other steps (the settings file, the page, the ledger, the report).
std::string costliest_stage(const PassTiming& timing);

// "ledger write", "settings-file time", "settings read", "settings save", ...;
// a file the run does not know reads as its kind and its file name.
std::string file_call_name(const FileCallTiming& call, const KnownFiles& files);

// summary.json's "worst_frames" and the replay's marks: frame, time, ms,
// stage, the file calls, the log lines (the host's cost of the log) and the
// costliest game calls of each frame.
nlohmann::ordered_json worst_frames_json(const std::vector<WorstFrame>& worst, const KnownFiles& files);
// One line per frame for the terminal.
std::string worst_frames_text(const std::vector<WorstFrame>& worst, const KnownFiles& files);

}  // namespace sim
