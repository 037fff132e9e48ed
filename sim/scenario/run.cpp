/*
 * Takes a plug-in through a scripted drive and judges what it does. setup() empties the output
 * folder, loads the world, game, menu module and plug-in, and places the car; go() then calls
 * step() frame by frame until time runs out or the car has arrived. In a step the game side moves
 * first (timed effects, events, car, routes), then the plug-in gets its pass, then its log,
 * drawing, files and objects reach the oracle, the trace and the replay. Time is simulated, frame_
 * times the frame step, except where the plug-in's cost is measured.
 */
#include "scenario/run.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "game/game.h"
#include "host/host.h"
#include "menu_control.h"
#include "scenario/checks.h"
#include "scenario/detour.h"
#include "scenario/driver.h"
#include "scenario/ini_edit.h"
#include "scenario/progress.h"
#include "scenario/replay.h"
#include "scenario/trace.h"
#include "world/world.h"

namespace sim {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr float screen_width = 1920, screen_height = 1080;
// Nine letters and two spaces, 11 characters in all: step() cuts the status text with substr(11),
// so the two must change together.
constexpr const char* status_prefix = "Routelume  ";
constexpr double settings_settle = 1.5;  // seconds the plug-in may take to act on a changed file
// Added to the road point's z whenever a helicopter is posed, because the driver itself only knows
// positions along a road path.
constexpr float helicopter_height = 30;
constexpr float destination_reached = 12;  // metres: the game ends a route within 8

// The return after the switch answers for a value outside the enumerators; the switch has no
// default, so that a compiler can warn when a new vehicle gets no case.
ModelClass model_of(Vehicle vehicle) {
    switch (vehicle) {
        case Vehicle::car: return ModelClass::car;
        case Vehicle::bike: return ModelClass::bike;
        case Vehicle::boat: return ModelClass::boat;
        case Vehicle::helicopter: return ModelClass::helicopter;
    }
    return ModelClass::car;
}

std::string fixed(double value, int decimals) {
    std::string out;
    append_fixed(out, value, decimals);
    return out;
}

// A file's identity and write time: a rewrite through a fresh file and a
// rename changes it even within one clock tick.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    int64_t written = 0;
    off_t size = 0;
    // Two stamps of a file that does not exist are equal, as the other fields keep their defaults.
    // A file that appears, vanishes or is replaced therefore shows up as a change.
    bool operator==(const FileStamp&) const = default;
};

// Seconds and nanoseconds are joined into one number, so 2 s and 5 ns become 2000000005. When stat
// fails the default stamp comes back, which means "no file" and not an error.
FileStamp stamp_of(const std::string& path) {
    struct stat st {};
    FileStamp s;
    if (stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.inode = st.st_ino;
    s.written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.size = st.st_size;
    return s;
}

// The control side of the substitute menu plug-in, found by dlsym.
struct MenuControl {
    void* module = nullptr;
    decltype(&tamo_menu_find_item) find_item = nullptr;
    decltype(&tamo_menu_slide_to) slide_to = nullptr;
    decltype(&tamo_menu_flip) flip = nullptr;
    decltype(&tamo_menu_pick) pick = nullptr;
    decltype(&tamo_menu_press) press = nullptr;
    decltype(&tamo_menu_choice_text) choice_text = nullptr;
    decltype(&tamo_menu_item) item = nullptr;
    decltype(&tamo_menu_wait_idle) wait_idle = nullptr;

    // Resolves the control functions at once, so that later calls need no null checks. After false
    // some pointers may still be null and the object must not be used; setup() ends the run then.
    bool load(const std::string& path, std::string& error) {
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* reason = dlerror();
            error = "cannot load the menu plug-in " + path + ": " + (reason ? reason : "?");
            return false;
        }
        bool all = true;
        // Stores the symbol in fn and remembers whether one was missing. The reference has to be
        // stripped from decltype(fn) to get the function pointer type for the cast.
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(module, name));
            all = all && fn;
        };
        get(find_item, "tamo_menu_find_item");
        get(slide_to, "tamo_menu_slide_to");
        get(flip, "tamo_menu_flip");
        get(pick, "tamo_menu_pick");
        get(press, "tamo_menu_press");
        get(choice_text, "tamo_menu_choice_text");
        get(item, "tamo_menu_item");
        get(wait_idle, "tamo_menu_wait_idle");
        if (!all) error = path + " lacks its control functions";
        return all;
    }
};

// The route the GPS holds, by what tells one route from the next.
struct RouteSignature {
    bool active = false;
    uint32_t recomputes = 0;
    size_t points = 0;
    float length = 0;
    Vec3 end;
    // Lengths and coordinates are compared exactly on purpose: both signatures are copies of GPS
    // values, so an unchanged route gives identical numbers and the smallest difference means
    // another route.
    bool operator==(const RouteSignature& o) const {
        return active == o.active && recomputes == o.recomputes && points == o.points && length == o.length &&
               end.x == o.end.x && end.y == o.end.y && end.z == o.end.z;
    }
};

// For an inactive GPS only the recompute count is kept; points, length and end stay at zero, so
// what is left in an old route cannot look like a change.
RouteSignature signature_of(const GpsState& g) {
    RouteSignature s;
    s.active = g.active;
    s.recomputes = g.recomputes;
    if (!g.active) return s;
    s.points = g.route.points.size();
    s.length = g.route.length;
    if (!g.route.points.empty()) s.end = g.route.points.back();
    return s;
}

struct Stats {
    uint64_t natives = 0;
    uint64_t natives_max = 0;
    std::vector<double> plugin_ms;  // real clock, per pass
    // Metres driven forward only: move_car() adds nothing while the car reverses. Events placed by
    // distance are measured against it.
    double driven = 0;
};

class Run {
public:
    // The scenario is held by reference and must outlive the Run; the options are copied.
    Run(const Scenario& scenario, const RunOptions& options)
        : sc_(scenario), opt_(options), oracle_(scenario.skip_checks) {}

    RunResult go();

private:
    bool setup(std::string& error);
    void step();
    void finish();

    // Multiplied afresh from the frame number rather than summed, so rounding errors do not pile
    // up over a long drive.
    double now() const { return static_cast<double>(frame_) * sc_.frame_step; }
    FrameView view() const;
    void fail(const char* check, const std::string& why) { oracle_.report(view(), check, why); }
    void note(const std::string& text);

    // The drive.
    Vec3 snapped(Vec3 p) const;
    GpsKind followed_kind() const;
    const GpsState* followed() const;
    void follow_route();
    void update_routes();
    void move_car();
    float target_speed() const;

    // Events.
    void fire_events();
    void end_timed_effects();
    void apply(const ScenarioEvent& e);
    void menu_action(const ScenarioEvent& e);
    void reload();
    void into_car();

    // What the run watches after a pass.
    void watch_files();
    HideState hide_state() const;
    bool arrived() const;
    void record();

    const Scenario& sc_;
    RunOptions opt_;
    std::string out_, ini_path_, ledger_path_, hot_path_;
    // The order of these members matters, since they are destroyed in reverse: the host goes
    // before the game whose handlers it was given, and the replay goes before the world it keeps a
    // reference to.
    World world_;
    std::unique_ptr<Game> game_;
    std::unique_ptr<PluginHost> host_;
    MenuControl menu_;
    Oracle oracle_;
    TraceWriter trace_;
    std::unique_ptr<ReplayRecorder> replay_;
    SpeedLimits limits_;
    Driver driver_;
    bool have_path_ = false;
    std::unique_ptr<Detour> detour_;
    // The GPS's recompute count at the moment of the wrong turn. While it stays the same,
    // update_routes() leaves the driver on the detour.
    uint32_t detour_recomputes_ = 0;
    // Indexed by GpsKind: the last signature seen of the waypoint route and of the mission route,
    // each compared only with its own kind.
    RouteSignature route_seen_[2];
    GpsKind route_kind_ = GpsKind::waypoint;
    bool route_present_ = false;

    uint64_t frame_ = 0;
    uint64_t frames_ = 0;
    std::vector<bool> fired_;
    // End times in simulated seconds; -1 means the effect is not running. A stop of 2 s fired at
    // 10 s sets 12, and the first frame at or past 12 s ends it.
    double stop_until_ = -1, reverse_until_ = -1, foot_until_ = -1, board_until_ = -1, fade_until_ = -1;
    double waypoint_back_at_ = -1;
    float reverse_speed_ = 3;
    Vec3 saved_waypoint_;
    Vec3 destination_;
    bool has_destination_ = false;
    // Time of the first frame that counted as arrived, -1 before that. It is set once and not
    // taken back, even if a later event gives a new destination.
    double reached_at_ = -1;
    bool player_shown_ = false;

    ExpectedSettings expected_;
    bool enabled_ = true;
    int32_t toggle_key_ = 0x76;
    // Until this time the plug-in may still be acting on old settings. view() passes that on to
    // the checks, and hide_state() does not yet claim "off".
    double flux_until_ = -1;
    // The settings text as the scenario last left it, or the first text seen when it has no
    // settings of its own. Later writes by the plug-in do not move it, so finish() can compare it
    // with the final file.
    std::string ini_baseline_;
    FileStamp ini_stamp_, ledger_stamp_;
    std::string status_;
    size_t log_lines_seen_ = 0;
    Stats stats_;
    Clock::time_point started_;
};

// A point that lies near no road comes back unchanged, so a caller cannot tell from the result
// whether it was snapped.
Vec3 Run::snapped(Vec3 p) const {
    RoadPlace place;
    if (snap_to_road(world_, p, place)) return place.point;
    return p;
}

// Notes made before setup() has created the recorder are dropped.
void Run::note(const std::string& text) {
    if (replay_) replay_->event(frame_, text);
}

// Hands out pointers into the game and the world, so a view is for immediate use and is built anew
// for each report. The hide state, arrival and failed calls are not set here; step() fills them in
// for check_frame().
FrameView Run::view() const {
    FrameView v;
    v.frame = frame_;
    v.time = now();
    v.frame_step = sc_.frame_step;
    v.world = &world_;
    v.objects = &game_->objects();
    v.car = game_->vehicle().position;
    v.game_errors = &game_->errors();
    v.settings_in_flux = now() < flux_until_;
    return v;
}

bool Run::setup(std::string& error) {
    // Made absolute because the paths below are all built from it, among them those for the module
    // loader and the temporary folder.
    out_ = fs::absolute(opt_.out_dir).lexically_normal().string();
    std::error_code ec;
    fs::create_directories(out_ + "/tmp", ec);
    if (ec) {
        error = "cannot make " + out_ + ": " + ec.message();
        return false;
    }
    // A run starts from nothing of an earlier run in the same folder.
    for (const char* name : {"tamo.log", "Routelume.ini", "Routelume.ini.tmp", "trace.jsonl", "summary.json",
                             "replay.html", "three.min.js", "Routelume.asi"})
        fs::remove(out_ + "/" + name, ec);
    fs::remove_all(out_ + "/tmp", ec);
    fs::remove_all(out_ + "/.tamo-hot", ec);
    fs::create_directories(out_ + "/tmp", ec);
    // The plug-in's temporary folder (its marker ledger) is the run's own.
    setenv("TMPDIR", (out_ + "/tmp/").c_str(), 1);
    // watch_files() stamps the first two of these to notice the plug-in's writes; reload() puts
    // its fresh copy of the module at the third.
    ini_path_ = out_ + "/Routelume.ini";
    ledger_path_ = out_ + "/tmp/Routelume.markers";
    hot_path_ = out_ + "/.tamo-hot/Routelume.asi";

    if (!load_world(sc_.world, world_, &error)) {
        error = "cannot load the world " + sc_.world + ": " + error;
        return false;
    }
    GameOptions game_options;
    game_options.seed = sc_.seed;
    game_options.fault_share = sc_.fault_share;
    if (sc_.fault_share > 0) {
        // Every game function may fail but the delete: a delete that fails
        // leaves an object the plug-in no longer knows, which no plug-in can help.
        using namespace natives;
        game_options.fault_ids = {player_character, character_out_of_play, character_vehicle, vehicle_model,
                                  screen_faded_out, entity_position, waypoint_active, waypoint_position,
                                  frame_time, entity_speed, ground_z, draw_light, model_dimensions, create_marker};
        for (uint64_t id : model_class_tests) game_options.fault_ids.push_back(id);
    }
    // The game must exist before the host, which takes its options and its invoke and lookup
    // handlers from it.
    game_ = std::make_unique<Game>(world_, game_options);

    if (!menu_.load(opt_.menu_path, error)) return false;

    HostOptions host_options;
    // Rounded, not cut off: a step of 1/60 s gives 16666667 ns.
    host_options.frame_ns = static_cast<int64_t>(std::llround(sc_.frame_step * 1e9));
    host_options.log_path = out_ + "/tamo.log";
    host_options.record_service_calls = false;
    host_ = std::make_unique<PluginHost>(game_->host_options(host_options));
    host_->set_invoke(game_->invoke_handler());
    host_->set_lookup(game_->lookup_handler());

    // The plug-in's home folder is the run's folder: Routelume.ini lands there.
    fs::copy_file(opt_.module_path, out_ + "/Routelume.asi", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + opt_.module_path + ": " + ec.message();
        return false;
    }
    // The handlers are already in place here, so that the plug-in can call the game from its load
    // and init on.
    if (!host_->load(out_ + "/Routelume.asi", &error)) return false;
    int32_t init = host_->init();
    if (init != 0) {
        error = "tamo_plugin_init answered " + std::to_string(init);
        return false;
    }

    // The car at the start, pointing along the road (toward start_toward when given).
    RoadPlace place;
    // Stays the zero vector when the scenario gives no direction; the test on its squared length
    // below relies on that.
    Vec3 toward{};
    if (sc_.has_start_toward) toward = horizontal_unit({sc_.start_toward.x - sc_.start.x, sc_.start_toward.y - sc_.start.y, 0});
    if (!snap_to_road(world_, sc_.start, place, toward)) {
        error = "the start lies on no road";
        return false;
    }
    Vec3 along = edge_direction_at(world_.edges[place.edge], place.along);
    // The squared length tells a unit vector (about 1) from no wish at all (0). With along (1, 0)
    // and toward (-0.6, 0.8) the dot product is -0.6, so the car is turned to face (-1, 0).
    if (dot2(toward, toward) > 0.5f && dot2(along, toward) < 0) along = {-along.x, -along.y, 0};
    if (sc_.vehicle != Vehicle::car) game_->enter_vehicle(model_of(sc_.vehicle));
    // The heading is in radians counted from the x axis: a road running along (0, 1) gives about
    // 1.57. The speed starts at 0.
    game_->set_vehicle_pose(place.point, std::atan2(along.y, along.x), 0);
    game_->set_player_present(sc_.player_delay <= 0);
    player_shown_ = sc_.player_delay <= 0;

    if (sc_.has_waypoint) {
        destination_ = snapped(sc_.waypoint);
        has_destination_ = true;
        if (!game_->set_waypoint(destination_)) {
            error = "the router finds no route from the start to the waypoint";
            return false;
        }
    } else {
        std::vector<Vec3> vias;
        for (const Vec3& v : sc_.mission) vias.push_back(snapped(v));
        if (!game_->start_mission(vias)) {
            error = "the router finds no mission route through the via points";
            return false;
        }
        // A mission has no waypoint to aim for, so the end of its route serves as the destination.
        // It is read only after start_mission() has succeeded, because back() needs at least one
        // point.
        destination_ = game_->gps(GpsKind::mission).route.points.back();
        has_destination_ = true;
    }
    limits_.cruise = sc_.cruise_speed;
    limits_.lateral_acceleration = sc_.lateral_acceleration;

    if (!trace_.open(out_ + "/trace.jsonl")) {
        error = "cannot write " + out_ + "/trace.jsonl";
        return false;
    }
    replay_ = std::make_unique<ReplayRecorder>(world_, sc_.name, sc_.description, sc_.frame_step);
    fired_.assign(sc_.events.size(), false);
    // Rounded up so that the last partial step is run too: 10 s at 0.3 s a frame is 33.3 and gives
    // 34 frames.
    frames_ = static_cast<uint64_t>(std::ceil(sc_.duration / sc_.frame_step));
    // Needs the recorder created above, which update_routes() calls without a null check. As
    // route_present_ starts false, an active first route always counts as new and reaches the
    // checks and the replay.
    update_routes();
    follow_route();
    return true;
}

// An active waypoint wins over a mission. With neither active the answer is waypoint, so callers
// must still look at the active flag.
GpsKind Run::followed_kind() const {
    return game_->gps(GpsKind::waypoint).active || !game_->gps(GpsKind::mission).active ? GpsKind::waypoint
                                                                                         : GpsKind::mission;
}

const GpsState* Run::followed() const {
    const GpsState& g = game_->gps(followed_kind());
    return g.active ? &g : nullptr;
}

// The driver takes the GPS route, from where the GPS has the car on it (so
// that a route passing one place twice is taken up at the right pass).
void Run::follow_route() {
    const GpsState* g = followed();
    if (!g) return;
    // The last two arguments bound the stretch of path where the car may be placed: with start_s
    // at 1200 they are 1150 and 1600.
    set_driver_path(driver_, make_polyline(g->route.points), limits_, true, game_->vehicle().position,
                    g->start_s - 50, g->start_s + 400);
    have_path_ = true;
}

// Tells the checks, the replay and the driver about a new route on the GPS.
void Run::update_routes() {
    // Runs once in each frame, after the game has moved on and before the plug-in's pass, so the
    // checks know the new route before they judge what the plug-in does with it.
    GpsKind kind = followed_kind();
    const GpsState& g = game_->gps(kind);
    RouteSignature now_seen = signature_of(g);
    bool changed = kind != route_kind_ || !(now_seen == route_seen_[int(kind)]) || route_present_ != g.active;
    if (!changed) return;
    route_kind_ = kind;
    route_seen_[int(kind)] = now_seen;
    route_present_ = g.active;
    const char* name = kind == GpsKind::waypoint ? "waypoint" : "mission";
    oracle_.route_changed(g.active ? &g.route : nullptr, now());
    replay_->route(frame_, g.active ? &g.route : nullptr, name);
    replay_->waypoint(frame_, game_->has_waypoint(), game_->waypoint());
    // With no route the driver keeps its old path; target_speed() then brings the car to a stop
    // unless it is on a detour.
    if (!g.active) return;
    if (detour_ && g.recomputes == detour_recomputes_) return;  // still on the wrong road
    detour_.reset();
    follow_route();
}

float Run::target_speed() const {
    double t = now();
    // The standstill cases come first and so win over reversing: a stop that overlaps a reverse
    // holds the car.
    if (!player_shown_ || t < sc_.start_delay || t < stop_until_ || t < foot_until_ || t < board_until_) return 0;
    if (t < reverse_until_) return -reverse_speed_;
    // A detour lets the car drive on while the GPS has no route, otherwise it would halt on the
    // wrong road.
    if (!have_path_ || (!followed() && !detour_)) return 0;
    return limits_.cruise;
}

void Run::move_car() {
    if (!have_path_) return;
    float dt = static_cast<float>(sc_.frame_step);
    // The driver is advanced even when the player is on foot. Its target speed is 0 then, and
    // into_car() later puts the car where the driver stands.
    drive(driver_, target_speed(), dt, limits_);
    stats_.driven += std::max(driver_.velocity, 0.0f) * dt;
    // At the end of a wrong road without a new route, back onto the GPS route.
    if (detour_ && driver_.s >= driver_.path.length - 0.5f) {
        detour_.reset();
        follow_route();
    }
    const PlayerState& p = game_->player();
    if (!p.in_vehicle) return;
    Vec3 at = driver_position(driver_);
    if (game_->vehicle().model_class == ModelClass::helicopter) at.z += helicopter_height;
    // The speed is passed without its sign, so a car reversing at 3 m/s is posed with speed 3 and
    // an unchanged heading.
    game_->set_vehicle_pose(at, driver_heading(driver_), std::fabs(driver_.velocity));
}

// Leaves out the helicopter's height, which move_car() adds later in the same step.
void Run::into_car() {
    game_->enter_vehicle(model_of(sc_.vehicle));
    game_->set_vehicle_pose(driver_position(driver_), driver_heading(driver_), 0);
}

void Run::fire_events() {
    for (size_t i = 0; i < sc_.events.size(); ++i) {
        if (fired_[i]) continue;
        const ScenarioEvent& e = sc_.events[i];
        // A negative at_time marks an event placed by distance. Both tests use "at or past", since
        // a frame rarely falls on the exact value: an event at 1.0 s with steps of 0.3 s fires at
        // 1.2 s.
        bool due = e.at_time >= 0 ? now() >= e.at_time : stats_.driven >= e.at_distance;
        if (!due) continue;
        // Marked before apply() runs, so an event that fails is reported once and not tried again
        // on every frame.
        fired_[i] = true;
        std::string text = event_kind_name(e.kind);
        if (e.duration > 0) text += " for " + fixed(e.duration, 1) + " s";
        if (!e.note.empty()) text += ": " + e.note;
        note(text);
        apply(e);
    }
}

// Called before fire_events(), so an event due in the frame in which an older effect ends finds
// that effect already undone.
void Run::end_timed_effects() {
    double t = now();
    // True exactly once per effect: it resets the timer to -1 as it reports the end, so the
    // undoing step is not repeated on the next frame.
    auto ends = [t](double& until) {
        if (until < 0 || t < until) return false;
        until = -1;
        return true;
    };
    if (ends(foot_until_) || ends(board_until_)) into_car();
    if (ends(fade_until_)) game_->set_screen_faded(false);
    if (ends(waypoint_back_at_)) {
        game_->set_waypoint(saved_waypoint_);
        destination_ = saved_waypoint_;
    }
    // Nothing has to be undone for a stop or a reverse: target_speed() reads the timers itself, so
    // clearing them is enough.
    ends(stop_until_);
    ends(reverse_until_);
}

void Run::apply(const ScenarioEvent& e) {
    double t = now();
    switch (e.kind) {
        case EventKind::stop: stop_until_ = t + e.duration; break;
        case EventKind::reverse:
            reverse_until_ = t + e.duration;
            reverse_speed_ = e.speed;
            break;
        case EventKind::wrong_turn: {
            const GpsState* g = followed();
            if (!g || !have_path_) {
                fail("events", "a wrong turn needs a route to leave");
                break;
            }
            // Built aside while the driver still holds the old path, which wrong_turn() reads. It
            // becomes detour_ only on success, so a failed attempt leaves the drive as it was.
            auto detour = std::make_unique<Detour>();
            std::string why;
            if (!wrong_turn(world_, driver_.path, driver_.s, *detour, &why)) {
                fail("events", "no wrong turn to take: " + why);
                break;
            }
            // Position and distance are taken before set_driver_path() replaces the path. The
            // narrow window of 5 m either way keeps the car at the same place on the new path.
            Vec3 car = driver_position(driver_);
            float s = driver_.s;
            set_driver_path(driver_, detour->path, limits_, true, car, s - 5, s + 5);
            detour_recomputes_ = g->recomputes;
            note("wrong turn at (" + fixed(detour->junction.x, 0) + ", " + fixed(detour->junction.y, 0) + ")");
            detour_ = std::move(detour);
            break;
        }
        case EventKind::leave_car:
            game_->leave_vehicle();
            foot_until_ = t + e.duration;
            break;
        case EventKind::board: {
            game_->leave_vehicle();
            game_->enter_vehicle(model_of(e.vehicle));
            // The new vehicle appears where the driver stands. When board_until_ runs out,
            // into_car() gives the scenario's own vehicle back at that spot.
            Vec3 at = driver_position(driver_);
            if (e.vehicle == Vehicle::helicopter) at.z += helicopter_height;
            game_->set_vehicle_pose(at, driver_heading(driver_), 0);
            board_until_ = t + e.duration;
            break;
        }
        case EventKind::fade:
            game_->set_screen_faded(true);
            fade_until_ = t + e.duration;
            break;
        case EventKind::move_waypoint:
            destination_ = snapped(e.position);
            game_->set_waypoint(destination_);
            break;
        case EventKind::clear_waypoint:
            // Saved before it is cleared. Without a duration the waypoint stays away; with one,
            // end_timed_effects() sets it again.
            saved_waypoint_ = game_->waypoint();
            game_->clear_waypoint();
            if (e.duration > 0) waypoint_back_at_ = t + e.duration;
            break;
        case EventKind::start_mission: {
            // The waypoint has to go first, because followed_kind() prefers an active waypoint and
            // the car would not take the mission route.
            game_->clear_waypoint();
            std::vector<Vec3> vias;
            for (const Vec3& v : e.vias) vias.push_back(snapped(v));
            if (!game_->start_mission(vias)) {
                fail("events", "the router finds no mission route through the via points");
                break;
            }
            destination_ = game_->gps(GpsKind::mission).route.points.back();
            break;
        }
        case EventKind::key:
            host_->key(e.virtual_key, true);
            host_->key(e.virtual_key, false);
            // The expected state is flipped here as the key goes down and up once. A later change
            // of the settings file replaces it with the value watch_files() reads there.
            if (e.virtual_key == toggle_key_) enabled_ = !enabled_;
            break;
        case EventKind::ini: {
            std::string before;
            read_text_file(ini_path_, before);
            if (!edit_ini_file(ini_path_, e.section, e.name, e.value)) {
                fail("events", "cannot edit " + ini_path_);
                break;
            }
            read_text_file(ini_path_, ini_baseline_);
            // The oracle gets the expected settings from before and after the edit, which is why
            // the old text is read first.
            oracle_.ini_edited(view(), e.section, e.name, expected_settings(before), expected_settings(ini_baseline_));
            // An edit at 20 s leaves the settings in flux until 21.5 s.
            flux_until_ = t + settings_settle;
            break;
        }
        case EventKind::menu: menu_action(e); break;
        case EventKind::reload: reload(); break;
    }
}

void Run::menu_action(const ScenarioEvent& e) {
    const char* page = "routelume";
    // Rows are looked up by label and occurrence for every action and not remembered.
    int32_t index = menu_.find_item(page, TAMO_MENU_ANY_KIND, e.menu_label.c_str(), e.occurrence);
    if (index < 0) {
        fail("events", "the settings page has no row \"" + e.menu_label + "\"");
        return;
    }
    int32_t result = 0;
    switch (e.menu_action) {
        case MenuAction::set: result = menu_.slide_to(page, index, std::atof(e.value.c_str())); break;
        case MenuAction::flip: result = menu_.flip(page, index); break;
        case MenuAction::press: result = menu_.press(page, index); break;
        case MenuAction::pick: {
            TamoMenuItem item{};
            menu_.item(page, index, &item);
            int32_t choice = -1;
            // The menu picks by index while the scenario names the text, so the choices are
            // searched for an exact match; the first one wins.
            for (int32_t c = 0; c < item.choice_count && choice < 0; ++c) {
                char text[128];
                menu_.choice_text(page, index, c, text, sizeof text);
                if (e.value == text) choice = c;
            }
            if (choice < 0) {
                fail("events", "the row \"" + e.menu_label + "\" offers no \"" + e.value + "\"");
                return;
            }
            result = menu_.pick(page, index, choice);
            break;
        }
    }
    if (result != 0) fail("events", "the menu refused the action on \"" + e.menu_label + "\" (" + std::to_string(result) + ")");
    // The menu's worker runs the callbacks; the plug-in polls them at its next passes.
    if (menu_.wait_idle(5000) != 0) fail("events", "the menu's callbacks did not run");
    flux_until_ = now() + settings_settle;
}

// The order is fixed: shut down, read the ledger that leaves behind, unload, then copy and load
// the module from the hot folder. The ledger is read before the new instance starts, as that one
// may write to it again.
void Run::reload() {
    host_->shutdown();
    watch_files();  // the ledger written at shutdown
    host_->unload();
    // RTLD_NOLOAD returns a handle only if the module is still in memory. That handle counts as
    // one more reference, so it is closed again at once.
    if (void* still = dlopen(hot_path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        fail("events", "the module stayed loaded after its unload");
    }
    std::error_code ec;
    fs::create_directories(out_ + "/.tamo-hot", ec);
    fs::copy_file(opt_.module_path, hot_path_, fs::copy_options::overwrite_existing, ec);
    std::string error;
    if (ec || !host_->load(hot_path_, &error)) {
        fail("events", "cannot load the hot copy: " + (ec ? ec.message() : error));
        return;
    }
    int32_t init = host_->init();
    if (init != 0) fail("events", "tamo_plugin_init of the hot copy answered " + std::to_string(init));
    // Tells the oracle which objects exist at the change of instance, whether or not init
    // succeeded.
    oracle_.reloaded(frame_, game_->objects());
}

// Called after each pass and after each shutdown. The files are read only when their stamp
// changed, so an idle frame costs two stat calls.
void Run::watch_files() {
    FileStamp ini = stamp_of(ini_path_);
    if (!(ini == ini_stamp_)) {
        ini_stamp_ = ini;
        std::string text;
        if (ini.exists && read_text_file(ini_path_, text)) {
            if (ini_baseline_.empty()) ini_baseline_ = text;
            expected_ = expected_settings(text);
            oracle_.set_settings(expected_);
            // The file has the last word: whatever the toggle key had set so far is replaced.
            enabled_ = expected_.enabled;
            toggle_key_ = virtual_key_code(ini_value(text, "General", "ToggleKey", "F7"));
            // The first frame opens no waiting time, so the settings read there are expected at
            // once.
            if (frame_ > 0) flux_until_ = now() + settings_settle;
        }
    }
    // The plug-in runs inside this process, so the ledger is judged against this process's own id.
    FileStamp ledger = stamp_of(ledger_path_);
    if (!(ledger == ledger_stamp_)) {
        ledger_stamp_ = ledger;
        std::string text;
        if (ledger.exists && read_text_file(ledger_path_, text))
            oracle_.ledger_written(view(), text, static_cast<uint32_t>(getpid()));
    }
}

// Tells why the plug-in should show nothing now, and how many seconds it may take to get there; an
// empty state means it may show. The first reason that holds is returned, so the order decides
// what the summary counts.
HideState Run::hide_state() const {
    const PlayerState& p = game_->player();
    if (!enabled_ && now() >= flux_until_) return {"off (toggle key)", 0};
    if (!p.present || p.out_of_play) return {"no player", 0};
    if (!p.in_vehicle) return {"not in a vehicle", 0};
    if (expected_.road_vehicles_only && !is_road_class(game_->vehicle().model_class)) return {"not a road vehicle", 0};
    if (game_->screen_faded()) return {"screen faded", 0};
    // The plug-in reads the GPS at most every 250 ms: a route it still holds
    // may outlast the game's by that long.
    if (!game_->gps(GpsKind::waypoint).active && !game_->gps(GpsKind::mission).active) return {"no route", 0.3};
    // Off the route by more than the plug-in allows, from every route it may hold.
    if (oracle_.distance_to_routes(game_->vehicle().position) > 21) return {"off the route", 0.3};
    return {};
}

bool Run::arrived() const {
    if (!has_destination_) return false;
    // Half a metre inside the plug-in's own limit, so a car right on the edge is not yet counted:
    // with a limit of 15 m it counts below 14.5 m.
    return horizontal_distance(game_->vehicle().position, destination_) < expected_.arrive_distance - 0.5f;
}

void Run::record() {
    const VehicleState& v = game_->vehicle();
    const PlayerState& p = game_->player();
    FrameRecord r;
    r.frame = frame_;
    r.time = now();
    r.car = v.position;
    r.heading = v.heading;
    r.speed = p.in_vehicle ? v.speed : 0;
    r.vehicle = !p.present ? "none" : !p.in_vehicle ? "on foot" : model_class_name(v.model_class);
    if (const GpsState* g = followed()) {
        r.route_kind = route_kind_ == GpsKind::waypoint ? "waypoint" : "mission";
        r.route_slot = g->slot;
        // What is left to drive, not the full length: a route of 1000 m with the car at 300 m
        // gives 700.
        r.route_length = g->route.length - g->start_s;
    }
    // Only pointers to the status and the objects go into the record, so it must be written before
    // the next frame changes them.
    r.status = &status_;
    r.objects = &game_->objects();
    trace_.write(r);
    replay_->frame(r);
}

// The order within a step matters: the world reaches its state for this frame, the plug-in reacts
// to it, and only then is the result judged and recorded.
void Run::step() {
    if (!player_shown_ && now() >= sc_.player_delay) {
        game_->set_player_present(true);
        player_shown_ = true;
        note("the player appears");
    }
    end_timed_effects();
    fire_events();
    move_car();
    game_->begin_frame(sc_.frame_step);
    update_routes();

    // Only the pass itself is timed, on the real clock, so the cost of the simulation and the
    // checks stays out of the plug-in's figures.
    auto before = Clock::now();
    host_->run_pass();
    stats_.plugin_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    // What the host received in its log during the pass.
    const std::vector<std::string>& logged = host_->log_lines();
    for (; log_lines_seen_ < logged.size(); ++log_lines_seen_) oracle_.host_logged(view(), logged[log_lines_seen_]);
    uint64_t natives = game_->frame_counters().natives;
    stats_.natives += natives;
    stats_.natives_max = std::max(stats_.natives_max, natives);

    status_.clear();
    for (const DrawCall& call : host_->draw(screen_width, screen_height)) {
        // The prefix is cut off, and if several texts carry it the last one drawn counts. Without
        // one the status stays empty for the frame.
        if (call.is_text && call.text.rfind(status_prefix, 0) == 0) status_ = call.text.substr(11);
    }
    if (frame_ == 0 && !sc_.settings.empty()) {
        // The plug-in wrote its default file in its first pass; the scenario's
        // settings go in as a user would write them, before the player appears.
        for (const SettingValue& s : sc_.settings) edit_ini_file(ini_path_, s.section, s.key, s.value);
        read_text_file(ini_path_, ini_baseline_);
    }
    watch_files();
    FrameView v = view();
    // Worked out after watch_files(), so a settings change found in this frame already counts.
    v.hide = hide_state();
    v.arrived = arrived();
    v.calls_failed = game_->frame_counters().faults > 0;
    oracle_.check_frame(v);
    // The drive is over once the game itself took the route away at its end.
    if (reached_at_ < 0 && !followed() && has_destination_ &&
        horizontal_distance(game_->vehicle().position, destination_) < destination_reached) {
        // Being near is not enough: the route must be gone as well and the destination less than
        // 12 m away, so passing close by with the route still active does not end the drive.
        reached_at_ = now();
        note("arrived");
    }
    record();
}

void Run::finish() {
    // Comes before the last checks, so that they see what the plug-in leaves behind once it has
    // cleaned up.
    host_->shutdown();
    watch_files();  // the ledger's last write
    FrameView v = view();
    std::string last;
    read_text_file(ini_path_, last);
    oracle_.settings_file(ini_baseline_, last, frame_, now());
    oracle_.finish(v);
    if (sc_.expect_arrival && reached_at_ < 0)
        oracle_.report(v, "drive", "the car did not reach its destination within " + fixed(sc_.duration, 0) + " s");
    host_->unload();
    trace_.close();
}

// When setup fails only the error is filled in, and neither a summary nor a replay page is
// written.
RunResult Run::go() {
    RunResult result;
    started_ = Clock::now();
    std::string error;
    if (!setup(error)) {
        result.error = error;
        return result;
    }
    ProgressBar progress(sc_.duration);
    for (frame_ = 0; frame_ < frames_; ++frame_) {
        step();
        if (opt_.progress) progress.update(now());
        if (reached_at_ >= 0 && now() - reached_at_ >= sc_.end_after_arrival) {
            // Leaving the loop skips its own increment, so it is made up for here: either way
            // frame_ then holds the number of frames run.
            ++frame_;
            break;
        }
    }
    progress.finish();
    uint64_t frames = frame_;
    // After 600 frames frame_ is 600, but the last one run was 599; finish() reports with that
    // number and its time.
    if (frame_ > 0) --frame_;  // the last frame run
    finish();
    double wall = std::chrono::duration<double>(Clock::now() - started_).count();
    double simulated = static_cast<double>(frames) * sc_.frame_step;
    replay_->finish(frames, oracle_.failures());

    // summary.json
    using nlohmann::ordered_json;
    const CallCounters& totals = game_->totals();
    std::vector<double> ms = stats_.plugin_ms;
    std::sort(ms.begin(), ms.end());
    // Takes the sorted value at the cut-off index: with 250 passes p99 is 247.5, so index 247. The
    // min keeps the index in range, and no passes at all give 0.
    auto percentile = [&ms](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    double ms_mean = 0;
    for (double m : ms) ms_mean += m;
    ms_mean = ms.empty() ? 0 : ms_mean / ms.size();
    ordered_json summary;
    summary["scenario"] = sc_.name;
    summary["description"] = sc_.description;
    summary["world"] = sc_.world;
    summary["frames"] = frames;
    summary["frame_step"] = sc_.frame_step;
    summary["simulated_seconds"] = simulated;
    // Rounded to a tenth of a metre: 1234.56 becomes 1234.6.
    summary["driven_metres"] = std::round(stats_.driven * 10) / 10;
    summary["arrived"] = reached_at_ >= 0;
    summary["objects"] = {{"created", totals.creates},
                          {"deleted", totals.deletes},
                          {"most_alive", game_->most_objects()},
                          {"left_at_end", game_->objects().size()},
                          {"unknown_deletes", totals.unknown_deletes}};
    summary["natives_per_frame"] = {{"mean", frames ? double(stats_.natives) / frames : 0.0}, {"max", stats_.natives_max}};
    summary["natives_total"] = totals.natives;
    summary["faults_injected"] = totals.faults;
    summary["plugin_ms_per_frame"] = {{"clock", "real"}, {"mean", ms_mean}, {"p50", percentile(0.5)},
                                      {"p99", percentile(0.99)}, {"max", ms.empty() ? 0.0 : ms.back()}};
    summary["run_seconds"] = wall;
    summary["times_real_time"] = wall > 0 ? simulated / wall : 0;
    ordered_json by_check = ordered_json::object();
    for (const auto& [name, tally] : oracle_.tallies()) by_check[name] = {{"passed", tally.passed}, {"failed", tally.failed}};
    ordered_json failures = ordered_json::array();
    for (const CheckFailure& f : oracle_.failures())
        failures.push_back({{"frame", f.frame}, {"time", f.time}, {"check", f.check}, {"why", f.why}});
    uint64_t passed = 0;
    for (const auto& [name, tally] : oracle_.tallies()) passed += tally.passed;
    ordered_json hidden = ordered_json::object();
    for (const auto& [reason, count] : oracle_.hidden_frames()) hidden[reason] = count;
    summary["checks"] = {{"passed", passed}, {"failed", oracle_.failed()}, {"by_check", by_check},
                         {"hidden_frames_by_reason", hidden}, {"failures", failures}};
    std::ofstream(out_ + "/summary.json") << summary.dump(2) << "\n";

    std::string page_error;
    bool page = replay_->write(out_, opt_.replay_dir + "/replay.html",
                               opt_.replay_dir + "/node_modules/three/build/three.min.js", &page_error);

    std::ostringstream text;
    text << sc_.name << ": " << frames << " frames (" << fixed(simulated, 1) << " s simulated) in " << fixed(wall, 1)
         << " s (" << fixed(wall > 0 ? simulated / wall : 0, 1) << "x real time), " << fixed(stats_.driven / 1000, 2)
         << " km driven" << (reached_at_ >= 0 ? ", arrived" : "") << "\n";
    text << "objects: " << totals.creates << " created, " << totals.deletes << " deleted, " << game_->most_objects()
         << " alive at most\n";
    text << "game calls: " << fixed(frames ? double(stats_.natives) / frames : 0, 1) << " a frame (max "
         << stats_.natives_max << "); plug-in: " << fixed(ms_mean, 3) << " ms a frame (p99 " << fixed(percentile(0.99), 3)
         << ", max " << fixed(ms.empty() ? 0 : ms.back(), 3) << ", real clock)\n";
    text << "checks: " << passed << " passed, " << oracle_.failed() << " failed\n";
    for (const CheckFailure& f : oracle_.failures())
        text << "  FAILED frame " << f.frame << " (t " << fixed(f.time, 2) << " s) " << f.check << ": " << f.why << "\n";
    if (!page) text << "replay: " << page_error << "\n";
    text << "replay: " << out_ << "/replay.html\n";

    result.completed = true;
    result.frames = frames;
    result.checks_passed = passed;
    // A page that could not be written counts as one more failure, on top of those the oracle
    // found.
    result.checks_failed = oracle_.failed() + (page ? 0 : 1);
    result.summary = text.str();
    result.replay_path = out_ + "/replay.html";
    return result;
}

}  // namespace

// The Run lives only for this call, so the scenario it refers to outlives it.
RunResult run_scenario(const Scenario& scenario, const RunOptions& options) {
    Run run(scenario, options);
    return run.go();
}

}  // namespace sim
