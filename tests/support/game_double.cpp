/*
 * Answers native calls from plain member state: invoke() validates the call block, counts the
 * call, clears the results, then answers in its switch or passes the block to a handler for the
 * larger functions. Wrong arguments go through note_misuse(), and an answer often still follows,
 * so a test sees the misuse and the code under test keeps running. set_road() writes the polyline
 * and its running lengths together; car placement and ground probes read them. Marker creates and
 * deletes update one registry and append to one event list. The host table's static slot and the
 * std::function handler both end in the same invoke().
 */
#include "support/game_double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/host_table.h"

namespace game_double {
namespace {

// Must stand at byte 16 of the record that a marker description points to; create_marker() reports
// anything else.
constexpr uint64_t fixed_record_value = 0x5BEAAD65474B79D6;
// Must stand at byte 8 of the marker description itself.
constexpr uint32_t fixed_desc_value = 0x0C5B4035;
constexpr uint64_t chevron_model = 0xCD9410AF4AF8A0C9;

// The cast drops the high half, and memcpy reinterprets the remaining bits without converting the
// number: 0x3F800000 becomes 1.0.
float low_float(uint64_t word) {
    uint32_t bits = static_cast<uint32_t>(word);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Two floats can share one argument word; a packed position has x in the low half and y in the
// high half.
float high_float(uint64_t word) { return low_float(word >> 32); }

bool all_zero(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// The text needs 19 bytes: "0x", 16 digits and the terminator.
std::string hex(uint64_t id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIX64, id);
    return text;
}

// Builds the string from pointer and size, so the line needs no terminator.
void host_log(void* user_data, int32_t, const TextView* line) {
    auto* game = static_cast<GameDouble*>(user_data);
    game->log_lines.emplace_back(line->data, line->size);
}

// Returns at once, so waiting costs a test no time.
void host_wait(void*, double) {}

int32_t host_game_info(void* user_data, GameInfo* info) {
    const auto* game = static_cast<const GameDouble*>(user_data);
    info->build_stamp = game->build_stamp;
    info->image_base = game->image_base;
    return host_ok;
}

// Discards the callback and only hands out a handle, so a test has to run the callbacks itself.
template <class Callback>
int32_t host_register(void*, Callback, void*, uint64_t* handle) {
    // There is one counter per callback type, shared by all doubles in the process, so tests
    // should not rely on a particular handle value. Counting starts at 1.
    static uint64_t next = 1;
    *handle = next++;
    return host_ok;
}

void host_unregister(void*, uint64_t) {}

}  // namespace

// With angles (0, 0, pi/2) only rz differs from the identity, and the model's +x axis comes out as
// world +y. Entry (r, c) is at r * 3 + c. The product order matters, because these rotations do
// not commute.
void rotation_from_angles(Vec3 angles, float rotation[9]) {
    float cx = std::cos(angles.x), sx = std::sin(angles.x);
    float cy = std::cos(angles.y), sy = std::sin(angles.y);
    float cz = std::cos(angles.z), sz = std::sin(angles.z);
    const float rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    const float rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    const float ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    // Starts at zero because the loop below adds into it.
    float zx[9] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) zx[r * 3 + c] += rz[r * 3 + k] * rx[k * 3 + c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The caller's array may hold anything, so each entry is cleared before its sum.
            rotation[r * 3 + c] = 0;
            for (int k = 0; k < 3; ++k) rotation[r * 3 + c] += zx[r * 3 + k] * ry[k * 3 + c];
        }
}

// Applies the turn alone, without size or position, so a unit vector keeps its length apart from
// rounding.
Vec3 object_axis(const MarkerObject& object, Vec3 v) {
    float r[9];
    rotation_from_angles(object.angles, r);
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

std::array<Vec3, 8> object_corners(const MarkerObject& object, Vec3 lo, Vec3 hi) {
    std::array<Vec3, 8> corners;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the high or low side of x, y and z: i = 5 gives hi.x, lo.y,
        // hi.z. Scaling comes before the turn because the sizes apply along the model's own axes.
        Vec3 c{(i & 1 ? hi.x : lo.x) * object.size[0], (i & 2 ? hi.y : lo.y) * object.size[1],
               (i & 4 ? hi.z : lo.z) * object.size[2]};
        Vec3 turned = object_axis(object, c);
        corners[i] = {object.position.x + turned.x, object.position.y + turned.y,
                      object.position.z + turned.z};
    }
    return corners;
}

// The table slot takes a plain function pointer, so the object comes back through user_data.
int32_t GameDouble::host_invoke(void* user_data, uint64_t id, NativeCall* call) {
    return static_cast<GameDouble*>(user_data)->invoke(id, *call);
}

// The road has to exist before place_car() reads it; the car then starts at (0, 0, 0.5). The empty
// table is assigned first because that assignment replaces every slot, including those filled in
// below.
GameDouble::GameDouble() {
    set_straight_road({0, 0, 0}, 0, 1000);
    place_car(0);
    table_ = empty_host_table(this);
    table_.log = host_log;
    table_.invoke = host_invoke;
    table_.wait = host_wait;
    table_.game_info = host_game_info;
    table_.register_script = host_register<ScriptCallback>;
    table_.unregister_script = host_unregister;
    table_.register_draw = host_register<DrawCallback>;
    table_.unregister_draw = host_unregister;
    table_.register_keyboard = host_register<KeyCallback>;
    table_.unregister_keyboard = host_unregister;
}

// ---- the world -------------------------------------------------------------

void GameDouble::set_road(const std::vector<Vec3>& points) {
    road_ = points;
    // Holds the horizontal distance from the start to each point, ignoring height: (0,0), (3,4),
    // (3,10) give 0, 5, 11. It must keep the same length as road_, since both are read with one
    // index.
    road_cumulative_.assign(points.size(), 0);
    for (size_t i = 1; i < points.size(); ++i) {
        float dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
        road_cumulative_[i] = road_cumulative_[i - 1] + std::sqrt(dx * dx + dy * dy);
    }
}

// Length is measured on the ground plane, so a length of 100 with grade 0.05 ends 5 higher and is
// slightly longer along the slope.
void GameDouble::set_straight_road(Vec3 start, float heading_deg, float length, float grade) {
    float a = heading_deg * 3.14159265358979f / 180.0f;
    Vec3 end{start.x + std::cos(a) * length, start.y + std::sin(a) * length, start.z + grade * length};
    set_road({start, end});
}

float GameDouble::road_length() const { return road_cumulative_.empty() ? 0 : road_cumulative_.back(); }

// With running lengths 0, 5, 11 and s = 8, the search stops at i = 2, where t = (8 - 5) / 6 = 0.5,
// halfway along the second segment. A road of fewer than two points yields the origin.
Vec3 GameDouble::road_at(float s) const {
    if (road_.size() < 2) return {};
    s = std::clamp(s, 0.0f, road_length());
    size_t i = 1;
    while (i + 1 < road_.size() && road_cumulative_[i] < s) ++i;
    float span = road_cumulative_[i] - road_cumulative_[i - 1];
    // Repeated points make a segment of zero length; t = 0 then avoids dividing by zero.
    float t = span > 0 ? (s - road_cumulative_[i - 1]) / span : 0;
    const Vec3& a = road_[i - 1];
    const Vec3& b = road_[i];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Takes the direction between two points 0.1 apart. At either end clamping shortens that to one
// side, and across a bend the result blends both segments. If the two points coincide, the result
// is the zero vector.
Vec3 GameDouble::road_heading(float s) const {
    Vec3 a = road_at(s - 0.05f), b = road_at(s + 0.05f);
    float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
    return l > 0 ? Vec3{dx / l, dy / l, 0} : Vec3{};
}

void GameDouble::place_car(float s, float side_offset) {
    Vec3 p = road_at(s);
    Vec3 h = road_heading(s);
    // (-h.y, h.x) is the heading turned 90 degrees to the left, so a positive offset moves the car
    // left: heading +x with offset 2 adds 2 to y. The car sits 0.5 above the road point.
    car_position = {p.x - h.y * side_offset, p.y + h.x * side_offset, p.z + 0.5f};
}

// Finds the nearest road point in plan view, then judges it by distance and height. The outputs
// may be written even when the result is false, so callers must check the result first.
bool GameDouble::probe(Vec3 from, float& height, Vec3& normal) const {
    if (ground_override) return ground_override(from, height, normal);
    if (!ground_present || road_.size() < 2) return false;
    float best = 1e30f;
    for (size_t i = 1; i < road_.size(); ++i) {
        const Vec3& a = road_[i - 1];
        const Vec3& b = road_[i];
        float dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        // A segment without horizontal length has no direction and would divide by zero.
        if (l2 <= 0) continue;
        float t = std::clamp(((from.x - a.x) * dx + (from.y - a.y) * dy) / l2, 0.0f, 1.0f);
        float px = a.x + dx * t - from.x, py = a.y + dy * t - from.y;
        float d = std::sqrt(px * px + py * py);
        // On a tie the earlier segment wins, which decides the normal at a shared corner.
        if (d >= best) continue;
        best = d;
        float l = std::sqrt(l2), grade = (b.z - a.z) / l;
        float n = std::sqrt(1 + grade * grade);
        height = a.z + (b.z - a.z) * t;
        // The upward normal leans back against the climb. For a grade of 0.75 heading +x, n is
        // 1.25 and the normal is (-0.6, 0, 0.8).
        normal = {-grade * dx / l / n, -grade * dy / l / n, 1 / n};
    }
    // Just the nearest segment is judged: if it lies above the start point the probe fails, even
    // when a lower segment is also within reach.
    return best <= road_half_width && height <= from.z;
}

std::vector<int32_t> GameDouble::alive_handles() const {
    std::vector<int32_t> handles;
    for (const auto& [handle, object] : objects) handles.push_back(handle);
    return handles;
}

// Clears the lights alone; objects, events and call counts carry on across passes.
void GameDouble::begin_pass() { lights.clear(); }

int GameDouble::calls_of(uint64_t id) const {
    // Uses find() so that asking about an id adds no entry to the map.
    auto found = calls.find(id);
    return found == calls.end() ? 0 : found->second;
}

int GameDouble::total_calls() const {
    int total = 0;
    for (const auto& [id, count] : calls) total += count;
    return total;
}

// Events, lights, misuse and unknown_functions are kept.
void GameDouble::reset_calls() {
    calls.clear();
    ground_probes.clear();
}

bool GameDouble::logged(const std::string& text) const {
    return std::any_of(log_lines.begin(), log_lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The handler holds a pointer to this double, so the double must outlive it.
std::function<int32_t(uint64_t, NativeCall&)> GameDouble::invoke_handler() {
    return [this](uint64_t id, NativeCall& call) { return invoke(id, call); };
}

// ---- checks ------------------------------------------------------------------

void GameDouble::note_misuse(const std::string& text) {
    misuse.push_back(text);
    // ADD_FAILURE() does not end the test, so the call goes on to its answer.
    if (fail_on_misuse) ADD_FAILURE() << "game function misused: " << text;
}

// On false the argument words must not be interpreted, so callers skip their further checks or
// return.
bool GameDouble::expect_args(uint64_t id, const NativeCall& call, uint32_t count) {
    if (call.arg_count == count) return true;
    note_misuse(hex(id) + ": " + std::to_string(call.arg_count) + " argument words, expected " +
                std::to_string(count));
    return false;
}

// A handle fills two consecutive words, and both must match.
bool GameDouble::expect_handle(const NativeCall& call, int first, const uint64_t handle[2],
                               const char* what) {
    if (call.args[first] == handle[0] && call.args[first + 1] == handle[1]) return true;
    note_misuse(std::string("not the ") + what + " handle");
    return false;
}

void GameDouble::answer_words(NativeCall& call, const void* data, size_t bytes) {
    std::memcpy(call.results, data, bytes);
    // Rounds up to whole words: 4 bytes count as 1, 12 and 16 bytes as 2. Unwritten bytes of the
    // last word are zero because invoke() has cleared the results.
    call.result_count = static_cast<uint32_t>((bytes + 7) / 8);
}

// ---- the functions -------------------------------------------------------------

int32_t GameDouble::invoke(uint64_t id, NativeCall& call) {
    // Comes before the counter and the clearing, so a malformed call is not counted and its
    // results are left untouched.
    if (call.size != sizeof(NativeCall) || call.arg_count > 32) {
        note_misuse(hex(id) + ": malformed call context");
        return host_invalid_arg;
    }
    // Counted ahead of the failure check, so a call to a failing function shows up in calls_of().
    ++calls[id];
    // The branches below rely on this: whatever they leave unwritten reads as zero.
    std::memset(call.results, 0, sizeof call.results);
    call.result_count = 0;
    // A failing function returns before its arguments are checked, so misuse goes unnoticed there.
    if (failing.count(id)) return host_unavailable;
    auto answer_int = [&](uint64_t value) {
        call.results[0] = value;
        call.result_count = 1;
    };
    auto answer_float = [&](float value) { answer_words(call, &value, sizeof value); };
    auto answer_vec3 = [&](Vec3 value) {
        float f[3] = {value.x, value.y, value.z};
        answer_words(call, f, sizeof f);
    };
    switch (id) {
        case natives::player_character:
            if (expect_args(id, call, 0) && player_exists) answer_words(call, character, 16);
            else call.result_count = 2;
            return host_ok;
        case natives::character_out_of_play:
            // A wrong handle is reported, but the answer still describes the one character.
            if (expect_args(id, call, 2)) expect_handle(call, 0, character, "character");
            answer_int(out_of_play ? 1 : 0);
            return host_ok;
        case natives::character_vehicle: {
            // The debug report asks for the vehicle of whatever character the
            // pass read, none included: the game answers no character with no vehicle.
            bool no_character = call.arg_count == 3 && call.args[0] == 0 && call.args[1] == 0;
            if (expect_args(id, call, 3)) {
                if (!no_character) expect_handle(call, 0, character, "character");
                if (call.args[2] != 0) note_misuse("vehicle query: third word not 0");
            }
            if (in_vehicle && !no_character) answer_words(call, vehicle, 16);
            else call.result_count = 2;
            return host_ok;
        }
        case natives::vehicle_model:
            if (expect_args(id, call, 2)) expect_handle(call, 0, vehicle, "vehicle");
            answer_int(vehicle_model);
            return host_ok;
        case natives::screen_faded_out:
            expect_args(id, call, 0);
            answer_int(screen_faded ? 1 : 0);
            return host_ok;
        case natives::entity_position:
            if (expect_args(id, call, 3)) {
                bool is_vehicle = call.args[0] == vehicle[0] && call.args[1] == vehicle[1];
                bool is_character = call.args[0] == character[0] && call.args[1] == character[1];
                if (!is_vehicle && !is_character) note_misuse("position of an unknown entity");
                if (call.args[2] != 0) note_misuse("position query: third word not 0");
            }
            // Player and vehicle share one position, so either handle gets the same answer.
            answer_vec3(car_position);
            return host_ok;
        case natives::waypoint_active:
            expect_args(id, call, 0);
            answer_int(waypoint_set ? 1 : 0);
            return host_ok;
        case natives::waypoint_position:
            expect_args(id, call, 0);
            answer_vec3(waypoint_set ? waypoint : Vec3{});
            return host_ok;
        case natives::frame_time:
            expect_args(id, call, 0);
            answer_float(frame_time);
            return host_ok;
        case natives::entity_speed:
            if (expect_args(id, call, 2)) expect_handle(call, 0, vehicle, "vehicle");
            answer_float(speed);
            return host_ok;
        case natives::ground_z: ground_z(call); return host_ok;
        case natives::draw_light: draw_light(call); return host_ok;
        case natives::model_dimensions: model_dimensions(call); return host_ok;
        case natives::create_marker: create_marker(call); return host_ok;
        case natives::delete_marker: delete_marker(call); return host_ok;
        default: break;
    }
    // Test i looks up the model word in class_models[i]. An id that matches none falls through to
    // the unknown case.
    for (int i = 0; i < 5; ++i) {
        if (id != natives::model_class_tests[i]) continue;
        expect_args(id, call, 1);
        // With upper bits 0x100 a non-member answers 0x100 and a member 0x101, so a caller that
        // tests the whole word instead of its low byte gets the wrong result.
        answer_int((class_models[i].count(call.args[0]) ? 1 : 0) | class_answer_upper_bits);
        return host_ok;
    }
    // Takes back the count from above, leaving a zero entry that does not affect total_calls().
    --calls[id];
    unknown_functions.push_back(id);
    return host_not_found;
}

void GameDouble::ground_z(NativeCall& call) {
    if (!expect_args(natives::ground_z, call, 4)) return;
    // z travels alone in its word, so the upper half must be clear.
    if (call.args[1] >> 32) note_misuse("ground probe: z word has a high half");
    auto* height_out = reinterpret_cast<uint8_t*>(call.args[2]);
    auto* normal_out = reinterpret_cast<uint8_t*>(call.args[3]);
    if (!height_out || !normal_out) {
        note_misuse("ground probe: null buffer");
        return;
    }
    // Checks 32 bytes of each buffer although only 4 and 12 are written, so callers must supply
    // the full 32.
    if (!all_zero(height_out, 32) || !all_zero(normal_out, 32))
        note_misuse("ground probe: buffers not zeroed");
    Vec3 from{low_float(call.args[0]), high_float(call.args[0]), low_float(call.args[1])};
    // Recorded before the search, so probes that find nothing are listed too.
    ground_probes.push_back(from);
    float height = 0;
    Vec3 normal;
    // A miss leaves both buffers zeroed and result_count at 0.
    if (!probe(from, height, normal)) return;
    float n[3] = {normal.x, normal.y, normal.z};
    std::memcpy(height_out, &height, sizeof height);
    std::memcpy(normal_out, n, sizeof n);
    call.results[0] = 1;
    call.result_count = 1;
}

void GameDouble::model_dimensions(NativeCall& call) {
    if (!expect_args(natives::model_dimensions, call, 3)) return;
    // Another model is reported but still receives the same box.
    if (call.args[0] != chevron_model) note_misuse("model box of another model");
    auto* min_out = reinterpret_cast<uint8_t*>(call.args[1]);
    auto* max_out = reinterpret_cast<uint8_t*>(call.args[2]);
    if (!min_out || !max_out) {
        note_misuse("model box: null buffer");
        return;
    }
    if (!all_zero(min_out, 32) || !all_zero(max_out, 32)) note_misuse("model box: buffers not zeroed");
    float lo[3] = {box_min.x, box_min.y, box_min.z};
    float hi[3] = {box_max.x, box_max.y, box_max.z};
    // The answer goes out through the buffers alone; result_count stays 0.
    std::memcpy(min_out, lo, sizeof lo);
    std::memcpy(max_out, hi, sizeof hi);
}

void GameDouble::create_marker(NativeCall& call) {
    if (!expect_args(natives::create_marker, call, 1)) return;
    const auto* desc = reinterpret_cast<const uint8_t*>(call.args[0]);
    if (!desc) {
        note_misuse("marker create: null description");
        return;
    }
    const uint8_t* record;
    // The description begins with a pointer to the fixed record.
    std::memcpy(&record, desc, sizeof record);
    // Copied before the checks, so a test can inspect the bytes of a faulty or refused create. The
    // description must be readable for 120 bytes.
    std::memcpy(last_desc, desc, sizeof last_desc);
    uint64_t record_value = 0;
    if (record) {
        std::memcpy(last_fixed_record, record, sizeof last_fixed_record);
        std::memcpy(&record_value, record + 16, 8);
    }
    // The null test comes first, which keeps the later terms from reading through a null pointer.
    // The record is 16 zero bytes, the 8-byte value and 8 more zero bytes.
    if (!record || !all_zero(record, 16) || record_value != fixed_record_value ||
        !all_zero(record + 24, 8))
        note_misuse("marker create: fixed record wrong");
    uint32_t value;
    std::memcpy(&value, desc + 8, 4);
    if (value != fixed_desc_value) note_misuse("marker create: fixed value wrong");
    struct Span {
        size_t at, size;
    };
    // These are the gaps between the fields: pointer at 0, fixed value at 8, position at 24,
    // colour at 40, angles at 56, size at 72 and alpha at 88. The last gap runs from 92 to the end
    // at 120.
    for (Span zero : {Span{12, 12}, Span{36, 4}, Span{44, 12}, Span{68, 4}, Span{92, 28}})
        if (!all_zero(desc + zero.at, zero.size))
            note_misuse("marker create: non-zero bytes at offset " + std::to_string(zero.at));
    MarkerObject object;
    float f[3];
    std::memcpy(f, desc + 24, 12);
    object.position = {f[0], f[1], f[2]};
    std::memcpy(&object.colour, desc + 40, 4);
    std::memcpy(f, desc + 56, 12);
    object.angles = {f[0], f[1], f[2]};
    std::memcpy(object.size, desc + 72, 16);
    std::memcpy(&object.alpha, desc + 88, 4);
    // size[1] may differ from the rest: {2, 1, 2, 2} passes, {2, 1, 2, 1} does not.
    if (object.size[0] != object.size[2] || object.size[0] != object.size[3])
        note_misuse("marker create: size not (s, s*t, s, s)");
    // Written as a negated range so that NaN, which fails every comparison, is reported as well.
    if (!(object.alpha >= 0 && object.alpha <= 1)) note_misuse("marker create: alpha outside 0..1");
    for (float v : {object.position.x, object.position.y, object.position.z, object.angles.x,
                    object.angles.y, object.angles.z})
        if (!std::isfinite(v)) note_misuse("marker create: a pose value is not finite");

    // Refusal comes after decoding and checking, so the event can carry the requested object. With
    // refuse_next_creates at 2, two creates answer 0 and the third succeeds.
    if (refuse_creates || refuse_next_creates > 0) {
        if (refuse_next_creates > 0) --refuse_next_creates;
        events.push_back({ObjectEvent::create_refused, 0, object});
        call.result_count = 1;
        return;
    }
    // Set before the object is copied, so the registry and the event carry the same handle.
    // Counting upwards keeps a stale handle from reaching a newer object.
    object.handle = next_handle++;
    objects[object.handle] = object;
    events.push_back({ObjectEvent::created, object.handle, object});
    // The unsigned cast keeps a negative handle from spreading its sign into the upper half.
    call.results[0] = static_cast<uint32_t>(object.handle);
    call.result_count = 1;
}

void GameDouble::delete_marker(const NativeCall& call) {
    if (!expect_args(natives::delete_marker, call, 1)) return;
    if (call.args[0] >> 32) note_misuse("marker delete: handle word has a high half");
    auto handle = static_cast<int32_t>(static_cast<uint32_t>(call.args[0]));
    // erase() returns the number removed, so a second delete of the same handle counts as unknown.
    if (objects.erase(handle)) {
        events.push_back({ObjectEvent::deleted, handle, {}});
    } else {
        ++unknown_deletes;
        events.push_back({ObjectEvent::deleted_unknown, handle, {}});
    }
}

void GameDouble::draw_light(const NativeCall& call) {
    if (!expect_args(natives::draw_light, call, 7)) return;
    // Word 0 is left out because its high half carries the position's y.
    for (int i : {1, 5, 6})
        if (call.args[i] >> 32) note_misuse("light: float word has a high half");
    // A negative colour widened with its sign would fill the high half and be reported here.
    for (int i : {2, 3, 4})
        if (call.args[i] >> 32) note_misuse("light: colour word has a high half");
    LightCall light;
    light.position = {low_float(call.args[0]), high_float(call.args[0]), low_float(call.args[1])};
    for (int i = 0; i < 3; ++i) light.rgb[i] = static_cast<int32_t>(call.args[2 + i]);
    light.range = low_float(call.args[5]);
    light.strength = low_float(call.args[6]);
    lights.push_back(light);
}

// ---- temporary folder ----------------------------------------------------------

ScopedTempFolder::ScopedTempFolder()
    : folder_("routelume-test"), path_(folder_.path() + "/"), tmpdir_("TMPDIR", path_) {}

// ---- in-process host ------------------------------------------------------------

ScopedGameHost::ScopedGameHost(GameDouble& game) : previous_(core.host_api.exchange(game.host_table())) {}

// Puts back the pointer that exchange() returned, so nested hosts must end in reverse order. The
// table lives inside the double, which must therefore outlive this object.
ScopedGameHost::~ScopedGameHost() { core.host_api.store(previous_); }

}  // namespace game_double
