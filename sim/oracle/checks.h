// The simulator's oracle: what a player would see go wrong, judged from the
// game's side only (its object registry, the world's roads, the GPS routes it
// wrote, the ledger file on disk), never from the plug-in's internals. The
// checks are named once, in check_names.h; each family judges its own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/game.h"
#include "oracle/check_context.h"
#include "oracle/check_names.h"
#include "oracle/check_view.h"
#include "oracle/clean_checks.h"
#include "oracle/crowd_checks.h"
#include "oracle/expected_settings.h"
#include "oracle/ini_edit_checks.h"
#include "oracle/object_shape.h"
#include "oracle/polyline.h"
#include "oracle/route_memory.h"
#include "oracle/verdicts.h"
#include "world/world.h"

namespace sim {

class Oracle {
public:
    explicit Oracle(const std::vector<std::string>& skipped = {});
    Oracle(const Oracle&) = delete;
    Oracle& operator=(const Oracle&) = delete;

    // Routelume.ini as it now stands; turn signs switched on again end the
    // wait for them to be gone.
    void set_settings(const ExpectedSettings& settings);
    const ExpectedSettings& settings() const { return settings_; }
    // A new route on the GPS (or none: `route` null); older ones stay for a while.
    void route_changed(const Route* route, double time, bool other_slot = false) {
        routes_.route_changed(route, time, other_slot);
    }
    // The plug-in was unloaded and loaded again before this frame's pass,
    // with these objects in the world.
    void reloaded(uint64_t frame, const std::map<int32_t, MarkerObject>& objects) {
        clean_.reloaded(frame, objects);
    }
    // The ledger file as written after this frame's pass.
    void ledger_written(const FrameView& view, const std::string& text, uint32_t pid);
    // A failure the runner found (the drive itself, an event it could not carry out).
    void report(const FrameView& view, Check check, const std::string& why) {
        verdicts_.fail(view, check, why);
    }
    // The settings file at the start and at the end of the run.
    void settings_file(const std::string& first, const std::string& last, uint64_t frame, double time);
    // The user rewrote [section] key of Routelume.ini before this frame's
    // pass; the file's settings before and after the edit.
    void ini_edited(const FrameView& view, const std::string& section, const std::string& key,
                    const ExpectedSettings& before, const ExpectedSettings& after);
    // A line the host received in its log during this frame's pass (before
    // the frame's check_frame).
    void host_logged(const FrameView& view, const std::string& line);
    // The run is over after this frame: what is still waiting for its verdict fails.
    void finish(const FrameView& view);

    // Horizontal distance from a point to the nearest of the routes the
    // plug-in may still hold (1e30 without any).
    float distance_to_routes(Vec3 point) const { return routes_.distance_to(point); }

    // Every per-frame check, after the plug-in's pass.
    void check_frame(const FrameView& view);

    const std::map<std::string, CheckTally>& tallies() const { return verdicts_.tallies(); }
    // Frames judged by hidden_clean, by the reason the arrows had to hide.
    const std::map<std::string, uint64_t>& hidden_frames() const { return clean_.hidden_frames(); }
    const std::vector<CheckFailure>& failures() const { return verdicts_.failures(); }
    uint64_t passed() const { return verdicts_.passed(); }
    uint64_t failed() const { return verdicts_.failed(); }

private:
    CheckContext context() { return {verdicts_, settings_, routes_, seen_}; }
    void check_objects(CheckContext& ctx, const FrameView& view);
    bool ground_known(const FrameView& view, const MarkerObject& object);
    void check_game_calls(const FrameView& view);

    Verdicts verdicts_;
    ExpectedSettings settings_;
    std::vector<ObjectShape> gone_signs_;  // signs deleted before this frame's check
    RouteMemory routes_;
    SeenObjects seen_;
    std::set<std::array<uint32_t, 3>> guessed_places_;  // arrows laid where the ground was answered badly
    CleanChecks clean_;
    IniEditChecks ini_edits_;
    StatusChecks status_;
    size_t errors_seen_ = 0;
};

}  // namespace sim
