// The plug-in frame: the host's records and services, the game-function call
// path, the script loop, logging and on-screen text, hot keys and the debug
// report. Every other subsystem reaches the host and the game through here.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------
// Shared value types
// ---------------------------------------------------------------------------

// World metres, z up.
struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// Settings give angles in degrees; the arithmetic works in radians.
constexpr float radians_per_degree = 0.017453292f;
static_assert(sizeof(Vec3) == 12);

// The small Vec3 arithmetic every subsystem shares. It has a namespace of its
// own so that argument-dependent lookup never sets it against a caller's own
// helper of the same name.
namespace vec3 {
inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 mul(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Zero for a vector shorter than 1e-5, whose direction is noise.
inline Vec3 unit(Vec3 a) {
    const float l = length(a);
    return l < 1e-5f ? Vec3{} : mul(a, 1 / l);
}
// Routes are measured on the map: height plays no part.
inline float horizontal_distance(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}
// The horizontal direction of v (z 0); zero when it has no horizontal length.
inline Vec3 horizontal_unit(Vec3 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    if (len <= 0.00001f) return {};
    return {v.x / len, v.y / len, 0};
}
// A rotation matrix (row by row) applied to v.
inline Vec3 rotate(const float r[9], Vec3 v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}
}  // namespace vec3

// ---------------------------------------------------------------------------
// Host records (byte layouts fixed by the host)
// ---------------------------------------------------------------------------

struct TextView {
    const char* data;
    uint64_t size;  // bytes, not counting the terminator that is always there too
};
static_assert(sizeof(TextView) == 16);
static_assert(offsetof(TextView, size) == 8);

struct NativeCall {
    uint32_t size;          // 304
    uint32_t arg_count;     // 0..32
    uint32_t result_count;  // written by the host
    uint32_t reserved;
    uint64_t args[32];
    uint64_t results[4];    // written by the host
};
static_assert(sizeof(NativeCall) == 304);
static_assert(offsetof(NativeCall, arg_count) == 4);
static_assert(offsetof(NativeCall, result_count) == 8);
static_assert(offsetof(NativeCall, reserved) == 12);
static_assert(offsetof(NativeCall, args) == 16);
static_assert(offsetof(NativeCall, results) == 272);

struct GameInfo {
    uint32_t size;         // set to 40 by the plug-in before the call
    uint32_t build_stamp;
    uint64_t image_base;
    uint8_t reserved[24];
};
static_assert(sizeof(GameInfo) == 40);
static_assert(offsetof(GameInfo, build_stamp) == 4);
static_assert(offsetof(GameInfo, image_base) == 8);
static_assert(offsetof(GameInfo, reserved) == 16);

struct PluginInfo {
    uint32_t size;  // 56
    uint16_t abi_major;
    uint16_t abi_minor;
    const char* name;
    uint64_t name_size;
    const char* version;
    uint64_t version_size;
    const char* description;
    uint64_t description_size;
};
static_assert(sizeof(PluginInfo) == 56);
static_assert(offsetof(PluginInfo, abi_major) == 4);
static_assert(offsetof(PluginInfo, abi_minor) == 6);
static_assert(offsetof(PluginInfo, name) == 8);
static_assert(offsetof(PluginInfo, name_size) == 16);
static_assert(offsetof(PluginInfo, version) == 24);
static_assert(offsetof(PluginInfo, version_size) == 32);
static_assert(offsetof(PluginInfo, description) == 40);
static_assert(offsetof(PluginInfo, description_size) == 48);

using DrawRectFn = void (*)(void* host, float x, float y, float w, float h, float r, float g,
                            float b, float a, int32_t layer);
using DrawTextFn = void (*)(void* host, float x, float y, const TextView* text, float scale,
                            float r, float g, float b, float a, int32_t layer);

struct DrawContext {
    void* not_read_0;
    void* host;  // passed first to both drawing functions
    float width;
    float height;
    DrawRectFn rect;
    void* not_read_32[2];
    DrawTextFn text;
};
static_assert(sizeof(DrawContext) == 56);
static_assert(offsetof(DrawContext, host) == 8);
static_assert(offsetof(DrawContext, width) == 16);
static_assert(offsetof(DrawContext, height) == 20);
static_assert(offsetof(DrawContext, rect) == 24);
static_assert(offsetof(DrawContext, text) == 48);

using ScriptCallback = void (*)(void* context);
using KeyCallback = void (*)(void* context, int32_t vk, int32_t down, uint32_t flags);
using DrawCallback = void (*)(void* context, const DrawContext* draw);

struct HostApi {
    uint32_t size;  // at least 216
    uint16_t abi_major;  // 1
    uint16_t abi_minor;  // at least 5
    void* user_data;
    void (*log)(void* user_data, int32_t level, const TextView* line);
    void* unused_24[5];
    int32_t (*invoke)(void* user_data, uint64_t id, NativeCall* call);
    void* unused_72;
    int32_t (*lookup)(void* user_data, const TextView* name, uint64_t* id);
    void* unused_88;
    int32_t (*game_info)(void* user_data, GameInfo* info);
    void* unused_104[3];
    int32_t (*register_script)(void* user_data, ScriptCallback cb, void* context, uint64_t* handle);
    void (*unregister_script)(void* user_data, uint64_t handle);
    void (*wait)(void* user_data, double ms);
    int32_t (*register_draw)(void* user_data, DrawCallback cb, void* context, uint64_t* handle);
    void (*unregister_draw)(void* user_data, uint64_t handle);
    int32_t (*register_keyboard)(void* user_data, KeyCallback cb, void* context, uint64_t* handle);
    void (*unregister_keyboard)(void* user_data, uint64_t handle);
    void* unused_184[4];
};
static_assert(sizeof(HostApi) == 216);
static_assert(offsetof(HostApi, abi_major) == 4);
static_assert(offsetof(HostApi, abi_minor) == 6);
static_assert(offsetof(HostApi, user_data) == 8);
static_assert(offsetof(HostApi, log) == 16);
static_assert(offsetof(HostApi, invoke) == 64);
static_assert(offsetof(HostApi, lookup) == 80);
static_assert(offsetof(HostApi, game_info) == 96);
static_assert(offsetof(HostApi, register_script) == 128);
static_assert(offsetof(HostApi, unregister_script) == 136);
static_assert(offsetof(HostApi, wait) == 144);
static_assert(offsetof(HostApi, register_draw) == 152);
static_assert(offsetof(HostApi, unregister_draw) == 160);
static_assert(offsetof(HostApi, register_keyboard) == 168);
static_assert(offsetof(HostApi, unregister_keyboard) == 176);

// Result codes shared by init, game calls and the menu plug-in.
enum HostResult : int32_t {
    host_ok = 0,
    host_invalid_arg = 1,
    host_abi_mismatch = 2,
    host_not_supported = 3,
    host_already_registered = 4,
    host_out_of_memory = 5,
    host_not_found = 6,
    host_unavailable = 7,
    host_internal = 8,
};
// "invalid_arg" ... "internal"; "unknown" for 0 and anything outside 1..8.
const char* host_result_name(int32_t code);

// ---------------------------------------------------------------------------
// Plug-in lifecycle and host state
// ---------------------------------------------------------------------------

constexpr const char* plugin_name = "Routelume";
constexpr const char* plugin_version = "1.6.0";
constexpr uint32_t supported_build_stamp = 0x6AF783D4;

// The remembered table; null while not initialised. Read by callbacks on other
// threads, hence atomic.
extern std::atomic<const HostApi*> host_api;
// The plug-in's folder, ending in a separator, or empty.
extern std::string home_folder;

// The folder part of a module path (up to and including its last '\' or '/'),
// with a trailing ".tamo-hot" + separator dropped (compared without case).
std::string home_folder_of(const std::string& module_path, char separator);

// What the host's game_info answered at init; both 0 without an answer.
extern uint64_t game_info_image_base;
extern uint32_t game_info_build_stamp;
// Asks the table's game_info (when offered) and keeps its answer, or zeroes.
void read_game_info(const HostApi& api);

// Image base of the game's main module, or 0 unless the build stamp matches.
uintptr_t game_image_base();

// ---------------------------------------------------------------------------
// Game-function calls
// ---------------------------------------------------------------------------

void native_begin(uint64_t id);
void native_push(uint64_t word);
// A game entity's handle takes two words.
void native_push_handle(const uint64_t handle[2]);
// Always the same 16-word buffer; all zero when the call failed or was skipped.
const uint64_t* native_invoke();
// Summary of the calls since the previous summary; empties the statistics.
const char* native_stats_text(int32_t max_rows);

// Word encodings of the call sites.
uint64_t word_float(float f);
uint64_t word_xy(float x, float y);
uint64_t word_pointer(const void* p);
int32_t result_int(const uint64_t* results);
float result_float(const uint64_t* results);
Vec3 result_vec3(const uint64_t* results);

// The game's script functions, by hash.
namespace natives {
constexpr uint64_t player_character = 0x6471F11FF69D8A77;
constexpr uint64_t character_out_of_play = 0x18AFB44582A4E077;
constexpr uint64_t character_vehicle = 0xE5D157829F6B52FE;
constexpr uint64_t vehicle_model = 0x6DEF2C9A2589560C;
constexpr uint64_t model_class_tests[5] = {0xA48BC4EA86630383, 0xB9874E62FB539C94,
                                           0x6241EB3F464A92E9, 0x535078529427C5E3,
                                           0x3E120E8B03F73707};
constexpr uint64_t screen_faded_out = 0x20D007B80AB8D37F;
constexpr uint64_t entity_position = 0x6C660BB25792A0F9;
constexpr uint64_t waypoint_active = 0x3954A11BDFD4E440;
constexpr uint64_t waypoint_position = 0x3C0878C4D64CF2F8;
constexpr uint64_t frame_time = 0xEB31C3C7A18DFDD6;
constexpr uint64_t entity_speed = 0x5ACC207E04945AEF;
constexpr uint64_t ground_z = 0x9CE61954D5D63565;
constexpr uint64_t draw_light = 0xF206D80B2D261FB3;
constexpr uint64_t model_dimensions = 0x2FAB58182347222A;
constexpr uint64_t create_marker = 0x3EE3A8EDB00C611A;
constexpr uint64_t delete_marker = 0xAD5DE3C4D6CD6A2C;
}  // namespace natives
constexpr const char* hint_function_name = "TAMO::_SHOW_HINT";

// ---------------------------------------------------------------------------
// Script loop and stage timer
// ---------------------------------------------------------------------------

void script_main(void* context);
void host_wait(uint32_t ms);

// Milliseconds between two readings of the high-resolution counter.
double counter_ms(int64_t since, int64_t until);

enum Stage : int { stage_route = 0, stage_keep = 1, stage_new = 2, stage_markers = 3, stage_rest = 4 };
extern double stage_times[5];
void stage_start();         // sets the mark to now
void stage_mark(int stage);  // adds the time since the mark to a stage, moves the mark

// ---------------------------------------------------------------------------
// Log, hints, on-screen text
// ---------------------------------------------------------------------------

// A text built piece by piece in a fixed buffer, so that building it never
// allocates; what does not fit is cut.
template <size_t N>
struct TextBuilder {
    char text[N] = {};
    size_t used = 0;

    void clear() {
        text[0] = 0;
        used = 0;
    }
    void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (used + 1 >= N) return;
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(text + used, N - used, format, args);
        va_end(args);
        if (written > 0) used = std::min(N - 1, used + static_cast<size_t>(written));
    }
};

void log_raw(const char* line);
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_printf_short(const char* format, ...) __attribute__((format(printf, 1, 2)));
void notify(const char* text);
void set_screen_text(const char* text);
void draw_callback(void* context, const DrawContext* draw);

// What the arrows are doing, or why they are hidden; script thread only.
constexpr size_t status_line_size = 240;
extern char StatusLine[status_line_size];
// Room for the status line and the frame-time figures the loop appends; a
// longer on-screen text is cut.
constexpr size_t screen_text_size = status_line_size + 64;

// ---------------------------------------------------------------------------
// Hot keys
// ---------------------------------------------------------------------------

extern std::atomic<bool> toggle_requested;
extern std::atomic<bool> debug_requested;
void key_callback(void* context, int32_t vk, int32_t down, uint32_t flags);
// Loop step: carries out pending requests on the script thread.
void handle_key_requests();

// ---------------------------------------------------------------------------
// Debug report
// ---------------------------------------------------------------------------

// Writes the report's lines; screen_text is the on-screen text of this pass.
void write_debug_report(const char* screen_text, const uint64_t player[2]);
