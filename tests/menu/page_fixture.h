// A plug-in folder of its own per test, for the page code linked into the
// test, with the page rows and the page's registration back at their start
// values too.
#pragma once

#include "support/plugin_folder.h"

class PageFolder : public PluginFolder {
protected:
    void SetUp() override;
};
