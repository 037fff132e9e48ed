// A fresh plug-in folder per test: home_folder points at an empty temporary
// folder, host_api at a table whose log slot records every line, and the
// settings record holds its start values again.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"

class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string ini_path() const { return folder_ + "Routelume.ini"; }
    std::string temporary_path() const { return ini_path() + ".tmp"; }
    void write_ini(std::string_view text) const;
    std::string read_ini() const;
    // Log lines (without the "Routelume: " prefix) that contain `part`.
    int logged(std::string_view part) const;

    std::string folder_;
    std::vector<std::string> log_lines_;

private:
    static void record_log(void* user_data, int32_t level, const TextView* line);
    HostApi host_{};
};

std::string file_text(const std::string& path);
void write_file(const std::string& path, std::string_view text);
