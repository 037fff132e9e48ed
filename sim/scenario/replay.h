// The replay page of a run: replay.html with the drive's data in it and
// three.min.js beside it, so that it opens from disk without a network. The
// recorder collects what the page shows while the run goes on: the car every
// frame, each object once with the frames it lived, the routes, the status
// line, the events and the failed checks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scenario/checks.h"
#include "scenario/trace.h"
#include "world/world.h"

namespace sim {

// Colour names the game knows, by the identifier the plug-in hands over
// (Jenkins' one-at-a-time hash of the lower-cased name).
uint32_t colour_name_id(const std::string& name);
// "#rrggbb" for a colour identifier; grey for one the game does not know.
const char* colour_rgb(uint32_t colour);

class ReplayRecorder {
public:
    ReplayRecorder(const World& world, std::string title, std::string description, double frame_step);

    void frame(const FrameRecord& record);
    void route(uint64_t frame, const Route* route, const char* kind);
    void waypoint(uint64_t frame, bool present, Vec3 position);
    void event(uint64_t frame, const std::string& text);
    void finish(uint64_t frames, const std::vector<CheckFailure>& failures);

    // The data the page reads, as JSON text.
    std::string data_json() const;
    // Writes out_dir/replay.html from the page template (the file holds the
    // marker /*REPLAY_DATA*/null where the data goes) and copies three.min.js.
    // False with the reason when the page cannot be written; a missing
    // three.min.js only costs the chase view: a warning, the page is written.
    bool write(const std::string& out_dir, const std::string& page_template, const std::string& three_js,
               std::string* error, std::string* warning) const;

private:
    struct ObjectLife {
        uint64_t from = 0, to = 0;  // frames; `to` is the first frame without it
        MarkerObject object;
        bool sign = false;
    };
    struct RouteLife {
        uint64_t from = 0;
        std::string kind;
        std::vector<Vec3> points;
    };

    const World& world_;
    std::string title_, description_;
    double frame_step_;
    uint64_t frames_ = 0;
    std::vector<float> car_;  // x, y, z, heading (degrees), speed per frame
    std::vector<std::pair<uint64_t, std::string>> vehicles_, status_, events_;
    std::vector<RouteLife> routes_;
    std::vector<std::pair<uint64_t, std::vector<float>>> waypoints_;  // empty: none
    std::vector<ObjectLife> objects_;
    std::map<int32_t, size_t> open_;  // handle -> index in objects_
    std::vector<CheckFailure> failures_;
    Vec3 low_{1e30f, 1e30f, 0}, high_{-1e30f, -1e30f, 0};
};

}  // namespace sim
