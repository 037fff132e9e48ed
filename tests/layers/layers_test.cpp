// The folders of src/ are layers: a folder includes only from the folders
// below it. This reads every #include of src/ and holds each one to the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each folder and the folders it may include from, as src/layers.txt lists
// them for the build too: "folder: lower folders...", # starting a comment.
using LayerTable = std::map<std::string, std::set<std::string>>;

LayerTable read_layer_table(std::istream& in) {
    LayerTable table;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        const size_t colon = line.find(':');
        std::istringstream words(line.substr(0, colon));
        std::string folder;
        if (!(words >> folder)) continue;
        std::set<std::string>& below = table[folder];
        if (colon == std::string::npos) continue;
        std::istringstream lower(line.substr(colon + 1));
        for (std::string name; lower >> name;) below.insert(name);
    }
    return table;
}

const LayerTable allowed_edges = [] {
    std::ifstream in(fs::path(ROUTELUME_SOURCE_DIR) / "src" / "layers.txt");
    return read_layer_table(in);
}();

// Headers of the operating system: only the platform seam may include them.
const std::regex os_header(R"(#include\s*<(windows\.h|unistd\.h|dlfcn\.h|fcntl\.h|link\.h|sys/[^>]+)>)");
const std::regex own_include(R"(#include\s*"([a-z_]+)/[^"]+")");

struct Include {
    std::string file;
    std::string folder;  // of the file
    std::string target;  // folder named by the include, or the OS header
};

fs::path source_root() { return fs::path(ROUTELUME_SOURCE_DIR) / "src"; }

std::vector<Include> includes_of(std::regex const& pattern) {
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(source_root())) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string folder = fs::relative(entry.path(), source_root()).begin()->string();
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, pattern))
                found.push_back({fs::relative(entry.path(), source_root()).string(), folder, m[1]});
        }
    }
    return found;
}

// Depth-first search for a way back to where it started.
bool reaches(const std::string& from, const std::string& to, std::set<std::string>& seen) {
    if (!seen.insert(from).second) return false;
    const auto edges = allowed_edges.find(from);
    if (edges == allowed_edges.end()) return false;
    for (const std::string& next : edges->second)
        if (next == to || reaches(next, to, seen)) return true;
    return false;
}

TEST(Layers, TheAllowedEdgesHaveNoCycle) {
    for (const auto& [folder, edges] : allowed_edges) {
        std::set<std::string> seen;
        EXPECT_FALSE(reaches(folder, folder, seen)) << folder << " reaches itself";
        for (const std::string& to : edges)
            EXPECT_TRUE(allowed_edges.count(to)) << folder << " -> " << to << ": no such layer";
    }
}

TEST(Layers, EveryFolderOfTheSourcesIsALayer) {
    for (const auto& entry : fs::directory_iterator(source_root())) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(allowed_edges.count(entry.path().filename().string()))
            << entry.path().filename() << " is not in the table of layers";
    }
}

TEST(Layers, EveryIncludeFollowsAnAllowedEdge) {
    const std::vector<Include> includes = includes_of(own_include);
    ASSERT_GT(includes.size(), 50u) << "the sources were not found under " << source_root();
    for (const Include& include : includes) {
        if (include.target == include.folder) continue;
        const auto edges = allowed_edges.find(include.folder);
        ASSERT_NE(edges, allowed_edges.end()) << include.file;
        EXPECT_TRUE(edges->second.count(include.target))
            << include.file << " includes from " << include.target << ", which " << include.folder
            << " may not use";
    }
}

// A folder shows other folders one header, named after it; its other headers
// (the fast paths' memo types, the plain pieces they share) are its own. The
// byte layouts of abi/ are a header for each boundary.
TEST(Layers, OtherFoldersIncludeOnlyAFoldersOwnHeader) {
    const std::regex any_own_header(R"re(#include\s*"(([a-z_]+)/[a-z_]+\.h)")re");
    for (const auto& entry : fs::recursive_directory_iterator(source_root())) {
        if (!entry.is_regular_file()) continue;
        const std::string folder = fs::relative(entry.path(), source_root()).begin()->string();
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, any_own_header)) continue;
            const std::string header = m[1], target = m[2];
            if (target == folder || target == "abi") continue;
            EXPECT_EQ(header, std::string(target).append("/").append(target).append(".h"))
                << fs::relative(entry.path(), source_root()).string() << " includes " << header
                << ", which is private to " << target << "/";
        }
    }
}

TEST(Layers, OnlyThePlatformSeamIncludesOperatingSystemHeaders) {
    for (const Include& include : includes_of(os_header))
        EXPECT_EQ(include.folder, "platform") << include.file << " includes <" << include.target << ">";
}

}  // namespace
