// Markers: the chevron records, the game objects that show them, and the
// ledger file that lets a later load delete what this one left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame.h"

// One chevron: an arrow on the road or a turn sign above a turn.
struct PlacedArrow {
    Vec3 road_point;
    Vec3 marker_position;
    Vec3 normal;
    float rotation[9] = {};  // row by row
    Vec3 heading;
    float s = 0;
    bool posed = false;
    int32_t fade_step = -1;  // 0..fade_steps: the opacity the object was made with
    float fade_level = 0;
    bool leaving = false;
    int32_t turn_side = 0;  // signs: +1 left, -1 right
    bool keep = false;      // signs: a "keep left / right" instruction
    int32_t marker = 0;     // object handle, 0: none
    float scale = 0;
    float opacity = 0;
    float thickness = 0;
};

// A fade shows in this many steps: every step replaces the game object.
constexpr int32_t fade_steps = 8;

extern std::vector<PlacedArrow> arrows;      // sorted by s at the start of each fill
extern std::vector<PlacedArrow> turn_signs;  // in creation order

struct MarkerModel {
    uint64_t model_id = 0;
    Vec3 model_forward;
    Vec3 model_up;
    bool box_known = false;
    Vec3 box_min;
    Vec3 box_max;
};
extern MarkerModel marker_model;
constexpr uint64_t chevron_model_id = 0xCD9410AF4AF8A0C9;
// The model's own axes: it points along +z and its thickness grows toward -y.
constexpr Vec3 chevron_model_forward{0, 0, 1};
constexpr Vec3 chevron_model_up{0, -1, 0};

// The description block handed to the game's create function.
struct MarkerDesc {
    const void* fixed_record;  // 16 zero bytes, 0x5BEAAD65474B79D6, 8 zero bytes
    uint32_t fixed_value;      // 0x0C5B4035
    uint8_t zero_12[12];
    float position[3];
    uint8_t zero_36[4];
    uint32_t colour;
    uint8_t zero_44[12];
    float angles[3];  // radians
    uint8_t zero_68[4];
    float size[4];  // scale, scale * thickness, scale, scale
    float alpha;
    uint8_t zero_92[28];
};
static_assert(sizeof(MarkerDesc) == 120);
static_assert(offsetof(MarkerDesc, fixed_value) == 8);
static_assert(offsetof(MarkerDesc, position) == 24);
static_assert(offsetof(MarkerDesc, colour) == 40);
static_assert(offsetof(MarkerDesc, angles) == 56);
static_assert(offsetof(MarkerDesc, size) == 72);
static_assert(offsetof(MarkerDesc, alpha) == 88);

extern std::vector<int32_t> live_markers;  // every object created and not deleted
extern bool markers_dirty;                 // live_markers changed since the last ledger write
extern uint32_t current_color;

bool model_box();
// The game's rotation angles (radians) for a row-by-row rotation matrix.
void rotation_angles(const float rotation[9], float angles[3]);
int32_t replace_marker(int32_t old_handle, Vec3 position, const float rotation[9], float scale,
                       float thickness, float alpha);
// The record's object made anew (or made, when it has none) at its pose and in
// the current colour, as opaque as its fade step allows.
void renew_marker(PlacedArrow& record);
void delete_marker(PlacedArrow& record);
// Asks the game to delete an object by its handle; live_markers is not touched.
void delete_game_object(int32_t handle);
void spawn_markers(std::vector<PlacedArrow>& list);
void hide_all();

// ---------------------------------------------------------------------------
// Marker ledger
// ---------------------------------------------------------------------------

extern uint64_t last_ledger_write;
// The most a ledger file holds: the pid line and 5000 handles of the longest
// form, far more objects than one load keeps alive. Larger files are not ours;
// only this much of one is read.
constexpr size_t ledger_max_bytes = 16 + 5000 * 12;
std::string marker_ledger_path();
void write_marker_ledger(bool force);
void clean_marker_ledger();
