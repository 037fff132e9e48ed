// A scenario's settings stand in Routelume.ini before the plug-in starts, as
// a player's do: the game ran once before with the plug-in, which wrote its
// default file, and the player then put their values into that file.
#pragma once

#include <string>

#include "scenario/run_options.h"
#include "scenario/scenario.h"

namespace sim {

// Does nothing for a scenario without settings (the run's own first pass
// then writes the default file); false with the reason it could not be done.
bool write_player_settings(const Scenario& sc, const RunPaths& paths, std::string& error);

}  // namespace sim
