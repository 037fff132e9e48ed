// The pose of a game object as a box in the world.
#include "oracle/object_shape.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

Vec3 rotate(const float r[9], Vec3 v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

ObjectShape object_shape(const MarkerObject& object, const ModelBox& box) {
    const float* r = object.rotation;
    Vec3 lo{box.min.x * object.size[0], box.min.y * object.size[1], box.min.z * object.size[2]};
    Vec3 hi{box.max.x * object.size[0], box.max.y * object.size[1], box.max.z * object.size[2]};
    ObjectShape shape;
    shape.centre =
        add(object.position, rotate(r, {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}));
    shape.lowest = 1e30f;
    shape.highest = -1e30f;
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 c{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        float z = object.position.z + rotate(r, c).z;
        shape.lowest = std::min(shape.lowest, z);
        shape.highest = std::max(shape.highest, z);
    }
    shape.forward = rotate(r, {0, 0, 1});
    shape.up = rotate(r, {0, -1, 0});
    // A sign faces the driver: its face normal lies flat. An arrow's faces
    // the sky, tilted back at most 80 degrees (its normal keeps z >= 0.12).
    shape.sign = std::fabs(shape.up.z) < 0.05f;
    return shape;
}

}  // namespace sim
