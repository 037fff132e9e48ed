// Whole passes of the frame update against a game whose answers come from
// the input: places, speeds, frame times, ground and model boxes that are not
// numbers or are extreme, junk object handles, refused calls. The pass never
// faults, its own figures stay finite, it never keeps more than 30 arrows,
// and everything it hands the game (probe points, lights, marker
// descriptions) is made of finite numbers.
#include <cmath>
#include <cstring>

#include "host/host.h"
#include "markers/markers.h"
#include "memory/gps_memory.h"
#include "pass/pass.h"
#include "route/route.h"
#include "settings/settings.h"
#include "signs/signs.h"
#include "support.h"

namespace {

constexpr int passes_per_input = 90;
constexpr float route_z = 10;

// What the game holds: the car's true place along the straight route, and
// the input that decides every answer.
struct HostileGame {
    fuzz::Input input{nullptr, 0};
    float car_x = 0;
    uint32_t last_handle = 0x4000;
};
HostileGame game;

sim::GpsMemory& memory() {
    static sim::GpsMemory fixture;
    return fixture;
}

// 600 m along x, then 300 m along y: a turn for the signs.
void write_route() {
    std::vector<sim::GpsPoint> points;
    for (int i = 0; i <= 60; ++i) points.push_back({i * 10.0f, 0, route_z, 0});
    for (int i = 1; i <= 30; ++i) points.push_back({600, i * 10.0f, route_z, 0});
    memory().write_route(0, points, {{20, 2, 2, 1}});
}

// The true answer while the input lasts as the byte says, or its own bytes.
bool hostile() { return game.input.left > 0 && (game.input.byte() & 1); }

float answer_float(float truth) { return hostile() ? game.input.number() : truth; }

Vec3 answer_vec3(Vec3 truth) {
    if (!hostile()) return truth;
    return {game.input.number(), game.input.number(), game.input.number()};
}

void write_words(NativeCall* call, const void* data, size_t bytes) {
    std::memset(call->results, 0, sizeof call->results);
    std::memcpy(call->results, data, bytes);
    call->result_count = static_cast<uint32_t>((bytes + 7) / 8);
}

void answer_word(NativeCall* call, uint64_t word) { write_words(call, &word, sizeof word); }

void check_point_word(uint64_t xy, uint64_t z, const char* what) {
    float f[3];
    const auto low = static_cast<uint32_t>(xy), high = static_cast<uint32_t>(xy >> 32),
               height = static_cast<uint32_t>(z);
    std::memcpy(&f[0], &low, 4);
    std::memcpy(&f[1], &high, 4);
    std::memcpy(&f[2], &height, 4);
    fuzz::check_finite(Vec3{f[0], f[1], f[2]}, what);
}

void check_desc(const MarkerDesc& desc) {
    for (float v : desc.position) fuzz::check_finite(v, "a marker's position");
    for (float v : desc.angles) fuzz::check_finite(v, "a marker's angle");
    for (float v : desc.size) fuzz::check_finite(v, "a marker's size");
    fuzz::check(desc.alpha >= 0 && desc.alpha <= 1, "a marker's alpha in 0..1");
}

void answer_ground(NativeCall* call) {
    check_point_word(call->args[0], call->args[1], "a ground probe's point");
    auto* height = reinterpret_cast<float*>(call->args[2]);
    auto* normal = reinterpret_cast<Vec3*>(call->args[3]);
    *height = answer_float(route_z);
    *normal = answer_vec3({0, 0, 1});
    answer_word(call, hostile() ? game.input.byte() : 1);
}

void answer_model_box(NativeCall* call) {
    *reinterpret_cast<Vec3*>(call->args[1]) = answer_vec3({-0.499f, -0.175f, -0.325f});
    *reinterpret_cast<Vec3*>(call->args[2]) = answer_vec3({0.499f, -0.017f, 0.336f});
    answer_word(call, 1);
}

int32_t hostile_invoke(void*, uint64_t id, NativeCall* call) {
    // A call refused now and then, at the input's word.
    if (game.input.left > 0 && game.input.byte() < 16) return host_unavailable;
    using namespace natives;
    switch (id) {
        case player_character: {
            const uint64_t words[2] = {0x1001, 0x77};
            write_words(call, words, sizeof words);
            break;
        }
        case character_vehicle: {
            const uint64_t words[2] = {0x2002, 0x88};
            write_words(call, words, sizeof words);
            break;
        }
        case vehicle_model: answer_word(call, 0xB779A091); break;
        case entity_position: {
            const Vec3 place = answer_vec3({game.car_x, 0, route_z + 0.5f});
            write_words(call, &place, sizeof place);
            break;
        }
        case waypoint_active: answer_word(call, 1); break;
        case waypoint_position: {
            const Vec3 place = answer_vec3({600, 300, route_z});
            write_words(call, &place, sizeof place);
            break;
        }
        case frame_time: answer_word(call, word_float(answer_float(1.0f / 60))); break;
        case entity_speed: answer_word(call, word_float(answer_float(15))); break;
        case ground_z: answer_ground(call); break;
        case model_dimensions: answer_model_box(call); break;
        case draw_light:
            check_point_word(call->args[0], call->args[1], "a light's place");
            fuzz::check_finite(result_float(&call->args[5]), "a light's range");
            fuzz::check_finite(result_float(&call->args[6]), "a light's strength");
            call->result_count = 0;
            break;
        case create_marker: {
            check_desc(*reinterpret_cast<const MarkerDesc*>(call->args[0]));
            // Junk handles too: 0, negative, one handed out before.
            const uint32_t handle = hostile() ? game.input.word() : ++game.last_handle;
            answer_word(call, handle);
            break;
        }
        default: call->result_count = 0; break;  // the class tests, the fade, out of play: no
    }
    return host_ok;
}


void check_pass() {
    fuzz::check_finite(pass.pace.lookahead_m, "the look-ahead");
    fuzz::check_finite(pass.pace.smoothed_speed, "the smoothed speed");
    fuzz::check_finite(pass.pace.spacing, "the spacing");
    fuzz::check_finite(pass.car_s, "the car's place along the route");
    int staying = 0;
    for (const Chevron& arrow : markers.arrows) {
        staying += arrow.leaving ? 0 : 1;
        fuzz::check_finite(arrow.s, "an arrow's place along the route");
    }
    fuzz::check(staying <= 30, "at most 30 arrows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::scratch_folder();
    sim::GpsMemory& m = memory();
    core.game_info_image_base = m.image_base();
    core.game_info_build_stamp = sim::GpsMemory::build_stamp();
    settings = Settings{};
    pass = PassState{};
    markers = MarkersState{};
    signs = SignsState{};
    route = RouteState{};
    write_route();
    fuzz::install_host(hostile_invoke);
    game = {fuzz::Input{data, size}, 100, 0x4000};
    sim::VirtualClock::set_ns(int64_t{100} * 1'000'000'000);
    for (int i = 0; i < passes_per_input; ++i) {
        sim::VirtualClock::advance_ns(16'666'667);
        game.car_x += 0.25f;
        uint64_t player[2];
        read_player(player);
        run_pass(player);
        check_pass();
    }
    return 0;
}
