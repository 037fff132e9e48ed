// One handler per kind of scenario event.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "drive/events.h"
#include "drive/session.h"
#include "text/ini_edit.h"
#include "text/text_format.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

constexpr const char* settings_page = "routelume";

void stop(Session& s, const ScenarioEvent& e) { s.events.begin(Effect::standing, s.now() + e.duration); }

void reverse(Session& s, const ScenarioEvent& e) {
    s.events.begin(Effect::reverse, s.now() + e.duration, e.speed);
}

// A wrong turn the drive gives no chance for fails the events check, unless
// the scenario asked for one only where possible.
void wrong_turn_not_taken(Session& s, const ScenarioEvent& e, const std::string& why) {
    s.recording.note(s.frame, "wrong_turn", event_text(e) + " (not taken: " + why + ")",
                     {{"taken", false}});
    if (!e.if_possible) s.fail(Check::events, why);
}

void take_wrong_turn(Session& s, const ScenarioEvent& e) {
    DriveState& d = s.drive;
    const GpsState* g = followed(s);
    if (!g || !d.have_path) return wrong_turn_not_taken(s, e, "a wrong turn needs a route to leave");
    auto detour = std::make_unique<Detour>();
    std::string why;
    if (!wrong_turn(s.world, d.driver.path, d.driver.s, *detour, &why))
        return wrong_turn_not_taken(s, e, "no wrong turn to take: " + why);
    d.detour_recomputes = g->recomputes;
    std::string text = event_text(e) + " at (" + fixed(detour->junction.x, 0) + ", " +
                       fixed(detour->junction.y, 0) + ")";
    nlohmann::json detail = {
        {"junction", {std::round(detour->junction.x), std::round(detour->junction.y)}}};
    take_detour(s, std::move(detour), std::move(text), std::move(detail));
}

void leave_car(Session& s, const ScenarioEvent& e) {
    s.game->leave_vehicle();
    s.events.begin(Effect::on_foot, s.now() + e.duration);
}

void board(Session& s, const ScenarioEvent& e) {
    s.game->leave_vehicle();
    s.game->enter_vehicle(model_of(e.vehicle));
    Vec3 at = driver_position(s.drive.driver);
    if (e.vehicle == Vehicle::helicopter) at.z += helicopter_height;
    s.game->set_vehicle_pose(at, driver_heading(s.drive.driver), 0);
    s.events.begin(Effect::aboard, s.now() + e.duration);
}

void fade(Session& s, const ScenarioEvent& e) {
    s.game->set_screen_faded(true);
    s.events.begin(Effect::faded, s.now() + e.duration);
}

void move_waypoint(Session& s, const ScenarioEvent& e) {
    set_destination(s, snapped(s, e.position));
    s.game->set_waypoint(s.drive.destination);
}

void clear_waypoint(Session& s, const ScenarioEvent& e) {
    s.events.saved_waypoint = s.game->waypoint();
    s.game->clear_waypoint();
    if (e.duration > 0) s.events.begin(Effect::waypoint_away, s.now() + e.duration);
}

void start_mission(Session& s, const ScenarioEvent& e) {
    s.game->clear_waypoint();
    std::vector<Vec3> vias;
    for (const Vec3& v : e.vias) vias.push_back(snapped(s, v));
    if (!s.game->start_mission(vias)) {
        s.fail(Check::events, "the router finds no mission route through the via points");
        return;
    }
    set_destination(s, s.game->gps(GpsKind::mission).route.points.back());
}

void key(Session& s, const ScenarioEvent& e) {
    s.host->key(e.virtual_key, true);
    s.host->key(e.virtual_key, false);
    if (e.virtual_key == s.watch.toggle_key) s.watch.enabled = !s.watch.enabled;
}

void ini(Session& s, const ScenarioEvent& e) {
    std::string before;
    read_text_file(s.paths.ini, before);
    if (!edit_ini_file(s.paths.ini, e.section, e.name, e.value)) {
        s.fail(Check::events, "cannot edit " + s.paths.ini);
        return;
    }
    read_text_file(s.paths.ini, s.watch.ini_baseline);
    s.oracle.ini_edited(s.view(), e.section, e.name, expected_settings(before),
                        expected_settings(s.watch.ini_baseline));
    s.watch.flux_until = s.now() + settings_settle;
}

// The plug-in writes its default file again at its next read; until then it
// holds what it read last, and from then on the oracle expects the defaults.
void delete_ini(Session& s, const ScenarioEvent&) {
    std::error_code ec;
    if (!fs::remove(s.paths.ini, ec)) {
        s.fail(Check::events, "cannot delete " + s.paths.ini);
        return;
    }
    s.watch.ini_baseline.clear();  // the file written again is the one to keep its lines
    s.watch.flux_until = s.now() + settings_settle;
    // A link that was the settings file went with it.
    std::erase_if(s.events.links, [&](const PlantedLink& planted) { return planted.link == s.paths.ini; });
}

// As Notepad's "Save as" with another encoding: the same text, saved in place.
// The plug-in reads no UTF-16 file and keeps what it read last, so the
// oracle keeps its expectation (file_watch.cpp); after `duration` the player
// saves it back as plain text.
void ini_encoding(Session& s, const ScenarioEvent& e) {
    std::string text;
    if (!read_text_file(s.paths.ini, text)) {
        s.fail(Check::events, "cannot read " + s.paths.ini);
        return;
    }
    const std::string plain = plain_text(text);
    save_ini_as(s, e.encoding == TextEncoding::utf16 ? as_utf16(plain) : with_utf8_mark(plain));
    if (e.encoding == TextEncoding::utf16 && e.duration > 0)
        s.events.begin(Effect::utf16_file, s.now() + e.duration);
}

// A link of the player's in the plug-in folder, which the plug-in must neither
// write through (at the temporary name) nor replace (at the settings file).
void link(Session& s, const ScenarioEvent& e) {
    std::error_code ec;
    if (e.link_at == LinkAt::temporary) {
        const PlantedLink planted{s.paths.ini + ".tmp", s.paths.out + "/players-notes.txt",
                                  "the player's own notes, kept beside the game\n"};
        fs::remove(planted.link, ec);
        if (!write_text_file(planted.target, planted.players_text) ||
            (fs::create_symlink(planted.target, planted.link, ec), ec)) {
            s.fail(Check::events, "cannot leave a link at " + planted.link);
            return;
        }
        s.events.links.push_back(planted);
        return;
    }
    if (fs::is_symlink(fs::symlink_status(s.paths.ini, ec))) return;  // a link already
    const PlantedLink planted{s.paths.ini, s.paths.out + "/elsewhere/Routelume.ini", ""};
    fs::create_directories(s.paths.out + "/elsewhere", ec);
    fs::rename(s.paths.ini, planted.target, ec);
    if (ec || (fs::create_symlink(planted.target, planted.link, ec), ec)) {
        s.fail(Check::events, "cannot move " + s.paths.ini + " away and link it");
        return;
    }
    s.events.links.push_back(planted);
}

// The choice of a row with the event's text, or -1.
int32_t choice_of(const MenuLink& menu, int32_t index, const std::string& text) {
    TamoMenuItem item{};
    menu.item(settings_page, index, &item);
    for (int32_t c = 0; c < item.choice_count; ++c) {
        char choice[128];
        menu.choice_text(settings_page, index, c, choice, sizeof choice);
        if (text == choice) return c;
    }
    return -1;
}

void menu_action(Session& s, const ScenarioEvent& e) {
    const MenuLink& menu = s.menu;
    if (!menu.module) return;  // no page to act on while the menu plug-in is away
    int32_t index = menu.find_item(settings_page, TAMO_MENU_ANY_KIND, e.menu_label.c_str(), e.occurrence);
    if (index < 0) {
        s.fail(Check::events, "the settings page has no row \"" + e.menu_label + "\"");
        return;
    }
    int32_t result = 0;
    switch (e.menu_action) {
        case MenuAction::set:
            result = menu.slide_to(settings_page, index, std::atof(e.value.c_str()));
            break;
        case MenuAction::flip: result = menu.flip(settings_page, index); break;
        case MenuAction::press: result = menu.press(settings_page, index); break;
        case MenuAction::pick: {
            int32_t choice = choice_of(menu, index, e.value);
            if (choice < 0) {
                s.fail(Check::events, "the row \"" + e.menu_label + "\" offers no \"" + e.value + "\"");
                return;
            }
            result = menu.pick(settings_page, index, choice);
            break;
        }
    }
    if (result != 0)
        s.fail(Check::events, "the menu refused the action on \"" + e.menu_label + "\" (" +
                                  std::to_string(result) + ")");
    // The menu's worker runs the callbacks; the plug-in polls them at its next passes.
    if (menu.wait_idle(5000) != 0) s.fail(Check::events, "the menu's callbacks did not run");
    s.watch.flux_until = s.now() + settings_settle;
}

void unload_menu(Session& s) {
    if (s.menu.module && !unload_menu_link(s.opt.menu_path, s.menu))
        s.fail(Check::events, "the menu plug-in stayed loaded after its unload");
}

void shut_down_plugin(Session& s) {
    s.host->shutdown();
    watch_files(s);  // the ledger written at shutdown
}

void unload_plugin(Session& s) {
    s.host->unload();
    if (void* still = dlopen(s.paths.hot.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        s.fail(Check::events, "the module stayed loaded after its unload");
    }
}

void load_hot_copy(Session& s) {
    std::error_code ec;
    fs::create_directories(s.paths.out + "/.tamo-hot", ec);
    fs::copy_file(s.opt.module_path, s.paths.hot, fs::copy_options::overwrite_existing, ec);
    std::string error;
    if (ec || !s.host->load(s.paths.hot, &error)) {
        s.fail(Check::events, "cannot load the hot copy: " + (ec ? ec.message() : error));
        return;
    }
    int32_t init = s.host->init();
    if (init != 0)
        s.fail(Check::events, "tamo_plugin_init of the hot copy answered " + std::to_string(init));
    s.oracle.reloaded(s.frame, s.game->objects());
}

void reload(Session& s, const ScenarioEvent&) {
    shut_down_plugin(s);
    unload_plugin(s);
    load_hot_copy(s);
}

// The page's callbacks die with the menu; the plug-in must notice before it
// calls into it, and add the page again once the menu is back.
void menu_unload(Session& s, const ScenarioEvent& e) {
    unload_menu(s);
    s.events.begin(Effect::menu_away, s.now() + e.duration);
}

// The host unloads every plug-in, then loads them again, the menu first.
void reload_all(Session& s, const ScenarioEvent&) {
    shut_down_plugin(s);
    unload_plugin(s);
    unload_menu(s);
    s.events.effects.erase(std::remove_if(s.events.effects.begin(), s.events.effects.end(),
                                          [](const TimedEffect& t) {
                                              return t.effect == Effect::menu_away;
                                          }),
                           s.events.effects.end());
    load_menu(s);
    load_hot_copy(s);
}

// A host that inits the plug-in again after its shutdown, without unloading it.
void reinit(Session& s, const ScenarioEvent&) {
    shut_down_plugin(s);
    int32_t init = s.host->init();
    if (init != 0)
        s.fail(Check::events, "tamo_plugin_init after the shutdown answered " + std::to_string(init));
    s.oracle.reloaded(s.frame, s.game->objects());
}

}  // namespace

void load_menu(Session& s) {
    if (s.menu.module) return;
    std::string error;
    if (!load_menu_link(s.opt.menu_path, s.menu, error)) s.fail(Check::events, error);
}

namespace {

// Bad answers given while others last all end with the one given last.
void give_bad_answer(Session& s, const ScenarioEvent& e) {
    BadAnswer answer = BadAnswer::speed;
    bad_answer_from_name(e.answer, answer);
    s.game->give_bad_answer(answer, e.bad_value);
    s.events.begin(Effect::bad_answers, s.now() + e.duration);
}

struct Handler {
    void (*apply)(Session&, const ScenarioEvent&);
    bool records_itself;  // takes effect later than it fires, and records itself then
};

// By EventKind.
constexpr Handler handlers[] = {
    {stop, false},
    {reverse, false},
    {take_wrong_turn, true},
    {leave_car, false},
    {board, false},
    {fade, false},
    {move_waypoint, false},
    {clear_waypoint, false},
    {start_mission, false},
    {key, false},
    {ini, false},
    {delete_ini, false},
    {menu_action, false},
    {reload, false},
    {ini_encoding, false},
    {link, false},
    {menu_unload, false},
    {reload_all, false},
    {reinit, false},
    {give_bad_answer, false},
};
static_assert(std::size(handlers) == static_cast<size_t>(EventKind::bad_answer) + 1);

}  // namespace

std::string event_text(const ScenarioEvent& e) {
    std::string text = event_kind_name(e.kind);
    if (e.duration > 0) text += " for " + fixed(e.duration, 1) + " s";
    if (!e.note.empty()) text += ": " + e.note;
    return text;
}

nlohmann::json event_detail(const ScenarioEvent& e) {
    nlohmann::json detail = nlohmann::json::object();
    if (e.duration > 0) detail["duration"] = e.duration;
    switch (e.kind) {
        case EventKind::reverse: detail["speed"] = e.speed; break;
        case EventKind::board: detail["vehicle"] = vehicle_name(e.vehicle); break;
        case EventKind::move_waypoint: detail["to"] = {e.position.x, e.position.y}; break;
        case EventKind::start_mission: detail["vias"] = e.vias.size(); break;
        case EventKind::key: detail["key"] = e.key_name; break;
        case EventKind::ini:
            detail["section"] = e.section;
            detail["key"] = e.name;
            detail["value"] = e.value;
            break;
        case EventKind::ini_encoding:
            detail["encoding"] = e.encoding == TextEncoding::utf16 ? "utf16" : "utf8_bom";
            break;
        case EventKind::link:
            detail["link"] = e.link_at == LinkAt::temporary ? "Routelume.ini.tmp" : "Routelume.ini";
            break;
        case EventKind::bad_answer:
            detail["answer"] = e.answer;
            detail["value"] = e.value;
            break;
        case EventKind::menu:
            detail["row"] = e.menu_label;
            detail["action"] = menu_action_name(e.menu_action);
            if (!e.value.empty()) detail["value"] = e.value;
            break;
        default: break;
    }
    return detail;
}

void apply_event(Session& s, const ScenarioEvent& e) {
    const Handler& handler = handlers[static_cast<size_t>(e.kind)];
    if (!handler.records_itself)
        s.recording.note(s.frame, event_kind_name(e.kind), event_text(e), event_detail(e));
    handler.apply(s, e);
}

}  // namespace sim
