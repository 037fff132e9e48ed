// The on-screen text: written by the script thread, drawn by the host's draw
// callback on a thread of its own; the one mutex guards only the copy.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "frame/frame.h"
#include "settings/settings.h"

namespace {

std::mutex screen_mutex;
char screen_text[screen_text_size] = {};

constexpr char draw_prefix[] = "Routelume  ";

}  // namespace

void set_screen_text(const char* text) {
    std::lock_guard lock(screen_mutex);
    std::snprintf(screen_text, sizeof screen_text, "%s", text ? text : "");
}

void draw_callback(void*, const DrawContext* draw) {
    if (!draw || !draw->rect || !draw->text || !settings.General.Debug) return;
    char copy[screen_text_size];
    {
        std::lock_guard lock(screen_mutex);
        std::memcpy(copy, screen_text, sizeof copy);
    }
    if (copy[0] == 0) return;

    const float width = draw->width;
    const float height = draw->height;
    draw->rect(draw->host, 0, 0.925f * height, width, 0.03f * height, 0, 0, 0, 0.63f, 0);

    char line[sizeof draw_prefix + screen_text_size];
    std::snprintf(line, sizeof line, "%s%s", draw_prefix, copy);
    const TextView view{line, std::strlen(line)};
    const float scale = std::max(height * 0.02f * 0.0625f, 0.25f);
    draw->text(draw->host, 0.5f * width, 0.928f * height, &view, scale, 1, 1, 1, 1, 1);
}
