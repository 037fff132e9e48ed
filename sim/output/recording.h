// What a run writes of every frame: the trace line and the replay's record,
// with the status line the plug-in drew and the host log lines seen so far.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/game.h"
#include "host/host.h"
#include "output/replay.h"
#include "output/trace.h"

namespace sim {

struct Recording {
    TraceWriter trace;
    std::unique_ptr<ReplayRecorder> replay;
    std::string status;         // the debug line of this frame, without its prefix
    size_t log_lines_seen = 0;  // of the host's log
    // What the replay recorder and the run's per-frame timings held, every
    // sample_every simulated seconds: (seconds, bytes). Both grow with the
    // drive, unlike the plug-in's memory.
    static constexpr double sample_every = 10;
    std::vector<std::pair<double, size_t>> replay_bytes;

    // A happening for the replay's timeline, at the frame it took effect.
    void note(uint64_t frame, const std::string& kind, const std::string& text,
              nlohmann::json detail = nlohmann::json::object()) {
        if (replay) replay->event(frame, kind, text, std::move(detail));
    }
};

// What a frame is recorded from.
struct RecordingView {
    Recording& recording;
    const Game* game;
    PluginHost* host;
    uint64_t frame = 0;
    double time = 0;
    double frame_step = 0;
    const GpsState* followed = nullptr;  // the route the driver follows, or null
    GpsKind route_kind = GpsKind::waypoint;
    size_t timings_bytes = 0;  // what the run's per-frame timings hold

    double now() const { return time; }
};

// Reads the status line from what the plug-in drew this frame.
void read_status(Recording& recording, PluginHost& host);
// Writes the frame into the trace and the replay.
void record_frame(const RecordingView& s);

}  // namespace sim
