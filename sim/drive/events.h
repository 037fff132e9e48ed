// The scenario's events: each fires once when its time or distance is due,
// through the handler of its kind; what lasts (standing, rolling back, on
// foot, aboard, a faded screen, a waypoint away) is a timed effect that ends
// by itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/game.h"
#include "scenario/scenario.h"

namespace sim {

struct Session;

// In the order their ends are carried out within one frame.
enum class Effect : uint8_t {
    on_foot,
    aboard,
    faded,
    waypoint_away,
    standing,
    reverse,
    utf16_file,
    menu_away,
    bad_answers
};

struct TimedEffect {
    Effect effect = Effect::standing;
    double until = 0;  // seconds
    float speed = 0;   // reverse: m/s backward
};

// A link a link event left, and what must still hold at the end: the link
// stands, and a file of the player's it leads to holds its own text.
struct PlantedLink {
    std::string link, target;
    std::string players_text;  // empty: the target is the settings file itself
};

struct EventState {
    std::vector<bool> fired;           // per scenario event
    std::vector<TimedEffect> effects;  // in Effect order, one of each at most
    Vec3 saved_waypoint;               // where a cleared waypoint comes back
    bool player_shown = false;
    std::vector<PlantedLink> links;

    // The effect while it lasts at time t, or null.
    const TimedEffect* active(Effect effect, double t) const;
    // The car must stand: stopped, on foot or boarding.
    bool standing(double t) const;
    // Starts an effect; one of the same kind ends in its favour.
    void begin(Effect effect, double until, float speed = 0);
};

// The event as the replay's timeline names it.
std::string event_text(const ScenarioEvent& e);
// What fits the event's kind: "row" and "value" of a menu action, "vehicle"
// boarded, "key" pressed, "section", "key" and "value" of an INI edit, ...
nlohmann::json event_detail(const ScenarioEvent& e);
// Carries out one event (the handler of its kind) and records it at the
// frame it takes effect.
void apply_event(Session& s, const ScenarioEvent& e);
// Fires the events that are due, in file order.
void fire_events(Session& s);
// Ends the effects whose time ran out.
void end_timed_effects(Session& s);
// Routelume.ini saved as plain text, in place, as the player's editor does:
// the file the player leaves, which the end compares with.
void save_ini_as(Session& s, const std::string& text);
// Each planted link still stands and leads where it led; a file of the
// player's it leads to holds its own text. False, with the reason, otherwise.
bool links_kept(const EventState& events, std::string& why);
// The menu plug-in loaded again (when it is not), as the game would load it.
void load_menu(Session& s);

}  // namespace sim
