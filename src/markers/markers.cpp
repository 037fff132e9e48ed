// The chevrons' game objects: the model's box, the description block every
// create hands over, and the one list of live handles that every create and
// delete keeps exact.
#include "markers/markers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "settings/settings.h"

MarkersState markers;

namespace {

// What the game reads through the description block's first word.
struct FixedRecord {
    uint8_t zero_0[16];
    uint64_t value;
    uint8_t zero_24[8];
};
static_assert(sizeof(FixedRecord) == 32);
static_assert(offsetof(FixedRecord, value) == 16);

constexpr FixedRecord fixed_record = {{}, 0x5BEAAD65474B79D6, {}};
constexpr uint32_t fixed_desc_value = 0x0C5B4035;

// The chevron's box when the game reports none (model not streamed in yet).
constexpr Vec3 known_box_min{-0.499f, -0.175f, -0.325f};
constexpr Vec3 known_box_max{0.499f, -0.017f, 0.336f};

// Metres across the model's box beyond which the game's answer is not the chevron's.
constexpr float largest_box_diagonal = 1000;

// Live objects seldom exceed a few dozen; reserving once keeps the per-frame
// path free of allocations.
constexpr size_t live_markers_reserve = 128;

void delete_object(int32_t handle) {
    if (delete_game_object(handle)) std::erase(markers.live_markers, handle);
    else keep_refused_delete(handle);
}

void fill_desc(Vec3 position, const float rotation[9], float scale, float thickness, float alpha) {
    std::memset(&markers.desc, 0, sizeof markers.desc);
    markers.desc.fixed_record = &fixed_record;
    markers.desc.fixed_value = fixed_desc_value;
    markers.desc.position[0] = position.x;
    markers.desc.position[1] = position.y;
    markers.desc.position[2] = position.z;
    markers.desc.colour = markers.current_color;
    rotation_angles(rotation, markers.desc.angles);
    markers.desc.size[0] = scale;
    markers.desc.size[1] = scale * thickness;
    markers.desc.size[2] = scale;
    markers.desc.size[3] = scale;
    markers.desc.alpha = alpha;
}

}  // namespace

void load_model_box() {
    if (markers.model.box_known) return;
    markers.model.model_id = chevron_model_id;
    markers.model.model_forward = chevron_model_forward;
    markers.model.model_up = chevron_model_up;

    alignas(8) uint8_t low[32] = {};
    alignas(8) uint8_t high[32] = {};
    native_begin(natives::model_dimensions);
    native_push(markers.model.model_id);
    native_push(word_pointer(low));
    native_push(word_pointer(high));
    native_invoke();
    std::memcpy(&markers.model.box_min, low, sizeof(Vec3));
    std::memcpy(&markers.model.box_max, high, sizeof(Vec3));

    // A box of no size, or of no finite one (or one that is not a chevron's
    // at all, kilometres across), is no answer: chevrons posed on it went to
    // the game at no place.
    const float diagonal = vec3::length(vec3::sub(markers.model.box_max, markers.model.box_min));
    const bool no_size = !(diagonal > 0.01f && diagonal < largest_box_diagonal);
    if (no_size) {
        markers.model.box_min = known_box_min;
        markers.model.box_max = known_box_max;
    }
    markers.model.box_known = true;
    const Vec3& lo = markers.model.box_min;
    const Vec3& hi = markers.model.box_max;
    log_printf("marker model%s: min (%.3f %.3f %.3f) max (%.3f %.3f %.3f)",
               no_size ? " (not loaded yet, its known size)" : "", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
}

void rotation_angles(const float rotation[9], float angles[3]) {
    auto r = [rotation](int row, int column) { return rotation[row * 3 + column]; };
    float a = std::clamp(r(2, 1), -1.0f, 1.0f);
    angles[0] = std::asin(a);
    if (std::fabs(a) > 0.9999f) {
        // Looking straight up or down: the other two angles turn about the same
        // axis, so all of the turn goes into z.
        angles[1] = 0;
        angles[2] = std::atan2(r(1, 0), r(0, 0));
    } else {
        angles[1] = std::atan2(-r(2, 0), r(2, 2));
        angles[2] = std::atan2(-r(0, 1), r(1, 1));
    }
}

int32_t replace_marker(int32_t old_handle, Vec3 position, const float rotation[9], float scale,
                       float thickness, float alpha) {
    if (markers.live_markers.capacity() < live_markers_reserve)
        markers.live_markers.reserve(live_markers_reserve);
    fill_desc(position, rotation, scale, thickness, alpha);
    if (old_handle != 0) delete_object(old_handle);

    native_begin(natives::create_marker);
    native_push(word_pointer(&markers.desc));
    int32_t handle = result_int(native_invoke());
    if (handle != 0) {
        markers.live_markers.push_back(handle);
        markers.dirty = true;
        return handle;
    }
    if (old_handle != 0) markers.dirty = true;
    return 0;
}

void renew_marker(Chevron& record) {
    const float alpha = static_cast<float>(record.fade_step) * record.opacity / fade_steps;
    record.marker = replace_marker(record.marker, record.marker_position, record.rotation, record.scale,
                                   record.thickness, alpha);
}

bool delete_game_object(int32_t handle) {
    native_begin(natives::delete_marker);
    native_push(static_cast<uint32_t>(handle));
    native_invoke();
    return !native_failed();
}

// A delete the game refused leaves its object in the world: forgotten, it
// stood there for good, in no list and in no ledger a later load could read.
void keep_refused_delete(int32_t handle) {
    if (markers.refused_deletes.capacity() < live_markers_reserve)
        markers.refused_deletes.reserve(live_markers_reserve);
    if (std::find(markers.live_markers.begin(), markers.live_markers.end(), handle) ==
        markers.live_markers.end()) {
        markers.live_markers.push_back(handle);
        markers.dirty = true;
    }
    if (std::find(markers.refused_deletes.begin(), markers.refused_deletes.end(), handle) ==
        markers.refused_deletes.end())
        markers.refused_deletes.push_back(handle);
}

void retry_refused_deletes() {
    std::erase_if(markers.refused_deletes, [](int32_t handle) {
        if (!delete_game_object(handle)) return false;
        std::erase(markers.live_markers, handle);
        markers.dirty = true;
        return true;
    });
}

void delete_marker(Chevron& record) {
    if (record.marker == 0) return;
    delete_object(record.marker);
    markers.dirty = true;
    record.marker = 0;
}

void spawn_markers(std::vector<Chevron>& list) {
    for (Chevron& record : list) {
        if (record.marker != 0 || record.leaving || !record.posed) continue;
        const bool fade_in = settings.Arrows.Fade;
        record.fade_level = fade_in ? 0.0f : 1.0f;
        record.fade_step = fade_in ? 0 : fade_steps;
        renew_marker(record);
    }
}

void hide_all() {
    for (std::vector<Chevron>* list : {&markers.arrows, &markers.turn_signs}) {
        for (Chevron& record : *list) delete_marker(record);
        list->clear();
    }
}
