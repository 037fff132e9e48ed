// Sets a run up, as the game and its plug-in host would start.
#include "scenario/setup.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "scenario/player_settings.h"
#include "scenario/session.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

}  // namespace

// Fills the session step by step and stops at the first failure, with false and a reason in
// `error`; what was set up until then stays in `s`. The order matters: the folder is emptied
// before the settings are written, the settings and the game are ready before the plug-in loads,
// and the car stands on its road before a route is asked for.
bool set_up(Session& s, std::string& error) {
    s.paths.out = fs::absolute(s.opt.out_dir).lexically_normal().string();
    std::error_code ec;
    fs::create_directories(s.paths.out + "/tmp", ec);
    if (ec) {
        error = "cannot make " + s.paths.out + ": " + ec.message();
        return false;
    }
    // A run starts from nothing of an earlier run in the same folder.
    for (const char* name : {"tamo.log", "Routelume.ini", "Routelume.ini.tmp", "trace.jsonl", "summary.json",
                             "replay.html", "three.min.js", "Routelume.asi"})
        fs::remove(s.paths.out + "/" + name, ec);
    fs::remove_all(s.paths.out + "/tmp", ec);
    // A missing folder is no error to remove_all, so a first run gets through here too.
    fs::remove_all(s.paths.out + "/.tamo-hot", ec);
    // Made a second time because the clearing above took tmp away with its contents.
    fs::create_directories(s.paths.out + "/tmp", ec);
    // The plug-in's temporary folder (its marker ledger) is the run's own.
    setenv("TMPDIR", (s.paths.out + "/tmp/").c_str(), 1);
    s.paths.ini = s.paths.out + "/Routelume.ini";
    s.paths.ledger = s.paths.out + "/tmp/Routelume.markers";
    s.paths.hot = s.paths.out + "/.tamo-hot/Routelume.asi";

    // The plug-in's home folder is the run's folder: Routelume.ini lands there.
    fs::copy_file(s.opt.module_path, s.paths.out + "/Routelume.asi", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + s.opt.module_path + ": " + ec.message();
        return false;
    }
    // Only after the old Routelume.ini is removed, and before the plug-in is loaded and
    // initialised.
    if (!write_player_settings(s, error)) return false;

    if (!load_world(s.sc.world, s.world, &error)) {
        // The right side is built in full before the assignment, so the loader's own reason
        // survives at the end of the longer message.
        error = "cannot load the world " + s.sc.world + ": " + error;
        return false;
    }
    GameOptions game_options;
    game_options.seed = s.sc.seed;
    game_options.fault_share = s.sc.fault_share;
    if (s.sc.fault_share > 0) {
        // Every game function may fail, the delete too: the plug-in keeps an
        // object whose delete failed and asks for it again.
        using namespace natives;
        game_options.fault_ids = {player_character, character_out_of_play, character_vehicle, vehicle_model,
                                  screen_faded_out, entity_position, waypoint_active, waypoint_position,
                                  frame_time, entity_speed, ground_z, draw_light, model_dimensions, create_marker,
                                  delete_marker};
        for (uint64_t id : model_class_tests) game_options.fault_ids.push_back(id);
    }
    s.game = std::make_unique<Game>(s.world, game_options);

    if (!load_menu_link(s.opt.menu_path, s.menu, error)) return false;

    HostOptions host_options;
    // Whole nanoseconds, rounded to the nearest: a step of 1/60 s gives 16666667.
    host_options.frame_ns = static_cast<int64_t>(std::llround(s.sc.frame_step * 1e9));
    host_options.log_path = s.paths.out + "/tamo.log";
    host_options.record_service_calls = false;
    s.host = std::make_unique<PluginHost>(s.game->host_options(host_options));
    // Both handlers are in place before load and init, the first points at which the plug-in's
    // code can run.
    s.host->set_invoke(s.game->invoke_handler());
    s.host->set_lookup(s.game->lookup_handler());

    if (!s.host->load(s.paths.out + "/Routelume.asi", &error)) return false;
    int32_t init = s.host->init();
    if (init != 0) {
        error = "tamo_plugin_init answered " + std::to_string(init);
        return false;
    }

    // The car at the start, pointing along the road (toward start_toward when given).
    RoadPlace place;
    // Stays zero without a start_toward, which the length test further down relies on.
    Vec3 toward{};
    if (s.sc.has_start_toward) toward = horizontal_unit({s.sc.start_toward.x - s.sc.start.x, s.sc.start_toward.y - s.sc.start.y, 0});
    if (!snap_to_road(s.world, s.sc.start, place, toward)) {
        error = "the start lies on no road";
        return false;
    }
    Vec3 along = edge_direction_at(s.world.edges[place.edge], place.along);
    // The squared length is about 1 for a unit vector and 0 when no direction was given, so 0.5
    // tells them apart. An edge running (1, 0) with toward (-0.8, 0.6) gives a dot product of
    // -0.8, and the car is turned to (-1, 0).
    if (dot2(toward, toward) > 0.5f && dot2(along, toward) < 0) along = {-along.x, -along.y, 0};
    if (s.sc.vehicle != Vehicle::car) s.game->enter_vehicle(model_of(s.sc.vehicle));
    s.game->set_vehicle_pose(place.point, std::atan2(along.y, along.x), 0);
    s.game->set_player_present(s.sc.player_delay <= 0);
    s.events.player_shown = s.sc.player_delay <= 0;

    // A waypoint takes precedence: the scenario's mission points are read only without one.
    if (s.sc.has_waypoint) {
        set_destination(s, snapped(s, s.sc.waypoint));
        if (!s.game->set_waypoint(s.drive.destination)) {
            error = "the router finds no route from the start to the waypoint";
            return false;
        }
    } else {
        std::vector<Vec3> vias;
        for (const Vec3& v : s.sc.mission) vias.push_back(snapped(s, v));
        if (!s.game->start_mission(vias)) {
            error = "the router finds no mission route through the via points";
            return false;
        }
        // The destination is the last point of the route the game computed, not the last via
        // point, so it can be read only after start_mission succeeded.
        set_destination(s, s.game->gps(GpsKind::mission).route.points.back());
    }
    s.drive.limits.cruise = s.sc.cruise_speed;
    s.drive.limits.lateral_acceleration = s.sc.lateral_acceleration;

    if (!s.recording.trace.open(s.paths.out + "/trace.jsonl")) {
        error = "cannot write " + s.paths.out + "/trace.jsonl";
        return false;
    }
    s.recording.replay = std::make_unique<ReplayRecorder>(s.world, s.sc.name, s.sc.description, s.sc.frame_step);
    // One flag per event, at the same index as in the scenario's list.
    s.events.fired.assign(s.sc.events.size(), false);
    // Rounded up so that a last partial step still counts: 1 s in steps of 0.3 s is 3.33, so 4
    // frames.
    s.frames = static_cast<uint64_t>(std::ceil(s.sc.duration / s.sc.frame_step));
    update_routes(s);
    follow_route(s);
    return true;
}

}  // namespace sim
