// When events fire, and the timed effects they leave.
#include "drive/events.h"

#include <algorithm>
#include <filesystem>

#include "drive/session.h"
#include "text/ini_edit.h"

namespace sim {

// Fires a run's scenario events and ends the timed effects they start. fire_events marks an event
// as fired and passes it to its handler. begin files an effect with its end time in the list kept
// in Effect order. active and standing read that list against the clock, and end_timed_effects
// undoes what has run out and removes it. save_ini_as and links_kept deal with the settings file
// and links the player leaves.
const TimedEffect* EventState::active(Effect effect, double t) const {
    for (const TimedEffect& e : effects) {
        if (e.effect == effect) return t < e.until ? &e : nullptr;
    }
    return nullptr;
}

bool EventState::standing(double t) const {
    return active(Effect::standing, t) || active(Effect::on_foot, t) || active(Effect::aboard, t);
}

// Keeps the list sorted with one entry per effect, which active() relies on when it stops at the
// first match. With aboard and reverse in the list, faded goes in before reverse; a second faded
// overwrites the first, even with an earlier end.
void EventState::begin(Effect effect, double until, float speed) {
    auto at = std::find_if(effects.begin(), effects.end(),
                           [&](const TimedEffect& e) { return e.effect >= effect; });
    if (at != effects.end() && at->effect == effect) *at = {effect, until, speed};
    else effects.insert(at, {effect, until, speed});
}

void fire_events(Session& s) {
    for (size_t i = 0; i < s.sc.events.size(); ++i) {
        if (s.events.fired[i]) continue;
        const ScenarioEvent& e = s.sc.events[i];
        // A time of zero or more decides alone; a negative one means the event waits for the
        // driven distance.
        bool due = e.at_time >= 0 ? s.now() >= e.at_time : s.drive.driven >= e.at_distance;
        if (!due) continue;
        s.events.fired[i] = true;
        apply_event(s, e);
    }
}

void end_timed_effects(Session& s) {
    double t = s.now();
    // Back into the car once a frame: of two ways out of it that end
    // together, the second ends at the next frame.
    bool back_in_car = false;
    std::vector<TimedEffect>& effects = s.events.effects;
    // The calls in the switch must not add to or remove from effects, since that would invalidate
    // the iterator.
    for (auto it = effects.begin(); it != effects.end();) {
        bool into_car_effect = it->effect == Effect::on_foot || it->effect == Effect::aboard;
        // The same bound as in active(): at t equal to until the effect is over in both places.
        if (t < it->until || (into_car_effect && back_in_car)) {
            ++it;
            continue;
        }
        switch (it->effect) {
            case Effect::on_foot:
            case Effect::aboard:
                into_car(s);
                back_in_car = true;
                break;
            case Effect::faded: s.game->set_screen_faded(false); break;
            case Effect::waypoint_away:
                s.game->set_waypoint(s.events.saved_waypoint);
                set_destination(s, s.events.saved_waypoint);
                break;
            case Effect::utf16_file: {
                std::string text;
                read_text_file(s.paths.ini, text);
                save_ini_as(s, plain_text(text));
                break;
            }
            case Effect::bad_answers: s.game->clear_bad_answers(); break;
            // Nothing to undo: these act through active(), so leaving the list is enough.
            case Effect::standing:
            case Effect::reverse: break;
            case Effect::menu_away: load_menu(s); break;
        }
        it = effects.erase(it);
    }
}

// watch_files sets ini_baseline just while it is empty, so a later save by the player has to renew
// it here. The new flux_until makes view() report settings in flux for settings_settle seconds.
void save_ini_as(Session& s, const std::string& text) {
    if (!write_text_file(s.paths.ini, text)) s.fail(Check::events, "cannot write " + s.paths.ini);
    s.watch.ini_baseline = text;
    s.watch.flux_until = s.now() + settings_settle;
}

bool links_kept(const EventState& events, std::string& why) {
    namespace fs = std::filesystem;
    for (const PlantedLink& planted : events.links) {
        std::error_code ec;
        // symlink_status looks at the link itself, not at what it leads to, and the error_code
        // overloads report a missing path without throwing.
        if (!fs::is_symlink(fs::symlink_status(planted.link, ec)) ||
            fs::read_symlink(planted.link, ec) != planted.target) {
            why = planted.link + " is no longer the link to " + planted.target + " the player left";
            return false;
        }
        std::string text;
        // An empty players_text skips the comparison; otherwise an unreadable target counts as
        // changed.
        if (!planted.players_text.empty() &&
            (!read_text_file(planted.target, text) || text != planted.players_text)) {
            why = planted.target + ", the player's file behind " + planted.link + ", was written";
            return false;
        }
    }
    return true;
}

}  // namespace sim
