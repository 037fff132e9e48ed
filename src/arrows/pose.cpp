#include <cmath>
#include <cstring>

#include "arrows/arrows.h"
#include "settings/settings.h"

using namespace vec3;

namespace {

constexpr float probe_lifts[] = {0.5f, 1.5f, 3, 6, 12};
constexpr float probe_accept = 4;     // ground further from the asked height is not ours
constexpr float probe_close = 0.6f;   // a hit this close ends the search
constexpr float road_normal_z = 0.7f; // flatter than this is a wall or a slope too steep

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
    std::memcpy(&height, height_out, sizeof height);
    std::memcpy(&normal, normal_out, sizeof normal);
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

bool place_arrow(const RoutePath& path, float s, float z_guess, PlacedArrow& out,
                 bool& ground_found) {
    Vec3 p = point_at(path, s);
    Vec3 heading = tangent_at(path, s);
    if (length(heading) < 0.5f) return false;

    float z = z_guess;
    Vec3 normal{0, 0, 1};
    ground_found = probe_ground({p.x, p.y, z_guess}, z, normal);
    if (!(normal.z >= road_normal_z)) normal = {0, 0, 1};

    const auto& arrows_settings = settings.Arrows;
    out = PlacedArrow{};
    out.road_point = {p.x, p.y, z};
    out.normal = unit(normal);
    out.heading = heading;
    out.s = s;
    out.scale = arrows_settings.MarkerScale;
    out.opacity = arrows_settings.MarkerOpacity;
    out.thickness = arrows_settings.MarkerThickness;
    orient_arrow(out);
    pose_marker(out);
    return true;
}

void orient_arrow(PlacedArrow& record) {
    Vec3 n = record.normal;
    Vec3 f = unit(sub(record.heading, mul(n, dot(record.heading, n))));
    float t = settings.Arrows.MarkerTilt * radians_per_degree;
    Vec3 forward = add(mul(f, std::cos(t)), mul(n, std::sin(t)));
    Vec3 up = sub(mul(n, std::cos(t)), mul(f, std::sin(t)));
    model_rotation(forward, up, record.rotation);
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

void pose_marker(PlacedArrow& record) {
    model_box();
    const Vec3& lo_box = marker_model.box_min;
    const Vec3& hi_box = marker_model.box_max;
    float k = record.scale;
    float ky = record.scale * record.thickness;
    Vec3 lo{k * lo_box.x, ky * lo_box.y, k * lo_box.z};
    Vec3 hi{k * hi_box.x, ky * hi_box.y, k * hi_box.z};

    Vec3 n = record.normal;
    float lowest = 1e9f, highest = -1e9f;
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 c{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        float h = dot(rotate(record.rotation, c), n);
        lowest = std::fmin(lowest, h);
        highest = std::fmax(highest, h);
    }
    const auto& arrows_settings = settings.Arrows;
    float lift = -lowest - (highest - lowest) * arrows_settings.Sink + arrows_settings.Height;
    Vec3 centre = rotate(record.rotation, mul(add(lo, hi), 0.5f));
    float along = dot(centre, n);
    record.marker_position =
        sub(add(record.road_point, mul(n, lift)), sub(centre, mul(n, along)));
    record.posed = true;
}

void fade_markers(std::vector<PlacedArrow>& list, float dt) {
    const auto& arrows_settings = settings.Arrows;
    float rate = arrows_settings.Fade ? dt * 1000 / arrows_settings.FadeTimeMs : 1.0f;
    for (size_t i = list.size(); i-- > 0;) {
        PlacedArrow& record = list[i];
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
