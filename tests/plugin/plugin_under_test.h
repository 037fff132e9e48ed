// The built module, copied into a scratch folder of its own (so that its
// Routelume.ini lands there) and loaded into a substitute host; TMPDIR points
// into the scratch folder too, for the marker ledger. The game behind the host
// is the test game double, with a player in a car on a straight road.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "support/environment_override.h"
#include "support/game_double.h"
#include "support/scratch_folder.h"

class PluginUnderTest {
public:
    // `module_subfolder`: where in the scratch folder the module lies ("" : at its top).
    explicit PluginUnderTest(sim::HostOptions options = {}, const std::string& module_subfolder = "");

    // The folder the module was copied to, ending in '/'.
    const std::string& module_folder() const { return module_folder_; }
    // Writes Routelume.ini beside the module.
    void write_settings(const std::string& text) const;

    // Lines of the host log equal to `line`.
    int count_lines(const std::string& line) const;
    // Log lines since construction or the last clear_records().
    const std::vector<std::string>& log() const { return host.log_lines(); }
    // Service calls of one service, in order.
    std::vector<sim::ServiceCall> calls_of(const std::string& service) const;

private:
    ScratchFolder folder_;
    EnvironmentOverride tmpdir_;
    std::string module_folder_;

public:
    game_double::GameDouble game;
    sim::PluginHost host;
};
