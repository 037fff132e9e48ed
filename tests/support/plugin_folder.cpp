/*
 * Connects the plug-in's global state to one test's scratch folder and log. SetUp publishes the
 * host table through core.host_api, the log callback then fills log_lines_, and the counting
 * helpers search that vector. TearDown withdraws the table and the folder before the fixture that
 * owns them is destroyed.
 */
#include "support/plugin_folder.h"

#include <algorithm>
#include <utility>

#include "settings/settings.h"
#include "support/host_table.h"

void PluginFolder::SetUp() {
    // The scratch path has no trailing separator, so one is added here.
    set_home_folder(folder_.path() + "/");
    host_ = empty_host_table(&log_lines_);
    host_.log = &PluginFolder::record_log;
    core.host_api.store(&host_);
    settings = Settings{};
    settings.WaypointColorHash = 0;
    settings.MissionColorHash = 0;
}

void PluginFolder::TearDown() {
    core.host_api.store(nullptr);
    core.home_folder.clear();
}

// The plug-in logs every line at the information level with its own prefix.
void PluginFolder::record_log(void* user_data, int32_t level, const TextView* line) {
    EXPECT_EQ(level, 2);
    auto* lines = static_cast<std::vector<std::string>*>(user_data);
    std::string text(line->data, line->size);
    constexpr std::string_view prefix = "Routelume: ";
    // A line shorter than the prefix compares unequal instead of throwing. It fails the test but
    // is still recorded, unshortened.
    const bool prefixed = text.compare(0, prefix.size(), prefix) == 0;
    EXPECT_TRUE(prefixed) << text;
    if (prefixed) text.erase(0, prefix.size());
    lines->push_back(std::move(text));
}

void PluginFolder::write_ini(std::string_view text) const {
    EXPECT_TRUE(write_text_file(ini_path(), std::string(text))) << ini_path();
}

std::string PluginFolder::read_ini() const { return read_text_file(ini_path()); }

int PluginFolder::logged(std::string_view part) const {
    // Counts lines, not occurrences: a line holding the part twice adds one.
    return int(std::count_if(log_lines_.begin(), log_lines_.end(), [part](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

int PluginFolder::logged_line(std::string_view line) const {
    return int(std::count(log_lines_.begin(), log_lines_.end(), line));
}
