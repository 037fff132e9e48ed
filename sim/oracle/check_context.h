// What every check family works with: the verdicts, the settings as the file
// holds them, the routes of late, and the objects judged so far.
#pragma once

#include <cstdint>
#include <map>

#include "oracle/expected_settings.h"
#include "oracle/object_shape.h"
#include "oracle/route_memory.h"
#include "oracle/tolerances.h"
#include "oracle/verdicts.h"

namespace sim {

// An object never changes in place: its pose is judged once, when it appears.
struct SeenObject {
    ObjectShape shape;
    uint32_t route_serial = 0;  // the route `s` was measured on
    float s = 0;
    bool on_route = false;
    double since = 0;  // when the object first showed
};
using SeenObjects = std::map<int32_t, SeenObject>;

struct CheckContext {
    Verdicts& verdicts;
    const ExpectedSettings& settings;
    const RouteMemory& routes;
    SeenObjects& seen;
};

constexpr float degrees = 0.017453292f;

}  // namespace sim
