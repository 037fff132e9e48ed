// The marker description block as the game reads it: the fixed fields must
// hold their values, the padding must be zero, and the pose becomes an
// object with the rotation the game builds from the three angles.
#include <cmath>
#include <cstring>

#include "game/game_state.h"
#include "abi/game_functions.h"

namespace sim {
namespace {

constexpr uint64_t fixed_record_value = 0x5BEAAD65474B79D6;
constexpr uint32_t fixed_desc_value = 0x0C5B4035;

bool all_zero(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i]) return false;
    return true;
}

bool finite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Row-major product a * b. out must be a different array from a and b, because its cells are
// written while both inputs are still being read.
void multiply(const float a[9], const float b[9], float out[9]) {
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            out[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
}

}  // namespace

// Builds rz * (rx * ry), row-major, so a column vector is turned about y first, then x, then z.
// Angles {0, 0, pi/2} give rows near {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, which take the x axis to y.
void rotation_from_angles(const float angles[3], float rotation[9]) {
    const float cx = std::cos(angles[0]), sx = std::sin(angles[0]);
    const float cy = std::cos(angles[1]), sy = std::sin(angles[1]);
    const float cz = std::cos(angles[2]), sz = std::sin(angles[2]);
    const float rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    const float ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    const float rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    float xy[9];
    multiply(rx, ry, xy);
    multiply(rz, xy, rotation);
}

// The first check that fails sets the error, and the object is filled only after the last has
// passed. Its handle and creation frame are left to on_create_marker.
DecodedMarker decode_marker_desc(const MarkerDesc& desc) {
    DecodedMarker decoded;
    auto fail = [&](const char* why) {
        decoded.error = why;
        return decoded;
    };
    uint8_t record[32];
    if (!desc.fixed_record) return fail("fixed record pointer is null");
    // The record is copied through read_plugin_memory, so an unreadable pointer ends in an error
    // instead of a crash.
    if (!read_plugin_memory(reinterpret_cast<uintptr_t>(desc.fixed_record), record, sizeof record))
        return fail("fixed record is not readable");
    uint64_t value;
    std::memcpy(&value, record + 16, 8);
    if (!all_zero(record, 16) || value != fixed_record_value || !all_zero(record + 24, 8))
        return fail("fixed record does not hold 16 zero bytes, 0x5BEAAD65474B79D6, 8 zero bytes");
    if (desc.fixed_value != fixed_desc_value) return fail("fixed value is not 0x0C5B4035");
    if (!all_zero(desc.zero_12, sizeof desc.zero_12) || !all_zero(desc.zero_36, sizeof desc.zero_36) ||
        !all_zero(desc.zero_44, sizeof desc.zero_44) || !all_zero(desc.zero_68, sizeof desc.zero_68) ||
        !all_zero(desc.zero_92, sizeof desc.zero_92))
        return fail("padding is not zero");
    // This has to come before the range tests: a NaN angle or alpha compares false with both
    // limits and would pass them.
    if (!finite(desc.position, 3) || !finite(desc.angles, 3) || !finite(desc.size, 4) ||
        !std::isfinite(desc.alpha))
        return fail("a number is not finite");
    // The extra 0.001 lets an angle rounded just past pi through: 3.142 passes, 3.15 does not.
    for (float angle : desc.angles)
        if (std::fabs(angle) > float(M_PI) + 1e-3f) return fail("an angle is outside -pi..pi");
    if (!(desc.size[0] > 0) || !(desc.size[1] > 0)) return fail("size is not positive");
    // The comparison is exact, so the three scale entries must be the same float. Scale 2 with
    // thickness 0.5 is {2, 1, 2, 2}.
    if (desc.size[2] != desc.size[0] || desc.size[3] != desc.size[0])
        return fail("size is not scale, scale * thickness, scale, scale");
    if (desc.alpha < 0 || desc.alpha > 1) return fail("alpha is outside 0..1");
    MarkerObject& object = decoded.object;
    object.position = {desc.position[0], desc.position[1], desc.position[2]};
    std::memcpy(object.angles, desc.angles, sizeof object.angles);
    rotation_from_angles(object.angles, object.rotation);
    std::memcpy(object.size, desc.size, sizeof object.size);
    object.colour = desc.colour;
    object.alpha = desc.alpha;
    decoded.ok = true;
    return decoded;
}

}  // namespace sim
