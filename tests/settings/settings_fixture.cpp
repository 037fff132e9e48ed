/*
 * Runs the base setup first, then zeroes two globals that outlive a test.
 */
#include "settings_fixture.h"

#include "settings/settings.h"

void SettingsFolder::SetUp() {
    PluginFolder::SetUp();
    WaypointColorHash = 0;
    MissionColorHash = 0;
}
