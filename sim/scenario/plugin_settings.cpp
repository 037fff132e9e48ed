// The plug-in's settings and page rows as a scenario names them.
#include "scenario/plugin_settings.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

namespace sim {

namespace {

// Used with its sign as an open end: no finite number is below -none or above none, so a range
// test needs no special case for a missing bound.
constexpr double none = std::numeric_limits<double>::infinity();

using K = SettingKind;

// The order is the scenarios' own (a name hint takes the first of equals). MaxDistance of [Arrows] and
// KeepDistance are bounded by MinDistance alone, so they have no fixed bound.
constexpr KnownSetting settings_table[] = {
    {"General", "Enabled", K::flag, -none, none},
    {"General", "RoadVehiclesOnly", K::flag, -none, none},
    {"General", "Debug", K::flag, -none, none},
    {"General", "ToggleKey", K::key, -none, none},
    {"General", "DebugKey", K::key, -none, none},
    {"Route", "ArriveDistance", K::real, -none, none},
    {"Arrows", "MarkerScale", K::real, 0.2, 10},
    {"Arrows", "MarkerOpacity", K::real, 0, 1},
    {"Arrows", "MarkerThickness", K::real, 0.05, 1},
    {"Arrows", "MarkerTilt", K::real, 0, 80},
    {"Arrows", "WaypointColor", K::name, -none, none},
    {"Arrows", "MissionColor", K::name, -none, none},
    {"Arrows", "Height", K::real, -none, none},
    {"Arrows", "Sink", K::real, 0, 0.9},
    {"Arrows", "Spacing", K::real, 2, none},
    {"Arrows", "SpacingSeconds", K::real, 0, 5},
    {"Arrows", "MinDistance", K::real, -none, none},
    {"Arrows", "MaxDistance", K::real, -none, none},
    {"Arrows", "MaxCount", K::whole, 1, 30},
    {"Arrows", "CurveTurnDegrees", K::real, 0, 90},
    {"Arrows", "SpeedLookahead", K::real, 0, 10},
    {"Arrows", "SpeedMaxDistance", K::real, -none, none},
    {"Arrows", "Fade", K::flag, -none, none},
    {"Arrows", "FadeTimeMs", K::whole, 1, none},
    {"Arrows", "KeepDistance", K::real, -none, none},
    {"Arrows", "Glow", K::flag, -none, none},
    {"Arrows", "GlowColor", K::rgb, -none, none},
    {"Arrows", "GlowIntensity", K::real, 0, 2000},
    {"Arrows", "GlowRange", K::real, 0.5, 40},
    {"Arrows", "GlowOffset", K::real, -none, none},
    {"Arrows", "GlowMaxLights", K::whole, 0, none},
    {"TurnSigns", "Enabled", K::flag, -none, none},
    {"TurnSigns", "Keep", K::flag, -none, none},
    {"TurnSigns", "KeepAngle", K::real, 0, 80},
    {"TurnSigns", "MarkerScale", K::real, 0.2, 10},
    {"TurnSigns", "Height", K::real, 0.5, 30},
    {"TurnSigns", "MaxDistance", K::real, 20, 400},
    {"TurnSigns", "MarkerOpacity", K::real, 0, 1},
    {"TurnSigns", "Source", K::source, -none, none},
    {"TurnSigns", "TurnDegrees", K::real, 10, 170},
    {"TurnSigns", "TurnLook", K::real, 4, 60},
    {"TurnSigns", "MinDistance", K::real, -20, 100},
};

using R = PageRowKind;

// In the page's order; "Size" stands twice (the arrows', then the signs').
constexpr KnownPageRow page_rows[] = {
    {"Show the arrows", R::toggle, 0, 1},
    {"Only in road vehicles", R::toggle, 0, 1},
    {"Debug line", R::toggle, 0, 1},
    {"Size", R::slider, 0.5, 5},
    {"Opacity", R::slider, 0.1, 1},
    {"Thickness", R::slider, 0.05, 1},
    {"Tilt (degrees)", R::slider, 0, 80},
    {"Colour to waypoint", R::choice, 0, 0},
    {"Colour on missions", R::choice, 0, 0},
    {"Spacing (m)", R::slider, 4, 60},
    {"Spacing at speed (s)", R::slider, 0, 3},
    {"Nearest (m)", R::slider, 0, 60},
    {"Farthest (m)", R::slider, 20, 200},
    {"Most arrows", R::slider, 1, 30},
    {"Fade in and out", R::toggle, 0, 1},
    {"Fade time (ms)", R::slider, 50, 2000},
    {"Turn signs", R::toggle, 0, 1},
    {"Keep left / right signs", R::toggle, 0, 1},
    {"Keep sign angle", R::slider, 0, 80},
    {"Size", R::slider, 0.5, 10},
    {"Height (m)", R::slider, 0.5, 30},
    {"Shown from (m)", R::slider, 20, 400},
    {"Restore defaults", R::button, 0, 0},
};

constexpr const char* colour_choices[] = {"Waypoint colour", "Pink", "Red", "Blue", "Orange"};

// tolower is undefined for negative values other than EOF, and a plain char may be negative for
// bytes above 127, as in UTF-8 text; hence the cast.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits (insert, delete, replace, swap of neighbours) from a to b, letter case aside.
size_t edit_distance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits from the first i letters of a to the first j letters of b.
    // The extra row and column stand for the empty beginnings, so empty names need no special
    // case.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Reaching an empty text from i letters takes i deletions; the row below it is the same with
    // insertions.
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            // The three ways to get here: delete a letter of a, insert one of b, or pair the two
            // letters, which is free when they match. The cells read were filled by earlier steps,
            // which is why both loops run upwards.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours swapped count as one edit, not two. "Hieght" against "Height" at i =
            // 3, j = 3 finds "ie" facing "ei" and takes d[1][1] + 1 = 1. The tests i > 1 and j > 1
            // keep the indexes from going below zero.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

// The tables are constants of static storage, so this span and the two below stay valid for the
// whole program.
std::span<const KnownSetting> known_settings() { return settings_table; }

std::span<const KnownPageRow> known_page_rows() { return page_rows; }

std::span<const char* const> known_colour_choices() { return colour_choices; }

// Goes through the names once, keeps the nearest and then decides whether it is near enough to
// mention. Letter case costs nothing, so "fade" leads to "Fade" at distance 0.
std::string nearest_name_hint(const std::string& name, std::span<const std::string> names) {
    // Points into `names`, whose strings outlive the call; null means that no candidate has been
    // seen, so an empty list gives no hint.
    const std::string* best = nullptr;
    size_t best_distance = 0;
    for (const std::string& candidate : names) {
        // A label written without its unit ("Spacing" for "Spacing (m)") is near too.
        const bool begins = !name.empty() && candidate.size() > name.size() &&
                            edit_distance(name, candidate.substr(0, name.size())) == 0;
        // "Spacing" is 4 insertions away from "Spacing (m)" but counts as 1 here. It stays above
        // 0, so a candidate that matches in full still wins.
        size_t d = begins ? 1 : edit_distance(name, candidate);
        // Strictly less, so the earlier of equals stays: "Spacing" also begins "Spacing at speed
        // (s)", and "Spacing (m)" wins by standing first in the page's rows.
        if (!best || d < best_distance) best = &candidate, best_distance = d;
    }
    // Near: at most a third of the name wrong (a typo, not another word).
    if (!best || best_distance > std::max<size_t>(2, best->size() / 3)) return "";
    // The limit depends on the candidate's length, with 2 as the least: "Keep" (4 letters) allows
    // 2 edits, "FadeTimeMs" (10) allows 3 and "CurveTurnDegrees" (16) allows 5.
    return " (did you mean " + *best + "?)";
}

}  // namespace sim
