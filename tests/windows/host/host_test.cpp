// The Windows module end to end: Routelume.asi copied into a game folder of its
// own, loaded by the Windows host, its files where Windows puts them (the
// settings beside the module, the ledger in GetTempPathA), the menu plug-in
// found among the loaded modules, and game memory read through the guarded
// copy while pages of it cannot be read.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game_memory.h"
#include "menu/menu.h"
#include "menu_control.h"
#include "settings/settings.h"
#include "support/game_double.h"
#include "support/scratch_folder.h"
#include "windows_host.h"

namespace {

namespace fs = std::filesystem;
using windows_host::GameMemory;
using windows_host::Host;

const std::string default_text(default_ini_text, default_ini_size);
constexpr const char* default_summary =
    "settings: 10 chevrons every 18 m, turn signs on, toggle key 0x76";
constexpr const char* page_added_line =
    "settings page added to tamo-menu (Extensions & Custom Menus > GPS Heads-Up Display)";
constexpr const char* reread_line = "Routelume.ini changed: settings read again";

std::string program_folder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string full_path(const std::string& path) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return std::string(full, length);
}

// Restores an environment variable of this process when it goes.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) value_ = value;
    }
    ~SavedVariable() { _putenv_s(name_, value_.c_str()); }

private:
    const char* name_;
    std::string value_;
};

// A game folder and a temporary folder of their own, in the backslash form
// Windows hands out; the process's TMP and TEMP point at the temporary one.
class GameFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::create_directories(game_));
        ASSERT_TRUE(fs::create_directories(temp_));
        _putenv_s("TMP", temp_.c_str());
        _putenv_s("TEMP", temp_.c_str());
    }

    // Routelume.asi copied into the game folder (or a subfolder of it); its path.
    std::string install(const std::string& subfolder = "") {
        const std::string folder = game_ + subfolder;
        fs::create_directories(folder);
        const std::string module = folder + "Routelume.asi";
        EXPECT_TRUE(CopyFileA((program_folder() + "Routelume.asi").c_str(), module.c_str(), TRUE))
            << module;
        install_path_ = module;
        return module;
    }

    // A host with `options` that has loaded a fresh copy and initialised it.
    Host& start(windows_host::Options options = {}) {
        host_ = std::make_unique<Host>(options);
        std::string error;
        EXPECT_TRUE(host_->load(install(), error)) << error;
        EXPECT_EQ(host_->init(), 0);
        return *host_;
    }

    void run_for(uint32_t ms) {
        const ULONGLONG until = GetTickCount64() + ms;
        while (GetTickCount64() < until && host_->run_pass()) Sleep(5);
    }

    std::string ini_path() const { return game_ + "Routelume.ini"; }
    std::string ledger_path() const { return temp_ + "Routelume.markers"; }

    SavedVariable saved_tmp_{"TMP"}, saved_temp_{"TEMP"};
    ScratchFolder scratch_{"routelume-host"};
    std::string root_ = full_path(scratch_.path()) + "\\";
    std::string game_ = root_ + "game\\";
    std::string temp_ = root_ + "temp\\";
    std::string install_path_;  // the copy installed last
    std::unique_ptr<Host> host_;
};

// ---------------------------------------------------------------------------
// Init and shutdown
// ---------------------------------------------------------------------------

struct TableCase {
    const char* name;
    std::function<void(HostApi&)> edit;
    bool with_info;
    int32_t expected;
};

TEST_F(GameFolder, UnusableTablesRefused) {
    host_ = std::make_unique<Host>();
    std::string error;
    ASSERT_TRUE(host_->load(install(), error)) << error;
    const TableCase cases[] = {
        {"215 bytes", [](HostApi& t) { t.size = 215; }, true, host_abi_mismatch},
        {"abi_major 2", [](HostApi& t) { t.abi_major = 2; }, true, host_abi_mismatch},
        {"abi_minor 4", [](HostApi& t) { t.abi_minor = 4; }, true, host_abi_mismatch},
        {"no log", [](HostApi& t) { t.log = nullptr; }, true, host_not_supported},
        {"no invoke", [](HostApi& t) { t.invoke = nullptr; }, true, host_not_supported},
        {"no register_script", [](HostApi& t) { t.register_script = nullptr; }, true, host_not_supported},
        {"no wait", [](HostApi& t) { t.wait = nullptr; }, true, host_not_supported},
        {"no info record", [](HostApi&) {}, false, host_not_supported},
    };
    for (const TableCase& c : cases) {
        HostApi table = host_->table();
        c.edit(table);
        PluginInfo info{};
        EXPECT_EQ(host_->init_with(&table, c.with_info ? &info : nullptr), c.expected) << c.name;
        EXPECT_EQ(info.size, 0u) << c.name;
    }
    EXPECT_EQ(host_->init_with(nullptr, nullptr), host_abi_mismatch);
    EXPECT_TRUE(host_->log_lines().empty());
    EXPECT_TRUE(host_->registrations().empty());

    // A later minor version is accepted.
    static HostApi newer;
    newer = host_->table();
    newer.abi_minor = 7;
    PluginInfo info{};
    EXPECT_EQ(host_->init_with(&newer, &info), 0);
    host_->shutdown_with(&newer);
}

TEST_F(GameFolder, InitRegistersAndShutdownUndoesIt) {
    Host& host = start();
    const PluginInfo& info = host.info();
    EXPECT_EQ(info.size, 56u);
    EXPECT_EQ(uint32_t(info.abi_major) | uint32_t(info.abi_minor) << 16, 0x50001u);
    EXPECT_EQ(std::string(info.name, info.name_size), "Routelume");
    EXPECT_EQ(std::string(info.version, info.version_size), "1.6.0");
    EXPECT_EQ(info.version[info.version_size], '\0');

    const std::vector<windows_host::Registration> registered = host.registrations();
    ASSERT_EQ(registered.size(), 3u);
    EXPECT_EQ(registered[0].slot, "register_script");
    EXPECT_EQ(registered[1].slot, "register_keyboard");
    EXPECT_EQ(registered[2].slot, "register_draw");

    PluginInfo second{};
    EXPECT_EQ(host.init_with(&host.table(), &second), host_already_registered);
    HostApi other = host.table();
    host.shutdown_with(&other);
    EXPECT_EQ(host.registrations().size(), 3u) << "shutdown with another table changed something";

    host.shutdown();
    const std::vector<windows_host::Registration> all = host.registrations();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[3].slot, "unregister_draw");
    EXPECT_EQ(all[3].handle, registered[2].handle);
    EXPECT_EQ(all[4].slot, "unregister_keyboard");
    EXPECT_EQ(all[4].handle, registered[1].handle);
    EXPECT_EQ(all[5].slot, "unregister_script");
    EXPECT_EQ(all[5].handle, registered[0].handle);

    // Idle again: a new init is accepted.
    EXPECT_EQ(host.init(), 0);
    host.shutdown();

    // The module goes with everything it built.
    char path[MAX_PATH];
    const HMODULE module = GetModuleHandleA(install_path_.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(host.unload());
    EXPECT_EQ(GetModuleFileNameA(module, path, MAX_PATH), 0u) << "still loaded";
}

// The optional slots may all be missing: only the script is registered, and
// without game information no image is known.
TEST_F(GameFolder, OptionalSlotsMayBeMissing) {
    windows_host::Options options;
    options.offer_lookup = options.offer_game_info = options.offer_draw = options.offer_keyboard = false;
    Host& host = start(options);
    EXPECT_EQ(host.logged("(game image 0x0, build stamp 0)"), 1);
    host.shutdown();
    const std::vector<windows_host::Registration> all = host.registrations();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].slot, "register_script");
    EXPECT_EQ(all[1].slot, "unregister_script");
}

// ---------------------------------------------------------------------------
// Home folder, default file, settings
// ---------------------------------------------------------------------------

struct HomeCase {
    const char* name;
    const char* subfolder;  // where the module lies, below the game folder
    const char* home;       // the home folder it must take, below the game folder
};

void PrintTo(const HomeCase& c, std::ostream* out) { *out << c.name; }

class HomeFolder : public GameFolder, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(HomeFolder, InitLineAndDefaultFileInTheHomeFolder) {
    windows_host::Options options;
    options.image_base = 0x7FF6A1B20000;
    host_ = std::make_unique<Host>(options);
    std::string error;
    ASSERT_TRUE(host_->load(install(GetParam().subfolder), error)) << error;
    ASSERT_EQ(host_->init(), 0);
    const std::string home = game_ + GetParam().home;
    EXPECT_EQ(host_->logged("Routelume: Routelume 1.6.0 loaded from " + home +
                            " (game image 0x7FF6A1B20000, build stamp 1794606036)"),
              1)
        << (host_->log_lines().empty() ? "" : host_->log_lines().front());

    ASSERT_TRUE(host_->run_pass());
    EXPECT_EQ(read_text_file(home + "Routelume.ini"), default_text);
    EXPECT_EQ(host_->logged("Routelume: wrote the default " + home + "Routelume.ini"), 1);
    EXPECT_EQ(host_->logged(default_summary), 1);
    if (std::string(GetParam().subfolder) != GetParam().home) {
        EXPECT_FALSE(fs::exists(game_ + GetParam().subfolder + "Routelume.ini"));
    }
    host_->shutdown();
}

INSTANTIATE_TEST_SUITE_P(Folders, HomeFolder,
                         ::testing::Values(HomeCase{"GameFolder", "", ""},
                                           HomeCase{"HotReloadFolder", ".TAMO-HOT\\", ""},
                                           HomeCase{"OtherSubfolder", "plugins\\", "plugins\\"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameFolder, SettingsReadAndReadAgainWhenTheFileChanges) {
    write_text_file(ini_path(),
                    "[ARROWS]\r\nMaxCount = 99   ; many\r\nSpacing=1\r\n"
                    "[turnsigns]\r\nEnabled=\"0\"\r\n[General]\r\nToggleKey= f9 \r\n");
    Host& host = start();
    ASSERT_TRUE(host.run_pass());
    EXPECT_EQ(host.logged("settings: 30 chevrons every 2 m, turn signs off, toggle key 0x78"), 1);
    EXPECT_EQ(host.logged("wrote the default"), 0);

    write_text_file(ini_path(), "[Arrows]\nMaxCount=4\n");
    fs::last_write_time(ini_path(), fs::last_write_time(ini_path()) + std::chrono::seconds(10));
    EXPECT_TRUE(host.run_until(
        [&] { return host.logged("settings: 4 chevrons every 18 m, turn signs on, toggle key 0x76"); }));
    EXPECT_EQ(host.logged(reread_line), 1);

    // A deleted file comes back as the default.
    ASSERT_TRUE(DeleteFileA(ini_path().c_str()));
    EXPECT_TRUE(host.run_until([&] { return host.logged("wrote the default") == 1; }));
    EXPECT_EQ(read_text_file(ini_path()), default_text);
    host.shutdown();
}

// Key events reach the module through its Win64 callback; the script loop
// acts on them at its next pass. The draw callback draws the debug line.
TEST_F(GameFolder, KeysAndTheDebugLine) {
    write_text_file(ini_path(), "[General]\nDebug=1\n");
    Host& host = start();
    ASSERT_TRUE(host.run_pass());
    struct KeyCase {
        int32_t vk;
        bool down;
        uint32_t flags;
        int toggles;  // "Routelume on" / "off" lines so far
    };
    const KeyCase keys[] = {
        {0x76, true, 0, 1}, {0x76, false, 0, 1}, {0x76, true, 8, 1},
        {0x75, true, 0, 1}, {0x76, true, 0, 2},
    };
    for (const KeyCase& k : keys) {
        host.key(k.vk, k.down, k.flags);
        ASSERT_TRUE(host.run_pass());
        EXPECT_EQ(host.logged("Routelume: Routelume off") + host.logged("Routelume: Routelume on"),
                  k.toggles)
            << "after key 0x" << std::hex << k.vk << (k.down ? " down" : " up") << " flags " << k.flags;
    }
    EXPECT_EQ(host.logged("Routelume: Routelume off"), 1);

    const std::vector<std::string> texts = host.draw(1920, 1080);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Routelume  ", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find(" ms a frame (peak "), std::string::npos) << texts[0];
    host.shutdown();
}

// ---------------------------------------------------------------------------
// The menu plug-in. The first test must run while tamo-menu.asi is not loaded
// in this process; the second loads it for good.
// ---------------------------------------------------------------------------

class MenuPlugin : public GameFolder {
protected:
    template <class F>
    F control(const char* name) {
        auto found = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(menu_, name)));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    HMODULE menu_ = nullptr;
};

TEST_F(MenuPlugin, NotLoadedIsNotLoadedByThePlugIn) {
    ASSERT_EQ(GetModuleHandleA(menu_module_name), nullptr)
        << "this test must run before the menu is loaded";
    // Beside the module, where a load by name would find it.
    ASSERT_TRUE(CopyFileA((program_folder() + menu_module_name).c_str(),
                          (game_ + menu_module_name).c_str(), TRUE));
    Host& host = start();
    run_for(2300);  // the first pass and one retry 2 s later
    EXPECT_EQ(host.logged("tamo-menu"), 0);
    EXPECT_EQ(GetModuleHandleA(menu_module_name), nullptr);
    host.shutdown();
}

TEST_F(MenuPlugin, PageChangeSavedInPlaceThroughTheFile) {
    menu_ = LoadLibraryA((program_folder() + menu_module_name).c_str());
    ASSERT_NE(menu_, nullptr);
    auto page = control<decltype(&tamo_menu_page)>("tamo_menu_page");
    auto text = control<decltype(&tamo_menu_text)>("tamo_menu_text");
    auto find_item = control<decltype(&tamo_menu_find_item)>("tamo_menu_find_item");
    auto slide_to = control<decltype(&tamo_menu_slide_to)>("tamo_menu_slide_to");
    auto wait_idle = control<decltype(&tamo_menu_wait_idle)>("tamo_menu_wait_idle");
    ASSERT_TRUE(page && text && find_item && slide_to && wait_idle);

    Host& host = start();
    ASSERT_TRUE(host.run_pass());
    EXPECT_EQ(host.logged(page_added_line), 1);
    TamoMenuPage shown{};
    ASSERT_EQ(page(menu_page_id, &shown), 0);
    char title[64];
    text(menu_page_id, 0, TAMO_MENU_TEXT_TITLE, title, sizeof title);
    EXPECT_STREQ(title, "GPS Heads-Up Display");

    const int32_t spacing = find_item(menu_page_id, TAMO_MENU_INT, "Spacing (m)", 0);
    ASSERT_GE(spacing, 0);
    ASSERT_EQ(slide_to(menu_page_id, spacing, 20), 0);
    ASSERT_EQ(wait_idle(5000), 0);
    EXPECT_TRUE(host.run_until([&] { return host.logged("tamo-menu: [Arrows] Spacing=20") == 1; }));
    std::string expected = default_text;
    expected.replace(expected.find("Spacing=18 "), 11, "Spacing=20 ");
    EXPECT_EQ(read_text_file(ini_path()), expected);
    EXPECT_FALSE(fs::exists(ini_path() + ".tmp"));
    EXPECT_TRUE(host.run_until([&] { return host.logged("chevrons every 20 m") == 1; }));
    EXPECT_EQ(host.logged(reread_line), 1);

    // The plug-in's own save is not taken for an edit one check later.
    run_for(1500);
    EXPECT_EQ(host.logged(reread_line), 1);

    host.shutdown();
    EXPECT_NE(page(menu_page_id, &shown), 0) << "the page stayed registered";
}

// ---------------------------------------------------------------------------
// The marker ledger in the temporary folder
// ---------------------------------------------------------------------------

struct LedgerCase {
    const char* name;
    DWORD pid_offset;  // the ledger's pid: this process's plus this
    int deleted;
    const char* line;  // what the clean-up logs, with %lu for the ledger's pid
};

void PrintTo(const LedgerCase& c, std::ostream* out) { *out << c.name; }

class LedgerCleanUp : public GameFolder, public ::testing::WithParamInterface<LedgerCase> {};

TEST_P(LedgerCleanUp, LeftObjectsDeletedOnlyForThisGame) {
    const unsigned long pid = GetCurrentProcessId() + GetParam().pid_offset;
    write_text_file(ledger_path(), "pid " + std::to_string(pid) + "\n4097\n4098\n");
    game_double::GameDouble game;
    game.in_vehicle = false;
    Host& host = start();
    host.set_invoke(game.invoke_handler());
    ASSERT_TRUE(host.run_pass());
    EXPECT_EQ(game.calls_of(natives::delete_marker), GetParam().deleted);
    char line[160];
    std::snprintf(line, sizeof line, GetParam().line, pid);
    EXPECT_EQ(host.logged(line), 1) << line;
    EXPECT_FALSE(fs::exists(ledger_path()));
    host.shutdown();
    EXPECT_FALSE(fs::exists(ledger_path())) << "a ledger without objects was written";
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, LedgerCleanUp,
    ::testing::Values(
        LedgerCase{"SameGame", 0, 2, "removed 2 markers left by the last load"},
        LedgerCase{"EarlierGame", 4, 0,
                   "the marker list is from another game session (process %lu): left alone"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A drive: a route in game memory, arrows in the game, the ledger at shutdown
// ---------------------------------------------------------------------------

constexpr float road_z = 10;
constexpr float car_s = 100;

class Drive : public GameFolder {
protected:
    void SetUp() override {
        GameFolder::SetUp();
        // 751 points, so the point array spans several pages.
        std::vector<sim::GpsPoint> route;
        std::vector<Vec3> road;
        for (float x = 0; x <= 1500; x += 2) {
            route.push_back({x, 0, road_z, 0});
            road.push_back({x, 0, road_z});
        }
        memory_.write_route(0, route);
        game_double_.set_road(road);
        game_double_.waypoint_set = true;
        game_double_.waypoint = {1500, 0, road_z};
        game_double_.place_car(car_s);
    }

    Host& start_drive() {
        windows_host::Options options;
        options.image_base = memory_.image_base();
        Host& host = start(options);
        host.set_invoke(game_double_.invoke_handler());
        return host;
    }

    bool arrows_shown() const { return !game_double_.objects.empty(); }

    // Every object lies on the route ahead of the car.
    void expect_arrows_ahead() const {
        for (const auto& [handle, object] : game_double_.objects) {
            EXPECT_NEAR(object.position.y, 0, 0.5f) << handle;
            EXPECT_GT(object.position.x, car_s) << handle;
            EXPECT_LT(object.position.x, car_s + 65 + 18 + 1) << handle;
        }
        EXPECT_LE(game_double_.objects.size(), 10u);
    }

    GameMemory memory_;
    game_double::GameDouble game_double_;
};

TEST_F(Drive, ArrowsOnTheRouteAndTheirLedger) {
    Host& host = start_drive();
    ASSERT_TRUE(host.run_until([&] { return arrows_shown(); }));
    EXPECT_EQ(host.logged("minimap route (GPS slot 0): 751 points"), 1);
    run_for(600);  // past the fade-in
    expect_arrows_ahead();
    EXPECT_TRUE(game_double_.misuse.empty());

    host.shutdown();
    std::istringstream ledger(read_text_file(ledger_path()));
    std::string word;
    unsigned long pid = 0;
    ASSERT_TRUE(ledger >> word >> pid);
    EXPECT_EQ(word, "pid");
    EXPECT_EQ(pid, GetCurrentProcessId());
    std::set<int32_t> listed;
    for (int32_t handle; ledger >> handle;) listed.insert(handle);
    const std::vector<int32_t> alive = game_double_.alive_handles();
    EXPECT_EQ(listed, std::set<int32_t>(alive.begin(), alive.end()));
    EXPECT_FALSE(listed.empty());
}

struct FaultCase {
    const char* name;
    bool in_points;  // else the root word
    DWORD protection;
    const char* logged_once;  // what the reader says meanwhile, or null
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class DriveThroughFault : public Drive, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DriveThroughFault, GuardedCopySurvivesAndTheRouteComesBack) {
    const FaultCase& fault = GetParam();
    memory_.protect_page_at(fault.in_points ? memory_.point_address(0, 300) : memory_.root_address(),
                            fault.protection);
    Host& host = start_drive();
    for (int pass = 0; pass < 30; ++pass) ASSERT_TRUE(host.run_pass());
    EXPECT_FALSE(arrows_shown());
    if (fault.logged_once) { EXPECT_EQ(host.logged(fault.logged_once), 1); }
    EXPECT_EQ(host.logged("minimap route (GPS slot"), 0);

    memory_.heal();
    EXPECT_TRUE(host.run_until([&] { return arrows_shown(); }));
    EXPECT_EQ(host.logged("minimap route (GPS slot 0)"), 1);
    expect_arrows_ahead();
    host.shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DriveThroughFault,
    ::testing::Values(FaultCase{"RootNoAccess", false, PAGE_NOACCESS,
                                "no minimap route to this waypoint in the GPS slots:"},
                      FaultCase{"RootGuardPage", false, PAGE_READWRITE | PAGE_GUARD,
                                "no minimap route to this waypoint in the GPS slots:"},
                      FaultCase{"PointsNoAccess", true, PAGE_NOACCESS, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The substitute menu plug-in joins its worker thread when Windows unloads it
// at exit, which cannot finish while the loader lock is held; so once the
// tests have run this program ends without unloading the modules.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(result));
    return result;
}
