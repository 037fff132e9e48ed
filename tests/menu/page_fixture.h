// A plug-in folder of its own per test, for the page code linked into the
// test: home_folder points at an empty temporary folder, host_api at a table
// that records log lines, and the settings record and the page rows hold
// their start values again.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"

class PageFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string ini_path() const { return folder_ + "Routelume.ini"; }
    void write_ini(std::string_view text) const;
    std::string read_ini() const;
    // Log lines (without the "Routelume: " prefix) equal to `line`.
    int logged(std::string_view line) const;

    std::string folder_;
    std::vector<std::string> log_lines_;

private:
    static void record_log(void* user_data, int32_t level, const TextView* line);
    HostApi host_{};
};

// A temporary folder, removed with everything in it when the object goes.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;  // ends in '/'
};

std::string file_text(const std::string& path);
void write_file(const std::string& path, std::string_view text);
