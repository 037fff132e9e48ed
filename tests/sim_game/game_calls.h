// Calling the simulated game as the plug-in does: a call context filled word
// by word and handed over by id.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "game/game.h"

namespace calls {

inline uint64_t f(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
inline uint64_t xy(float x, float y) { return f(x) | f(y) << 32; }
inline uint64_t ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline float as_float(uint64_t word) {
    float value;
    const uint32_t low = static_cast<uint32_t>(word);
    std::memcpy(&value, &low, 4);
    return value;
}

struct Caller {
    sim::Game& game;
    NativeCall call{};
    int32_t result = 0;

    int32_t operator()(uint64_t id, std::initializer_list<uint64_t> args) {
        call = NativeCall{};
        call.size = sizeof(NativeCall);
        call.arg_count = static_cast<uint32_t>(args.size());
        size_t i = 0;
        for (uint64_t word : args) call.args[i++] = word;
        result = game.invoke(id, call);
        return result;
    }
    uint64_t word(int i = 0) const { return call.results[i]; }
    int32_t low(int i = 0) const { return static_cast<int32_t>(call.results[i]); }
    Vec3 vec3() const {
        Vec3 v;
        std::memcpy(&v, call.results, sizeof v);
        return v;
    }
    // Whether the game recorded a misuse since `before` whose text holds `what`.
    bool misuse_since(size_t before, const std::string& what) const {
        const auto& errors = game.errors();
        for (size_t i = before; i < errors.size(); ++i)
            if (errors[i].what.find(what) != std::string::npos) return true;
        return false;
    }
};

}  // namespace calls
