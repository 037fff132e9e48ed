// The host's draw callback: the on-screen debug text at the foot of the
// screen, drawn on the host's draw thread from a copy of the text.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plugin/plugin.h"
#include "settings/settings.h"

namespace {

constexpr char draw_prefix[] = "Routelume  ";

}  // namespace

void draw_callback(void*, const DrawContext* draw) {
    if (!draw || !draw->rect || !draw->text || !settings.General.Debug) return;
    char copy[screen_text_size];
    copy_screen_text(copy);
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
