// Puts the chevron lists, the marker objects' bookkeeping and the settings
// back to their start values, for tests that run the plug-in's code in process.
#pragma once

void reset_marker_state();
