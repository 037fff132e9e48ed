// Every file call of a load made to fail in turn, one at a time and then at
// random: the saves, the re-reads and the marker ledger writes of one load and
// the clean-up of the next. Whatever failed, the settings file is the old one
// or the saved one byte for byte, no temporary file stays, and the next load
// leaves no chevron in the game.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/host.h"
#include "markers/markers.h"
#include "settings/settings.h"
#include "support/faults.h"
#include "support/game_double.h"
#include "support/plugin_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::FileCall;

const std::string user_file =
    "; mine\n[Arrows]\nSpacing=18   ; metres\nHeight=0.03\n\n[TurnSigns]\nKeep=1\n";
const std::string saved_file =
    "; mine\n[Arrows]\nSpacing=25   ; metres\nHeight=0.03\n\n[TurnSigns]\nKeep=1\n";

// Where the paced ledger writes are made: on the script thread, or by the
// writer thread as a running load makes them.
enum class Writes { in_place, by_writer };

class FileFaults : public PluginFolder, public ::testing::WithParamInterface<Writes> {
protected:
    void SetUp() override {
        PluginFolder::SetUp();
        core.host_api.store(
            game.host_table());  // the game's objects and log, in place of the folder's log
        sim::VirtualClock::set_ns(int64_t{100'000} * 1'000'000);
    }
    void TearDown() override {
        markers = MarkersState{};
        PluginFolder::TearDown();
    }

    // The chevrons a load makes and replaces, through the plug-in's own object calls.
    void make_chevrons(int count) {
        const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int i = 0; i < count; ++i) replace_marker(0, Vec3{float(i), 0, 0}, rotation, 1, 0.2f, 1);
        if (!markers.live_markers.empty())
            replace_marker(markers.live_markers.front(), Vec3{0, 1, 0}, rotation, 1, 0.2f, 0.5f);
    }

    // A paced write; the writer's result is taken at once, so that its file
    // calls come in the same order on every run and the n-th call of a kind
    // is always the same one.
    void paced_write() {
        write_marker_ledger(false);
        if (GetParam() == Writes::by_writer) finish_ledger_write();
    }

    // One load with a save, re-reads and ledger writes, then a load without faults.
    void drive(const platform::FaultTable& table) {
        write_ini(user_file);
        game.objects.clear();
        markers = MarkersState{};
        make_chevrons(2);  // an earlier load's, in its ledger
        write_marker_ledger(true);
        markers = MarkersState{};
        platform::test_state().faults = table;
        if (GetParam() == Writes::by_writer) start_ledger_writer();
        clean_marker_ledger();
        read_settings();
        make_chevrons(3);
        paced_write();
        save_setting("Arrows", "Spacing", "25");
        read_settings();
        sim::VirtualClock::advance_ns(int64_t{10'000} * 1'000'000);
        make_chevrons(2);
        paced_write();
        make_chevrons(1);
        stop_ledger_writer();  // as the unload does, before its own write
        write_marker_ledger(true);
        failures_ = platform::test_state().faults.failures;
        seen_ = platform::test_state().faults;
        platform::test_state().faults = {};

        markers = MarkersState{};
        clean_marker_ledger();
    }

    void expect_nothing_lost() {
        const std::string file = read_ini();
        EXPECT_TRUE(file == user_file || file == saved_file) << testing::PrintToString(file);
        for (const std::string& folder : {folder_.path(), temp.path()}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "Routelume.ini") << "left behind: " << name;
            }
        }
        EXPECT_EQ(game.alive_handles(), std::vector<int32_t>{});
    }

    game_double::ScopedTempFolder temp;
    game_double::GameDouble game;
    uint32_t failures_ = 0;
    platform::FaultTable seen_;  // the table as the load left it
};

TEST_P(FileFaults, EverySingleFailurePointLosesNothing) {
    for (size_t kind = 0; kind < platform::file_call_kinds; ++kind) {
        for (uint32_t n = 1;; ++n) {
            platform::FaultTable table;
            table.armed = true;
            table.fail_call[kind] = n;
            SCOPED_TRACE(std::string(file_call_name(FileCall(kind))) + " call " + std::to_string(n));
            drive(table);
            if (failures_ == 0) {
                // Past the last call of the kind: every kind is met at least once.
                EXPECT_GT(n, 1u);
                std::printf("%s: %u failure points\n", file_call_name(FileCall(kind)), n - 1);
                break;
            }
            expect_nothing_lost();
        }
    }
}

TEST_P(FileFaults, FailuresAtRandomLoseNothing) {
    uint32_t failed = 0;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        platform::FaultTable table;
        table.armed = true;
        table.random_per_million = 30'000;
        table.random_state = seed;
        SCOPED_TRACE("seed " + std::to_string(seed));
        drive(table);
        failed += failures_;
        const std::string file = read_ini();
        EXPECT_TRUE(file == user_file || file == saved_file) << testing::PrintToString(file);
        // Two failures can hit both writes of the unload; one never leaves a chevron.
        if (failures_ == 1) { EXPECT_EQ(game.alive_handles(), std::vector<int32_t>{}); }
    }
    EXPECT_GT(failed, 0u);
    std::printf("200 seeded runs, %u calls made to fail\n", failed);
}

INSTANTIATE_TEST_SUITE_P(LedgerWrites, FileFaults, ::testing::Values(Writes::in_place, Writes::by_writer),
                         [](const auto& info) {
                             return std::string(info.param == Writes::in_place ? "in_place" : "by_writer");
                         });

}  // namespace
