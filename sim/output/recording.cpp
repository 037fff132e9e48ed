// The frame as the trace and the replay keep it.
#include "output/recording.h"

#include <algorithm>
#include <cmath>


namespace sim {

namespace {

constexpr float screen_width = 1920, screen_height = 1080;
constexpr const char* status_prefix = "Routelume  ";

}  // namespace

// Leaves the status empty when no text drawn starts with the prefix; when several do, the last one
// stands. It must run before record_frame() of the same frame, which records this text.
void read_status(Recording& recording, PluginHost& host) {
    recording.status.clear();
    for (const DrawCall& call : host.draw(screen_width, screen_height)) {
        if (call.is_text && call.text.rfind(status_prefix, 0) == 0)
            recording.status = call.text.substr(11);
    }
}

void record_frame(const RecordingView& s) {
    const VehicleState& v = s.game->vehicle();
    const PlayerState& p = s.game->player();
    FrameRecord r;
    r.frame = s.frame;
    r.time = s.now();
    r.car = v.position;
    r.heading = v.heading;
    r.speed = p.in_vehicle ? v.speed : 0;
    r.vehicle = !p.present ? "none" : !p.in_vehicle ? "on foot" : model_class_name(v.model_class);
    if (const GpsState* g = s.followed) {
        r.route_kind = s.route_kind == GpsKind::waypoint ? "waypoint" : "mission";
        r.route_slot = g->slot;
        r.route_length = g->route.length - g->start_s;
    }
    // The status and the objects are passed by pointer, not copied, so the record holds good only
    // within this call.
    r.status = &s.recording.status;
    r.objects = &s.game->objects();
    s.recording.trace.write(r);
    s.recording.replay->frame(r);
    s.recording.replay->log_lines(s.frame, s.host->log_lines());
    const PassTiming& timing = s.host->last_pass_timing();
    s.recording.replay->timing(timing.own_ns() / 1e6, timing.calls_ns / 1e6);
    // At a step of 1/60 s this is 600 frames, the first sample falling on frame 0. The step must
    // be above zero. A step over 20 s rounds to 0 frames, which the max below turns into 1 to
    // avoid a division by zero.
    const auto frames_per_sample =
        static_cast<uint64_t>(std::llround(Recording::sample_every / s.frame_step));
    if (s.frame % std::max<uint64_t>(frames_per_sample, 1) == 0)
        s.recording.replay_bytes.emplace_back(s.now(), s.recording.replay->held_bytes() + s.timings_bytes);
}

}  // namespace sim
