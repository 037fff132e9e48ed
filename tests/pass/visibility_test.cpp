/*
 * Runs check_visibility against a simulated game and compares its answer, its reason text and the
 * game functions it asked. The table-driven cases change one condition each, so the calls made
 * show where the chain of checks stopped. The remaining tests follow the road vehicle cache over
 * several checks: when it saves class tests, when it must not keep an answer and what a steady
 * pass costs. The settings and the cache are globals shared by the tests, so they have to be reset
 * around each one. The player is read by read_player first, and the check works on that result.
 */
#include <gtest/gtest.h>

#include <string>

#include "arrows/arrows.h"
#include "pass/pass.h"
#include "settings/settings.h"
#include "support/game_double.h"

namespace {

using game_double::GameDouble;
using game_double::ScopedGameHost;

// The tests enter the helicopter and boat models in the simulated game's class lists. The car is
// entered in none, so it passes as a road vehicle only after all five class tests have said no.
constexpr uint64_t car_model = 0xB779A091;
constexpr uint64_t helicopter_model = 0x2F03547B;
constexpr uint64_t boat_model = 0x107F392C;

// One condition to arrange and what the check must then answer. `arrange` may change the simulated
// game or the global settings.
struct VisibilityCase {
    const char* name;
    void (*arrange)(GameDouble& game);
    bool visible;
    const char* reason;
    // Game functions the check must have asked, and those it must not have.
    std::vector<uint64_t> asked;
    // A function in neither list is not checked, apart from the player's read, which the test body
    // rules out for every case.
    std::vector<uint64_t> not_asked;
};

// Sums the calls over all class tests, as the cache tests care how many ran and not which.
int class_tests_asked(const GameDouble& game) {
    int total = 0;
    for (uint64_t test : natives::model_class_tests) total += game.calls_of(test);
    return total;
}

// Rows follow the order of the checks: switch, player, out of play, vehicle, road vehicle, screen
// fade. Class tests stop at the first yes, so the helicopter, listed under index 2, is asked about
// three times and never reaches tests 3 and 4. The junk answer 0xDEADBEEF00000100 has a low byte
// of 0 and must read as no, since only that byte counts. A model of 0 stands for a failed query:
// the vehicle passes and no class test is run.
const VisibilityCase visibility_cases[] = {
    {"switched_off",
     [](GameDouble&) { settings.General.Enabled = false; },
     false,
     "off (toggle key)",
     {},
     {natives::player_character}},
    {"no_character",
     [](GameDouble& g) { g.player_exists = false; },
     false,
     "no player",
     {},
     {natives::character_out_of_play, natives::character_vehicle}},
    {"character_out_of_play",
     [](GameDouble& g) { g.out_of_play = true; },
     false,
     "no player",
     {natives::character_out_of_play},
     {natives::character_vehicle}},
    {"on_foot",
     [](GameDouble& g) { g.in_vehicle = false; },
     false,
     "not in a vehicle",
     {natives::character_vehicle},
     {natives::vehicle_model, natives::screen_faded_out}},
    {"helicopter",
     [](GameDouble& g) { g.vehicle_model = helicopter_model; },
     false,
     "not a road vehicle",
     {natives::model_class_tests[0], natives::model_class_tests[1], natives::model_class_tests[2]},
     {natives::model_class_tests[3], natives::model_class_tests[4], natives::screen_faded_out}},
    {"helicopter_allowed",
     [](GameDouble& g) {
         // With the setting off, neither the model nor its class is asked for, so the same
         // helicopter that is refused above becomes visible.
         g.vehicle_model = helicopter_model;
         settings.General.RoadVehiclesOnly = false;
     },
     true,
     "",
     {natives::screen_faded_out},
     {natives::vehicle_model, natives::model_class_tests[0]}},
    {"junk_above_the_class_answers_byte",
     [](GameDouble& g) { g.class_answer_upper_bits = 0xDEADBEEF00000100ull; },
     true,
     "",
     {natives::model_class_tests[0], natives::model_class_tests[4], natives::screen_faded_out},
     {}},
    {"screen_faded",
     [](GameDouble& g) { g.screen_faded = true; },
     false,
     "screen faded",
     {natives::screen_faded_out},
     {}},
    {"failed_model_query_counts_as_road_vehicle",
     [](GameDouble& g) { g.vehicle_model = 0; },
     true,
     "",
     {natives::vehicle_model, natives::screen_faded_out},
     {natives::model_class_tests[0]}},
    {"car",
     [](GameDouble&) {},
     true,
     "",
     {natives::character_out_of_play, natives::character_vehicle, natives::vehicle_model,
      natives::model_class_tests[0], natives::model_class_tests[4], natives::screen_faded_out},
     {}},
};

class CheckVisibility : public ::testing::TestWithParam<VisibilityCase> {
protected:
    void SetUp() override {
        game.class_models[2] = {helicopter_model};
        game.class_models[0] = {boat_model};
        // A model remembered from an earlier case would skip the class tests and break the
        // expected count of one call each.
        pass.road_vehicle_cache = RoadVehicleCache{};
    }
    // Some cases change these global settings, and a value left behind would reach every test that
    // runs later in the process.
    void TearDown() override {
        settings.General.Enabled = true;
        settings.General.RoadVehiclesOnly = true;
    }
    GameDouble game;
};

TEST_P(CheckVisibility, FirstFailingConditionGivesTheReason) {
    const VisibilityCase& c = GetParam();
    ScopedGameHost host(game);
    // The arrangement has to come before the player is read, or a case without a character would
    // still be checked with a valid player.
    c.arrange(game);
    // The loop reads the player once a frame; the check works on that read.
    uint64_t player[2];
    read_player(player);
    // Clears the count of the read just made, so that the numbers below belong to check_visibility
    // alone.
    game.reset_calls();
    uint64_t vehicle[2] = {0, 0};
    const char* reason = nullptr;
    ASSERT_EQ(check_visibility(player, vehicle, reason), c.visible);
    // Visible cases need a reason too: an empty string, not null.
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, c.reason);
    // The vehicle is compared only on success; what the array holds after a refusal is left open.
    if (c.visible) {
        EXPECT_EQ(vehicle[0], game.vehicle[0]);
        EXPECT_EQ(vehicle[1], game.vehicle[1]);
    }
    for (uint64_t id : c.asked) EXPECT_EQ(game.calls_of(id), 1) << std::hex << id;
    for (uint64_t id : c.not_asked) EXPECT_EQ(game.calls_of(id), 0) << std::hex << id;
    EXPECT_EQ(game.calls_of(natives::player_character), 0) << "the player is read once a frame";
    EXPECT_TRUE(game.misuse.empty());
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CheckVisibility, ::testing::ValuesIn(visibility_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cache remembers one model with its answer. A repeated model costs no class test, and a
// change of model in either direction asks again.
TEST(RoadVehicleCacheTest, ClassTestsOnlyWhenTheModelChanges) {
    GameDouble game;
    game.class_models[0] = {boat_model};
    ScopedGameHost host(game);
    pass.road_vehicle_cache = RoadVehicleCache{};
    uint64_t player[2];
    read_player(player);
    uint64_t vehicle[2];
    const char* reason = nullptr;

    struct Step {
        uint64_t model;
        bool visible;
        int class_tests;  // asked during this step
    };
    // The last step shows that only the latest model is kept: the boat was answered in the first
    // step, but after the car it has to be tested again. It costs one call because the first test
    // says yes, while the car costs five because every test says no.
    const Step steps[] = {
        {boat_model, false, 1},                        // the first test already says boat
        {boat_model, false, 0}, {car_model, true, 5},  // out of the boat into a car
        {car_model, true, 0},   {car_model, true, 0}, {boat_model, false, 1},
    };
    for (const Step& step : steps) {
        game.vehicle_model = step.model;
        game.reset_calls();
        EXPECT_EQ(check_visibility(player, vehicle, reason), step.visible) << std::hex << step.model;
        EXPECT_EQ(class_tests_asked(game), step.class_tests) << std::hex << step.model;
        EXPECT_EQ(pass.road_vehicle_cache.model, step.model);
        EXPECT_EQ(pass.road_vehicle_cache.road_vehicle, step.visible);
    }
}

// A boat whose class test failed once is a road vehicle for that pass only.
TEST(RoadVehicleCacheTest, AFailedClassTestIsNotKept) {
    GameDouble game;
    game.class_models[0] = {boat_model};
    game.vehicle_model = boat_model;
    ScopedGameHost host(game);
    pass.road_vehicle_cache = RoadVehicleCache{};
    uint64_t player[2];
    read_player(player);
    uint64_t vehicle[2];
    const char* reason = nullptr;
    // With its first class test failing, the boat gets no yes from any test and passes as a road
    // vehicle.
    game.failing = {natives::model_class_tests[0]};
    EXPECT_TRUE(check_visibility(player, vehicle, reason));
    game.failing.clear();
    game.reset_calls();
    EXPECT_FALSE(check_visibility(player, vehicle, reason));
    EXPECT_STREQ(reason, "not a road vehicle");
    // Had the answer from the failed pass been kept, this would be 0 and the boat would still be
    // visible.
    EXPECT_EQ(class_tests_asked(game), 1);
    EXPECT_EQ(pass.road_vehicle_cache.model, boat_model);
}

// A normal pass with the plug-in on and the same car asks five game functions,
// the player's read among them.
TEST(RoadVehicleCacheTest, SteadyPassCostsFiveCalls) {
    GameDouble game;
    ScopedGameHost host(game);
    pass.road_vehicle_cache = RoadVehicleCache{};
    uint64_t player[2];
    uint64_t vehicle[2];
    const char* reason = nullptr;
    read_player(player);
    // The first check fills the cache and pays for the class tests, so it is left out of the
    // count.
    ASSERT_TRUE(check_visibility(player, vehicle, reason));
    game.reset_calls();
    read_player(player);
    ASSERT_TRUE(check_visibility(player, vehicle, reason));
    // The five are the player's character, whether it is out of play, its vehicle, the vehicle's
    // model and the screen fade. The model is asked for on every pass because the cache is looked
    // up by it.
    EXPECT_EQ(game.total_calls(), 5);
}

}  // namespace
