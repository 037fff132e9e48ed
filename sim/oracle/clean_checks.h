// Nothing left in the world when nothing may show: while the arrows must
// hide, once the car arrived, and after a reload's clean-up.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "oracle/check_context.h"

namespace sim {

class CleanChecks {
public:
    // The plug-in was unloaded and loaded again before this frame's pass,
    // with these objects in the world.
    void reloaded(uint64_t frame, const std::map<int32_t, MarkerObject>& objects);
    // hidden_clean, arrival_clean and reload_clean, every frame.
    void check(CheckContext& ctx, const FrameView& view) {
        check_hidden_and_arrived(ctx, view);
        check_reload(ctx, view);
    }
    // Frames judged by hidden_clean, by the reason the arrows had to hide.
    const std::map<std::string, uint64_t>& hidden_frames() const { return hidden_frames_; }

private:
    void check_hidden_and_arrived(CheckContext& ctx, const FrameView& view);
    void check_reload(CheckContext& ctx, const FrameView& view);

    double hide_since_ = -1;
    double arrived_since_ = -1;
    const char* hide_reason_ = nullptr;
    uint64_t reload_frame_ = 0;
    bool reload_pending_ = false;
    std::set<int32_t> before_reload_;
    std::map<std::string, uint64_t> hidden_frames_;
};

}  // namespace sim
