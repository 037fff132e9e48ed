// The on-screen text store: written by the script thread, copied by the host's
// draw callback on a thread of its own; the one mutex guards only the copy.
#include <cstdio>
#include <cstring>

#include "plugin/plugin.h"

ScreenText& ScreenText::operator=(const ScreenText& other) {
    if (this == &other) return *this;
    std::scoped_lock lock(mutex, other.mutex);
    std::memcpy(text, other.text, sizeof text);
    return *this;
}

void set_screen_text(const char* text) {
    std::lock_guard lock(plugin.screen.mutex);
    std::snprintf(plugin.screen.text, sizeof plugin.screen.text, "%s", text ? text : "");
}

void copy_screen_text(char (&out)[screen_text_size]) {
    std::lock_guard lock(plugin.screen.mutex);
    std::memcpy(out, plugin.screen.text, sizeof out);
}
