// The per-frame trace of a run (trace.jsonl): one JSON object a line, written
// from the game's side only, so that two runs of one scenario give the same
// bytes. Real-clock figures never go here (they go to summary.json).
//
// A line:
//   {"frame":12,"t":0.200,
//    "car":{"p":[x,y,z],"heading":deg,"speed":m/s,"vehicle":"car"},
//    "route":{"kind":"waypoint","slot":2,"length":1234.5},
//    "status":"minimap route (GPS slot 2): ...",
//    "objects":[{"h":17,"p":[x,y,z],"r":[ax,ay,az],"size":[sx,sy,sz],"colour":"0x0C5B4035","a":0.500},...]}
// "vehicle" is "car", "bike", "boat", "helicopter", "plane", "train", "on foot"
// or "none" (no player); "route" is null without an active GPS route; "status"
// is the on-screen debug line without its "Routelume  " prefix ("" when none is
// drawn); "r" are the rotation angles the game was given (radians, R = Rz Rx Ry).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "game/game.h"
#include "text/text_format.h"

namespace sim {

struct FrameRecord {
    uint64_t frame = 0;
    double time = 0;
    Vec3 car;
    float heading = 0;  // radians
    float speed = 0;
    const char* vehicle = "none";
    const char* route_kind = nullptr;  // null: no route
    int32_t route_slot = -1;
    float route_length = 0;
    const std::string* status = nullptr;
    const std::map<int32_t, MarkerObject>* objects = nullptr;
};

// Appends a JSON string literal.
void append_json_string(std::string& out, const std::string& text);

class TraceWriter {
public:
    TraceWriter() = default;
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    bool open(const std::string& path);
    void write(const FrameRecord& record);
    bool close();  // false when anything could not be written

private:
    std::FILE* file_ = nullptr;
    std::string line_;
    bool failed_ = false;
};

// One trace line without its newline (what TraceWriter writes).
void format_trace_line(const FrameRecord& record, std::string& out);

}  // namespace sim
