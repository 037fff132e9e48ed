// The game functions as the plug-in sees them: the player and the vehicle,
// the model classes, the ground probe, lights, the model box, hints, and the
// checks that report every call made wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "game_calls.h"

namespace {

using calls::Caller;
using calls::f;
using calls::ptr;
using calls::xy;
using sim::Game;
using sim::ModelClass;

// Gives each test a game on the bridge world and a caller bound to it. As the game is built from
// the world and the caller from the game, the three members must stay in this order.
class GameTest : public ::testing::Test {
protected:
    GameTest() : world(sim::make_bridge_over_road()), game(world), call{game} {}
    // A handle is two words and both are needed, so both are copied out before the next call
    // through the same caller replaces the results.
    sim::EntityHandle character() {
        call(natives::player_character, {});
        return {{call.word(0), call.word(1)}};
    }
    // Looks the character up first, then passes both words of its handle and a third word that
    // must be 0. A 1 there is reported as misuse.
    sim::EntityHandle vehicle() {
        const sim::EntityHandle c = character();
        call(natives::character_vehicle, {c.word[0], c.word[1], 0});
        return {{call.word(0), call.word(1)}};
    }
    // Makes any misuse recorded during a test a failure, even if the test never looks at the
    // errors. It covers the fixture's own game; a test that builds another Game has to check that
    // one's errors itself.
    void TearDown() override {
        if (expect_no_misuse) {
            for (const sim::MisuseError& e : game.errors()) ADD_FAILURE() << "misuse: " << e.what;
        }
    }
    sim::World world;
    Game game;
    Caller call;
    bool expect_no_misuse = true;
};

TEST_F(GameTest, PlayerVehicleAndTheirState) {
    // The speed is negative, as in reversing, so that the speed function below has to return 12
    // and not -12.
    game.set_vehicle_pose({10, 0, 15}, 0.5f, -12);
    game.begin_frame(0.02);
    const sim::EntityHandle c = character();
    EXPECT_NE(c.word[0], 0u);
    EXPECT_NE(c.word[1], 0u);  // both words matter
    const sim::EntityHandle v = vehicle();
    EXPECT_NE(v.word[0], c.word[0]);
    EXPECT_EQ(v.word[0], game.vehicle().handle.word[0]);
    call(natives::entity_position, {v.word[0], v.word[1], 0});
    EXPECT_EQ(call.vec3().x, 10);
    EXPECT_EQ(call.vec3().z, 15);
    call(natives::entity_speed, {v.word[0], v.word[1]});
    EXPECT_EQ(calls::as_float(call.word()), 12);  // speed has no sign
    call(natives::frame_time, {});
    EXPECT_FLOAT_EQ(calls::as_float(call.word()), 0.02f);

    // Each flag pairs a yes-or-no game function with the setter that switches its state. The
    // lambdas capture by reference and run within this test, while the fixture is alive.
    struct Flag {
        uint64_t id;
        std::function<void(bool)> set;
    } flags[] = {
        {natives::screen_faded_out, [&](bool on) { game.set_screen_faded(on); }},
        {natives::waypoint_active,
         [&](bool on) {
             // The two arms of the conditional must have the same type, and clear_waypoint returns
             // nothing, hence the cast to void.
             on ? (void)game.set_waypoint({0, 300, 15}) : game.clear_waypoint();
         }},
    };
    for (const Flag& flag : flags)
        for (bool on : {true, false}) {
            // On comes before off, so the loop ends with the screen shown and no waypoint. That is
            // why the waypoint is set again before its position is read.
            flag.set(on);
            call(flag.id, {});
            EXPECT_EQ(call.low(), on ? 1 : 0) << sim::native_name(flag.id);
        }
    game.set_waypoint({0, 300, 15});
    call(natives::waypoint_position, {});
    EXPECT_EQ(call.vec3().y, 300);

    // The state is put back afterwards so that the steps below run with a player who is in play.
    game.set_out_of_play(true);
    call(natives::character_out_of_play, {c.word[0], c.word[1]});
    EXPECT_NE(call.low(), 0);
    game.set_out_of_play(false);

    // On foot, the character has no vehicle and both words come back 0. The handle in v remains
    // usable, which the position and speed calls below rely on.
    game.leave_vehicle();
    call(natives::character_vehicle, {c.word[0], c.word[1], 0});
    EXPECT_EQ(call.word(0) | call.word(1), 0u);
    // The parked car is still in the world; the character walks away from it.
    game.set_character_position({40, 5, 15});
    call(natives::entity_position, {v.word[0], v.word[1], 0});
    EXPECT_EQ(call.vec3().x, 10);
    call(natives::entity_position, {c.word[0], c.word[1], 0});
    EXPECT_EQ(call.vec3().x, 40);
    call(natives::entity_speed, {v.word[0], v.word[1]});
    // The car was set to -12 at the start, so 0 here shows that leaving it also stops it.
    EXPECT_EQ(calls::as_float(call.word()), 0);

    game.set_player_present(false);
    call(natives::player_character, {});
    EXPECT_EQ(call.word(0) | call.word(1), 0u);
    game.set_player_present(true);
    // A player who goes away and returns gets a new handle, so a character handle must be asked
    // for again and not kept across the gap.
    EXPECT_NE(character().word[0], c.word[0]);  // a new character
}

// Puts the player in a vehicle of each class and asks all five tests about its model. A boat has
// yes = 0, so test 0 must answer 1 and tests 1 to 4 must answer 0; a car has -1 and gets five
// zeros.
TEST_F(GameTest, ModelClassTestsAnswerForTheirClass) {
    struct Case {
        ModelClass model_class;
        int yes;  // which of the five tests says yes, -1: none
    } cases[] = {{ModelClass::car, -1},    {ModelClass::bike, -1},      {ModelClass::boat, 0},
                 {ModelClass::jet_ski, 1}, {ModelClass::helicopter, 2}, {ModelClass::plane, 3},
                 {ModelClass::train, 4}};
    for (const Case& c : cases) {
        game.enter_vehicle(c.model_class);
        const sim::EntityHandle v = vehicle();
        call(natives::vehicle_model, {v.word[0], v.word[1]});
        const uint64_t model = call.word();
        EXPECT_EQ(model, sim::model_word(c.model_class));
        // Road classes are exactly those that none of the five tests claims, here car and bike. A
        // new class needs a row in the table that keeps to this.
        EXPECT_EQ(sim::is_road_class(c.model_class), c.yes < 0);
        for (int t = 0; t < 5; ++t) {
            call(natives::model_class_tests[t], {model});
            // Only the low byte is compared, as the answer of these tests is read from that byte.
            EXPECT_EQ(call.low() & 0xFF, t == c.yes ? 1 : 0)
                << sim::model_class_name(c.model_class) << " test " << t;
        }
    }
    // The model words differ in all their bits, not only the low half.
    EXPECT_NE(sim::model_word(ModelClass::car), sim::model_word(ModelClass::bike));
    // Car and bike have the same low 32 bits and differ only above them. Code that cuts a model
    // word down to 32 bits would take one for the other.
    EXPECT_EQ(static_cast<uint32_t>(sim::model_word(ModelClass::car)),
              static_cast<uint32_t>(sim::model_word(ModelClass::bike)));
}

// The handle of nothing (both words 0) and model word 0 are what an absent
// player or a failed read leaves the plug-in with: the game answers zeros
// and takes them for no mistake, while the player sits in a car of a class
// that would answer otherwise.
TEST_F(GameTest, CallsAboutNothingAnswerZeros) {
    // Every piece of state is set so that a real answer would not be zero: a boat, a position away
    // from the origin, a speed of 12 and a player out of play. A game that fell back on the
    // current player would be caught.
    game.enter_vehicle(ModelClass::boat);
    game.set_vehicle_pose({10, 20, 15}, 0.5f, 12);
    game.set_out_of_play(true);
    game.begin_frame(0.02);
    struct Case {
        const char* what;
        uint64_t id;
        std::vector<uint64_t> args;
    } cases[] = {
        {"out of play", natives::character_out_of_play, {0, 0}},
        {"vehicle of no character", natives::character_vehicle, {0, 0, 0}},
        {"model of no vehicle", natives::vehicle_model, {0, 0}},
        {"position of nothing", natives::entity_position, {0, 0, 0}},
        {"speed of nothing", natives::entity_speed, {0, 0}},
        {"boat test of no model", natives::model_class_tests[0], {0}},
        {"jet ski test of no model", natives::model_class_tests[1], {0}},
        {"helicopter test of no model", natives::model_class_tests[2], {0}},
        {"plane test of no model", natives::model_class_tests[3], {0}},
        {"train test of no model", natives::model_class_tests[4], {0}},
    };
    for (const Case& k : cases) {
        // The call is put together by hand so that the result words can be filled beforehand. The
        // size field must hold the size of the structure, or the call is reported as misuse.
        NativeCall nc{};
        nc.size = sizeof nc;
        nc.arg_count = static_cast<uint32_t>(k.args.size());
        std::copy(k.args.begin(), k.args.end(), nc.args);
        // With every bit set in advance, a zero afterwards proves that the game wrote that word.
        // Words left untouched would still be all ones.
        std::fill(std::begin(nc.results), std::end(nc.results), ~0ull);  // left over from an earlier call
        EXPECT_EQ(game.invoke(k.id, nc), host_ok) << k.what;
        for (uint64_t word : nc.results) EXPECT_EQ(word, 0u) << k.what;
    }
    // The same calls about the player and the boat answer non-zero.
    const sim::EntityHandle c = character();
    // This is the counter-check: without it, the zeros above could also come from a game that
    // answers zero to everything.
    const sim::EntityHandle v = vehicle();
    call(natives::character_out_of_play, {c.word[0], c.word[1]});
    EXPECT_NE(call.low(), 0);
    call(natives::entity_speed, {v.word[0], v.word[1]});
    EXPECT_EQ(calls::as_float(call.word()), 12);
    call(natives::model_class_tests[0], {sim::model_word(ModelClass::boat)});
    EXPECT_EQ(call.low(), 1);
}

// With noisy results the game puts other bits in the high half of a yes-or-no result. A caller
// must look at the low half alone.
TEST_F(GameTest, NoisyResultsKeepTheLowHalf) {
    sim::GameOptions options;
    options.noisy_byte_results = true;
    Game noisy(world, options);
    Caller c{noisy};
    noisy.set_screen_faded(true);
    c(natives::screen_faded_out, {});
    EXPECT_EQ(c.low(), 1);
    EXPECT_NE(c.word() >> 32, 0u);
    // This is the case that matters: the answer is no, yet the whole word is not 0, so code that
    // tests all 64 bits would read it as yes.
    c(natives::model_class_tests[0], {sim::model_word(ModelClass::car)});
    EXPECT_EQ(c.low(), 0);
    EXPECT_NE(c.word() >> 32, 0u);
}

TEST_F(GameTest, GroundProbeAnswersFromTheWorld) {
    // Surfaces are listed from the top down at this spot: entry 0 is the bridge deck and entry 1
    // the next surface below it.
    const float deck = sim::surfaces_at(world, 0, 0)[0].height;
    // The probe finds the first surface below its starting height. From deck + 3 that is the deck,
    // from deck - 1 it is the surface under the bridge, and from 0 there is none, so height and
    // normal stay 0.
    struct Case {
        float z_from;
        bool found;
        float height;
    } cases[] = {{deck + 3, true, deck},
                 {deck - 1, true, sim::surfaces_at(world, 0, 0)[1].height},
                 {0, false, 0}};
    for (const Case& c : cases) {
        // The buffers are made anew for each probe because the game reports one that is not
        // zeroed. They are larger than the single height needs, so a write past it would show in
        // height[1].
        float height[8] = {};
        float normal[8] = {};
        call(natives::ground_z, {xy(0, 0), f(c.z_from), ptr(height), ptr(normal)});
        EXPECT_EQ(call.low() & 0xFF, c.found ? 1 : 0) << c.z_from;
        EXPECT_EQ(height[0], c.height) << c.z_from;
        EXPECT_EQ(normal[2], c.found ? 1.0f : 0.0f) << c.z_from;
        EXPECT_EQ(height[1], 0);  // nothing beyond what the call fills
    }
    // The probe that found nothing counts too.
    EXPECT_EQ(game.totals().ground_probes, 3u);
}

// A light has to be drawn again in each frame it should be seen in. The test draws two, checks how
// they were recorded and then opens the next frame.
TEST_F(GameTest, LightsLastOneFrame) {
    game.begin_frame(1.0 / 60);
    call(natives::draw_light, {xy(1, 2), f(3), 255, 110, 0, f(5), f(2.5f)});
    call(natives::draw_light, {xy(4, 5), f(6), 0, 0, 255, f(8), f(1)});
    ASSERT_EQ(game.lights().size(), 2u);
    const sim::Light& light = game.lights()[0];
    EXPECT_EQ(light.position.z, 3);
    EXPECT_EQ(light.green, 110);
    EXPECT_EQ(light.range, 5);
    EXPECT_EQ(light.strength, 2.5f);
    EXPECT_EQ(game.frame_counters().lights, 2u);
    // Calls are also counted by function within the frame, so the two light calls appear under one
    // id.
    EXPECT_EQ(game.frame_natives().at(natives::draw_light), 2u);
    // A new frame clears the lights, the frame counters and the calls by function, while the
    // totals run on and still show 2 lights.
    game.begin_frame(1.0 / 60);
    EXPECT_TRUE(game.lights().empty());
    EXPECT_EQ(game.frame_counters().natives, 0u);
    EXPECT_TRUE(game.frame_natives().empty());
    EXPECT_EQ(game.totals().lights, 2u);
}

// Models the first call about a box arriving before its model is loaded: the call succeeds but
// both corners are 0.
TEST_F(GameTest, ModelBoxOfNoSizeAtFirst) {
    sim::GameOptions options;
    options.box_unloaded_calls = 1;
    Game game2(world, options);
    Caller c{game2};
    // The order matters. The first call uses up the one unloaded answer and the second gets the
    // real box, 0.998 wide. Both return host_ok, so a caller has to look at the size to know
    // whether the box is there yet.
    for (bool loaded : {false, true}) {
        float lo[8] = {}, hi[8] = {};
        c(natives::model_dimensions, {chevron_model_id, ptr(lo), ptr(hi)});
        EXPECT_EQ(c.result, host_ok);
        EXPECT_EQ(hi[0] - lo[0], loaded ? 0.998f : 0.0f);
        EXPECT_EQ(lo[1], loaded ? -0.175f : 0.0f);
    }
    EXPECT_TRUE(game2.errors().empty());
}

TEST_F(GameTest, HintByLookedUpId) {
    // The hint function has no fixed id in this test; its id is looked up by name before the call,
    // and an unknown name gives host_not_found.
    uint64_t id = 0;
    EXPECT_EQ(game.lookup("TAMO::_SHOW_HINT", id), host_ok);
    EXPECT_EQ(id, game.hint_id());
    uint64_t other = 0;
    EXPECT_EQ(game.lookup("TAMO::_SHOW_SOMETHING", other), host_not_found);
    const char* title = "Routelume";
    const char* message = "arrows on";
    // The call takes seven words. The duration has to be 2.5, as the misuse test below shows that
    // 2 is reported.
    call(id, {ptr(title), ptr(message), f(2.5f), 0, 0, 0, 0});
    ASSERT_EQ(game.hints().size(), 1u);
    EXPECT_EQ(game.hints()[0].title, "Routelume");
    EXPECT_EQ(game.hints()[0].message, "arrows on");
}

// Each call the plug-in could get wrong is reported, naming the function.
TEST_F(GameTest, MisusedCallsAreReported) {
    // Errors are what this test wants, so the check in TearDown is switched off.
    expect_no_misuse = false;
    const sim::EntityHandle c = character();
    const sim::EntityHandle v = vehicle();
    // Serves as two buffers of eight floats, at zeroed and zeroed + 8, so that cases about another
    // mistake do not trip over the check for zeroed buffers. The dirty one starts with a 1 to
    // trigger that check.
    static float zeroed[16] = {};
    static float dirty[8] = {1};
    static const char* text = "text";
    struct Case {
        const char* what;
        uint64_t id;
        std::vector<uint64_t> args;
        const char* report;
    } cases[] = {
        {"argument count", natives::player_character, {0}, "1 argument words, expected 0"},
        {"one word of a handle", natives::character_out_of_play, {c.word[0], 0}, "unknown entity handle"},
        {"the other word alone", natives::entity_position, {0, v.word[1], 0}, "unknown entity handle"},
        {"character where a vehicle goes",
         natives::vehicle_model,
         {c.word[0], c.word[1]},
         "not a vehicle"},
        {"no 0 after the handle",
         natives::character_vehicle,
         {c.word[0], c.word[1], 1},
         "third word is not 0"},
        {"float with a high half",
         natives::ground_z,
         {xy(0, 0), f(20) | 1ull << 40, ptr(zeroed), ptr(zeroed + 8)},
         "high half"},
        {"buffer not zeroed", natives::ground_z, {xy(0, 0), f(20), ptr(dirty), ptr(zeroed)}, "not zeroed"},
        {"no buffer", natives::ground_z, {xy(0, 0), f(20), 0, ptr(zeroed)}, "readable"},
        {"colour out of range", natives::draw_light, {xy(0, 0), f(1), 300, 0, 0, f(5), f(1)}, "colour"},
        {"unknown model word", natives::model_class_tests[2], {12345}, "unknown model word"},
        {"unknown model box",
         natives::model_dimensions,
         {42, ptr(zeroed), ptr(zeroed + 8)},
         "unknown model"},
        {"handle with a high half", natives::delete_marker, {1ull << 32 | 5}, "high half"},
        {"hint duration", 0, {ptr(text), ptr(text), f(2), 0, 0, 0, 0}, "2.5"},
        {"unknown function", 0x1234, {}, "unknown game function"},
        {"speed of nothing", natives::entity_speed, {v.word[0] + 100, v.word[1]}, "unknown entity handle"},
    };
    // Each case must both return something other than host_ok and add a report with the expected
    // words. The calls are built directly, so that wrong argument counts and high halves reach the
    // game as listed.
    for (const Case& k : cases) {
        const size_t before = game.errors().size();
        // An id of 0 in the table stands for the hint function, whose id is known only from the
        // game at run time.
        const uint64_t id = k.id ? k.id : game.hint_id();
        NativeCall nc{};
        nc.size = sizeof nc;
        nc.arg_count = static_cast<uint32_t>(k.args.size());
        std::copy(k.args.begin(), k.args.end(), nc.args);
        EXPECT_NE(game.invoke(id, nc), host_ok) << k.what;
        // This is an assertion and not an expectation because the next line reads the last error,
        // which must exist.
        ASSERT_TRUE(call.misuse_since(before, k.report)) << k.what;
        EXPECT_EQ(game.errors().back().frame, game.frame());
    }
    // A call context of the wrong size or with its reserved word set.
    const size_t before = game.errors().size();
    NativeCall nc{};
    // One call carries two mistakes and both must be reported, so the checks may not stop at the
    // first.
    nc.size = 300;
    nc.reserved = 7;
    game.invoke(natives::frame_time, nc);
    EXPECT_TRUE(call.misuse_since(before, "call size 300"));
    EXPECT_TRUE(call.misuse_since(before, "reserved"));
}

TEST_F(GameTest, FaultInjectionFailsAShareOfCalls) {
    // Two rows share a rate but not a seed, to compare their patterns later; the other rows try a
    // low and a high rate.
    struct Case {
        double share;
        uint64_t seed;
    } cases[] = {{0.25, 1}, {0.25, 2}, {0.05, 1}, {0.6, 9}};
    std::vector<std::vector<bool>> patterns;
    for (const Case& c : cases) {
        sim::GameOptions options;
        options.fault_share = c.share;
        options.seed = c.seed;
        options.fault_code = host_internal;
        Game faulty(world, options);
        Caller k{faulty};
        // All 4000 calls fall in the same frame and go to the same function, so what tells them
        // apart is their count within the frame.
        constexpr int n = 4000;
        std::vector<bool> pattern;
        for (int i = 0; i < n; ++i) {
            k(natives::frame_time, {});
            pattern.push_back(k.result != host_ok);
            if (k.result != host_ok) {
                EXPECT_EQ(k.result, host_internal);
                // A failed call must not claim any results, or a caller could read old words as an
                // answer.
                EXPECT_EQ(k.call.result_count, 0u);
            }
        }
        const double failed = std::count(pattern.begin(), pattern.end(), true);
        // The allowed distance is five standard deviations of a random share. For 0.25 that is 5 *
        // sqrt(0.25 * 0.75 / 4000), about 0.034, so roughly 863 to 1137 failures pass.
        EXPECT_NEAR(failed / n, c.share, 5 * std::sqrt(c.share * (1 - c.share) / n)) << c.share;
        EXPECT_EQ(faulty.totals().faults, failed);
        patterns.push_back(pattern);
    }
    EXPECT_NE(patterns[0], patterns[1]);  // another seed, other calls fail
    // The same seed fails the same calls.
    sim::GameOptions options;
    // The seed is left at its default here, while pattern 0 was drawn with seed 1. The test
    // therefore also depends on the default giving the same draw as seed 1.
    options.fault_share = 0.25;
    Game again(world, options);
    Caller k{again};
    for (int i = 0; i < 200; ++i) {
        k(natives::frame_time, {});
        ASSERT_EQ(k.result != host_ok, patterns[0][i]) << i;
    }
}

// Failures are drawn by frame, function and count within the frame: a call
// more in one frame (of another function before, of the same one after)
// leaves every other call failing or not as before.
TEST_F(GameTest, FaultInjectionOfACallDoesNotHangOnTheCallsBeforeIt) {
    // Runs 40 frames of the same five calls and records which fail, 200 entries in all. The extra
    // calls are left out of the pattern, so both runs can be compared entry by entry.
    auto failures = [this](bool extra_calls) {
        sim::GameOptions options;
        options.fault_share = 0.25;
        Game faulty(world, options);
        Caller k{faulty};
        std::vector<bool> pattern;
        for (int frame = 0; frame < 40; ++frame) {
            faulty.begin_frame(1.0 / 60);
            // The extra call goes to a function that is not in the list, so it may come first
            // without changing the count of any listed call.
            if (extra_calls && frame == 5) k(natives::player_character, {});
            for (uint64_t id : {natives::frame_time, natives::waypoint_active, natives::frame_time,
                                natives::waypoint_active, natives::frame_time}) {
                k(id, {});
                pattern.push_back(k.result != host_ok);
            }
            // This extra call is the fourth of its function in the frame and has to come last.
            // Placed first, it would take count one and push the three recorded calls along by
            // one.
            if (extra_calls && frame == 5) k(natives::frame_time, {});
        }
        return pattern;
    };
    const std::vector<bool> plain = failures(false);
    // About 50 of the 200 calls should fail. Asking for more than 10 keeps the comparison from
    // passing on two patterns without failures.
    EXPECT_GT(std::count(plain.begin(), plain.end(), true), 10);
    EXPECT_EQ(failures(true), plain);
}

// A share of 1 fails every call the faults apply to, so the success of frame_time shows that the
// list of ids limits them.
TEST_F(GameTest, FaultInjectionOnlyOfListedFunctions) {
    sim::GameOptions options;
    options.fault_share = 1;
    options.fault_ids = {natives::create_marker};
    Game faulty(world, options);
    Caller k{faulty};
    k(natives::frame_time, {});
    EXPECT_EQ(k.result, host_ok);
    // The description can stay empty because the call is meant to fail by injection. The registry
    // must then be empty as well: a failed create leaves no object behind.
    MarkerDesc desc{};
    k(natives::create_marker, {ptr(&desc)});
    EXPECT_EQ(k.result, host_unavailable);
    EXPECT_TRUE(faulty.objects().empty());
}

}  // namespace
