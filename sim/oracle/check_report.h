// The checks' part of a run's summary: the tallies, the failures kept (the
// first few of each check) and how many were left out, as JSON for
// summary.json and as lines for the terminal.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "oracle/checks.h"

namespace sim {

nlohmann::ordered_json checks_json(const Oracle& oracle);
std::string checks_text(const Oracle& oracle);

}  // namespace sim
