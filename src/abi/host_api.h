// The byte layouts the tamo plug-in host and the plug-in exchange: the host's
// service table, the game information, the plug-in's own record, texts, the
// game-function call context and the draw context. No state lives here.
#pragma once

#include <cstddef>
#include <cstdint>

// The length travels with the pointer, so a reader needs no terminator: "abc" has size 3 although
// four bytes are there.
struct TextView {
    const char* data;
    uint64_t size;  // bytes, not counting the terminator that is always there too
};
static_assert(sizeof(TextView) == 16);
static_assert(offsetof(TextView, size) == 8);

// One block serves both directions: arguments go in and results come back in the same memory. The
// 16-byte head, 32 argument words and 4 result words give 16 + 256 + 32 = 304.
struct NativeCall {
    uint32_t size;          // 304
    uint32_t arg_count;     // 0..32
    uint32_t result_count;  // written by the host
    // Three 4-byte fields end at byte 12; this one fills the gap so that the 8-byte args start at
    // 16.
    uint32_t reserved;
    uint64_t args[32];
    uint64_t results[4];  // written by the host
};
static_assert(sizeof(NativeCall) == 304);
static_assert(offsetof(NativeCall, arg_count) == 4);
static_assert(offsetof(NativeCall, result_count) == 8);
static_assert(offsetof(NativeCall, reserved) == 12);
static_assert(offsetof(NativeCall, args) == 16);
static_assert(offsetof(NativeCall, results) == 272);

struct GameInfo {
    uint32_t size;  // set to 40 by the plug-in before the call
    uint32_t build_stamp;
    // An address kept as an integer, so offsets can be added to it without pointer casts.
    uint64_t image_base;
    uint8_t reserved[24];
};
static_assert(sizeof(GameInfo) == 40);
static_assert(offsetof(GameInfo, build_stamp) == 4);
static_assert(offsetof(GameInfo, image_base) == 8);
static_assert(offsetof(GameInfo, reserved) == 16);

// The texts stand as pointer and length pairs, three of 16 bytes after an 8-byte head. The record
// only points at them, so they must live as long as anyone reads it.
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

using DrawRectFn = void (*)(void* host, float x, float y, float w, float h, float r, float g, float b,
                            float a, int32_t layer);
using DrawTextFn = void (*)(void* host, float x, float y, const TextView* text, float scale, float r,
                            float g, float b, float a, int32_t layer);

struct DrawContext {
    void* not_read_0;
    // Not the user_data of HostApi: the drawing functions take this pointer instead.
    void* host;  // passed first to both drawing functions
    float width;
    float height;
    DrawRectFn rect;
    // Two pointers hold bytes 32 to 47, which keeps text at 48.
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

// Members are found by byte offset alone, so adding, removing or reordering one shifts all that
// follow. Size and minor version are lower bounds: a longer or newer table still fits, while
// abi_major has to match exactly.
struct HostApi {
    uint32_t size;       // at least 216
    uint16_t abi_major;  // 1
    uint16_t abi_minor;  // at least 5
    void* user_data;
    void (*log)(void* user_data, int32_t level, const TextView* line);
    // Five pointers cover bytes 24 to 63, so invoke lands on 64; the number in each filler's name
    // is its offset.
    void* unused_24[5];
    // The return value tells whether the call went through; what the game function itself returned
    // is in call->results.
    int32_t (*invoke)(void* user_data, uint64_t id, NativeCall* call);
    void* unused_72;
    int32_t (*lookup)(void* user_data, const TextView* name, uint64_t* id);
    void* unused_88;
    int32_t (*game_info)(void* user_data, GameInfo* info);
    void* unused_104[3];
    // The handle written here is what unregister_script takes back. The context is a bare pointer
    // passed to the callback, so its object must outlive the registration.
    int32_t (*register_script)(void* user_data, ScriptCallback cb, void* context, uint64_t* handle);
    void (*unregister_script)(void* user_data, uint64_t handle);
    void (*wait)(void* user_data, double ms);
    int32_t (*register_draw)(void* user_data, DrawCallback cb, void* context, uint64_t* handle);
    void (*unregister_draw)(void* user_data, uint64_t handle);
    int32_t (*register_keyboard)(void* user_data, KeyCallback cb, void* context, uint64_t* handle);
    void (*unregister_keyboard)(void* user_data, uint64_t handle);
    // Four pointers from 184 bring the table to 216 bytes, the least size accepted.
    void* unused_184[4];
};
// The offsets assume 8-byte pointers, so a 32-bit build stops here instead of calling through the
// wrong slot.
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
    // Success is zero, so a bare truth test on a result reads backwards.
    host_ok = 0,
    host_invalid_arg = 1,
    host_abi_mismatch = 2,
    host_not_supported = 3,
    host_already_registered = 4,
    host_out_of_memory = 5,
    host_not_found = 6,
    host_unavailable = 7,
    // The highest code; host_result_name's range of 1..8 has to grow with any code added after it.
    host_internal = 8,
};
// "invalid_arg" ... "internal"; "unknown" for 0 and anything outside 1..8.
const char* host_result_name(int32_t code);
