// An arrow on the road: where it stands, how it turns with the road, and the
// lift that lays its lowest corner on the road surface.
#include <cmath>
#include <cstring>

#include "arrows/arrows.h"
#include "settings/settings.h"

using namespace vec3;

namespace {

constexpr float road_normal_z = 0.7f;  // flatter than this is a wall or a slope too steep

}  // namespace

// Returns false before touching out or ground_found when the route has no direction at s, so
// callers may read them only after true.
bool place_arrow(const RoutePath& path, float s, float z_guess, Chevron& out, bool& ground_found) {
    Vec3 p = point_at(path, s);
    Vec3 heading = tangent_at(path, s);
    if (length(heading) < 0.5f) return false;

    float z = z_guess;
    Vec3 normal{0, 0, 1};
    ground_found = probe_ground({p.x, p.y, z_guess}, z, normal);
    // The negated test also catches a NaN normal. 0.7 is a slope of about 45 degrees; beyond it
    // the arrow lies level but keeps the height found.
    if (!(normal.z >= road_normal_z)) normal = {0, 0, 1};

    const auto& arrows_settings = settings.Arrows;
    out = Chevron{};
    out.road_point = {p.x, p.y, z};
    out.normal = unit(normal);
    out.heading = heading;
    out.s = s;
    out.scale = arrows_settings.MarkerScale;
    out.opacity = arrows_settings.MarkerOpacity;
    out.thickness = arrows_settings.MarkerThickness;
    // The pose measures the turned box, so the rotation must be set first.
    orient_arrow(out);
    pose_marker(out);
    return true;
}

void orient_arrow(Chevron& record) {
    Vec3 n = record.normal;
    // Lays the heading into the road plane: heading (1, 0, 0) on normal (-0.6, 0, 0.8) gives
    // (0.64, 0, 0.48), then (0.8, 0, 0.6), pointing uphill.
    Vec3 f = unit(sub(record.heading, mul(n, dot(record.heading, n))));
    float t = settings.Arrows.MarkerTilt * radians_per_degree;
    Vec3 forward = add(mul(f, std::cos(t)), mul(n, std::sin(t)));
    Vec3 up = sub(mul(n, std::cos(t)), mul(f, std::sin(t)));
    model_rotation(forward, up, record.rotation);
}

void pose_marker(Chevron& record) {
    const Vec3& lo_box = markers.model.box_min;
    const Vec3& hi_box = markers.model.box_max;
    float k = record.scale;
    float ky = record.scale * record.thickness;
    Vec3 lo{k * lo_box.x, ky * lo_box.y, k * lo_box.z};
    Vec3 hi{k * hi_box.x, ky * hi_box.y, k * hi_box.z};

    Vec3 n = record.normal;
    float lowest = 1e9f, highest = -1e9f;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit picks one axis: corner 5 is hi.x, lo.y, hi.z.
        Vec3 c{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        float h = dot(rotate(record.rotation, c), n);
        lowest = std::fmin(lowest, h);
        highest = std::fmax(highest, h);
    }
    const auto& arrows_settings = settings.Arrows;
    // With lowest -0.2, highest 0.3, Sink 0.1 and Height 0 the lift is 0.15, leaving the lowest
    // corner 0.05 under the surface.
    float lift = -lowest - (highest - lowest) * arrows_settings.Sink + arrows_settings.Height;
    Vec3 centre = rotate(record.rotation, mul(add(lo, hi), 0.5f));
    float along = dot(centre, n);
    // Takes off only the centre's sideways part, so the box sits over road_point even when the
    // model's origin is off-centre.
    record.marker_position = sub(add(record.road_point, mul(n, lift)), sub(centre, mul(n, along)));
    record.posed = true;
}
