// A scenario's settings stand in Routelume.ini before the plug-in starts, as
// a player's do: the game ran once before with the plug-in, which wrote its
// default file, and the player then put their values into that file.
#pragma once

#include <string>

namespace sim {

struct Session;

// Does nothing for a scenario without settings (the run's own first pass
// then writes the default file); false with the reason it could not be done.
bool write_player_settings(const Session& s, std::string& error);

}  // namespace sim
