// The file watch of the script loop: a changed file is applied once at the next
// check, the plug-in's own save is not, a deleted file comes back as the default.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "plugin/plugin.h"
#include "settings/settings.h"
#include "support/plugin_folder.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* reread_line = "Routelume.ini changed: settings read again";

class SettingsWatch : public PluginFolder {
protected:
    // The file with a write time of its own, so that no two writes share one.
    void write_at(const std::string& text, int seconds) {
        write_ini(text);
        // Stamped after writing, because the write itself sets the file's time to the present.
        fs::last_write_time(ini_path(), start_ + std::chrono::seconds(seconds));
    }

    // Leaves the state a loop has after its start: the settings are read and known_ holds the time
    // of the file they came from.
    void start(const std::string& text) {
        write_at(text, 0);
        read_settings();
        known_ = settings_file_time();
    }

    // A day back, so a file stamped a few seconds after this never shares its time with one the
    // plug-in writes during the test.
    const fs::file_time_type start_ = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // The watch takes both by reference: the file time last applied, and the time in milliseconds
    // of its last check.
    uint64_t known_ = 0;
    uint64_t last_check_ = 0;
};

TEST_F(SettingsWatch, TwoChangesWithinASecondAppliedOnce) {
    start("[Arrows]\nSpacing=20\n");
    EXPECT_FALSE(watch_settings_file(5000, known_, last_check_));
    EXPECT_EQ(last_check_, 5000u);
    write_at("[Arrows]\nSpacing=30\n", 1);
    EXPECT_FALSE(watch_settings_file(5400, known_, last_check_));
    write_at("[Arrows]\nSpacing=40\n", 2);
    // Exactly 1000 ms after the check at 5000 is still too early; the gap must be larger, so 6001
    // is the first time that works. A refused check leaves last_check_ alone.
    EXPECT_FALSE(watch_settings_file(6000, known_, last_check_));
    EXPECT_EQ(last_check_, 5000u);
    EXPECT_EQ(settings.Arrows.Spacing, 20);
    EXPECT_TRUE(watch_settings_file(6001, known_, last_check_));
    // The value 30 was overwritten between two checks and is never applied; the watch sees one
    // changed time and reads what the file holds now.
    EXPECT_EQ(settings.Arrows.Spacing, 40);
    EXPECT_EQ(logged(reread_line), 1);
    EXPECT_EQ(known_, settings_file_time());
    EXPECT_FALSE(watch_settings_file(9000, known_, last_check_));
    EXPECT_EQ(logged(reread_line), 1);
}

// The time goes back from 10 s to 5 s, so the watch has to compare for a difference and not for a
// newer file, as when an old copy is put back.
TEST_F(SettingsWatch, OlderFileTimeCountsAsAChange) {
    write_at("[Arrows]\nSpacing=20\n", 10);
    read_settings();
    known_ = settings_file_time();
    write_at("[Arrows]\nSpacing=30\n", 5);
    EXPECT_TRUE(watch_settings_file(2000, known_, last_check_));
    EXPECT_EQ(settings.Arrows.Spacing, 30);
}

TEST_F(SettingsWatch, OwnSaveNotReadAgain) {
    for (const bool loop_takes_the_new_time : {true, false}) {
        SCOPED_TRACE(loop_takes_the_new_time ? "known time taken after the save" : "known time kept");
        log_lines_.clear();
        // Without this the second round would check at 3000 against a last check of 3000 and be
        // refused as too early.
        last_check_ = 0;
        start("[Arrows]\nSpacing=20\n");
        ASSERT_TRUE(save_setting("Arrows", "Spacing", "25"));
        if (loop_takes_the_new_time) known_ = settings_file_time();
        // The watch cannot tell the plug-in's own save from an edit. The caller has to take the
        // new file time after saving, or the file is read once more.
        EXPECT_EQ(watch_settings_file(3000, known_, last_check_), !loop_takes_the_new_time);
        EXPECT_EQ(logged(reread_line), loop_takes_the_new_time ? 0 : 1);
    }
}

TEST_F(SettingsWatch, DeletedFileBringsBackTheDefaults) {
    start("[Arrows]\nSpacing=20\n");
    fs::remove(ini_path());
    EXPECT_TRUE(watch_settings_file(2000, known_, last_check_));
    EXPECT_EQ(read_ini(), std::string(default_ini_text, default_ini_size));
    EXPECT_EQ(settings.Arrows.Spacing, 18);
    EXPECT_EQ(logged("wrote the default"), 1);
    // The known time is that of the missing file, 0, and not that of the default file just
    // written.
    EXPECT_EQ(known_, 0u);
    // The default file's own time is one more change, then all is quiet.
    EXPECT_TRUE(watch_settings_file(3001, known_, last_check_));
    // The checks are 1001 ms apart (2000, 3001, 4002), so each one is really made and this refusal
    // means that nothing changed.
    EXPECT_FALSE(watch_settings_file(4002, known_, last_check_));
    EXPECT_EQ(logged(reread_line), 2);
    EXPECT_EQ(logged("wrote the default"), 1);
}

}  // namespace
