// Markers: the chevron records, the game objects that show them, and the
// ledger file that lets a later load delete what this one left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/core.h"

// One chevron: an arrow on the road or a turn sign above a turn.
struct Chevron {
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

struct MarkerModel {
    uint64_t model_id = 0;
    Vec3 model_forward;
    Vec3 model_up;
    bool box_known = false;
    Vec3 box_min;
    Vec3 box_max;
};

// The most a ledger file holds: the pid line and 5000 handles of the longest
// form, far more objects than one load keeps alive. Larger files are not ours;
// only this much of one is read.
constexpr size_t ledger_max_bytes = 16 + 5000 * 12;

struct MarkersState {
    std::vector<Chevron> arrows;      // sorted by s at the start of each fill
    std::vector<Chevron> turn_signs;  // in creation order
    MarkerModel model;
    std::vector<int32_t> live_markers;  // every object created and not deleted
    // Objects the game would not delete yet: still in live_markers (so in the
    // ledger), asked again every pass until the game deletes them.
    std::vector<int32_t> refused_deletes;
    bool dirty = false;  // live_markers changed since the last ledger write
    uint32_t current_color = 0;
    // Refilled for every create; the game only reads it during the call.
    MarkerDesc desc{};
    uint64_t last_ledger_write = 0;
    bool ledger_write_failing = false;  // said once in the log until a write succeeds
    // One buffer for writing and reading the ledger, so neither allocates. The
    // extra byte holds the terminator of a full read.
    char ledger_text[ledger_max_bytes + 1] = {};
};
extern MarkersState markers;

// The chevron model's box, asked of the game once per load, by the pass before
// it poses any chevron; its known size stands in while the game reports none
// (the model not streamed in yet).
void load_model_box();
// The game's rotation angles (radians) for a row-by-row rotation matrix.
void rotation_angles(const float rotation[9], float angles[3]);
int32_t replace_marker(int32_t old_handle, Vec3 position, const float rotation[9], float scale,
                       float thickness, float alpha);
// The record's object made anew (or made, when it has none) at its pose and in
// the current colour, as opaque as its fade step allows.
void renew_marker(Chevron& record);
void delete_marker(Chevron& record);
// Asks the game to delete an object by its handle; live_markers is not touched.
// False when the game refused.
bool delete_game_object(int32_t handle);
// An object the game would not delete stays listed as live and is asked for
// again by retry_refused_deletes.
void keep_refused_delete(int32_t handle);
// Asks the game again for every object it would not delete before.
void retry_refused_deletes();
void spawn_markers(std::vector<Chevron>& list);
void hide_all();

// ---------------------------------------------------------------------------
// Pose primitives and fade, shared by the arrows and the turn signs
// ---------------------------------------------------------------------------

// One ground query of the game from `from` downward; true with the height and
// normal when it reports ground.
bool ground_at(Vec3 from, float& height, Vec3& normal);
// The ground nearest the point's height, asked from a few lifts above it.
bool probe_ground(Vec3 point, float& height, Vec3& normal);
// Rotation (row by row) that turns the chevron model's axes onto forward and up.
void model_rotation(Vec3 forward, Vec3 up, float rotation[9]);
// Every record one fade step on; a record that faded out is deleted.
void fade_markers(std::vector<Chevron>& list, float dt);

// ---------------------------------------------------------------------------
// Marker ledger
// ---------------------------------------------------------------------------

std::string marker_ledger_path();
// Writes the ledger when it is due: a paced write goes to the writer thread,
// a forced one (the unload's) is made here, after the writer's last write.
void write_marker_ledger(bool force);
void clean_marker_ledger();
// The writer thread of a load, started at init and ended at shutdown. Without
// one (it could not be started, or it ended) every write is made on the
// calling thread.
void start_ledger_writer();
// Takes the last write's result, waiting for it if need be, then ends the thread.
void stop_ledger_writer();
// Takes the result of the write handed to the writer, if there is one, waiting
// for the writer when it has not finished: a failed write is said in the log
// and makes the ledger due again.
void finish_ledger_write();
