// The README that ships in the release zip tells players what they can see:
// every status text of the debug line, the game build the plug-in reads, and
// the version. These tests read the sources so that a new status text, a new
// build or a new version cannot ship undocumented.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "abi/game_functions.h"
#include "core/core.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string players_readme() {
    return read_file(fs::path(ROUTELUME_SOURCE_DIR) / "packaging" / "README-players.txt");
}

// The literals the per-frame pass puts in its status line: a visibility
// reason, or the text of a set_status call or of a call that hides the
// chevrons with a reason (hide_chevrons, drop_route).
std::set<std::string> status_texts() {
    std::set<std::string> texts;
    const std::regex status_line(R"((reason = |set_status\(|hide_chevrons\(|drop_route\().*)");
    const std::regex literal(R"re("([^"]+)")re");
    for (const auto& entry : fs::directory_iterator(fs::path(ROUTELUME_SOURCE_DIR) / "src" / "pass")) {
        std::istringstream lines(read_file(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            if (!std::regex_search(line, status_line)) continue;
            for (std::sregex_iterator m(line.begin(), line.end(), literal), end; m != end; ++m) {
                // A format ("%s") is the helper that writes the line, not a text of its own.
                if ((*m)[1].str().find('%') == std::string::npos) texts.insert((*m)[1]);
            }
        }
    }
    return texts;
}

TEST(PlayersReadme, ExplainsEveryStatusText) {
    const std::set<std::string> texts = status_texts();
    ASSERT_GE(texts.size(), 9u) << "the status texts were not found in src/pass";
    const std::string readme = players_readme();
    for (const std::string& text : texts)
        EXPECT_NE(readme.find('"' + text + '"'), std::string::npos)
            << "\"" << text << "\" is not explained";
    EXPECT_NE(readme.find("\"minimap route (GPS slot ...)\""), std::string::npos);
}

TEST(PlayersReadme, NamesTheGameBuildAndHowToTellIt) {
    const std::string readme = players_readme();
    const std::string stamp = std::to_string(supported_build_stamp);
    EXPECT_NE(readme.find("build stamp " + stamp + ")"), std::string::npos)
        << "the log line with the build stamp " << stamp << " is not shown";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", supported_build_stamp);
    EXPECT_NE(readme.find(hex), std::string::npos);
}

TEST(PlayersReadme, IsForThisVersion) {
    const std::string readme = players_readme();
    EXPECT_EQ(readme.rfind(std::string("Routelume ") + plugin_version, 0), 0u)
        << "the title names another version";
    EXPECT_NE(readme.find(std::string("What changed in ") + plugin_version), std::string::npos);
    EXPECT_NE(readme.find(std::string("Routelume: Routelume ") + plugin_version + " loaded from"),
              std::string::npos);
}

// The host is not ours: the README says so, and how a player finds the folder
// it loads plug-ins from, rather than naming a folder nobody can look up.
TEST(PlayersReadme, SaysWhereTheHostComesFromAndHowToFindItsPlugInFolder) {
    const std::string readme = players_readme();
    EXPECT_NE(readme.find("does not come with Routelume"), std::string::npos);
    EXPECT_NE(readme.find("the folder from which the tamo host loads its .asi\n   plug-ins"),
              std::string::npos);
    EXPECT_NE(readme.find("where <folder> is the folder the host loaded Routelume from"),
              std::string::npos);
    EXPECT_EQ(readme.find("the game's plug-in folder"), std::string::npos)
        << "a folder no player can look up";
}

}  // namespace
