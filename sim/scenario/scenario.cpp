/*
 * Turns the JSON text of a scenario into a Scenario, or into one error message that names the
 * place of the problem. load_scenario reads the file and takes the scenario's name from its path,
 * then parse_scenario parses the text, looks for fields given twice and hands the tree to Reader.
 * Reader copies the fields over defaults already in the Scenario, checks each against a range or a
 * list of known names, and stops at the first failure. Settings and menu events are also compared
 * with the tables of plugin_settings.h. The name tables at the top serve both directions, text to
 * enum and enum to text.
 */
#include "scenario/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <set>
#include <span>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "game/game.h"
#include "oracle/check_names.h"
#include "scenario/plugin_settings.h"

namespace sim {

namespace {

// Read forwards by Reader::vehicle and backwards by vehicle_name. A new vehicle needs a row here,
// and its name in the error text of Reader::vehicle, which is written out by hand.
constexpr std::pair<const char*, Vehicle> vehicle_names[] = {{"car", Vehicle::car},
                                                             {"bike", Vehicle::bike},
                                                             {"boat", Vehicle::boat},
                                                             {"helicopter", Vehicle::helicopter}};
// menu_event looks up an action here by its text, and menu_action_name looks up the text by its
// action. The list in menu_event's error message is separate and has to be kept in step.
constexpr std::pair<const char*, MenuAction> menu_action_names[] = {{"set", MenuAction::set},
                                                                    {"flip", MenuAction::flip},
                                                                    {"pick", MenuAction::pick},
                                                                    {"press", MenuAction::press}};

using nlohmann::json;

struct KindName {
    EventKind kind;
    const char* name;
};
// The one table for event kinds. A kind left out here cannot be written in a scenario, because
// event_kind_from_name finds nothing, and event_kind_name gives nullptr for it.
constexpr KindName kind_names[] = {
    {EventKind::stop, "stop"},
    {EventKind::reverse, "reverse"},
    {EventKind::wrong_turn, "wrong_turn"},
    {EventKind::leave_car, "leave_car"},
    {EventKind::board, "board"},
    {EventKind::fade, "fade"},
    {EventKind::move_waypoint, "move_waypoint"},
    {EventKind::clear_waypoint, "clear_waypoint"},
    {EventKind::start_mission, "start_mission"},
    {EventKind::key, "key"},
    {EventKind::ini, "ini"},
    {EventKind::delete_ini, "delete_ini"},
    {EventKind::menu, "menu"},
    {EventKind::reload, "reload"},
    {EventKind::ini_encoding, "ini_encoding"},
    {EventKind::link, "link"},
    {EventKind::menu_unload, "menu_unload"},
    {EventKind::reload_all, "reload_all"},
    {EventKind::reinit, "reinit"},
    {EventKind::bad_answer, "bad_answer"},
};

// known_fields refuses a scenario holding a name not listed here, so a new field needs both an
// entry here and a reading line in Reader::scenario. scenario_fields hands out the same list.
constexpr const char* top_fields[] = {"description",
                                      "world",
                                      "frame_step",
                                      "duration",
                                      "player_delay",
                                      "start_delay",
                                      "end_after_arrival",
                                      "start",
                                      "start_toward",
                                      "waypoint",
                                      "mission",
                                      "cruise_speed",
                                      "lateral_acceleration",
                                      "vehicle",
                                      "settings",
                                      "events",
                                      "expect_arrival",
                                      "fault_share",
                                      "seed",
                                      "skip_checks"};
// One list for the events of every kind. known_fields tests an event against it before the kind is
// known, so what a particular kind requires is checked later, in event_own_fields.
constexpr const char* event_field_names[] = {"at",      "at_distance", "do",       "for",   "speed",
                                             "vehicle", "to",          "via",      "key",   "section",
                                             "name",    "value",       "action",   "label", "occurrence",
                                             "note",    "if_possible", "encoding", "link",  "answer"};

// Compares without regard to letter case. The lengths are compared first, so a prefix is no match
// and the loop can index both texts up to n.
bool same_name(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        // The casts matter: std::tolower is undefined for negative values other than EOF, which a
        // plain char above 127 may be.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The whole text is one number (a whole one when `whole`).
bool number_text(const std::string& text, bool whole, double& out) {
    // An empty text must be turned away first: the conversion would stop at once on the closing
    // zero, and the test below would take it for the number 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // Both functions set end to the first character they did not use, so "12" passes and "12x"
    // fails. With `whole`, "1.5" fails too, since strtoll stops at the point.
    out = whole ? static_cast<double>(std::strtoll(text.c_str(), &end, 10))
                : std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan" to their end, and turns too large a number into infinity;
    // isfinite refuses these.
    return *end == '\0' && std::isfinite(out);
}

// "r,g,b" as the plug-in scans it, blanks allowed after a comma.
bool rgb_text(const std::string& text) {
    // The %n stores how many characters were scanned and does not count towards the 3. Comparing
    // it with the size refuses anything left over: "255, 110, 0" scans all 11 characters and
    // passes, while "255,110,0 x" stops at 9 of 11 and fails. A blank before a comma also fails,
    // because a plain comma in the format skips no blanks.
    int r, g, b, used = 0;
    return std::sscanf(text.c_str(), "%d,%d,%d%n", &r, &g, &b, &used) == 3 &&
           static_cast<size_t>(used) == text.size();
}

// Collects the first problem found; every reader below stops once one is set.
struct Reader {
    // Empty as long as no problem was found. parse_scenario reads it only after scenario() has
    // returned false.
    std::string error;

    // Returns false in every case, so a reader can record the problem and give up in one
    // statement. A later problem does not replace the first one.
    bool fail(const std::string& where, const std::string& what) {
        if (error.empty()) error = where + ": " + what;
        return false;
    }

    // Only the listed fields may appear: a misspelt field is an error, not a default.
    bool known_fields(const json& object, const std::string& where, std::span<const char* const> fields) {
        // The readers that follow look fields up by name, which needs an object. This test is
        // therefore what protects them from a list or a bare number at the top or in an event.
        if (!object.is_object()) return fail(where, "must be an object");
        std::set<std::string> allowed(fields.begin(), fields.end());
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!allowed.count(it.key())) return fail(where, "unknown field \"" + it.key() + "\"");
        }
        return true;
    }

    // An absent field succeeds and leaves out as it was, which is how the defaults of Scenario and
    // ScenarioEvent survive. Both bounds are allowed values. On failure out is not touched.
    bool number(const json& object, const char* field, const std::string& where, double& out,
                double minimum, double maximum) {
        if (!object.contains(field)) return true;
        const json& value = object[field];
        if (!value.is_number()) return fail(where + "." + field, "must be a number");
        double v = value.get<double>();
        if (v < minimum || v > maximum) {
            std::ostringstream range;
            range << "must lie in [" << minimum << ", " << maximum << "]";
            return fail(where + "." + field, range.str());
        }
        out = v;
        return true;
    }

    // Starts v from the present value, so that an absent field writes the same float back: float
    // to double and back loses nothing. The range is tested on the double, before the narrowing.
    bool number(const json& object, const char* field, const std::string& where, float& out,
                double minimum, double maximum) {
        double v = out;
        if (!number(object, field, where, v, minimum, maximum)) return false;
        out = static_cast<float>(v);
        return true;
    }

    // An absent field is no error here. Callers that require the text check for an empty result,
    // or look it up in a table where an empty name has no entry.
    bool text(const json& object, const char* field, const std::string& where, std::string& out) {
        if (!object.contains(field)) return true;
        if (!object[field].is_string()) return fail(where + "." + field, "must be a text");
        out = object[field].get<std::string>();
        return true;
    }

    // Accepts only JSON's true and false. The numbers 0 and 1 are refused here, unlike for a flag
    // in the settings, where setting_of_kind takes them.
    bool boolean(const json& object, const char* field, const std::string& where, bool& out) {
        if (!object.contains(field)) return true;
        if (!object[field].is_boolean()) return fail(where + "." + field, "must be true or false");
        out = object[field].get<bool>();
        return true;
    }

    // [x, y] or [x, y, z] in the world's metres.
    bool point(const json& value, const std::string& where, Vec3& out) {
        if (!value.is_array() || value.size() < 2 || value.size() > 3)
            return fail(where, "must be [x, y] or [x, y, z]");
        // With two numbers the third stays 0, so [10, 20] gives the point (10, 20, 0).
        float c[3] = {0, 0, 0};
        for (size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_number()) return fail(where, "must hold numbers");
            c[i] = value[i].get<float>();
        }
        out = {c[0], c[1], c[2]};
        return true;
    }

    // An empty list is an error, so a mission or a "via" that was given has at least one point.
    // Each point gets its index in the error's place, such as "mission[2]".
    bool points(const json& value, const std::string& where, std::vector<Vec3>& out) {
        if (!value.is_array() || value.empty()) return fail(where, "must be a list of points");
        out.clear();
        for (size_t i = 0; i < value.size(); ++i) {
            Vec3 p;
            if (!point(value[i], where + "[" + std::to_string(i) + "]", p)) return false;
            out.push_back(p);
        }
        return true;
    }

    bool vehicle(const json& object, const char* field, const std::string& where, Vehicle& out) {
        std::string name;
        // Absent means the caller's default stays. The test has to come before the lookup, because
        // name would then be empty and match no vehicle.
        if (!object.contains(field)) return true;
        if (!text(object, field, where, name)) return false;
        for (const auto& [n, v] : vehicle_names) {
            if (name == n) {
                out = v;
                return true;
            }
        }
        return fail(where + "." + field, "must be car, bike, boat or helicopter");
    }

    // A settings value may be written as a number or a text; the file gets its text.
    bool setting_value(const json& value, const std::string& where, std::string& out) {
        if (value.is_string()) {
            out = value.get<std::string>();
        } else if (value.is_number_integer()) {
            // Whole numbers are written as such, separately from the branch below: the stream's
            // default format would turn 12345678 into 1.23457e+07.
            out = std::to_string(value.get<int64_t>());
        } else if (value.is_number()) {
            // The stream keeps six significant digits, so 0.25 is written as "0.25" and 0.1234567
            // as "0.123457".
            std::ostringstream s;
            s << value.get<double>();
            out = s.str();
        } else if (value.is_boolean()) {
            out = value.get<bool>() ? "1" : "0";
        } else {
            return fail(where, "must be a number or a text");
        }
        // Only a text can hold a line end. In the settings file it would end the value early and
        // start a line of its own.
        if (out.find_first_of("\r\n") != std::string::npos) return fail(where, "must be one line");
        return true;
    }

    // A section or key name is written into Routelume.ini as it stands: a line
    // end or a bracket in it would write lines or sections of its own there.
    bool ini_name(const std::string& name, const std::string& where, const char* forbidden) {
        // The caller chooses the forbidden characters: a section name must not hold "]", a key
        // none of "=", ";" and "[", and neither a line end. The first one found is reported, with
        // line ends described in words so that the message stays on one line.
        size_t at = name.find_first_of(forbidden);
        if (at == std::string::npos) return true;
        const char c = name[at];
        const std::string shown = c == '\n'   ? "a line end"
                                  : c == '\r' ? "a carriage return"
                                              : std::string("\"") + c + "\"";
        return fail(where, "must not hold " + shown + " (it would change other lines of Routelume.ini)");
    }

    // [section] key of the plug-in's table (names in any letter case, as the
    // plug-in reads them), with a value of its type within its bounds.
    bool known_setting(const std::string& section, const std::string& key, const json& value,
                       const std::string& where) {
        // These collect the names the scenario could have meant, for the hints: every section of
        // the table once, and the keys of the section that was given.
        std::vector<std::string> sections, keys;
        const KnownSetting* found = nullptr;
        bool section_known = false;
        for (const KnownSetting& k : known_settings()) {
            if (std::find(sections.begin(), sections.end(), k.section) == sections.end())
                sections.push_back(k.section);
            // Keys are gathered only from the section that matches, so a key that exists in
            // another section is still unknown here. The loop runs on after a match, because keys
            // must be complete for the hint.
            if (!same_name(section, k.section)) continue;
            section_known = true;
            keys.push_back(k.key);
            if (same_name(key, k.key)) found = &k;
        }
        if (!section_known)
            return fail("settings." + section, "Routelume.ini has no section [" + section + "]" +
                                                   nearest_name_hint(section, sections));
        if (!found)
            return fail(where, "[" + section + "] has no key " + key + nearest_name_hint(key, keys));
        if (value.is_string() && value.get<std::string>().empty()) return true;  // the plug-in's default
        return setting_of_kind(*found, value, where);
    }

    // Checks the JSON value itself, not the text that setting_value made of it, since the type it
    // was written in counts. known_setting has let empty texts through before this call.
    bool setting_of_kind(const KnownSetting& k, const json& value, const std::string& where) {
        // Stays empty for a value that is no text. number_text, same_name and rgb_text then refuse
        // it, so the cases below need no type test of their own for that.
        const std::string text = value.is_string() ? value.get<std::string>() : "";
        double number = 0;
        switch (k.kind) {
            case SettingKind::flag:
                // The comparison with 0 and 1 is made only for whole numbers. The text "1" is
                // refused, although setting_value could have written it.
                if (value.is_boolean() || (value.is_number_integer() && (value == 0 || value == 1)))
                    return true;
                return fail(where, "must be 0, 1, true or false");
            case SettingKind::whole:
                // Takes 5 or "5" but not 5.0: JSON holds that as a real number, so text is empty
                // and number_text fails.
                if (value.is_number_integer()) number = value.get<double>();
                else if (!number_text(text, true, number)) return fail(where, "must be a whole number");
                return within(k, number, where);
            case SettingKind::real:
                // Any JSON number will do here, whole or not, and so will a text that is wholly a
                // finite number.
                if (value.is_number()) number = value.get<double>();
                else if (!number_text(text, false, number)) return fail(where, "must be a number");
                return within(k, number, where);
            case SettingKind::key:
            case SettingKind::name:
                // Only the type is checked. Whether the text names an existing key is not tested
                // for settings, unlike for a key event, which goes through virtual_key_code.
                if (value.is_string()) return true;
                return fail(where, k.kind == SettingKind::key
                                       ? "must be a key name such as \"F7\" or \"0x76\""
                                       : "must be a text");
            case SettingKind::source:
                if (same_name(text, "Game") || same_name(text, "Shape")) return true;
                return fail(where, "must be \"Game\" or \"Shape\"");
            case SettingKind::rgb:
                if (rgb_text(text)) return true;
                return fail(where,
                            "must be three whole numbers \"red,green,blue\" such as \"255,110,0\"");
        }
        return true;
    }

    // Both bounds are allowed, and either may be infinite for a setting open on that side. With
    // low 0 and no upper bound, -5 gives "must be at least 0 (the plug-in would read 0)".
    bool within(const KnownSetting& k, double v, const std::string& where) {
        if (v >= k.low && v <= k.high) return true;
        std::ostringstream range;
        if (std::isinf(k.high)) range << "must be at least " << k.low;
        else if (std::isinf(k.low)) range << "must be at most " << k.high;
        else range << "must lie in [" << k.low << ", " << k.high << "]";
        // clamp gives the bound nearest to v, which tells the scenario's writer what value would
        // take effect in place of the one written.
        range << " (the plug-in would read " << std::clamp(v, k.low, k.high) << ")";
        return fail(where, range.str());
    }

    // Flattens the sections into one list of section, key and text. Each name is checked for
    // forbidden characters before the lookup in the plug-in's table, so an unsafe character is
    // reported as such and not as an unknown name.
    bool settings(const json& value, std::vector<SettingValue>& out) {
        if (!value.is_object()) return fail("settings", "must be an object of sections");
        for (auto section = value.begin(); section != value.end(); ++section) {
            std::string where = "settings." + section.key();
            if (!section.value().is_object()) return fail(where, "must be an object of keys");
            if (!ini_name(section.key(), where, "]\r\n")) return false;
            for (auto key = section.value().begin(); key != section.value().end(); ++key) {
                if (!ini_name(key.key(), where + "." + key.key(), "=;[\r\n")) return false;
                SettingValue setting{section.key(), key.key(), ""};
                // setting_value comes first and fills the text for the file; known_setting then
                // judges the original JSON value against the plug-in's table. A setting is stored
                // only when both succeed.
                if (!setting_value(key.value(), where + "." + key.key(), setting.value) ||
                    !known_setting(section.key(), key.key(), key.value(), where + "." + key.key()))
                    return false;
                out.push_back(setting);
            }
        }
        return true;
    }

    // The order is needed: event_common sets out.kind, and event_own_fields chooses by it what
    // else to read.
    bool event(const json& value, const std::string& where, ScenarioEvent& out) {
        return event_common(value, where, out) && event_own_fields(value, where, out);
    }

    // What every event may have: its kind, when it fires, and the fields
    // several kinds share.
    bool event_common(const json& value, const std::string& where, ScenarioEvent& out) {
        if (!known_fields(value, where, event_field_names)) return false;
        std::string kind;
        if (!value.contains("do")) return fail(where, "needs \"do\"");
        if (!text(value, "do", where, kind)) return false;
        // Must succeed before anything depends on the kind. A "do" that is present but empty fails
        // here as well, since no kind has an empty name.
        if (!event_kind_from_name(kind, out.kind))
            return fail(where + ".do", "unknown event \"" + kind + "\"");
        // The two tests are equal when both fields are there or both are missing, and either case
        // is an error: an event has one trigger, a time or a distance.
        if (value.contains("at") == value.contains("at_distance"))
            return fail(where, "needs exactly one of \"at\" (seconds) and \"at_distance\" (metres)");
        // Only one of these two finds its field, as just checked. The other leaves its member at
        // the default of ScenarioEvent.
        if (!number(value, "at", where, out.at_time, 0, 1e6)) return false;
        if (!number(value, "at_distance", where, out.at_distance, 0, 1e7)) return false;
        if (!number(value, "for", where, out.duration, 0, 1e5)) return false;
        if (!number(value, "speed", where, out.speed, 0.1, 30)) return false;
        if (!vehicle(value, "vehicle", where, out.vehicle)) return false;
        if (!text(value, "note", where, out.note)) return false;
        return boolean(value, "if_possible", where, out.if_possible);
    }

    // What the event's kind needs besides.
    bool event_own_fields(const json& value, const std::string& where, ScenarioEvent& out) {
        switch (out.kind) {
            case EventKind::move_waypoint:
                if (!value.contains("to")) return fail(where, "move_waypoint needs \"to\"");
                return point(value["to"], where + ".to", out.position);
            case EventKind::start_mission:
                if (!value.contains("via")) return fail(where, "start_mission needs \"via\"");
                return points(value["via"], where + ".via", out.vias);
            case EventKind::key:
                // A missing "key" is caught by the same test as an unknown one: virtual_key_code
                // gives 0 for an empty name, and 0 stands for no key.
                if (!text(value, "key", where, out.key_name)) return false;
                out.virtual_key = virtual_key_code(out.key_name);
                if (out.virtual_key == 0)
                    return fail(where + ".key", "unknown key \"" + out.key_name + "\"");
                return true;
            case EventKind::ini: return ini_event(value, where, out);
            case EventKind::menu: return menu_event(value, where, out);
            case EventKind::ini_encoding: return encoding_event(value, where, out);
            case EventKind::link: return link_event(value, where, out);
            case EventKind::menu_unload:
                // "for" is optional in event_common, which also allows 0. Here a time above 0 is
                // required.
                if (out.duration <= 0)
                    return fail(where, "menu_unload needs \"for\" (the seconds the menu is away)");
                return true;
            case EventKind::bad_answer: return bad_answer_event(value, where, out);
            case EventKind::board:
                // Tests the vehicle that event_common read, or the default of ScenarioEvent when
                // the field was left out.
                if (out.vehicle != Vehicle::boat && out.vehicle != Vehicle::helicopter)
                    return fail(where + ".vehicle", "board takes a boat or a helicopter");
                return true;
            // The remaining kinds, such as stop, fade and reload, need nothing beyond the shared
            // fields.
            default: return true;
        }
    }

    // The names are kept from breaking the file's layout but are not looked up in the plug-in's
    // table. An event may therefore write a section, key or value that the scenario's "settings"
    // would refuse.
    bool ini_event(const json& value, const std::string& where, ScenarioEvent& out) {
        if (!text(value, "section", where, out.section) || !text(value, "name", where, out.name))
            return false;
        if (out.section.empty() || out.name.empty())
            return fail(where, "ini needs \"section\" and \"name\"");
        if (!ini_name(out.section, where + ".section", "]\r\n") ||
            !ini_name(out.name, where + ".name", "=;[\r\n"))
            return false;
        if (!value.contains("value")) return fail(where, "ini needs \"value\"");
        return setting_value(value["value"], where + ".value", out.value);
    }

    bool encoding_event(const json& value, const std::string& where, ScenarioEvent& out) {
        std::string encoding;
        if (!text(value, "encoding", where, encoding)) return false;
        // There is no default: a missing "encoding" leaves the text empty, which matches neither
        // name and ends in the error.
        if (encoding == "utf8_bom") out.encoding = TextEncoding::utf8_bom;
        else if (encoding == "utf16") out.encoding = TextEncoding::utf16;
        else return fail(where + ".encoding", "must be utf8_bom or utf16");
        return true;
    }

    bool link_event(const json& value, const std::string& where, ScenarioEvent& out) {
        std::string at;
        if (!text(value, "link", where, at)) return false;
        // Only these two exact file names are accepted, letter case included; they choose which of
        // the two files the link stands for. A missing "link" is an error too.
        if (at == "Routelume.ini.tmp") out.link_at = LinkAt::temporary;
        else if (at == "Routelume.ini") out.link_at = LinkAt::settings;
        else return fail(where + ".link", "must be Routelume.ini.tmp or Routelume.ini");
        return true;
    }

    // JSON has no infinities and no NaN: those are written as texts.
    bool bad_answer_event(const json& value, const std::string& where, ScenarioEvent& out) {
        // Filled only because the lookup wants somewhere to put its result. The event keeps the
        // name in out.answer.
        BadAnswer kind;
        if (!text(value, "answer", where, out.answer)) return false;
        if (!bad_answer_from_name(out.answer, kind))
            return fail(where + ".answer", "must be speed, frame_time, car, waypoint or ground");
        if (!value.contains("value")) return fail(where, "bad_answer needs \"value\"");
        const json& bad = value["value"];
        if (bad.is_number()) {
            // The number is kept twice: as the float to be used, and in out.value as the text JSON
            // gives it.
            out.bad_value = bad.get<float>();
            out.value = bad.dump();
            return true;
        }
        constexpr std::pair<const char*, float> named[] = {{"inf", INFINITY},
                                                           {"-inf", -INFINITY},
                                                           {"nan", NAN}};
        // The type is tested before get, which would throw on a value that is no text. Names must
        // match exactly, so "Inf" or "+inf" is refused.
        for (const auto& [name, number] : named) {
            if (bad.is_string() && bad.get<std::string>() == name) {
                out.bad_value = number;
                out.value = name;
                return true;
            }
        }
        return fail(where + ".value", "must be a number, \"inf\", \"-inf\" or \"nan\"");
    }

    // Checks in the order action, label, row, and only then the value, because the allowed values
    // depend on the row and the action. flip and press need no value and end in the last return.
    bool menu_event(const json& value, const std::string& where, ScenarioEvent& out) {
        std::string action;
        if (!text(value, "action", where, action)) return false;
        bool known = false;
        for (const auto& [n, a] : menu_action_names) {
            if (action == n) {
                out.menu_action = a;
                known = true;
            }
        }
        if (!known) return fail(where + ".action", "must be set, flip, pick or press");
        if (!text(value, "label", where, out.menu_label)) return false;
        if (out.menu_label.empty()) return fail(where, "a menu event needs the row's \"label\"");
        // Counts the rows with the same label from 0, so leaving it out means the first. It is
        // read as a double because number() works in doubles, and the range up to 30 keeps the
        // cast within int32_t.
        double occurrence = 0;
        if (!number(value, "occurrence", where, occurrence, 0, 30)) return false;
        out.occurrence = static_cast<int32_t>(occurrence);
        const KnownPageRow* row = page_row(out.menu_label, out.occurrence, where);
        // page_row and fits_row have recorded the problem when they fail. The null test must come
        // first, as the row is dereferenced right after it.
        if (!row || !fits_row(*row, out.menu_action, where)) return false;
        if (out.menu_action == MenuAction::set) {
            if (!value.contains("value") || !value["value"].is_number())
                return fail(where, "a menu set needs a number \"value\"");
            const double v = value["value"].get<double>();
            // The bounds come from the row itself, so a scenario cannot set what the slider on the
            // page could not reach. Both ends are allowed.
            if (v < row->minimum || v > row->maximum) {
                std::ostringstream range;
                range << "must lie in [" << row->minimum << ", " << row->maximum << "], the range of \""
                      << row->label << "\"";
                return fail(where + ".value", range.str());
            }
            return setting_value(value["value"], where + ".value", out.value);
        }
        if (out.menu_action == MenuAction::pick) {
            if (!value.contains("value") || !value["value"].is_string())
                return fail(where, "a menu pick needs the choice's text as \"value\"");
            out.value = value["value"].get<std::string>();
            // The same list of choices serves whatever row was picked, since the call takes no
            // row. The text has to match one of them exactly, letter case included.
            const auto choices = known_colour_choices();
            if (std::find(choices.begin(), choices.end(), out.value) == choices.end()) {
                std::string list;
                for (const char* c : choices) list += std::string(list.empty() ? "" : ", ") + c;
                // The hint takes a list of std::string, so the choices are copied into one.
                const std::vector<std::string> names(choices.begin(), choices.end());
                return fail(where + ".value", "\"" + out.menu_label + "\" offers no \"" + out.value +
                                                  "\"" + nearest_name_hint(out.value, names) +
                                                  "; its choices: " + list);
            }
        }
        return true;
    }

    // The row of the settings page with that label (the occurrence-th of several).
    const KnownPageRow* page_row(const std::string& label, int32_t occurrence, const std::string& where) {
        std::vector<std::string> labels;
        int32_t seen = 0;
        for (const KnownPageRow& row : known_page_rows()) {
            labels.push_back(row.label);
            // seen counts only rows with this label, because && skips the increment otherwise. For
            // occurrence 1 the first match compares 0 and goes on, the second compares 1 and is
            // returned.
            if (label == row.label && seen++ == occurrence) return &row;
        }
        // Two different mistakes: the label exists but has too few rows, or no row has it. With
        // two such rows, occurrence 2 ends here with seen at 2. Only the second mistake gets a
        // hint with a similar name.
        if (seen > 0) {
            fail(where + ".occurrence", "the settings page has " + std::to_string(seen) + " rows \"" +
                                            label + "\" (occurrence counts from 0)");
        } else {
            fail(where + ".label",
                 "the settings page has no row \"" + label + "\"" + nearest_name_hint(label, labels));
        }
        return nullptr;
    }

    // Each kind of row takes exactly one action. On a mismatch the message names the one that
    // fits, so flip on a slider is answered with "its action is set".
    bool fits_row(const KnownPageRow& row, MenuAction action, const std::string& where) {
        static constexpr std::pair<PageRowKind, MenuAction> fitting[] = {
            {PageRowKind::toggle, MenuAction::flip},
            {PageRowKind::slider, MenuAction::set},
            {PageRowKind::choice, MenuAction::pick},
            {PageRowKind::button, MenuAction::press}};
        // Indexed by the number of the PageRowKind, so its order must follow that enum: toggle,
        // slider, choice, button. Inside this function it hides the table of event kinds with the
        // same name.
        static constexpr const char* kind_names[] = {"a toggle", "a slider", "a choice", "a button"};
        for (const auto& [kind, a] : fitting) {
            if (kind != row.kind) continue;
            if (a == action) return true;
            return fail(where + ".action", "\"" + std::string(row.label) + "\" is " +
                                               kind_names[static_cast<size_t>(kind)] +
                                               ": its action is " + menu_action_name(a));
        }
        return true;
    }

    // Fills out field by field, and the order here decides which of several problems is reported.
    // An earlier failure leaves out half filled, which is why parse_scenario passes a Scenario of
    // its own.
    bool scenario(const json& root, Scenario& out) {
        if (!known_fields(root, "scenario", top_fields)) return false;
        if (!text(root, "description", "scenario", out.description)) return false;
        if (!text(root, "world", "scenario", out.world)) return false;
        if (!number(root, "frame_step", "scenario", out.frame_step, 0.001, 0.2)) return false;
        if (!number(root, "duration", "scenario", out.duration, 0.1, 36000)) return false;
        if (!number(root, "player_delay", "scenario", out.player_delay, 0, 600)) return false;
        if (!number(root, "start_delay", "scenario", out.start_delay, 0, 600)) return false;
        if (!number(root, "end_after_arrival", "scenario", out.end_after_arrival, 0, 600)) return false;
        if (!number(root, "cruise_speed", "scenario", out.cruise_speed, 0.5, 80)) return false;
        if (!number(root, "lateral_acceleration", "scenario", out.lateral_acceleration, 0.5, 15))
            return false;
        if (!number(root, "fault_share", "scenario", out.fault_share, 0, 1)) return false;
        // The seed travels through a double, which holds whole numbers exactly up to 2^53, about
        // 9.007e15. The limit of 9.0e15 stays below that, so a whole seed arrives unchanged.
        double seed = static_cast<double>(out.seed);
        if (!number(root, "seed", "scenario", seed, 0, 9.0e15)) return false;
        out.seed = static_cast<uint64_t>(seed);
        if (!boolean(root, "expect_arrival", "scenario", out.expect_arrival)) return false;
        if (!vehicle(root, "vehicle", "scenario", out.vehicle)) return false;
        if (!root.contains("start")) return fail("scenario", "needs \"start\"");
        if (!point(root["start"], "start", out.start)) return false;
        if (root.contains("start_toward")) {
            if (!point(root["start_toward"], "start_toward", out.start_toward)) return false;
            // The flag records that the field was given, since [0, 0] is a valid point and cannot
            // also mean absent. has_waypoint below works the same way.
            out.has_start_toward = true;
        }
        if (root.contains("waypoint")) {
            if (!point(root["waypoint"], "waypoint", out.waypoint)) return false;
            out.has_waypoint = true;
        }
        if (root.contains("mission") && !points(root["mission"], "mission", out.mission)) return false;
        // A destination is required, and both kinds may be given together. A mission that is
        // present but empty has already failed in points().
        if (!out.has_waypoint && out.mission.empty())
            return fail("scenario", "needs a \"waypoint\" or a \"mission\"");
        if (root.contains("settings") && !settings(root["settings"], out.settings)) return false;
        if (root.contains("skip_checks")) {
            const json& list = root["skip_checks"];
            if (!list.is_array()) return fail("skip_checks", "must be a list of check names");
            for (const json& name : list) {
                if (!name.is_string()) return fail("skip_checks", "must be a list of check names");
                std::string why;
                // may_skip decides whether this check may be left out and gives the reason when
                // not. The reason becomes the error, so a refused name stops the whole scenario.
                if (!may_skip(name.get<std::string>(), &why)) return fail("skip_checks", why);
                out.skip_checks.push_back(name.get<std::string>());
            }
        }
        if (root.contains("events")) {
            const json& list = root["events"];
            if (!list.is_array()) return fail("events", "must be a list");
            for (size_t i = 0; i < list.size(); ++i) {
                ScenarioEvent e;
                // e starts fresh for each element, so nothing carries over from the event before.
                // The events are stored in the order of the file and are not sorted by time or
                // distance.
                if (!event(list[i], "events[" + std::to_string(i) + "]", e)) return false;
                out.events.push_back(std::move(e));
            }
        }
        return true;
    }
};

// JSON lets a field appear twice and keeps the last; a scenario saying two
// things of one field is a mistake, so the first such field is named.
class DuplicateFinder {
public:
    // The message for the first repeated field, or empty when there was none. Later ones do not
    // replace it.
    std::string found;

    // Called by the JSON parser for every piece it reads, in the order of the text. The stack
    // open_ holds one entry for each object or list not yet closed, so its last entry is the one
    // the piece belongs to.
    void see(json::parse_event_t event, const json& parsed) {
        using E = json::parse_event_t;
        switch (event) {
            case E::object_start:
            case E::array_start: open_.push_back({event == E::array_start, 0, "", {}}); break;
            case E::key:
                // insert reports false in second when the name was already in this object's set.
                // Each object has its own set, so two events may both have "at".
                if (!open_.back().keys.insert(parsed.get<std::string>()).second && found.empty())
                    found = where() + ": the field \"" + parsed.get<std::string>() + "\" appears twice";
                open_.back().name = parsed.get<std::string>();
                break;
            case E::object_end:
            case E::array_end:
                // The closed object or list was itself an element of whatever encloses it. It must
                // leave the stack first, so that next_element advances the outer list and not the
                // one just ended.
                open_.pop_back();
                next_element();
                break;
            case E::value: next_element(); break;
        }
    }

private:
    // One object or list being read. An object uses name and keys, a list uses index.
    struct Open {
        bool array;
        size_t index;
        std::string name;  // the object's key being read
        std::set<std::string> keys;
    };
    std::vector<Open> open_;

    void next_element() {
        // Does nothing inside an object, where the key marks the place. The stack is empty once
        // the outermost value ends, or when the whole text is a single number or word.
        if (!open_.empty() && open_.back().array) ++open_.back().index;
    }

    // The path of the object being read, as the other errors name places.
    std::string where() const {
        std::string path;
        // Leaves out the last entry, which is the object holding the repeated field, and joins the
        // steps that lead to it. For a field repeated in the second event, the root gives "events"
        // and the list gives "[1]", so the place reads "events[1]". In the root object itself no
        // step is left, and "scenario" is used.
        for (size_t i = 0; i + 1 < open_.size(); ++i) {
            if (open_[i].array) path += "[" + std::to_string(open_[i].index) + "]";
            else path += (path.empty() ? "" : ".") + open_[i].name;
        }
        return path.empty() ? "scenario" : path;
    }
};

// Opened without waiting (a FIFO would block the open for ever) and read only
// when it is a regular file, at most scenario_file_max_bytes of it.
bool read_scenario_file(const std::string& path, std::string& text, std::string& why) {
    // O_NONBLOCK does not change how a regular file is read, so the loop below needs no case for
    // data not yet available.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The type is asked of the open descriptor and not of the path, so the answer holds for the
    // very file that is read afterwards.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) why = "not a regular file";
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came. That is no failure, so the read is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::string("cannot read it: ") + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > scenario_file_max_bytes) {
            why =
                "bigger than " + std::to_string(scenario_file_max_bytes >> 20) + " MiB, no scenario file";
            ok = false;
        } else {
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // The descriptor is closed on every way out of the loop. On failure text may hold the part
    // read so far, and only why is meaningful.
    return ok;
}

// Takes a copy and changes ASCII letters in the default locale. The cast to unsigned char is
// needed as in same_name.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The span refers to a constant table that lives as long as the program, so the caller may keep
// it. The same holds for event_fields.
std::span<const char* const> scenario_fields() { return top_fields; }

std::span<const char* const> event_fields() { return event_field_names; }

// Built anew on each call, in the order of kind_names. The pointers are to string literals and
// stay valid after the vector is gone.
std::vector<const char*> event_kind_names() {
    std::vector<const char*> names;
    for (const KindName& k : kind_names) names.push_back(k.name);
    return names;
}

// Gives nullptr for a kind without a row in kind_names, so a caller must not build a std::string
// from the result untested.
const char* event_kind_name(EventKind kind) {
    for (const KindName& k : kind_names) {
        if (k.kind == kind) return k.name;
    }
    return nullptr;
}

// Exact match, letter case included. When nothing matches, kind keeps the value it had.
bool event_kind_from_name(const std::string& name, EventKind& kind) {
    for (const KindName& k : kind_names) {
        if (name == k.name) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

// The reverse of Reader::vehicle, from the same table, so a name returned here is one that a
// scenario may use.
const char* vehicle_name(Vehicle vehicle) {
    for (const auto& [name, v] : vehicle_names) {
        if (v == vehicle) return name;
    }
    return nullptr;
}

const char* menu_action_name(MenuAction action) {
    for (const auto& [name, a] : menu_action_names) {
        if (a == action) return name;
    }
    return nullptr;
}

// Gives the Windows virtual-key code for a name in any letter case, or 0 when there is none. It
// takes a letter or digit, F1 to F24, a code in hexadecimal, or one of four named keys.
int32_t virtual_key_code(const std::string& name) {
    const std::string key = upper(name);
    // For A to Z and 0 to 9 the virtual-key code equals the ASCII code, so "w" becomes 'W', 0x57.
    // A lone "F" is the letter and never reaches the function keys below.
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9')))
        return key[0];
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        bool digits = true;
        for (size_t i = 1; i < key.size(); ++i)
            digits = digits && std::isdigit(static_cast<unsigned char>(key[i]));
        int n = digits ? std::atoi(key.c_str() + 1) : 0;
        // The codes of the function keys run on from F1 at 0x70: F7 gives 0x70 + 7 - 1 = 0x76, and
        // F24 gives 0x87. F0 and F25 fall through and end as 0.
        if (n >= 1 && n <= 24) return 0x70 + n - 1;
    }
    // One or two hexadecimal digits after the prefix; the X is a capital because upper() changed
    // it. "0x76" gives 0x76, the same as "F7". Code 0 is refused because it is the answer for an
    // unknown key.
    if (key.size() > 2 && key.size() <= 4 && key[0] == '0' && key[1] == 'X') {
        char* end = nullptr;
        long code = std::strtol(key.c_str() + 2, &end, 16);
        if (*end == '\0' && code > 0 && code < 256) return static_cast<int32_t>(code);
    }
    static const std::pair<const char*, int32_t> named[] = {{"ESCAPE", 0x1B},
                                                            {"SPACE", 0x20},
                                                            {"RETURN", 0x0D},
                                                            {"TAB", 0x09}};
    for (const auto& [n, code] : named) {
        if (key == n) return code;
    }
    return 0;
}

// Leaves scenario untouched on failure, and error may be null. It uses no file, so name is
// whatever the caller wants the scenario to be called.
bool parse_scenario(const std::string& text, const std::string& name, Scenario& scenario,
                    std::string* error) {
    json root;
    DuplicateFinder duplicates;
    try {
        // The callback only watches. Returning true keeps every value in the tree; false would
        // drop it.
        root = json::parse(text, [&duplicates](int, json::parse_event_t event, json& parsed) {
            duplicates.see(event, parsed);
            return true;
        });
    } catch (const json::parse_error& e) {
        // The parser's text names the line and column; its exception id goes.
        std::string why = e.what();
        // The library's message begins with its id in brackets, as in
        // "[json.exception.parse_error.101] parse error at ...". Cutting two characters after the
        // place found removes the bracket and the blank. Without such a bracket the whole text is
        // used.
        size_t id_end = why.find("] ");
        if (error)
            *error = "not valid JSON: " + (id_end == std::string::npos ? why : why.substr(id_end + 2));
        return false;
    }
    // Has to be asked before Reader runs: the tree now holds one value for each name, so Reader
    // could not notice the repetition.
    if (!duplicates.found.empty()) {
        if (error) *error = duplicates.found;
        return false;
    }
    Scenario parsed;
    parsed.name = name;
    Reader reader;
    if (!reader.scenario(root, parsed)) {
        if (error) *error = reader.error;
        return false;
    }
    // Reached only when every check has passed, so the caller gets a complete scenario or none.
    scenario = std::move(parsed);
    return true;
}

bool load_scenario(const std::string& path, Scenario& scenario, std::string* error) {
    std::string text, why;
    if (!read_scenario_file(path, text, why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    // Without a slash find_last_of gives npos, and adding 1 wraps round to 0, so the whole path is
    // the name. "runs/night.json" gives "night.json", and the next line cuts it to "night".
    std::string name = path.substr(path.find_last_of('/') + 1);
    // Needs more than the five characters of the ending, so a file called just ".json" keeps its
    // name and does not end up with an empty one.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) name.resize(name.size() - 5);
    if (!parse_scenario(text, name, scenario, error)) {
        // parse_scenario sets the error on each of its ways to false, so there is a message to put
        // the path in front of.
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace sim
