// Whether chevrons may show this pass: the toggle, the player, the vehicle and
// its class, the screen.
#include "pass/pass.h"
#include "settings/settings.h"

namespace {

struct Handle {
    uint64_t word[2];
};

bool is_none(Handle h) { return h.word[0] == 0 && h.word[1] == 0; }

Handle handle_result(const uint64_t* results) { return {{results[0], results[1]}}; }

bool out_of_play(Handle character) {
    native_begin(natives::character_out_of_play);
    native_push_handle(character.word);
    return result_int(native_invoke()) != 0;
}

Handle character_vehicle(Handle character) {
    native_begin(natives::character_vehicle);
    native_push_handle(character.word);
    native_push(0);
    return handle_result(native_invoke());
}

uint64_t vehicle_model(Handle vehicle) {
    native_begin(natives::vehicle_model);
    native_push_handle(vehicle.word);
    return native_invoke()[0];
}

// The class tests answer a byte; the rest of the result word is not theirs.
bool in_model_class(uint64_t test, uint64_t model) {
    native_begin(test);
    native_push(model);
    return static_cast<uint8_t>(native_invoke()[0]) != 0;
}

// The class tests are asked only when the model changes. A test that failed
// counts as a no for this pass only: kept, it would make a boat a car until
// the player changes vehicle.
bool road_vehicle(uint64_t model) {
    if (model == pass.road_vehicle_cache.model) return pass.road_vehicle_cache.road_vehicle;
    bool road = true;
    bool sure = true;
    for (uint64_t test : natives::model_class_tests) {
        if (in_model_class(test, model)) {
            road = false;
            break;
        }
        sure = sure && !native_failed();
    }
    if (sure) pass.road_vehicle_cache = {model, road};
    return road;
}

bool screen_faded_out() {
    native_begin(natives::screen_faded_out);
    return result_int(native_invoke()) != 0;
}

}  // namespace

void read_player(uint64_t player[2]) {
    native_begin(natives::player_character);
    const uint64_t* results = native_invoke();
    player[0] = results[0];
    player[1] = results[1];
}

bool check_visibility(const uint64_t player[2], uint64_t vehicle[2], const char*& reason) {
    if (!settings.General.Enabled) {
        reason = "off (toggle key)";
        return false;
    }
    const Handle character{{player[0], player[1]}};
    if (is_none(character) || out_of_play(character)) {
        reason = "no player";
        return false;
    }
    const Handle car = character_vehicle(character);
    if (is_none(car)) {
        reason = "not in a vehicle";
        return false;
    }
    if (settings.General.RoadVehiclesOnly && !road_vehicle(vehicle_model(car))) {
        reason = "not a road vehicle";
        return false;
    }
    if (screen_faded_out()) {
        reason = "screen faded";
        return false;
    }
    vehicle[0] = car.word[0];
    vehicle[1] = car.word[1];
    reason = "";
    return true;
}
