// The platform seam on Windows: the system calls behind platform.h, checked
// against what the plug-in relies on from each of them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// The folder of this program, where the build puts the other Windows programs.
std::string program_folder() {
    char path[MAX_PATH];
    // A null module asks for the path of the running program.
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // Keeps the last backslash, so a file name can be appended directly: C:\\t\\x.exe gives
    // C:\\t\\. Without a backslash, npos + 1 wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// A folder of its own in backslash form, as the system hands paths out.
class WindowsFolder : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_ + name; }

    // Must stay declared before folder_, whose initialiser reads its path; members are initialised
    // in the order of declaration.
    ScratchFolder scratch_{"routelume-win32"};
    std::string folder_ = full_path(scratch_.path()) + "\\";

private:
    static std::string full_path(const std::string& path) {
        char full[MAX_PATH];
        // Makes the path absolute and turns forward slashes into backslashes, so comparisons with
        // paths from the system hold.
        const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
        return std::string(full, length);
    }
};

// ---------------------------------------------------------------------------
// Module, separator
// ---------------------------------------------------------------------------

TEST(Win32Module, OwnPathIsTheModuleThatHoldsThePlugInCode) {
    // The plug-in's code is linked into this program, so its module is the program.
    char expected[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, expected, MAX_PATH);
    EXPECT_EQ(platform::own_module_path(), std::string(expected, length));
    EXPECT_EQ(platform::path_separator(), '\\');
    // The home folder keeps its trailing separator, just as program_folder does.
    EXPECT_EQ(home_folder_of(platform::own_module_path(), platform::path_separator()), program_folder());
}

TEST(Win32Module, LoadedModulesFoundByFileNameOnly) {
    EXPECT_EQ(platform::find_loaded_module("kernel32.dll"), GetModuleHandleW(L"kernel32.dll"));
    // Module names match in any letter case.
    EXPECT_NE(platform::find_loaded_module("KERNEL32.DLL"), nullptr);
    EXPECT_EQ(platform::find_loaded_module("no-such-module.asi"), nullptr);
    EXPECT_EQ(platform::find_loaded_module(""), nullptr);
    // GetModuleHandle answers a null name with the program itself, so the seam has to turn null
    // away on its own.
    EXPECT_EQ(platform::find_loaded_module(nullptr), nullptr);

    void* kernel = platform::find_loaded_module("kernel32.dll");
    EXPECT_EQ(platform::module_export(kernel, "GetTickCount64"),
              reinterpret_cast<void*>(
                  GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
    // An unknown name, a null module and a null name all give null, so callers need a single test.
    EXPECT_EQ(platform::module_export(kernel, "NoSuchExport"), nullptr);
    EXPECT_EQ(platform::module_export(nullptr, "GetTickCount64"), nullptr);
    EXPECT_EQ(platform::module_export(kernel, nullptr), nullptr);
}

// The menu plug-in lies beside this program. Asking for it must never load it;
// once the host loaded it, it is found by its file name with the .asi ending,
// and its table export with it.
TEST(Win32Module, MenuModuleFoundOnlyOnceLoaded) {
    const std::string menu_path = program_folder() + menu_module_name;
    ASSERT_TRUE(fs::exists(menu_path)) << menu_path;
    // If the module were already loaded, the lookups below could not show that asking leaves it
    // unloaded.
    ASSERT_EQ(GetModuleHandleA(menu_module_name), nullptr) << "loaded before the test";

    EXPECT_EQ(platform::find_loaded_module(menu_module_name), nullptr);
    // Asks the system directly, because the seam's own answer could be null even after loading the
    // module.
    EXPECT_EQ(GetModuleHandleA(menu_module_name), nullptr) << "the lookup loaded the module";

    HMODULE loaded = LoadLibraryA(menu_path.c_str());
    ASSERT_NE(loaded, nullptr);
    void* found = platform::find_loaded_module(menu_module_name);
    // The handle must be the one LoadLibrary gave, found by file name alone although the load used
    // a full path.
    EXPECT_EQ(found, loaded);
    EXPECT_NE(platform::module_export(found, "tamo_menu_get_ext_v1"), nullptr);
    // The substitute starts no thread until it is used, so it can go again.
    FreeLibrary(loaded);
}

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

TEST(Win32Clock, CountersRunForward) {
    EXPECT_GT(platform::perf_frequency(), 0);
    const uint64_t tick = platform::tick_ms();
    const int64_t counter = platform::perf_counter();
    Sleep(20);
    // The performance counter must have moved after 20 ms. The millisecond tick advances in coarse
    // steps, so it is only required not to run backwards.
    EXPECT_GT(platform::perf_counter(), counter);
    EXPECT_GE(platform::tick_ms(), tick);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

using Win32Files = WindowsFolder;

TEST_F(Win32Files, AttributesAndWriteTime) {
    const std::string file = path("a.ini");
    EXPECT_FALSE(platform::file_exists(file.c_str()));
    // Zero stands for no time: a missing file and a null path both give it.
    EXPECT_EQ(platform::file_write_time(file.c_str()), 0u);
    EXPECT_EQ(platform::file_write_time(nullptr), 0u);
    EXPECT_FALSE(platform::file_exists(nullptr));

    ASSERT_TRUE(write_text_file(file, "x"));
    EXPECT_TRUE(platform::file_exists(file.c_str()));
    // A folder counts as existing too, even with its trailing backslash.
    EXPECT_TRUE(platform::file_exists(folder_.c_str()));

    // Two days back, so that neither time set here can be mistaken for the one the write above
    // left.
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(file, base);
    const uint64_t earlier = platform::file_write_time(file.c_str());
    fs::last_write_time(file, base + std::chrono::seconds(1));
    const uint64_t later = platform::file_write_time(file.c_str());
    // Checked apart from the difference, since zero would mean the file was not found.
    EXPECT_NE(earlier, 0u);
    // FILETIME counts 100 ns steps.
    EXPECT_EQ(later - earlier, 10'000'000u);
}

TEST_F(Win32Files, ReplaceAndDelete) {
    const std::string from = path("Routelume.ini.tmp"), to = path("Routelume.ini");
    ASSERT_TRUE(write_text_file(to, "old"));
    ASSERT_TRUE(write_text_file(from, "new"));
    EXPECT_TRUE(platform::replace_file(from.c_str(), to.c_str()));
    EXPECT_EQ(read_text_file(to), "new");
    // The replacement is a move: the source name is gone afterwards.
    EXPECT_FALSE(fs::exists(from));

    // A missing source replaces nothing.
    EXPECT_FALSE(platform::replace_file(from.c_str(), to.c_str()));
    // The failed call must leave the target's text alone, not empty or remove it first.
    EXPECT_EQ(read_text_file(to), "new");
    EXPECT_FALSE(platform::replace_file(nullptr, to.c_str()));
    EXPECT_FALSE(platform::replace_file(to.c_str(), nullptr));

    // Into a folder that does not exist.
    ASSERT_TRUE(write_text_file(from, "new"));
    EXPECT_FALSE(platform::replace_file(from.c_str(), path("missing\\Routelume.ini").c_str()));
    // A failed move keeps the source, so the new text is not lost.
    EXPECT_TRUE(fs::exists(from));

    EXPECT_TRUE(platform::delete_file(from.c_str()));
    EXPECT_FALSE(fs::exists(from));
    // Deleting a file that is already gone counts as failure.
    EXPECT_FALSE(platform::delete_file(from.c_str()));
    EXPECT_FALSE(platform::delete_file(nullptr));
}

TEST_F(Win32Files, PrivateFileWrittenWholeWithNothingLeftBeside) {
    const std::string file = path("Routelume.markers");
    // Binary bytes: no line-end translation on the way.
    const std::string first("pid 12\n4097\r\n\0tail", 18);
    // The 18 bytes are 7 for the first line, 6 for the second with its CR LF, one zero byte and 4
    // for the tail. The size has to travel with the data, as the zero would end a C string after
    // 13.
    ASSERT_TRUE(platform::write_private_file(file.c_str(), first.data(), first.size()));
    EXPECT_EQ(read_text_file(file), first);
    // The 7 new bytes replace all 18 old ones; a write over the start alone would leave the old
    // tail behind.
    ASSERT_TRUE(platform::write_private_file(file.c_str(), "pid 13\n", 7));
    EXPECT_EQ(read_text_file(file), "pid 13\n");
    // Writing nothing gives an empty file, not a missing one.
    ASSERT_TRUE(platform::write_private_file(file.c_str(), "", 0));
    EXPECT_EQ(read_text_file(file), "");

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
        names.push_back(entry.path().filename().string());
    // Listing the whole folder catches a leftover under any temporary name.
    EXPECT_EQ(names, std::vector<std::string>{"Routelume.markers"});

    EXPECT_FALSE(platform::write_private_file(path("missing\\x").c_str(), "a", 1));
    EXPECT_FALSE(platform::write_private_file(nullptr, "a", 1));
    // Null data is refused when the size says there is something to write.
    EXPECT_FALSE(platform::write_private_file(file.c_str(), nullptr, 1));
}

TEST_F(Win32Files, PrivateFileReadWithinItsBound) {
    const std::string file = path("Routelume.markers");
    ASSERT_TRUE(write_text_file(file, "pid 7\r\n1\n2\n"));
    char buffer[64];
    // The count is in raw bytes: 7 for the first line with its CR LF, then 2 and 2, which makes
    // 11. Text-mode reading would drop the CR and give 10.
    EXPECT_EQ(platform::read_private_file(file.c_str(), buffer, sizeof buffer), 11);
    EXPECT_EQ(std::string(buffer, 11), "pid 7\r\n1\n2\n");
    // A longer file is cut at the bound and the count says how much arrived. All 4 bytes are data,
    // so callers must not expect a terminator.
    EXPECT_EQ(platform::read_private_file(file.c_str(), buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "pid ");
    // No room is a read of zero bytes, distinct from the -1 of a file that cannot be read.
    EXPECT_EQ(platform::read_private_file(file.c_str(), buffer, 0), 0);

    EXPECT_EQ(platform::read_private_file(path("missing").c_str(), buffer, sizeof buffer), -1);
    // A folder exists as far as file_exists goes, but it cannot be read as a file.
    EXPECT_EQ(platform::read_private_file(folder_.c_str(), buffer, sizeof buffer), -1);
    EXPECT_EQ(platform::read_private_file(nullptr, buffer, sizeof buffer), -1);
}

// The ledger's folder follows the TMP variable, as GetTempPathA does.
TEST_F(Win32Files, TemporaryFolderEndsInASeparator) {
    const std::string folder = path("temp");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    std::string saved;
    // Copied at once, because changing the environment may invalidate the pointer getenv returned.
    if (const char* tmp = std::getenv("TMP")) saved = tmp;
    // The runtime's setter also updates the process environment, which is where GetTempPathA
    // looks.
    ASSERT_EQ(_putenv_s("TMP", folder.c_str()), 0);
    const std::string answer = platform::temp_folder();
    // Restored before the check, for the tests that follow. If TMP was unset, the empty value
    // removes it again.
    _putenv_s("TMP", saved.c_str());
    EXPECT_EQ(answer, folder + "\\");
}

// ---------------------------------------------------------------------------
// The guarded copy
// ---------------------------------------------------------------------------

// Two pages: the first readable and filled, the second with `protection`.
class PagePair {
public:
    explicit PagePair(DWORD second_protection) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        // Protection applies to whole pages, so the boundary between the two halves must fall on
        // the system's page size.
        page = info.dwPageSize;
        // One allocation for both pages makes them adjacent, so a single copy can run across the
        // boundary.
        base = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        // Filled before the protection changes, since writing to the second page could fault
        // afterwards.
        for (size_t i = 0; i < 2 * page; ++i) base[i] = pattern(i);
        DWORD old = 0;
        VirtualProtect(base + page, page, second_protection, &old);
    }
    // Releasing takes size 0 and the address the allocation returned; it frees both pages
    // together.
    ~PagePair() { VirtualFree(base, 0, MEM_RELEASE); }
    PagePair(const PagePair&) = delete;
    PagePair& operator=(const PagePair&) = delete;

    // Plain address arithmetic that touches no memory, so it also works for the protected page.
    uintptr_t at(size_t offset) const { return reinterpret_cast<uintptr_t>(base) + offset; }
    // Offsets 0, 1 and 2 give 1, 8 and 15, and offset 37 wraps from 260 to 4. As 7 is odd, the
    // bytes repeat only every 256, so a copy shifted by less than that is noticed.
    static unsigned char pattern(size_t offset) { return static_cast<unsigned char>(offset * 7 + 1); }

    size_t page = 0;
    unsigned char* base = nullptr;
};

struct FaultCase {
    const char* name;
    DWORD protection;
};

// Lets GoogleTest show a case by its name instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class Win32GuardedCopy : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Win32GuardedCopy, FaultGivesFalseAndReadablePartsCopy) {
    PagePair pages(GetParam().protection);
    const size_t page = pages.page;
    std::vector<unsigned char> out(64, 0);

    // These 64 bytes end exactly at the boundary, so a copy that reads even one byte too far meets
    // the protected page.
    EXPECT_TRUE(platform::guarded_copy(out.data(), pages.at(page - 64), 64));
    EXPECT_EQ(std::memcmp(out.data(), pages.base + page - 64, 64), 0);

    // Each of the next three copies must find the page still protected. If the first one used up a
    // guard page, the second could read it and wrongly succeed.
    EXPECT_FALSE(platform::guarded_copy(out.data(), pages.at(page), 8)) << "inside the faulting page";
    // Four bytes are readable and four are not; one unreadable byte makes the whole copy false.
    EXPECT_FALSE(platform::guarded_copy(out.data(), pages.at(page - 4), 8)) << "across its start";
    EXPECT_FALSE(platform::guarded_copy(out.data(), pages.at(2 * page - 8), 8)) << "at its end";

    // The process is still here and the readable page still reads.
    EXPECT_TRUE(platform::guarded_copy(out.data(), pages.at(0), 16));
    EXPECT_EQ(std::memcmp(out.data(), pages.base, 16), 0);
}

// The three protections fail in different ways: no access at all, access that raises a one-time
// alarm, and execution without the right to read. The last argument puts the case's name into the
// test's name.
INSTANTIATE_TEST_SUITE_P(Protections, Win32GuardedCopy,
                         ::testing::Values(FaultCase{"NoAccess", PAGE_NOACCESS},
                                           FaultCase{"GuardPage", PAGE_READWRITE | PAGE_GUARD},
                                           FaultCase{"ExecuteOnly", PAGE_EXECUTE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Win32GuardedCopyMemory, ReservedReleasedAndOddRangesGiveFalse) {
    unsigned char out[16] = {};
    void* reserved = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    // Reserved addresses have no memory behind them until they are committed, so they cannot be
    // read.
    EXPECT_FALSE(platform::guarded_copy(out, reinterpret_cast<uintptr_t>(reserved), 16));
    VirtualFree(reserved, 0, MEM_RELEASE);
    // After the release the pointer serves only as a number for an address.
    EXPECT_FALSE(platform::guarded_copy(out, reinterpret_cast<uintptr_t>(reserved), 16)) << "released";

    EXPECT_FALSE(platform::guarded_copy(out, 0, 16));
    // The range starts 4 below the highest address, so adding 16 wraps the end round to 11. A
    // check that only compares the end with a limit would let it pass.
    EXPECT_FALSE(platform::guarded_copy(out, UINTPTR_MAX - 4, 16)) << "wraps past the top";
    EXPECT_FALSE(platform::guarded_copy(nullptr, reinterpret_cast<uintptr_t>(out), 4));
    // An empty copy succeeds whatever the address, as nothing is read.
    EXPECT_TRUE(platform::guarded_copy(out, 0, 0));
}

// A guard page is a one-shot alarm the game may rely on: reading around it
// must neither trip it nor fault.
TEST(Win32GuardedCopyMemory, GuardPageStaysArmed) {
    PagePair pages(PAGE_READWRITE | PAGE_GUARD);
    unsigned char out[8];
    EXPECT_FALSE(platform::guarded_copy(out, pages.at(pages.page), 8));
    MEMORY_BASIC_INFORMATION region{};
    // The query reads the page's state without touching the page. A tripped guard would have lost
    // its PAGE_GUARD flag.
    ASSERT_NE(VirtualQuery(pages.base + pages.page, &region, sizeof region), 0u);
    EXPECT_NE(region.Protect & PAGE_GUARD, 0u);
}

// The game may take a page away while the plug-in copies from it: every copy
// either succeeds with the right bytes or answers false, and none faults.
TEST(Win32GuardedCopyMemory, PageProtectedWhileCopying) {
    PagePair pages(PAGE_READWRITE);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        DWORD old = 0;
        // Even rounds take the access away and odd rounds give it back, starting with a removal.
        for (int i = 0; !stop.load(); ++i)
            VirtualProtect(pages.base + pages.page, pages.page, i % 2 ? PAGE_READWRITE : PAGE_NOACCESS,
                           &old);
    });
    // What the pages hold, kept apart: the pages themselves may not be readable.
    const size_t start = pages.page / 2;
    std::vector<unsigned char> expected(pages.page), out(pages.page);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = pages.pattern(start + i);
    int copied = 0, refused = 0;
    for (int i = 0; i < 2000; ++i) {
        if (platform::guarded_copy(out.data(), pages.at(start), pages.page)) {
            ++copied;
            // True promises all the bytes: a copy cut short by the change must not be reported as
            // a success.
            ASSERT_EQ(out, expected);
        } else {
            ++refused;
        }
    }
    // The thread has to end before pages goes out of scope, or it would go on changing memory that
    // was released.
    stop = true;
    flipper.join();
    // How many copies go each way depends on timing, so only the sum is fixed. What matters is the
    // comparison above and that the loop ends without a fault.
    EXPECT_EQ(copied + refused, 2000);
}

// ---------------------------------------------------------------------------
// The settings file through the real profile and file calls
// ---------------------------------------------------------------------------

class Win32SettingsFile : public WindowsFolder {
protected:
    // Points the settings path into the scratch folder, so reading and saving stay inside it.
    void SetUp() override { set_home_folder(folder_); }
    // The home folder is global; clearing it keeps this test's folder out of later tests.
    void TearDown() override { core.home_folder.clear(); }
};

TEST_F(Win32SettingsFile, DefaultFileWrittenWithLineFeedsOnly) {
    // No settings file exists yet, so reading has to create the default one.
    read_settings();
    const std::string text = read_text_file(settings_ini_path());
    // The exact size notices line-end translation, which would add one byte for each line.
    EXPECT_EQ(text.size(), 3376u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text, std::string(default_ini_text, default_ini_size));
    // The same call must also load values, not just write the file.
    EXPECT_EQ(settings.Arrows.MaxCount, 10);
}

TEST_F(Win32SettingsFile, SaveReplacesTheFileThroughItsTemporary) {
    const std::string file = settings_ini_path();
    ASSERT_TRUE(write_text_file(file, "[Arrows]\r\nSpacing=18     ; metres\r\n"));
    EXPECT_TRUE(save_setting("Arrows", "Spacing", "20"));
    // Only the value changes; the spaces, the comment and the CR LF after it stay byte for byte.
    EXPECT_EQ(read_text_file(file), "[Arrows]\r\nSpacing=20     ; metres\r\n");
    EXPECT_TRUE(save_setting("Arrows", "MaxCount", "12"));
    // A key that is missing is added at the end of its section, with the line ending the file
    // already uses.
    EXPECT_EQ(read_text_file(file), "[Arrows]\r\nSpacing=20     ; metres\r\nMaxCount=12\r\n");
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    char value[16];
    // Section and key match in any letter case, and the profile reader sees the text just saved.
    platform::ini_read(file.c_str(), "arrows", "maxcount", "", value, sizeof value);
    EXPECT_STREQ(value, "12");
}

// Notepad's encodings: the UTF-8 mark is skipped by the reader and kept by
// the save, which finds the section behind it; UTF-16 is neither read nor
// saved into, as on POSIX.
TEST_F(Win32SettingsFile, ByteOrderMarks) {
    const std::string file = settings_ini_path();
    const std::string bom = "\xEF\xBB\xBF";
    ASSERT_TRUE(write_text_file(file, bom + "[Arrows]\r\nSpacing=30\r\n"));
    read_settings();
    EXPECT_EQ(settings.Arrows.Spacing, 30);
    EXPECT_TRUE(save_setting("Arrows", "Spacing", "25"));
    // The three mark bytes stay in front, and the section is changed in place instead of being
    // added a second time.
    EXPECT_EQ(read_text_file(file), bom + "[Arrows]\r\nSpacing=25\r\n");

    const std::string unicode = utf16_text("[Arrows]\r\nSpacing=40\r\n", true);
    ASSERT_TRUE(write_text_file(file, unicode));
    read_settings();
    // Still 30 from the first read, not the 25 saved since: saving changed the file but not the
    // settings in memory.
    EXPECT_EQ(settings.Arrows.Spacing, 30) << "the settings read last stay";
    EXPECT_FALSE(save_setting("Arrows", "Spacing", "20"));
    // The refused save must leave the file as it was, since single-byte text added to UTF-16 would
    // spoil it.
    EXPECT_EQ(read_text_file(file), unicode);
}

// A link planted at the old temporary name is never written through, and a
// settings file that is a link gets the text where it points, the link kept.
TEST_F(Win32SettingsFile, LinksAreNeverWrittenThroughNorReplaced) {
    const std::string file = settings_ini_path();
    const std::string players_file = folder_ + "players-notes.txt";
    ASSERT_TRUE(write_text_file(players_file, "the player's own text"));
    ASSERT_TRUE(write_text_file(file, "[S]\r\nk=1\r\n"));
    // The link is named first and its target second. Creating one can need a privilege the account
    // lacks, so failure skips the test.
    if (!CreateSymbolicLinkA((file + ".tmp").c_str(), players_file.c_str(), 0)) {
        GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
    }
    EXPECT_TRUE(save_setting("S", "k", "2"));
    EXPECT_EQ(read_text_file(players_file), "the player's own text");
    EXPECT_EQ(read_text_file(file), "[S]\r\nk=2\r\n");
    // Deleting a link removes the link only, not the file it leads to.
    DeleteFileA((file + ".tmp").c_str());

    const std::string real_file = folder_ + "kept-elsewhere.ini";
    ASSERT_TRUE(write_text_file(real_file, "[S]\r\nk=1\r\n"));
    // The name must be free before a link can take it.
    ASSERT_TRUE(DeleteFileA(file.c_str()));
    ASSERT_TRUE(CreateSymbolicLinkA(file.c_str(), real_file.c_str(), 0));
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "a link made here does not lead to its file (Wine)";
    }
    EXPECT_TRUE(save_setting("S", "k", "3"));
    // The attributes are those of the link itself, so the reparse flag shows that the save did not
    // put a plain file in its place.
    EXPECT_NE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link stays";
    EXPECT_EQ(read_text_file(real_file), "[S]\r\nk=3\r\n");
}

// A hidden settings file stays hidden after a save.
TEST_F(Win32SettingsFile, SaveKeepsTheFilesAttributes) {
    const std::string file = settings_ini_path();
    ASSERT_TRUE(write_text_file(file, "[S]\r\nk=1\r\n"));
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(save_setting("S", "k", "2"));
    // Tests the one flag and not the whole value, as the system may set others such as the archive
    // flag.
    EXPECT_NE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(read_text_file(file), "[S]\r\nk=2\r\n");
}

}  // namespace
