// A user's edit of Routelume.ini must take effect: the host log shows the
// re-read in time, a new spacing shows between the arrows laid since, and
// turn signs switched off are gone once their fade ran out.
#pragma once

#include <string>
#include <vector>

#include "oracle/check_context.h"

namespace sim {

class IniEditChecks {
public:
    // The user rewrote [section] key of Routelume.ini before this frame's
    // pass; the file's settings before and after the edit.
    void edited(CheckContext& ctx, const FrameView& view, const std::string& section,
                const std::string& key, const ExpectedSettings& before, const ExpectedSettings& after);
    // Turn signs switched on again end the wait for them to be gone.
    void signs_switched_on(CheckContext& ctx);
    // A line the host received in its log during this frame's pass.
    void host_logged(CheckContext& ctx, const FrameView& view, const std::string& line);
    // Every frame, after the plug-in's pass.
    void check(CheckContext& ctx, const FrameView& view);
    // Where the arrows of the frame just checked stand (for the next re-read).
    void remember_arrows(const SeenObjects& seen);
    // The run is over: what is still waiting for its verdict fails.
    void finish(CheckContext& ctx, const FrameView& view);

    // An edit of Routelume.ini on its way to a verdict.
    struct IniEdit {
        double time = 0;
        std::string what;  // "[Arrows] Spacing"
        ExpectedSettings before, after;
        bool reread_open = true;
        double effect_from = -1;           // when it was read again; -1: not yet
        std::vector<Vec3> earlier_arrows;  // where arrows stood before then
        bool spacing_open = false;
        // A gap between two arrows laid since then, on straight road, with the
        // spacings the settings before and after the edit give at the car's
        // speed when it was first seen.
        struct Gap {
            Vec3 first;  // the nearer arrow
            float length = 0, before = 0, after = 0;
        };
        std::vector<Gap> gaps;
        bool signs_open = false;
        bool signs_judged = false;  // a frame was judged
    };

private:
    void judge_spacing(CheckContext& ctx, const FrameView& view, IniEdit& edit);
    void judge_signs(CheckContext& ctx, const FrameView& view, IniEdit& edit);

    std::vector<IniEdit> ini_edits_;
    std::vector<Vec3> arrow_centres_;  // the arrows of the last frame checked
};

}  // namespace sim
