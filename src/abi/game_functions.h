// What the plug-in and the game agree on: the script functions by hash, the
// supported game build, and the chevron's model and description block. No
// state lives here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/vec3.h"

// The one game build whose memory layout the GPS reader knows.
constexpr uint32_t supported_build_stamp = 0x6AF783D4;

// The game's script functions, by hash.
namespace natives {
constexpr uint64_t player_character = 0x6471F11FF69D8A77;
constexpr uint64_t character_out_of_play = 0x18AFB44582A4E077;
constexpr uint64_t character_vehicle = 0xE5D157829F6B52FE;
constexpr uint64_t vehicle_model = 0x6DEF2C9A2589560C;
constexpr uint64_t model_class_tests[5] = {0xA48BC4EA86630383, 0xB9874E62FB539C94, 0x6241EB3F464A92E9,
                                           0x535078529427C5E3, 0x3E120E8B03F73707};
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
