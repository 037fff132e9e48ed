// The game functions the plug-in calls, by hash: each checks its argument
// words as the game would read them and answers from the game's state.
#include <sys/uio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/game_state.h"
#include "abi/game_functions.h"

namespace sim {
namespace {

// Set only in the high half, so the low 32 bits of a flag answer stay 0 or 1 while a caller that
// tests the whole word sees false as non-zero.
constexpr uint64_t high_noise = 0xA5C3E1F700000000;

// args is the exact number of argument words invoke_native demands; name goes into the misuse
// messages.
struct NativeInfo {
    uint64_t id;
    const char* name;
    uint32_t args;
};

// A function needs a row here and a branch in dispatch. Without the row the call ends as
// host_not_found; with the row alone it would return host_ok and no result words.
constexpr NativeInfo native_table[] = {
    {natives::player_character, "player_character", 0},
    {natives::character_out_of_play, "character_out_of_play", 2},
    {natives::character_vehicle, "character_vehicle", 3},
    {natives::vehicle_model, "vehicle_model", 2},
    {natives::model_class_tests[0], "model_is_boat", 1},
    {natives::model_class_tests[1], "model_is_jet_ski", 1},
    {natives::model_class_tests[2], "model_is_helicopter", 1},
    {natives::model_class_tests[3], "model_is_plane", 1},
    {natives::model_class_tests[4], "model_is_train", 1},
    {natives::screen_faded_out, "screen_faded_out", 0},
    {natives::entity_position, "entity_position", 3},
    {natives::waypoint_active, "waypoint_active", 0},
    {natives::waypoint_position, "waypoint_position", 0},
    {natives::frame_time, "frame_time", 0},
    {natives::entity_speed, "entity_speed", 2},
    {natives::ground_z, "ground_z", 4},
    {natives::draw_light, "draw_light", 7},
    {natives::model_dimensions, "model_dimensions", 3},
    {natives::create_marker, "create_marker", 1},
    {natives::delete_marker, "delete_marker", 1},
    {hint_function_id, "show_hint", 7},
};

const NativeInfo* find_native(uint64_t id) {
    for (const NativeInfo& info : native_table)
        if (info.id == id) return &info;
    return nullptr;
}

// The classes each of the five tests answers yes for, in the order of the hashes.
constexpr ModelClass class_of_test[5] = {ModelClass::boat, ModelClass::jet_ski, ModelClass::helicopter,
                                         ModelClass::plane, ModelClass::train};

// Drops the high half without a word, so callers that care test it with low_half first.
float word_as_float(uint64_t word) {
    float f;
    const uint32_t low = static_cast<uint32_t>(word);
    std::memcpy(&f, &low, 4);
    return f;
}

// The high half comes out zero, so 2.5 becomes 0x40200000 and can be compared with a whole
// argument word.
uint64_t float_word(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Game functions answer through this: results words and their count.
struct Answer {
    NativeCall& call;
    // Clearing first means a handler that returns early leaves zeros and a count of 0, not what
    // the caller had in the results.
    explicit Answer(NativeCall& c) : call(c) {
        call.result_count = 0;
        std::memset(call.results, 0, sizeof call.results);
    }
    void words(uint64_t w0, uint64_t w1) {
        call.results[0] = w0;
        call.results[1] = w1;
        call.result_count = 2;
    }
    void word(uint64_t w) {
        call.results[0] = w;
        call.result_count = 1;
    }
    // Packs the vector as point_of unpacks it: x and y share the first word, z is the low half of
    // the second, and the rest stays zero from the constructor.
    void vec3(Vec3 v) {
        std::memcpy(call.results, &v, sizeof v);
        call.result_count = 2;
    }
};

// What a handler works with for one call. Handlers return nothing: they write through answer and
// report through misuse, and invoke_native picks the return code by whether the error list grew.
struct Call {
    Game::State& state;
    const NativeInfo& info;
    NativeCall& call;
    Answer answer;

    const uint64_t* args() const { return call.args; }
    // Recording a misuse does not end the handler. It must return by itself, or go on where an
    // answer is still wanted.
    void misuse(const char* what) { state.misuse(info.id, "%s: %s", info.name, what); }
    // A float or 32-bit integer word: the high half must be zero.
    bool low_half(unsigned index, const char* what) {
        if (call.args[index] >> 32) {
            misuse(what);
            return false;
        }
        return true;
    }
    void flag(bool value) {
        answer.word((value ? 1u : 0u) | (state.options.noisy_byte_results ? high_noise : 0));
    }
    // The handle of nothing (both words 0): the plug-in passes on what an
    // absent or failed read gave it, and the game answers such a call with
    // zeros. One zero word beside a non-zero one is no handle at all.
    bool no_entity(unsigned index) const { return call.args[index] == 0 && call.args[index + 1] == 0; }
    // Looks up the two words from index on. A null return has already been reported, so the
    // handler just leaves; test no_entity first, since the zero handle is a valid question and not
    // a misuse.
    Entity* entity(unsigned index, bool vehicle_only) {
        Entity* e = state.entity(call.args + index);
        if (!e) misuse("unknown entity handle");
        else if (vehicle_only && !e->vehicle) {
            misuse("handle is not a vehicle");
            return nullptr;
        }
        return e;
    }
    // Asks for 32 readable zero bytes whatever the size of the value written back later. The bytes
    // are copied out first, so a bad pointer becomes a misuse and not a crash.
    bool zeroed_buffer(unsigned index) {
        uint8_t buffer[32];
        if (!read_plugin_memory(call.args[index], buffer, sizeof buffer)) {
            misuse("buffer pointer does not lead to 32 readable bytes");
            return false;
        }
        for (uint8_t b : buffer)
            if (b) {
                misuse("buffer is not zeroed");
                return false;
            }
        return true;
    }
};

// The value that replaces the answer, counted as a fault injected; false
// while the game answers truly.
bool bad_answer(Game::State& state, BadAnswer answer, float& value) {
    const Game::State::Spoiled& spoiled = state.bad_answers[static_cast<int>(answer)];
    if (!spoiled.on) return false;
    // Counting happens on the query itself, so ask only when the value will really be used as the
    // answer.
    state.count(&CallCounters::faults);
    value = spoiled.value;
    return true;
}

// The first word holds x in its low half and y in its high half, the second holds z:
// 0x400000003F800000 gives x = 1, y = 2. The high half of the second word is ignored here, so
// callers check it with low_half.
Vec3 point_of(const uint64_t* args) {
    return {word_as_float(args[0]), word_as_float(args[0] >> 32), word_as_float(args[1])};
}

void on_player_character(Call& c) {
    const PlayerState& p = c.state.player;
    // An absent character is answered with the zero handle, which no_entity recognises when the
    // plug-in passes it on.
    if (p.present) c.answer.words(p.character.word[0], p.character.word[1]);
    else c.answer.words(0, 0);
}

// The handle only has to be a known one; the answer itself is the player's state.
void on_character_out_of_play(Call& c) {
    if (c.no_entity(0)) return c.flag(false);
    if (!c.entity(0, false)) return;
    c.flag(c.state.player.out_of_play);
}

void on_character_vehicle(Call& c) {
    // A non-zero third word is reported, yet the answer is still written; the call then ends as
    // host_invalid_arg.
    if (c.args()[2] != 0) c.misuse("third word is not 0");
    if (c.no_entity(0)) return c.answer.words(0, 0);
    if (!c.entity(0, false)) return;
    const PlayerState& p = c.state.player;
    if (p.in_vehicle) c.answer.words(c.state.vehicle.handle.word[0], c.state.vehicle.handle.word[1]);
    else c.answer.words(0, 0);
}

// The word given here is the one on_model_class_test later takes back, so both must go through
// model_word.
void on_vehicle_model(Call& c) {
    if (c.no_entity(0)) return c.answer.word(0);
    if (Entity* e = c.entity(0, true)) c.answer.word(model_word(e->model_class));
}

void on_model_class_test(Call& c, int test) {
    // Model word 0 is what a failed model read leaves: no model, of no class.
    if (c.args()[0] == 0) return c.flag(false);
    // Turns the model word back into a class by trying each one up to train, so a class placed
    // after train in the enum would be reported as unknown. A plane's word gets yes from test 3
    // and no from the other four.
    for (int k = 0; k <= static_cast<int>(ModelClass::train); ++k) {
        const auto model_class = static_cast<ModelClass>(k);
        if (model_word(model_class) == c.args()[0]) {
            c.flag(model_class == class_of_test[test]);
            return;
        }
    }
    c.misuse("unknown model word");
}

void on_entity_position(Call& c) {
    if (c.args()[2] != 0) c.misuse("third word is not 0");
    if (c.no_entity(0)) return c.answer.vec3({});
    Entity* e = c.entity(0, false);
    if (!e) return;
    float bad;
    // The vehicle test comes first so that a question about the character is neither spoiled nor
    // counted as a fault.
    if (e->vehicle && bad_answer(c.state, BadAnswer::car, bad)) return c.answer.vec3({bad, bad, bad});
    c.answer.vec3(e->position);
}

void on_entity_speed(Call& c) {
    if (c.no_entity(0)) return c.answer.word(float_word(0));
    Entity* e = c.entity(0, false);
    if (!e) return;
    float bad;
    c.answer.word(float_word(bad_answer(c.state, BadAnswer::speed, bad) ? bad : e->speed));
}

// With no waypoint set the answer is the zero point and no misuse; waypoint_active is what tells
// that apart from a real position.
void on_waypoint_position(Call& c) {
    float bad;
    if (bad_answer(c.state, BadAnswer::waypoint, bad)) return c.answer.vec3({bad, bad, bad});
    c.answer.vec3(c.state.waypoint_set ? c.state.waypoint : Vec3{});
}

void on_frame_time(Call& c) {
    float bad;
    c.answer.word(float_word(bad_answer(c.state, BadAnswer::frame_time, bad) ? bad : c.state.frame_dt));
}

void on_ground_z(Call& c) {
    if (!c.low_half(1, "height word has a high half")) return;
    if (!c.zeroed_buffer(2) || !c.zeroed_buffer(3)) return;
    // Both results are written below, so with a shared buffer the normal would overwrite the
    // height.
    if (c.args()[2] == c.args()[3]) {
        c.misuse("height and normal buffers are the same");
        return;
    }
    // Counted after the argument checks and before the lookup: a refused call is no probe, but one
    // that finds no ground is.
    ++c.state.totals.ground_probes;
    ++c.state.frame_counters.ground_probes;
    const Vec3 p = point_of(c.args());
    Ground ground;
    float bad;
    if (bad_answer(c.state, BadAnswer::ground, bad)) {
        c.state.count(&CallCounters::bad_grounds);
        ground.height = bad;
        ground.normal = {bad, bad, bad};
    } else if (!ground_at(c.state.world, p.x, p.y, p.z, ground)) {
        // Nothing is written on a miss, so both buffers keep the zeros they came with.
        c.flag(false);
        return;
    }
    write_plugin_memory(c.args()[2], &ground.height, sizeof ground.height);
    write_plugin_memory(c.args()[3], &ground.normal, sizeof ground.normal);
    c.flag(true);
}

void on_draw_light(Call& c) {
    // Once ok is false the remaining words are not tested, so a call with several bad words is
    // reported once.
    bool ok = c.low_half(1, "height word has a high half");
    for (unsigned i = 2; i < 7; ++i)
        ok = ok && c.low_half(i, "a colour, range or strength word has a high half");
    if (!ok) return;
    Light light;
    light.position = point_of(c.args());
    // The cast keeps the sign: 0xFFFFFFFF becomes -1 and is refused by the range test below.
    light.red = static_cast<int32_t>(c.args()[2]);
    light.green = static_cast<int32_t>(c.args()[3]);
    light.blue = static_cast<int32_t>(c.args()[4]);
    light.range = word_as_float(c.args()[5]);
    light.strength = word_as_float(c.args()[6]);
    for (int32_t v : {light.red, light.green, light.blue})
        if (v < 0 || v > 255) return c.misuse("colour outside 0..255");
    // Strength 0 is allowed, range 0 is not.
    if (!std::isfinite(light.range) || !std::isfinite(light.strength) || light.range <= 0 ||
        light.strength < 0)
        return c.misuse("range or strength not a usable number");
    c.state.lights.push_back(light);
    c.state.count(&CallCounters::lights);
}

void on_model_dimensions(Call& c) {
    if (!c.zeroed_buffer(1) || !c.zeroed_buffer(2)) return;
    if (c.args()[0] != chevron_model_id) return c.misuse("unknown model");
    // The chevron's box as the game reports it once the model is loaded.
    Vec3 lo{-0.499f, -0.175f, -0.325f}, hi{0.499f, -0.017f, 0.336f};
    // With box_unloaded_calls at 2, the first two calls that get this far see an empty box and the
    // third sees the real one. The answer word is 1 either way, so the caller has to look at the
    // box itself.
    if (c.state.box_calls++ < c.state.options.box_unloaded_calls) lo = hi = {};
    write_plugin_memory(c.args()[1], &lo, sizeof lo);
    write_plugin_memory(c.args()[2], &hi, sizeof hi);
    c.answer.word(1);
}

void on_create_marker(Call& c) {
    MarkerDesc desc;
    if (!read_plugin_memory(c.args()[0], &desc, sizeof desc))
        return c.misuse("description is not readable");
    DecodedMarker decoded = decode_marker_desc(desc);
    if (!decoded.ok) return c.misuse(decoded.error.c_str());
    Game::State& s = c.state;
    // A handle is taken only once the description has passed, so refused calls use up none.
    // Counting starts at 1001.
    decoded.object.handle = s.next_handle++;
    decoded.object.created_frame = s.frame;
    s.objects[decoded.object.handle] = decoded.object;
    s.most_objects = std::max(s.most_objects, s.objects.size());
    s.count(&CallCounters::creates);
    // Going through uint32_t keeps the high half zero, as on_delete_marker demands when the handle
    // comes back.
    c.answer.word(static_cast<uint32_t>(decoded.object.handle));
}

void on_delete_marker(Call& c) {
    if (!c.low_half(0, "handle word has a high half")) return;
    const auto handle = static_cast<int32_t>(c.args()[0]);
    // An unknown or already deleted handle is only counted, not reported as misuse, so the call
    // still ends as host_ok.
    if (c.state.objects.erase(handle)) c.state.count(&CallCounters::deletes);
    else c.state.count(&CallCounters::unknown_deletes);
}

// Reads a zero-terminated text in chunks of 64: for 70 characters the first chunk is taken whole
// and the second ends at its seventh byte. It gives up with false once 4096 characters or more
// have come without an end, and text then holds a part that must not be used.
bool read_text(uint64_t address, std::string& text) {
    text.clear();
    char chunk[64];
    while (text.size() < 4096) {
        if (!read_plugin_memory(address + text.size(), chunk, sizeof chunk)) {
            // The text may end just before unreadable memory: go byte by byte.
            char one;
            if (!read_plugin_memory(address + text.size(), &one, 1)) return false;
            if (!one) return true;
            text += one;
            continue;
        }
        const void* end = std::memchr(chunk, 0, sizeof chunk);
        if (end) {
            text.append(chunk, static_cast<const char*>(end) - chunk);
            return true;
        }
        text.append(chunk, sizeof chunk);
    }
    return false;
}

void on_show_hint(Call& c) {
    Hint hint;
    if (!read_text(c.args()[0], hint.title) || !read_text(c.args()[1], hint.message))
        return c.misuse("title or message is not a readable text");
    // A wrong duration is reported but the hint is still kept, whereas a non-zero trailing word
    // drops it.
    if (c.args()[2] != float_word(2.5f)) c.misuse("duration word is not the float 2.5");
    for (unsigned i = 3; i < 7; ++i)
        if (c.args()[i]) return c.misuse("trailing words are not 0");
    hint.frame = c.state.frame;
    c.state.hints.push_back(hint);
    c.state.count(&CallCounters::hints);
}

void dispatch(Call& c) {
    const uint64_t id = c.info.id;
    using namespace natives;
    if (id == player_character) return on_player_character(c);
    if (id == character_out_of_play) return on_character_out_of_play(c);
    if (id == character_vehicle) return on_character_vehicle(c);
    if (id == vehicle_model) return on_vehicle_model(c);
    for (int k = 0; k < 5; ++k)
        if (id == model_class_tests[k]) return on_model_class_test(c, k);
    if (id == screen_faded_out) return c.flag(c.state.faded);
    if (id == entity_position) return on_entity_position(c);
    if (id == waypoint_active) return c.flag(c.state.waypoint_set);
    if (id == waypoint_position) return on_waypoint_position(c);
    if (id == frame_time) return on_frame_time(c);
    if (id == entity_speed) return on_entity_speed(c);
    if (id == ground_z) return on_ground_z(c);
    if (id == draw_light) return on_draw_light(c);
    if (id == model_dimensions) return on_model_dimensions(c);
    if (id == natives::create_marker) return on_create_marker(c);
    if (id == natives::delete_marker) return on_delete_marker(c);
    if (id == hint_function_id) return on_show_hint(c);
}

// The generator's state after taking in one more value.
uint64_t mixed_in(uint64_t state, uint64_t value) {
    // next_random advances its argument, so it gets a local copy. Nesting these calls makes the
    // result depend on the order of the values as well.
    uint64_t s = state ^ value;
    return next_random(s);
}

bool fault_now(Game::State& state, uint64_t id) {
    const GameOptions& o = state.options;
    // A share of 0 or less turns faults off; an empty fault_ids makes every known function
    // eligible.
    if (o.fault_share <= 0) return false;
    if (!o.fault_ids.empty() && std::find(o.fault_ids.begin(), o.fault_ids.end(), id) == o.fault_ids.end())
        return false;
    // Each call draws from the seed, the frame, the function and how many
    // calls of it the frame has seen: the same run fails the same calls, and
    // a plug-in that makes one call more or fewer moves the failures of that
    // frame and function only.
    const uint64_t nth = state.frame_natives[id];
    const uint64_t draw = mixed_in(mixed_in(mixed_in(o.seed, state.frame), id), nth);
    // The top 53 bits, as many as a double holds exactly, are scaled into 0 up to but not
    // including 1. A draw of 2^63 gives 0.5, which fails at a share of 0.6 but not at 0.5; a share
    // of 1 fails every eligible call.
    return static_cast<double>(draw >> 11) * 0x1.0p-53 < o.fault_share;
}

}  // namespace

const char* native_name(uint64_t id) {
    const NativeInfo* info = find_native(id);
    return info ? info->name : "unknown";
}

// The process reads its own memory through the kernel, so an unmapped address gives an error
// return and not a signal. Addresses below 0x10000, null among them, are refused without asking,
// and a short copy counts as failure.
bool read_plugin_memory(uint64_t address, void* out, size_t size) {
    if (address < 0x10000) return false;
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool write_plugin_memory(uint64_t address, const void* data, size_t size) {
    if (address < 0x10000) return false;
    iovec local{const_cast<void*>(data), size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Counting comes first, so unknown and malformed calls are included and fault_now finds its call
// number. Then come the id, the call's shape, a possible injected fault, and last the handler.
int32_t invoke_native(Game::State& state, uint64_t id, NativeCall& call) {
    state.count(&CallCounters::natives);
    ++state.frame_natives[id];
    const NativeInfo* info = find_native(id);
    if (!info) {
        state.misuse(id, "0x%016llX: unknown game function", static_cast<unsigned long long>(id));
        return host_not_found;
    }
    if (call.size != sizeof(NativeCall))
        state.misuse(id, "%s: call size %u, not 304", info->name, call.size);
    if (call.reserved != 0) state.misuse(id, "%s: reserved word is not zero", info->name);
    // The handlers index args without checking the count, so a mismatch has to stop the call here.
    if (call.arg_count != info->args) {
        state.misuse(id, "%s: %u argument words, expected %u", info->name, call.arg_count, info->args);
        return host_invalid_arg;
    }
    // Decided before dispatch, so a failed call has no effect on the game: no light, marker or
    // hint. The result words are left alone and only their count is cleared.
    if (fault_now(state, id)) {
        state.count(&CallCounters::faults);
        call.result_count = 0;
        return state.options.fault_code;
    }
    Call c{state, *info, call, Answer(call)};
    // Taken after the size and reserved checks, so the return code reflects only misuse found by
    // the handler.
    const size_t errors_before = state.errors.size();
    dispatch(c);
    return state.errors.size() == errors_before ? host_ok : host_invalid_arg;
}

}  // namespace sim
