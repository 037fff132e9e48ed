// The glow: point lights under the nearest arrows, as bright as they are faded in.
#include "arrows/arrows.h"
#include "settings/settings.h"

namespace {

constexpr float light_min_level = 0.02f;  // fainter arrows light nothing
// The light stands a little above the arrow so it lights the road around it
// rather than the chevron from inside.
constexpr float light_above_arrow = 0.3f;

void draw_light(Vec3 position, const int32_t rgb[3], float range, float strength) {
    native_begin(natives::draw_light);
    native_push(word_xy(position.x, position.y));
    native_push(word_float(position.z));
    for (int i = 0; i < 3; ++i) native_push(static_cast<uint32_t>(rgb[i]));
    native_push(word_float(range));
    native_push(word_float(strength));
    native_invoke();
}

}  // namespace

void add_lights() {
    const auto& arrows_settings = settings.Arrows;
    if (!arrows_settings.Glow) return;
    float lift = arrows_settings.GlowOffset + arrows_settings.Height + light_above_arrow;
    int lights = 0;
    for (const Chevron& record : markers.arrows) {
        if (lights >= arrows_settings.GlowMaxLights) break;
        if (record.marker == 0 || record.fade_level < light_min_level) continue;
        const Vec3 at = vec3::add(record.road_point, vec3::mul(record.normal, lift));
        draw_light(at, arrows_settings.GlowColor, arrows_settings.GlowRange,
                   record.fade_level * arrows_settings.GlowIntensity);
        ++lights;
    }
}
