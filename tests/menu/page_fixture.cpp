#include "page_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "menu/menu.h"
#include "settings/settings.h"

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "routelume-menu-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern + "/";
    EXPECT_FALSE(path.empty());
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void PageFolder::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "routelume-page-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
    home_folder = folder_;
    host_.size = sizeof(HostApi);
    host_.abi_major = 1;
    host_.abi_minor = 5;
    host_.user_data = &log_lines_;
    host_.log = &PageFolder::record_log;
    host_api.store(&host_);
    settings = Settings{};
    menu_ext = nullptr;
    menu_page = 0;
    page_last_change = 0;
    restore_requested = 0;
    for (PageRow& row : page_rows) {
        row.item = 0;
        row.value = 0;
        row.changed = 0;
        row.other.clear();
    }
}

void PageFolder::TearDown() {
    host_api.store(nullptr);
    home_folder.clear();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void PageFolder::record_log(void* user_data, int32_t, const TextView* line) {
    auto* lines = static_cast<std::vector<std::string>*>(user_data);
    std::string text(line->data, line->size);
    constexpr std::string_view prefix = "Routelume: ";
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    lines->push_back(text);
}

void PageFolder::write_ini(std::string_view text) const { write_file(ini_path(), text); }

std::string PageFolder::read_ini() const { return file_text(ini_path()); }

int PageFolder::logged(std::string_view line) const {
    int count = 0;
    for (const std::string& l : log_lines_) count += l == line;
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
