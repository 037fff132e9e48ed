#include "support/marker_state.h"

#include "markers/markers.h"
#include "settings/settings.h"

void reset_marker_state() {
    arrows.clear();
    turn_signs.clear();
    live_markers.clear();
    markers_dirty = false;
    current_color = 0;
    marker_model = MarkerModel{};
    settings = Settings{};
}
