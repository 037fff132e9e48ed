// The replay page of a run: replay.html with the drive's data in it and
// three.min.js beside it, so that it opens from disk without a network. The
// recorder collects what the page shows while the run goes on: the car every
// frame, each object once with the frames it lived, the routes, the status
// line, the host log, the events at the frames they took effect, the spans
// the arrows hid, per-frame plots (arrows, signs, spacing), the plug-in's
// timing and the failed checks; with them the roads and the terrain's heights
// around the drive.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "oracle/checks.h"
#include "oracle/polyline.h"
#include "output/trace.h"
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
    // A happening at the frame it took effect: its kind (a scenario event's
    // kind name, or "player", "arrived"), its text and what fits the kind.
    void event(uint64_t frame, const std::string& kind, const std::string& text,
               nlohmann::json detail = nlohmann::json::object());
    // The host's log as it now stands: the lines not yet recorded are this frame's.
    void log_lines(uint64_t frame, const std::vector<std::string>& lines);
    // The plug-in's real-clock time in the frame just recorded, split into
    // its own work and the time inside game calls.
    void timing(double own_ms, double calls_ms);
    // The worst frames, named with what the plug-in did in them, for the
    // time plot to mark.
    void worst_frames(nlohmann::ordered_json list);
    void finish(uint64_t frames, const std::vector<CheckFailure>& failures);

    // The bytes of what it has collected so far, by the elements its lists
    // hold (not the room they keep in reserve).
    size_t held_bytes() const;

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

    struct Event {
        uint64_t frame = 0;
        std::string kind, text;
        nlohmann::json detail;
    };
    struct Hidden {
        uint64_t from = 0, to = 0;  // `to`: the first frame the arrows show again
        std::string reason;
    };
    void track_hiding(uint64_t frame, int arrows, const std::string& status);
    // Metres between the two arrows nearest the car along the current route; < 0: none.
    float spacing_near() const;

    const World& world_;
    std::string title_, description_;
    double frame_step_;
    uint64_t frames_ = 0;
    std::vector<float> car_;  // x, y, z, heading (degrees), speed per frame
    std::vector<std::pair<uint64_t, std::string>> vehicles_, status_, log_;
    size_t log_seen_ = 0;
    std::vector<Event> events_;
    std::vector<Hidden> hidden_;
    bool arrows_shown_ = false;  // some arrow stood since the start
    bool hiding_ = false;
    Polyline route_line_;  // the current route (empty: none)
    float car_s_ = -1;     // the car along it
    std::vector<int> arrow_counts_, sign_counts_;
    std::vector<float> spacing_;  // < 0: none
    std::vector<float> own_ms_, calls_ms_;
    nlohmann::ordered_json worst_ = nlohmann::ordered_json::array();
    std::vector<RouteLife> routes_;
    std::vector<std::pair<uint64_t, std::vector<float>>> waypoints_;  // empty: none
    std::vector<ObjectLife> objects_;
    std::map<int32_t, size_t> open_;  // handle -> index in objects_
    std::vector<CheckFailure> failures_;
    Vec3 low_{1e30f, 1e30f, 0}, high_{-1e30f, -1e30f, 0};
};

}  // namespace sim
