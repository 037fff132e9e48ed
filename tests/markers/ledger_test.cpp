// The marker ledger: what a load writes for the next one, and how the next
// load cleans up with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/host.h"
#include "markers/markers.h"
#include "support/game_double.h"

using game_double::GameDouble;
using game_double::ScopedGameHost;
using game_double::ScopedTempFolder;
namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string pid_line(unsigned long pid) { return "pid " + std::to_string(pid) + "\n"; }
std::string our_pid_line() { return pid_line(static_cast<unsigned long>(getpid())); }

class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        markers.live_markers.clear();
        markers.dirty = false;
        markers.last_ledger_write = 0;
        markers.refused_deletes.clear();
        markers.ledger_write_failing = false;
        sim::VirtualClock::set_ns(int64_t{100'000} * 1'000'000);  // 100 s after start
    }
    void TearDown() override {
        markers.live_markers.clear();
        markers.refused_deletes.clear();
        markers.dirty = false;
    }

    // Objects an earlier load of this process left in the game.
    void leave_objects(std::initializer_list<int32_t> handles) {
        for (int32_t handle : handles) game.objects[handle] = {handle};
    }

    void advance_ms(int64_t ms) { sim::VirtualClock::advance_ns(ms * 1'000'000); }

    std::string ledger() const { return folder.path() + "Routelume.markers"; }

    ScopedTempFolder folder;
    GameDouble game;
    ScopedGameHost host{game};
};

TEST_F(LedgerTest, LivesInTheTemporaryFolder) { EXPECT_EQ(marker_ledger_path(), ledger()); }

// ---- clean-up ---------------------------------------------------------------------

TEST_F(LedgerTest, SameProcessDeletesEveryListedObjectAndLogs) {
    leave_objects({0x1000, 0x1001, 77});
    write_file(ledger(), our_pid_line() + "4096\n4097\n-5\n");
    markers.live_markers = {12};

    clean_marker_ledger();

    EXPECT_EQ(game.alive_handles(), std::vector<int32_t>{77});
    EXPECT_EQ(game.unknown_deletes, 1);  // -5 is no object any more: asked all the same
    EXPECT_TRUE(game.logged("Routelume: removed 3 markers left by the last load"));
    EXPECT_FALSE(fs::exists(ledger()));
    EXPECT_EQ(markers.live_markers, std::vector<int32_t>{12});
    EXPECT_FALSE(markers.dirty);
}

TEST_F(LedgerTest, AnotherGameSessionIsLeftAloneAndLogged) {
    leave_objects({5, 6});
    unsigned long other = static_cast<unsigned long>(getpid()) + 1;
    write_file(ledger(), pid_line(other) + "5\n6\n");

    clean_marker_ledger();

    EXPECT_EQ(game.alive_handles(), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(game.calls_of(natives::delete_marker), 0);
    EXPECT_TRUE(game.logged("Routelume: the marker list is from another game session (process " +
                            std::to_string(other) + "): left alone"));
    EXPECT_FALSE(fs::exists(ledger()));
}

TEST_F(LedgerTest, NoLedgerDoesNothing) {
    clean_marker_ledger();
    EXPECT_EQ(game.total_calls(), 0);
    EXPECT_TRUE(game.log_lines.empty());
}

struct ContentCase {
    const char* name;
    std::string text;  // "P" stands for our process id
    std::vector<int32_t> deleted;
    bool logged;
};
void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.name; }

class LedgerContent : public LedgerTest, public ::testing::WithParamInterface<ContentCase> {};

// What is deleted for a given content; the file goes in every case.
TEST_P(LedgerContent, DeletesTheHandlesThePatternsRead) {
    const ContentCase& c = GetParam();
    std::string text = c.text;
    if (auto at = text.find('P'); at != std::string::npos) text.replace(at, 1, std::to_string(getpid()));
    write_file(ledger(), text);

    clean_marker_ledger();

    std::vector<int32_t> deleted;
    for (const auto& event : game.events) deleted.push_back(event.handle);
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_EQ(game.logged("removed"), c.logged);
    EXPECT_FALSE(fs::exists(ledger()));
}

INSTANTIATE_TEST_SUITE_P(
    Contents, LedgerContent,
    ::testing::Values(
        ContentCase{"pid_only", "pid P\n", {}, false}, ContentCase{"empty", "", {}, false},
        ContentCase{"no_pid_line", "8\n9\n", {8, 9}, true},
        ContentCase{"stops_at_first_non_number", "pid P\n8\nx\n9\n", {8}, true},
        ContentCase{"any_white_space", "  pid P\n8 9\t10\r\n11", {8, 9, 10, 11}, true},
        ContentCase{"int_range", "pid P\n-2147483648\n2147483647\n", {INT32_MIN, INT32_MAX}, true},
        ContentCase{"beyond_int_range_stops", "pid P\n8\n2147483648\n9\n", {8}, true},
        ContentCase{"pid_without_number", "pid x\n8\n", {}, false},
        ContentCase{"binary", std::string("pid P\n8\n\0\0\x01", 11), {8}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LedgerTest, AHugeFileIsReadOnlyUpToTheBoundAndNoNumberIsCut) {
    std::string text = our_pid_line();
    while (text.size() < ledger_max_bytes - 3) text += "7\n";
    text += "123456789\n";  // straddles the bound
    text += std::string(100000, '8');
    write_file(ledger(), text);

    clean_marker_ledger();

    for (const auto& event : game.events) ASSERT_EQ(event.handle, 7);
    EXPECT_GT(game.events.size(), 4000u);
    EXPECT_FALSE(fs::exists(ledger()));
}

TEST_F(LedgerTest, APlantedLinkIsNotFollowed) {
    std::string victim = folder.path() + "victim";
    write_file(victim, our_pid_line() + "42\n");
    leave_objects({42});
    fs::create_symlink(victim, ledger());

    clean_marker_ledger();
    EXPECT_EQ(game.alive_handles(), std::vector<int32_t>{42});

    markers.live_markers = {3};
    markers.dirty = true;
    write_marker_ledger(true);
    EXPECT_EQ(read_file(victim), our_pid_line() + "42\n");
    EXPECT_FALSE(fs::is_symlink(ledger()));
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "3\n");
}

// ---- writing ---------------------------------------------------------------------

TEST_F(LedgerTest, WritesThePidAndEveryLiveHandleInOrder) {
    markers.live_markers = {30, -2, 7};
    markers.dirty = true;
    write_marker_ledger(false);
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "30\n-2\n7\n");
    EXPECT_FALSE(markers.dirty);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Routelume.markers"}) << "a temporary file stayed";
    EXPECT_EQ(fs::status(ledger()).permissions() & (fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
}

TEST_F(LedgerTest, RewritesAtMostEveryTenSecondsUnlessForced) {
    markers.live_markers = {1};
    markers.dirty = true;
    write_marker_ledger(false);  // the first change goes out at once
    ASSERT_EQ(read_file(ledger()), our_pid_line() + "1\n");

    markers.live_markers = {1, 2};
    markers.dirty = true;
    advance_ms(9999);
    write_marker_ledger(false);
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "1\n");
    EXPECT_TRUE(markers.dirty);

    advance_ms(1);
    write_marker_ledger(false);
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "1\n2\n");

    markers.live_markers = {};
    markers.dirty = true;
    advance_ms(1);
    write_marker_ledger(true);
    EXPECT_EQ(read_file(ledger()), our_pid_line());
}

TEST_F(LedgerTest, TheFirstChangeGoesOutAtOnceEvenEarlyInTheClock) {
    sim::VirtualClock::set_ns(int64_t{2'000} * 1'000'000);  // 2 s after start
    markers.live_markers = {9};
    markers.dirty = true;
    write_marker_ledger(false);
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "9\n");
    markers.live_markers = {9, 10};
    markers.dirty = true;
    advance_ms(5000);
    write_marker_ledger(false);  // paced from the first write on
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "9\n");
}

TEST_F(LedgerTest, NothingChangedNothingWritten) {
    write_marker_ledger(true);
    EXPECT_FALSE(fs::exists(ledger()));
}

// A ledger that could not be written is tried again at the next due pass
// (not at every pass), even when the object list has not changed since.
TEST_F(LedgerTest, AnUnwritableFolderIsTriedAgainAtTheNextDueWrite) {
    setenv("TMPDIR", (folder.path() + "missing/").c_str(), 1);
    markers.live_markers = {4};
    markers.dirty = true;
    write_marker_ledger(true);
    EXPECT_TRUE(markers.dirty);
    EXPECT_FALSE(fs::exists(folder.path() + "missing"));
    setenv("TMPDIR", folder.path().c_str(), 1);
    advance_ms(9999);
    write_marker_ledger(false);
    EXPECT_FALSE(fs::exists(ledger()));
    advance_ms(1);
    write_marker_ledger(false);
    EXPECT_FALSE(markers.dirty);
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "4\n");
}

// A folder where the ledger goes: the write fails, and the log says so once
// while it keeps failing, and again after a write got through in between.
TEST_F(LedgerTest, AnUnwritableLedgerIsLoggedOncePerSpell) {
    fs::create_directory(ledger());
    auto failure_lines = [this] {
        return std::count_if(game.log_lines.begin(), game.log_lines.end(), [](const std::string& line) {
            return line.find("cannot write the marker list") != std::string::npos;
        });
    };
    for (int write = 0; write < 3; ++write) {
        markers.live_markers = {4 + write};
        markers.dirty = true;
        write_marker_ledger(true);
        EXPECT_TRUE(markers.dirty);
    }
    EXPECT_EQ(failure_lines(), 1);
    EXPECT_TRUE(game.logged(ledger())) << "the line names the file";
    fs::remove(ledger());
    write_marker_ledger(true);
    EXPECT_FALSE(markers.dirty);
    fs::remove(ledger());
    fs::create_directory(ledger());
    markers.dirty = true;
    write_marker_ledger(true);
    EXPECT_EQ(failure_lines(), 2);
}

// The clean-up's deletes refused by the game: the earlier load's objects are
// this load's to delete, listed in its ledger until the game deletes them.
TEST_F(LedgerTest, ObjectsTheCleanUpCouldNotDeleteStayInTheLedger) {
    leave_objects({5, 6});
    write_file(ledger(), our_pid_line() + "5\n6\n");
    game.failing = {natives::delete_marker};
    clean_marker_ledger();
    EXPECT_EQ(game.alive_handles(), (std::vector<int32_t>{5, 6}));
    EXPECT_FALSE(game.logged("removed")) << "nothing was removed";
    write_marker_ledger(true);
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "5\n6\n");
    game.failing.clear();
    retry_refused_deletes();
    EXPECT_TRUE(game.objects.empty());
    write_marker_ledger(true);
    EXPECT_EQ(read_file(ledger()), our_pid_line());
}

}  // namespace

// ---- the writer thread --------------------------------------------------------

class LedgerWriterTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        start_ledger_writer();
    }
    void TearDown() override {
        stop_ledger_writer();
        LedgerTest::TearDown();
    }

    long failure_lines() const {
        return std::count_if(game.log_lines.begin(), game.log_lines.end(), [](const std::string& line) {
            return line.find("cannot write the marker list") != std::string::npos;
        });
    }
};

TEST_F(LedgerWriterTest, APacedWriteIsHandedOutAndLandsWhole) {
    markers.live_markers = {30, -2, 7};
    markers.dirty = true;
    write_marker_ledger(false);
    EXPECT_FALSE(markers.dirty) << "the handed-out list is no longer due";
    finish_ledger_write();
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "30\n-2\n7\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Routelume.markers"}) << "a temporary file stayed";
}

// The writer's failure reaches the log at the next due pass, however soon the
// thread finished: the pass it shows at must not depend on thread timing.
TEST_F(LedgerWriterTest, AFailedWriteIsSaidAndTriedAgainAtTheNextDuePass) {
    fs::create_directory(ledger());
    markers.live_markers = {4};
    markers.dirty = true;
    write_marker_ledger(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the writer has long failed
    advance_ms(9999);
    write_marker_ledger(false);
    EXPECT_EQ(failure_lines(), 0) << "said before the next due pass";
    fs::remove(ledger());
    advance_ms(1);
    write_marker_ledger(false);
    EXPECT_EQ(failure_lines(), 1);
    EXPECT_FALSE(markers.dirty) << "the retry is handed out at once";
    finish_ledger_write();
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "4\n");
}

// The unload's write may not be overtaken by the writer's last one: the next
// load must find the list as it stood at the unload.
TEST_F(LedgerWriterTest, TheUnloadWritesAfterTheWriterHasFinished) {
    for (int32_t round = 1; round <= 100; ++round) {
        markers.live_markers = {round};
        markers.dirty = true;
        markers.last_ledger_write = 0;
        write_marker_ledger(false);
        markers.live_markers = {round, -round};
        markers.dirty = true;
        write_marker_ledger(true);
        ASSERT_EQ(read_file(ledger()),
                  our_pid_line() + std::to_string(round) + "\n" + std::to_string(-round) + "\n")
            << "round " << round;
    }
}

// A write still out at the unload is waited for; its failure is said then and
// the unload writes the list itself.
TEST_F(LedgerWriterTest, AFailureStillOutAtTheUnloadIsSaidAndMadeGood) {
    fs::create_directory(ledger());
    markers.live_markers = {8};
    markers.dirty = true;
    write_marker_ledger(false);
    stop_ledger_writer();
    EXPECT_EQ(failure_lines(), 1);
    EXPECT_TRUE(markers.dirty);
    fs::remove(ledger());
    write_marker_ledger(true);
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "8\n");
    EXPECT_FALSE(markers.dirty);
}

// Once the writer ended (an unload, or no thread to be had), the load still
// writes: on the calling thread.
TEST_F(LedgerWriterTest, WithoutAWriterThePacedWriteIsMadeInPlace) {
    stop_ledger_writer();
    markers.live_markers = {5};
    markers.dirty = true;
    write_marker_ledger(false);
    EXPECT_EQ(read_file(ledger()), our_pid_line() + "5\n");
}
