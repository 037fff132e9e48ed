// The plug-in folder for the settings tests, with the colour hashes that a
// settings read derives back at zero too.
#pragma once

#include <string>

#include "support/plugin_folder.h"

class SettingsFolder : public PluginFolder {
protected:
    void SetUp() override;

    // Where a save writes the new file before it replaces the old one.
    std::string temporary_path() const { return ini_path() + ".tmp"; }
};
