// A fresh plug-in folder per test, for the plug-in code linked into the test:
// home_folder points at an empty scratch folder, host_api at a table whose log
// slot records every line, and the settings record holds its start values
// again.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "support/scratch_folder.h"

class PluginFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string ini_path() const { return folder_.file("Routelume.ini"); }
    std::string temporary_path() const { return ini_path() + ".tmp"; }
    void write_ini(std::string_view text) const;
    std::string read_ini() const;
    // Log lines (without the "Routelume: " prefix) that contain `part`.
    int logged(std::string_view part) const;
    // Log lines (without the "Routelume: " prefix) equal to `line`.
    int logged_line(std::string_view line) const;

    ScratchFolder folder_{"routelume-plugin"};
    // Every line the plug-in logged, without the "Routelume: " prefix.
    std::vector<std::string> log_lines_;

private:
    static void record_log(void* user_data, int32_t level, const TextView* line);
    HostApi host_{};
};
