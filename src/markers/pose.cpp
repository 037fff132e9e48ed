// The pose primitives both the arrows and the turn signs stand on (the ground
// probe, the model rotation) and the fade that every chevron moves through.
#include <cmath>
#include <cstring>

#include "markers/markers.h"
#include "settings/settings.h"

using namespace vec3;

namespace {

constexpr float probe_lifts[] = {0.5f, 1.5f, 3, 6, 12};
constexpr float probe_accept = 4;    // ground further from the asked height is not ours
constexpr float probe_close = 0.6f;  // a hit this close ends the search

float component(Vec3 a, int i) { return i == 0 ? a.x : i == 1 ? a.y : a.z; }

}  // namespace

bool ground_at(Vec3 from, float& height, Vec3& normal) {
    alignas(8) uint8_t height_out[32] = {};
    alignas(8) uint8_t normal_out[32] = {};
    native_begin(natives::ground_z);
    native_push(word_xy(from.x, from.y));
    native_push(word_float(from.z));
    native_push(word_pointer(height_out));
    native_push(word_pointer(normal_out));
    if ((native_invoke()[0] & 0xFF) == 0) return false;
    float h;
    Vec3 n;
    std::memcpy(&h, height_out, sizeof h);
    std::memcpy(&n, normal_out, sizeof n);
    // Ground that is not a number somewhere is no ground: a chevron posed on
    // it would be handed to the game at no place at all.
    if (!std::isfinite(h) || !std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
        return false;
    height = h;
    normal = n;
    return true;
}

bool probe_ground(Vec3 point, float& height, Vec3& normal) {
    float best = probe_accept;
    bool found = false;
    for (float lift : probe_lifts) {
        float h;
        Vec3 n;
        if (!ground_at({point.x, point.y, point.z + lift}, h, n) || h == 0) continue;
        float d = std::fabs(h - point.z);
        if (d < best) {
            height = h;
            normal = n;
            found = true;
            best = d;
        }
        if (d < probe_close) break;
    }
    return found;
}

void model_rotation(Vec3 forward, Vec3 up, float rotation[9]) {
    Vec3 f = unit(forward);
    Vec3 u = unit(sub(up, mul(f, dot(f, up))));
    Vec3 right = cross(f, u);
    const Vec3 model_f = chevron_model_forward;
    const Vec3 model_u = chevron_model_up;
    const Vec3 model_r = cross(model_f, model_u);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rotation[i * 3 + j] = component(u, i) * component(model_u, j) +
                                  component(f, i) * component(model_f, j) +
                                  component(right, i) * component(model_r, j);
}

void fade_markers(std::vector<Chevron>& list, float dt) {
    const auto& arrows_settings = settings.Arrows;
    float rate = arrows_settings.Fade ? dt * 1000 / arrows_settings.FadeTimeMs : 1.0f;
    for (size_t i = list.size(); i-- > 0;) {
        Chevron& record = list[i];
        if (record.marker == 0) {
            if (record.leaving) list.erase(list.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        float level = record.fade_level + (record.leaving ? -rate : rate);
        record.fade_level = std::fmin(std::fmax(level, 0.0f), 1.0f);
        if (record.leaving && record.fade_level == 0) {
            delete_marker(record);
            list.erase(list.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        // lround rounds the exact value (halves up, the level is never negative);
        // floor(x + 0.5f) would round the float just below a half up as well.
        auto step = static_cast<int32_t>(std::lround(record.fade_level * fade_steps));
        if (step == record.fade_step) continue;
        record.fade_step = step;
        renew_marker(record);
    }
}
