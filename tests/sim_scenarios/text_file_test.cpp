// The simulator reads files of its output folder, the plug-in's home, that a
// user (or a test) may have replaced by anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/scratch_folder.h"
#include "text/ini_edit.h"

namespace {

TEST(TextFile, ReadsARegularFileWhole) {
    ScratchFolder folder;
    const std::string path = folder.path() + "/Routelume.ini";
    const std::string text = std::string("[Arrows]\r\nSpacing=18\n") + std::string(10000, 'x');
    ASSERT_TRUE(sim::write_text_file(path, text));
    std::string read;
    ASSERT_TRUE(sim::read_text_file(path, read));
    EXPECT_EQ(read, text);
    EXPECT_FALSE(sim::read_text_file(folder.path() + "/missing", read));
    EXPECT_EQ(read, text);
}

// A FIFO in place of Routelume.ini is no file to read, and no writer ever
// comes. Should the read wait for one, a helper opens the writing end to let
// it go on, so that the fault shows as a read that succeeded, not as a hang.
TEST(TextFile, AFifoIsNotReadAndDoesNotBlock) {
    ScratchFolder folder;
    const std::string path = folder.path() + "/Routelume.ini";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread release([&] {
        while (!done) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::string text = "kept";
    const bool read = sim::read_text_file(path, text);
    done = true;
    release.join();
    EXPECT_FALSE(read);
    EXPECT_EQ(text, "kept");
}

}  // namespace
