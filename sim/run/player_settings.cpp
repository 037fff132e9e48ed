// The earlier start of the game that left the player's Routelume.ini.
#include "run/player_settings.h"

#include <dlfcn.h>

#include <filesystem>

#include "host/host.h"
#include "text/ini_edit.h"

namespace sim {

namespace {

// One pass of the module with a game that answers no call (so no player, no
// object): its start reads the settings and writes the default file. The
// virtual clock is put back, so the run itself starts where it would have.
bool start_once(const std::string& module, std::string& error) {
    const int64_t clock = VirtualClock::now_ns();
    HostOptions options;
    options.record_service_calls = false;
    {
        PluginHost host(options);
        if (!host.load(module, &error)) return false;
        int32_t init = host.init();
        if (init != 0) {
            error = "tamo_plugin_init of the earlier start answered " + std::to_string(init);
            return false;
        }
        host.run_pass();
        host.shutdown();
        host.unload();
    }
    VirtualClock::set_ns(clock);
    if (void* still = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        error = "the module stayed loaded after the earlier start";
        return false;
    }
    return true;
}

}  // namespace

bool write_player_settings(const Scenario& sc, const RunPaths& paths, std::string& error) {
    if (sc.settings.empty()) return true;
    const std::string module = paths.out + "/Routelume.asi";
    if (!start_once(module, error)) return false;
    // That start's ledger lists no object: the run's first pass finds the
    // temporary folder as a first start of the game would.
    std::error_code ec;
    std::filesystem::remove(paths.ledger, ec);
    for (const SettingValue& v : sc.settings) {
        if (!edit_ini_file(paths.ini, v.section, v.key, v.value)) {
            error = "cannot write the scenario's settings into " + paths.ini;
            return false;
        }
    }
    return true;
}

}  // namespace sim
