#include "settings_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/settings.h"

void SettingsFolder::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "routelume-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
    home_folder = folder_;
    host_.size = sizeof(HostApi);
    host_.abi_major = 1;
    host_.abi_minor = 5;
    host_.user_data = &log_lines_;
    host_.log = &SettingsFolder::record_log;
    host_api.store(&host_);
    settings = Settings{};
    WaypointColorHash = 0;
    MissionColorHash = 0;
}

void SettingsFolder::TearDown() {
    host_api.store(nullptr);
    home_folder.clear();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void SettingsFolder::record_log(void* user_data, int32_t level, const TextView* line) {
    EXPECT_EQ(level, 2);
    auto* lines = static_cast<std::vector<std::string>*>(user_data);
    std::string text(line->data, line->size);
    constexpr std::string_view prefix = "Routelume: ";
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    lines->push_back(text.substr(prefix.size()));
}

void SettingsFolder::write_ini(std::string_view text) const { write_file(ini_path(), text); }

std::string SettingsFolder::read_ini() const { return file_text(ini_path()); }

int SettingsFolder::logged(std::string_view part) const {
    int count = 0;
    for (const std::string& line : log_lines_) count += line.find(part) != std::string::npos;
    return count;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(out.good()) << path;
}
