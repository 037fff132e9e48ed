// Sets a run up, as the game and its plug-in host would start.
#include "run/setup.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "drive/session.h"
#include "run/player_settings.h"
#include "text/ini_edit.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// Beside a run's files, this file says the folder is one routelume-sim made:
// only such a folder is emptied of an earlier run.
constexpr const char* run_folder_mark = ".routelume-sim-run";

bool is_empty_folder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && fs::is_empty(path, ec) && !ec;
}

// Makes `out` the run's folder: a new or empty folder is taken and marked; a
// folder of an earlier run loses that run's files; any other folder is the
// user's, and nothing in it is touched.
bool claim_run_folder(const std::string& out, std::string& error) {
    std::error_code ec;
    const std::string mark = out + "/" + run_folder_mark;
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
        error = "--out " + out + " is a file, not a folder";
        return false;
    }
    if (fs::exists(out, ec) && !fs::is_regular_file(mark, ec)) {
        if (!is_empty_folder(out)) {
            error = "--out " + out +
                    " is not empty and no earlier run of routelume-sim made it; "
                    "give a new or an empty folder";
            return false;
        }
    }
    fs::create_directories(out, ec);
    if (ec || !fs::is_directory(out, ec)) {
        error = "cannot make the folder " + out + (ec ? ": " + ec.message() : "");
        return false;
    }
    if (!fs::is_regular_file(mark, ec) && !write_text_file(mark, "a folder of routelume-sim's runs\n")) {
        error = "cannot write into the folder " + out;
        return false;
    }
    // A run starts from nothing of an earlier run in the same folder.
    for (const char* name : {"tamo.log", "Routelume.ini", "Routelume.ini.tmp", "trace.jsonl",
                             "summary.json", "replay.html", "three.min.js", "Routelume.asi"})
        fs::remove(out + "/" + name, ec);
    fs::remove_all(out + "/tmp", ec);
    fs::remove_all(out + "/.tamo-hot", ec);
    fs::create_directories(out + "/tmp", ec);
    if (ec) {
        error = "cannot make the folder " + out + "/tmp: " + ec.message();
        return false;
    }
    return true;
}

// The run's folder claimed, the plug-in's files pointed into it, the module
// copied in beside the player's settings.
bool prepare_folder(Session& s, std::string& error) {
    s.paths.out = fs::absolute(s.opt.out_dir).lexically_normal().string();
    if (!claim_run_folder(s.paths.out, error)) return false;
    // The plug-in's temporary folder (its marker ledger) is the run's own.
    setenv("TMPDIR", (s.paths.out + "/tmp/").c_str(), 1);
    s.paths.ini = s.paths.out + "/Routelume.ini";
    s.paths.ledger = s.paths.out + "/tmp/Routelume.markers";
    s.paths.hot = s.paths.out + "/.tamo-hot/Routelume.asi";

    // The plug-in's home folder is the run's folder: Routelume.ini lands there.
    std::error_code ec;
    fs::copy_file(s.opt.module_path, s.paths.out + "/Routelume.asi", fs::copy_options::overwrite_existing,
                  ec);
    if (ec) {
        error = "cannot copy " + s.opt.module_path + ": " + ec.message();
        return false;
    }
    return write_player_settings(s.sc, s.paths, error);
}

bool load_scenario_world(Session& s, std::string& error) {
    if (load_world(s.sc.world, s.world, &error)) return true;
    // A world given by its path has the path in the reason already.
    if (error.rfind(s.sc.world + ": ", 0) != 0) error = s.sc.world + ": " + error;
    error = "cannot load the world " + error;
    return false;
}

void make_game(Session& s) {
    GameOptions game_options;
    game_options.seed = s.sc.seed;
    game_options.fault_share = s.sc.fault_share;
    if (s.sc.fault_share > 0) {
        // Every game function may fail, the delete too: the plug-in keeps an
        // object whose delete failed and asks for it again.
        using namespace natives;
        game_options.fault_ids = {
            player_character, character_out_of_play, character_vehicle, vehicle_model,
            screen_faded_out, entity_position,       waypoint_active,   waypoint_position,
            frame_time,       entity_speed,          ground_z,          draw_light,
            model_dimensions, create_marker,         delete_marker};
        for (uint64_t id : model_class_tests) game_options.fault_ids.push_back(id);
    }
    s.game = std::make_unique<Game>(s.world, game_options);
}

// The menu plug-in, then the host with Routelume.asi loaded and started.
bool start_plugins(Session& s, std::string& error) {
    if (!load_menu_link(s.opt.menu_path, s.menu, error)) return false;

    // The world's time stands still while the plug-in works: its frame
    // figures would read 0, so it says they are not measured (the real
    // figures are the summary's and the replay's).
    VirtualClock::set_times_work(false);
    HostOptions host_options;
    host_options.frame_ns = static_cast<int64_t>(std::llround(s.sc.frame_step * 1e9));
    host_options.log_path = s.paths.out + "/tamo.log";
    host_options.record_service_calls = false;
    s.host = std::make_unique<PluginHost>(s.game->host_options(host_options));
    s.host->set_invoke(s.game->invoke_handler());
    s.host->set_lookup(s.game->lookup_handler());

    if (!s.host->load(s.paths.out + "/Routelume.asi", &error)) return false;
    int32_t init = s.host->init();
    if (init != 0) {
        error = "tamo_plugin_init answered " + std::to_string(init);
        return false;
    }
    return true;
}

// The car at the start, pointing along the road (toward start_toward when given).
bool place_car(Session& s, std::string& error) {
    RoadPlace place;
    Vec3 toward{};
    if (s.sc.has_start_toward)
        toward =
            horizontal_unit({s.sc.start_toward.x - s.sc.start.x, s.sc.start_toward.y - s.sc.start.y, 0});
    if (!snap_to_road(s.world, s.sc.start, place, toward)) {
        error = "the start lies on no road";
        return false;
    }
    Vec3 along = edge_direction_at(s.world.edges[place.edge], place.along);
    if (dot2(toward, toward) > 0.5f && dot2(along, toward) < 0) along = {-along.x, -along.y, 0};
    if (s.sc.vehicle != Vehicle::car) s.game->enter_vehicle(model_of(s.sc.vehicle));
    s.game->set_vehicle_pose(place.point, std::atan2(along.y, along.x), 0);
    s.game->set_player_present(s.sc.player_delay <= 0);
    s.events.player_shown = s.sc.player_delay <= 0;
    return true;
}

// The waypoint set or the mission started, and the driver's limits.
bool set_route(Session& s, std::string& error) {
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
        set_destination(s, s.game->gps(GpsKind::mission).route.points.back());
    }
    s.drive.limits.cruise = s.sc.cruise_speed;
    s.drive.limits.lateral_acceleration = s.sc.lateral_acceleration;
    return true;
}

bool open_recording(Session& s, std::string& error) {
    if (!s.recording.trace.open(s.paths.out + "/trace.jsonl")) {
        error = "cannot write " + s.paths.out + "/trace.jsonl";
        return false;
    }
    s.recording.replay =
        std::make_unique<ReplayRecorder>(s.world, s.sc.name, s.sc.description, s.sc.frame_step);
    return true;
}

}  // namespace

bool set_up(Session& s, std::string& error) {
    if (!prepare_folder(s, error) || !load_scenario_world(s, error)) return false;
    make_game(s);
    if (!start_plugins(s, error) || !place_car(s, error) || !set_route(s, error) ||
        !open_recording(s, error))
        return false;
    s.events.fired.assign(s.sc.events.size(), false);
    s.frames = static_cast<uint64_t>(std::ceil(s.sc.duration / s.sc.frame_step));
    update_routes(s);
    follow_route(s);
    return true;
}

}  // namespace sim
