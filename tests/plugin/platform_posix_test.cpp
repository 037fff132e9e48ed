// The POSIX platform seam: the guarded copy, the private files in a folder
// others may write, file times, the temporary folder, the clock of the loading
// process and the loaded-module lookup.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "host/host.h"
#include "platform/platform.h"
#include "support/environment_override.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Two pages: the first readable, the second not accessible at all.
class GuardedPages : public ::testing::Test {
protected:
    void SetUp() override {
        page = size_t(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base = static_cast<char*>(p);
        std::memset(base, 0x5A, page);
        // Taking all access from the second page puts a certain fault at offset `page`, while
        // every byte before it stays readable.
        ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    }
    void TearDown() override { munmap(base, 2 * page); }
    uintptr_t address(size_t offset) const { return reinterpret_cast<uintptr_t>(base + offset); }
    size_t page = 0;
    char* base = nullptr;
};

TEST_F(GuardedPages, CopiesReadableMemoryAndAnswersFalseOnAnyFault) {
    char out[64];
    // The range ends on the last readable byte, so a copy reading even one byte too many would
    // fail here.
    ASSERT_TRUE(platform::guarded_copy(out, address(page - 64), 64));
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[63], 0x5A);

    struct Case {
        const char* what;
        uintptr_t source;
    };
    // The second range has 32 readable bytes before the fault, so a partly possible copy must also
    // answer false. The last starts 64 bytes below the top of the address space, where source plus
    // length wraps to 0 and a plain end-address comparison would be fooled.
    const Case faults[] = {
        {"a page without access", address(page)},
        {"a range running into it", address(page - 32)},
        {"the null page", 16},
        {"an address no process has", ~uintptr_t(0) - 63},
    };
    for (const Case& c : faults) EXPECT_FALSE(platform::guarded_copy(out, c.source, 64)) << c.what;
}

class PrivateFiles : public ::testing::Test {
protected:
    // Everything in the folder but the given names.
    std::vector<std::string> leftovers(std::initializer_list<std::string> expected) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                names.push_back(name);
        }
        return names;
    }
    ScratchFolder folder;
};

TEST_F(PrivateFiles, WriteReplacesTheFileWholeWithOwnerOnlyAccess) {
    const std::string path = folder.file("ledger");
    // The old text is longer than the new one; overwriting in place without truncating would leave
    // its tail behind.
    ASSERT_TRUE(write_text_file(path, "an older and longer content"));
    ASSERT_TRUE(platform::write_private_file(path.c_str(), "new", 3));
    EXPECT_EQ(read_text_file(path), "new");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Nothing but the target may remain in the folder, so a temporary file used for the
    // replacement has to be gone by now.
    EXPECT_TRUE(leftovers({"ledger"}).empty());
}

TEST_F(PrivateFiles, WriteNeverFollowsALinkPlantedAtThePath) {
    const std::string victim = folder.file("victim");
    const std::string path = folder.file("ledger");
    ASSERT_TRUE(write_text_file(victim, "keep me"));
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    // The write must replace the link itself. Opening the path for writing in the ordinary way
    // would follow the link and overwrite the victim's text.
    ASSERT_TRUE(platform::write_private_file(path.c_str(), "ledger text", 11));
    EXPECT_EQ(read_text_file(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_text_file(path), "ledger text");
}

TEST_F(PrivateFiles, AFailedWriteLeavesNoTemporaryFileBehind) {
    const std::string occupied = folder.make_folder("a folder");
    // A file cannot take the place of a folder, so the write fails at its target, and whatever was
    // created on the way has to be removed again.
    EXPECT_FALSE(platform::write_private_file(occupied.c_str(), "x", 1));
    EXPECT_TRUE(leftovers({"a folder"}).empty());
    // The parent folder is missing here, so no file can be created under that path at all.
    EXPECT_FALSE(platform::write_private_file(folder.file("missing/ledger").c_str(), "x", 1));
}

TEST_F(PrivateFiles, ReadGivesAtMostTheCapacityAndRefusesAnythingButAPlainFile) {
    const std::string path = folder.file("ledger");
    ASSERT_TRUE(write_text_file(path, "0123456789"));
    char out[16] = {};
    // A capacity below the file's size is not an error: the first bytes are delivered and their
    // number returned. The string is built with an explicit length because the result counts bytes
    // and promises no terminator.
    EXPECT_EQ(platform::read_private_file(path.c_str(), out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "0123");
    EXPECT_EQ(platform::read_private_file(path.c_str(), out, sizeof out), 10);

    const std::string link = folder.file("link");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    const std::string fifo = folder.file("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears. There is none, so a
    // reader that opens it the ordinary way would hang this test instead of returning -1.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& refused : {link, fifo, folder.path(), folder.file("missing")})
        EXPECT_EQ(platform::read_private_file(refused.c_str(), out, sizeof out), -1) << refused;
}

TEST_F(PrivateFiles, FileTimesExistenceReplaceAndDelete) {
    const std::string a = folder.file("a");
    const std::string b = folder.file("b");
    // A missing file has the time 0, so callers can tell it from a present one without an error
    // code.
    EXPECT_EQ(platform::file_write_time(a.c_str()), 0u);
    EXPECT_FALSE(platform::file_exists(a.c_str()));
    ASSERT_TRUE(write_text_file(a, "A"));
    // `UTIME_OMIT` leaves the access time alone. The second entry sets the modification time, and
    // its seconds and nanoseconds come back as one nanosecond count: 1,700,000,000 s and
    // 123,456,789 ns give 1700000000123456789.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    EXPECT_EQ(platform::file_write_time(a.c_str()), 1'700'000'000'123'456'789u);
    EXPECT_TRUE(platform::file_exists(a.c_str()));

    ASSERT_TRUE(write_text_file(b, "B"));
    // The first path is moved over the second: `b` takes on the text of `a`, and `a` is gone. That
    // is why the same call fails when repeated.
    EXPECT_TRUE(platform::replace_file(a.c_str(), b.c_str()));
    EXPECT_EQ(read_text_file(b), "A");
    EXPECT_FALSE(platform::file_exists(a.c_str()));
    EXPECT_FALSE(platform::replace_file(a.c_str(), b.c_str()));
    EXPECT_TRUE(platform::delete_file(b.c_str()));
    EXPECT_FALSE(platform::delete_file(b.c_str()));
}

TEST(TempFolder, ComesFromTmpdirEndingInASlash) {
    struct Case {
        const char* tmpdir;
        const char* folder;
    };
    // A slash is added only where one is lacking, and an empty variable counts as unset.
    for (const Case c : {Case{"/var/scratch", "/var/scratch/"}, Case{"/var/scratch/", "/var/scratch/"},
                         Case{"", "/tmp/"}}) {
        EnvironmentOverride tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(platform::temp_folder(), c.folder) << "TMPDIR=" << c.tmpdir;
    }
    EnvironmentOverride tmpdir("TMPDIR", "x");
    unsetenv("TMPDIR");
    EXPECT_EQ(platform::temp_folder(), "/tmp/");
}

TEST(Clock, ComesFromTheLoadingProcessWhenItExportsOne) {
    // Milliseconds are the nanoseconds divided by a million and cut: 5,000,000,000,123 gives
    // 5,000,000. The performance counter passes the value on undivided, which fits its frequency
    // of one billion.
    sim::VirtualClock::set_ns(5'000'000'000'123);
    EXPECT_EQ(platform::tick_ms(), 5'000'000u);
    EXPECT_EQ(platform::perf_counter(), 5'000'000'000'123);
    EXPECT_EQ(platform::perf_frequency(), 1'000'000'000);
    // Half a millisecond is left over, and the tick still rises by just one: it is cut, not
    // rounded.
    sim::VirtualClock::advance_ns(1'500'000);
    EXPECT_EQ(platform::tick_ms(), 5'000'001u);
}

TEST(LoadedModules, AreFoundByFileNameWithoutLoadingThem) {
    void* libc = platform::find_loaded_module("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(platform::module_export(libc, "getpid"), nullptr);
    EXPECT_EQ(platform::module_export(libc, "no_such_export_anywhere"), nullptr);
    // With glibc, a null handle given to `dlsym` searches the whole process and would find
    // `getpid`; a null module must give null instead.
    EXPECT_EQ(platform::module_export(nullptr, "getpid"), nullptr);
    // The name must be the whole last path component.
    EXPECT_EQ(platform::find_loaded_module("libc.so"), nullptr);
    // Matching only the start or the end of the file name is not enough.
    EXPECT_EQ(platform::find_loaded_module("c.so.6"), nullptr);
    EXPECT_EQ(platform::find_loaded_module(""), nullptr);
}

// A copy of the built module under a name nothing else loads.
TEST(LoadedModules, FindingAModuleTakesNoReferenceToIt) {
    ScratchFolder folder;
    const std::string copy = folder.file("tamo-probe.asi");
    ASSERT_TRUE(copy_file_to(ROUTELUME_MODULE_PATH, copy));
    EXPECT_EQ(platform::find_loaded_module("tamo-probe.asi"), nullptr) << "must not load it";
    // This is the one reference to the module, so the single `dlclose` below must unload it.
    void* loaded = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << dlerror();
    EXPECT_EQ(platform::find_loaded_module("tamo-probe.asi"), loaded);
    // The lookup is repeated so that a leaked reference would add up; with even one left over, the
    // module would still be found after the close.
    EXPECT_EQ(platform::find_loaded_module("tamo-probe.asi"), loaded);
    ASSERT_EQ(dlclose(loaded), 0);
    EXPECT_EQ(platform::find_loaded_module("tamo-probe.asi"), nullptr)
        << "a reference taken by the lookup keeps the module loaded";
}

}  // namespace
