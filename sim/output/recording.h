// What a run writes of every frame: the trace line and the replay's record,
// with the status line the plug-in drew and the host log lines seen so far.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/replay.h"
#include "output/trace.h"

namespace sim {

struct Session;

struct Recording {
    TraceWriter trace;
    std::unique_ptr<ReplayRecorder> replay;
    std::string status;         // the debug line of this frame, without its prefix
    size_t log_lines_seen = 0;  // of the host's log
    // What the replay recorder held, every sample_every simulated seconds:
    // (seconds, bytes). It grows with the drive, unlike the plug-in's memory.
    static constexpr double sample_every = 10;
    std::vector<std::pair<double, size_t>> replay_bytes;

    // A happening for the replay's timeline, at the frame it took effect.
    void note(uint64_t frame, const std::string& kind, const std::string& text,
              nlohmann::json detail = nlohmann::json::object()) {
        if (replay) replay->event(frame, kind, text, std::move(detail));
    }
};

// Reads the status line from what the plug-in drew this frame.
void read_status(Session& s);
// Writes the frame into the trace and the replay.
void record_frame(Session& s);

}  // namespace sim
