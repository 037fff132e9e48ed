// routelume-sim's options, usage and lists.
#include "scenario/command_line.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "scenario/scenario.h"
#include "scenario/world_summary.h"
#include "world/world.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// Both pointers go to string literals, which live as long as the program, so world_note can hand
// one out without a copy. The text shows up in --list and as "what" in the JSON of --describe.
struct WorldNote {
    const char* name;
    const char* what;
};
// A world without a row here still goes through --list and --describe, just with an empty note. A
// new world needs its name spelled exactly as load_world takes it.
constexpr WorldNote world_notes[] = {
    {"monaco", "OpenStreetMap roads of Monaco (shared/data/monaco.osm.pbf)"},
    {"oakland", "OpenStreetMap roads of West Oakland, California (from Debian's python-osmnx-doc)"},
    {"grid", "a grid town: 6 x 6 blocks of 120 m, one-way streets among them"},
    {"hairpins", "a road zig-zagging up a slope through tight hairpins"},
    {"motorway", "a long motorway with an exit ramp and, further on, a fork"},
    {"bridge", "a road on a bridge crossing a road below it; a short tunnel further on"},
    {"roundabout", "four roads into a one-way roundabout"},
};

// The first exact match wins, letter case included. With no match the result is "" and not null,
// so callers can stream it unchecked; a path to an OpenStreetMap file ends up there.
const char* world_note(const std::string& name) {
    for (const WorldNote& w : world_notes) {
        if (name == w.name) return w.what;
    }
    return "";
}

// Where a real city's extract lies on the globe, as the import projects it.
std::string city_place(const std::string& name) {
    // A name without a city file adds nothing, and the world's line in the list ends after its
    // note.
    const std::string file = city_file(name);
    if (file.empty()) return "";
    ExtractBounds b;
    std::string error;
    // An extract that cannot be read becomes a line of the list with the reason in brackets, so
    // one bad file does not end the listing. The leading newline puts it under the world's name,
    // and 22 spaces are in_column's indent of 2 plus its column of 20.
    if (!read_extract_bounds(file, b, &error)) return "\n" + std::string(22, ' ') + "(" + error + ")";
    std::ostringstream text;
    // A stream writes 6 significant digits by default, which would cut 43.7384176 to 43.7384; ten
    // keep it whole.
    text.precision(10);
    // The origin is the middle of the bounds: latitudes 43.5 and 43.75 give 43.625. It is written
    // latitude first, while the bounds are longitude first.
    text << "\n"
         << std::string(22, ' ') << "bounds " << b.min_lon << "," << b.min_lat << " to " << b.max_lon
         << "," << b.max_lat << " (lon,lat), origin " << (b.min_lat + b.max_lat) / 2 << ","
         << (b.min_lon + b.max_lon) / 2 << " (lat,lon)";
    return text.str();
}

}  // namespace

// Settings go into `line` as they are read, so after a false return it may be half filled and
// should not be used. When several actions are given, the last one read counts, except that --help
// and --version end the reading at once.
bool parse_command_line(int argc, const char* const* argv, CommandLine& line, std::string* error) {
    // Returns false itself, so a caller can report and leave in one statement. A null `error`
    // drops the text.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Holds `i` by reference: taking a value moves the loop past it, so it is not read again
        // as an option or a scenario. A value with a single leading dash is accepted; two dashes
        // are refused.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            // "--out --no-progress" forgot the folder: an option is no folder.
            if (std::string(argv[i + 1]).rfind("--", 0) == 0)
                return fail(arg + " needs a value, not the option " + argv[i + 1]);
            out = argv[++i];
            return true;
        };
        if (arg == "--out") {
            if (!value(line.options.out_dir)) return false;
        } else if (arg == "--module") {
            if (!value(line.options.module_path)) return false;
        } else if (arg == "--menu") {
            if (!value(line.options.menu_path)) return false;
        } else if (arg == "--replay-dir") {
            if (!value(line.options.replay_dir)) return false;
        } else if (arg == "--no-progress") {
            line.options.progress = false;
        } else if (arg == "--help" || arg == "-h") {
            // Returns before the checks at the end, so help needs neither scenario nor folder, and
            // arguments after it are not looked at. A mistake before it is still reported first.
            line.action = CommandLine::Action::help;
            return true;
        } else if (arg == "--list") {
            line.action = CommandLine::Action::list;
        } else if (arg == "--describe") {
            // The world takes the scenario's place, so a name after it counts as a second one:
            // "--describe grid monaco" fails with "one scenario at a time (grid, then monaco)".
            if (!value(line.scenario)) return false;
            line.action = CommandLine::Action::describe;
        } else if (arg == "--version") {
            line.action = CommandLine::Action::version;
            return true;
        } else if (arg == "--street-ends") {
            if (!value(line.world)) return false;
            line.action = CommandLine::Action::street_ends;
        } else if (!arg.empty() && arg[0] == '-') {
            // Must come after the known options and before the scenario, or a mistyped option
            // would be taken for a scenario's name. A file whose name begins with a dash can be
            // given as "./-name".
            return fail("unknown option " + arg);
        } else if (line.scenario.empty()) {
            line.scenario = arg;
        } else {
            return fail("one scenario at a time (" + line.scenario + ", then " + arg + ")");
        }
    }
    // Checked after the loop because the order is free: "--list grid" and "grid --list" are both
    // refused.
    if (line.action == CommandLine::Action::list && !line.scenario.empty())
        return fail("--list takes no scenario (" + line.scenario + "): it lists them all");
    // From here on the rules are those of a run; the other actions need no --out folder.
    if (line.action != CommandLine::Action::run) return true;
    if (line.scenario.empty()) return fail("no scenario given");
    if (line.options.out_dir.empty()) return fail("no --out folder given");
    return true;
}

std::string version_text() { return std::string("routelume-sim ") + ROUTELUME_VERSION + "\n"; }

// Kept by hand beside two other places: the options that parse_command_line reads and the exit_
// constants in the header. A change to either has to be made here too.
std::string usage_text() {
    return "usage: routelume-sim SCENARIO --out DIR [--module Routelume.asi] [--menu tamo-menu.asi]\n"
           "                     [--replay-dir sim/replay] [--no-progress]\n"
           "       routelume-sim --list | --describe WORLD | --street-ends WORLD\n"
           "       routelume-sim --help | --version\n"
           "\n"
           "Drives SCENARIO (a scenario file, or the name of one of sim/scenarios/) with the built\n"
           "Routelume.asi and writes tamo.log, Routelume.ini, trace.jsonl, summary.json and\n"
           "replay.html into DIR.\n"
           "\n"
           "  --out DIR          the run's folder: new, empty, or an earlier run's (whose files go)\n"
           "  --module PATH      the plug-in to load (default: the build's Routelume.asi)\n"
           "  --menu PATH        the menu plug-in (default: the build's tamo-menu.asi)\n"
           "  --replay-dir DIR   the replay page's template and node_modules/three\n"
           "  --no-progress      no progress bar on stderr\n"
           "  --list             the scenarios of sim/scenarios/ and the worlds, with places in them\n"
           "  --describe WORLD   a world's extent and places as JSON (a name of --list or an "
           "OpenStreetMap file)\n"
           "  --street-ends WORLD  the world's dead ends and cul-de-sacs, one \"x y\" line each\n"
           "  --help             this text\n"
           "  --version          the simulator's version (that of the plug-in it is built with)\n"
           "\n"
           "exit codes:\n"
           "  0  every check passed\n"
           "  1  a check failed\n"
           "  2  bad input (options, scenario file) or the run could not be made\n";
}

// A name in a column of 20, or followed by one space when it is longer.
std::string in_column(const std::string& name) {
    // "grid" gets 2 spaces before it and 16 after, so the text beside it starts after 22
    // characters. The size is compared before subtracting because it is unsigned: 20 - 25 would
    // wrap to a huge count.
    return "  " + name + std::string(name.size() < 20 ? 20 - name.size() : 1, ' ');
}

// Scenarios and worlds are really loaded here, not just named, so one that fails to load shows its
// reason in its own place and the rest still follow.
std::string list_text(const std::string& scenarios_dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    // With an error code, a folder that cannot be opened gives no entries instead of an exception,
    // and the worlds are still listed.
    for (const fs::directory_entry& entry : fs::directory_iterator(scenarios_dir, ec)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // A directory is read in no particular order; sorting makes the list the same from run to run.
    std::sort(files.begin(), files.end());
    std::ostringstream text;
    text << "scenarios (" << scenarios_dir << "):\n";
    for (const fs::path& file : files) {
        Scenario scenario;
        std::string error;
        std::string what =
            load_scenario(file.string(), scenario, &error) ? scenario.description : "(" + error + ")";
        text << in_column(file.stem().string()) << what << "\n";
    }
    text << "worlds:\n";
    for (const std::string& name : world_names()) {
        // city_place begins with its own newline, so the note ends the first line and the place
        // goes on the next; the newline here closes whichever came last.
        text << in_column(name) << world_note(name) << city_place(name) << "\n";
        World world;
        std::string error;
        if (load_world(name, world, &error))
            text << world_summary_text(summarize_world(world), std::string(22, ' '));
        else text << std::string(22, ' ') << "(cannot load it: " << error << ")\n";
    }
    text << "  or a path to an .osm.pbf, .osm or .osm.bz2 file\n"
         << "points are metres, x east and y north; under each world its extent and a few junctions to "
            "start\n"
         << "from (a drive from the first reaches the others); routelume-sim --describe WORLD gives them "
            "as JSON\n";
    return text.str();
}

// `text` is written only on success. A world without street ends gives an empty text and still
// true.
bool street_ends_text(const std::string& world_name, std::string& text, std::string* error) {
    World world;
    if (!load_world(world_name, world, error)) return false;
    std::ostringstream out;
    // lround takes halves away from zero: 12.5 becomes 13 and -12.5 becomes -13.
    for (const Vec3& p : street_ends(world)) out << std::lround(p.x) << " " << std::lround(p.y) << "\n";
    text = out.str();
    return true;
}

std::string scenario_path(const std::string& arg, const std::string& scenarios_dir) {
    std::error_code ec;
    // A slash marks a path, returned without looking whether it exists. Without one, something of
    // that name in the working directory wins over the scenarios' folder. The error code makes a
    // failed lookup count as absent instead of throwing.
    if (arg.find('/') != std::string::npos || fs::exists(arg, ec)) return arg;
    // "bend" and "bend.json" both lead to bend.json. The size test comes first because size() - 5
    // would wrap for a shorter name and compare would throw.
    std::string name =
        arg.size() > 5 && arg.compare(arg.size() - 5, 5, ".json") == 0 ? arg : arg + ".json";
    return scenarios_dir + "/" + name;
}

std::string missing_scenario_text(const std::string& path) {
    return "no scenario file " + path + " (routelume-sim --list shows the scenarios)";
}

bool describe_world(const std::string& name, std::string& text, std::string* error) {
    World world;
    if (!load_world(name, world, error)) return false;
    // ordered_json keeps the order of insertion, so a key added afterwards stands behind the
    // summary's own.
    nlohmann::ordered_json description = world_summary_json(summarize_world(world));
    description["what"] = world_note(name);
    text = description.dump(2) + "\n";
    return true;
}

}  // namespace sim
