// The simulator's oracle: what a player would see go wrong, judged from the
// game's side only (its object registry, the world's roads, the GPS routes it
// wrote, the ledger file on disk), never from the plug-in's internals.
//
// Checks, by name (a scenario may skip some with "skip_checks"):
//   arrow_on_road      an arrow's lowest corner within 0.5 m of the road under it
//   arrow_along_route  an arrow within 2.5 m of the route, pointing along it (10 degrees)
//   arrow_behind_car   no arrow behind the car beyond KeepDistance once its fade is over
//   arrow_count        never more than 30 arrows
//   sign_above_turn    a sign floats its Height above a turn of the route
//   sign_side          a sign points to the side its turn goes
//   hidden_clean       no object while the arrows must hide (toggle, no player,
//                      on foot, not a road vehicle, screen faded, no route, off the route)
//   arrival_clean      no object once the car arrived
//   reload_clean       no object of an earlier load after the new load's first pass
//   ledger             at every write the ledger lists exactly the game's objects
//   settings_file      Routelume.ini keeps every line, only values change
//   ini_edit_applied   a user's edit of Routelume.ini is read again within 1.5 s; an
//                      edit of the spacing shows in the arrows laid after it, and
//                      turn signs switched off are gone once their fade ran out
//   game_calls         the game saw every call well formed
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/game.h"
#include "scenario/polyline.h"
#include "world/world.h"

namespace sim {

// The settings the checks judge by, as Routelume.ini holds them.
struct ExpectedSettings {
    bool enabled = true;
    bool road_vehicles_only = true;
    float arrive_distance = 20;
    float min_distance = 15;
    float keep_distance = 15;
    bool fade = true;
    int32_t fade_time_ms = 400;
    float sign_height = 5;
    float turn_look = 15;
    float turn_degrees = 60;
    float spacing = 18;
    float spacing_seconds = 0.8f;
    float curve_turn_degrees = 15;
    bool signs_enabled = true;
};
// Reads the keys the checks need with the plug-in's documented defaults and bounds.
ExpectedSettings expected_settings(const std::string& ini_text);

// The chevron model's box (model axes) as the game knows it.
struct ModelBox {
    Vec3 min{-0.499f, -0.175f, -0.325f};
    Vec3 max{0.499f, -0.017f, 0.336f};
};

// Where an object is and how it lies, from its pose as the game holds it.
struct ObjectShape {
    Vec3 centre;    // of the scaled box
    float lowest = 0;  // height of the lowest corner
    Vec3 forward;   // the chevron's tip direction (model +z)
    Vec3 up;        // its face normal (model -y)
    bool sign = false;  // stands upright: a turn sign, not an arrow on the road
};
ObjectShape object_shape(const MarkerObject& object, const ModelBox& box = {});

// One route the GPS held, kept for a while after it was replaced (the
// plug-in reads the GPS a few times a second, so its arrows may still follow
// the previous route).
struct RouteVersion {
    Polyline line;
    struct Turn {
        float s = 0;
        uint32_t kind = 0;
        uint32_t side = 0;  // 1 right, 2 left
    };
    std::vector<Turn> turns;
    double since = 0;      // seconds
    double until = 1e30;   // replaced at
    uint32_t serial = 0;
    float car_s = -1;      // where the car is along it (-1: not yet located)
};
RouteVersion route_version(const Route& route, double since);

// Why the arrows must hide this frame, or null.
struct HideState {
    const char* reason = nullptr;  // "screen faded", "not in a vehicle", ...
    double grace = 0;              // seconds the plug-in may take to notice
};

// Everything the checks see in one frame, after the plug-in's pass.
struct FrameView {
    uint64_t frame = 0;
    double time = 0;
    double frame_step = 1.0 / 60.0;
    const World* world = nullptr;
    const std::map<int32_t, MarkerObject>* objects = nullptr;
    Vec3 car;
    bool arrived = false;
    HideState hide;
    bool settings_in_flux = false;  // a setting changed lately; the plug-in may not have it yet
    bool calls_failed = false;      // the game failed a call of this pass on purpose: what the plug-in saw may be wrong
    const std::vector<MisuseError>* game_errors = nullptr;
};

struct CheckFailure {
    uint64_t frame = 0;
    double time = 0;
    std::string check;
    std::string why;
};

struct CheckTally {
    uint64_t passed = 0;
    uint64_t failed = 0;
};

class Oracle {
public:
    explicit Oracle(std::vector<std::string> skipped = {});

    // Routelume.ini as it now stands; turn signs switched on again end the
    // wait for them to be gone.
    void set_settings(const ExpectedSettings& settings);
    const ExpectedSettings& settings() const { return settings_; }
    // A new route on the GPS (or none: `route` null); older ones stay for a while.
    void route_changed(const Route* route, double time);
    // The plug-in was unloaded and loaded again before this frame's pass,
    // with these objects in the world.
    void reloaded(uint64_t frame, const std::map<int32_t, MarkerObject>& objects);
    // The ledger file as written after this frame's pass.
    void ledger_written(const FrameView& view, const std::string& text, uint32_t pid);
    // A failure the runner found (the drive itself, an event it could not carry out).
    void report(const FrameView& view, const char* check, const std::string& why);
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
    float distance_to_routes(Vec3 point) const;

    // Every per-frame check, after the plug-in's pass.
    void check_frame(const FrameView& view);

    const std::map<std::string, CheckTally>& tallies() const { return tallies_; }
    // Frames judged by hidden_clean, by the reason the arrows had to hide.
    const std::map<std::string, uint64_t>& hidden_frames() const { return hidden_frames_; }
    const std::vector<CheckFailure>& failures() const { return failures_; }
    uint64_t failed() const;
    bool skipped(const std::string& check) const;

private:
    void pass(const char* check);
    void fail(const FrameView& view, const char* check, const std::string& why);
    const RouteVersion* current_route() const;
    // An object never changes in place: its pose is judged once, when it appears.
    struct Seen {
        ObjectShape shape;
        uint32_t route_serial = 0;  // the route `s` was measured on
        float s = 0;
        bool on_route = false;
    };
    void check_arrow(const FrameView& view, const MarkerObject& object, const ObjectShape& shape);
    void check_sign(const FrameView& view, const MarkerObject& object, const ObjectShape& shape);
    void check_behind(const FrameView& view, const MarkerObject& object, Seen& seen);
    void check_clean(const FrameView& view);
    void check_reload(const FrameView& view);
    void track_car(const FrameView& view);
    // A user's edit of Routelume.ini on its way to a verdict.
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
        bool signs_judged = false;         // a frame was judged
    };
    void check_ini_edits(const FrameView& view);
    void judge_spacing(const FrameView& view, IniEdit& edit);
    void judge_signs(const FrameView& view, IniEdit& edit);
    float car_speed() const;  // along the current route, over the last 2 s

    std::set<std::string> skipped_;
    ExpectedSettings settings_;
    std::deque<RouteVersion> routes_;  // the current one last
    uint32_t next_serial_ = 1;
    std::map<int32_t, Seen> seen_;
    // The car along the current route, per frame since the route came.
    std::deque<std::pair<double, float>> car_history_;
    double hide_since_ = -1;
    double arrived_since_ = -1;
    const char* hide_reason_ = nullptr;
    uint64_t reload_frame_ = 0;
    bool reload_pending_ = false;
    std::set<int32_t> before_reload_;
    size_t errors_seen_ = 0;
    std::map<std::string, CheckTally> tallies_;
    std::vector<CheckFailure> failures_;
    std::map<std::string, uint64_t> failures_per_check_;
    std::map<std::string, uint64_t> hidden_frames_;
    std::vector<IniEdit> ini_edits_;
    std::vector<Vec3> arrow_centres_;  // the arrows of the last frame checked
};

}  // namespace sim
