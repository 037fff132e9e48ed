// A run's setting up: its folder emptied of an earlier run, the world, the
// game, the menu plug-in, the host with Routelume.asi loaded and started, the
// car at the start and the route to drive.
#pragma once

#include <string>

namespace sim {

struct Session;

// False with the reason the run cannot be made.
bool set_up(Session& s, std::string& error);

}  // namespace sim
