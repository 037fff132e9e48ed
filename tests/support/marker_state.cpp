/*
 * Overwrites the global marker and settings records with freshly initialised ones.
 */
#include "support/marker_state.h"

#include "markers/markers.h"
#include "settings/settings.h"

void reset_marker_state() {
    markers = MarkersState{};
    settings = Settings{};
}
