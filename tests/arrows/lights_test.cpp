// The glow lights under the nearest arrows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "arrows/arrows.h"
#include "plugin_world.h"
#include "settings/settings.h"
#include "support/game_double.h"

using game_double::GameDouble;
using game_double::ScopedGameHost;

namespace {

// Each test fills the global arrow list by hand and calls add_lights() once its settings are in
// place, then reads what reached the game double; no frame pass runs.
class Lights : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings and arrows are globals shared between tests, so they are reset on both sides of
        // a test. Glow is switched on after the reset, so the reset cannot undo it.
        reset_module_state();
        settings.Arrows.Glow = true;
    }
    void TearDown() override { reset_module_state(); }

    // n arrows 10 m apart with objects at full fade.
    void show_arrows(int n, Vec3 normal = {0, 0, 1}) {
        // Arrow i stands at x = 10 * i, so a light's x tells which arrow it belongs to. A second
        // call would append to the list, not replace it.
        for (int i = 0; i < n; ++i) {
            Chevron record;
            record.road_point = {10.0f * static_cast<float>(i), 5, 2};
            record.normal = normal;
            record.fade_level = 1;
            record.marker = 100 + i;  // objects the game holds
            markers.arrows.push_back(record);
        }
    }

    GameDouble game;
    // Declared after the double it refers to, so it is destroyed first.
    ScopedGameHost host{game};
};

TEST_F(Lights, TheThreeNearestGetAnOrangeLightAboveTheRoad) {
    show_arrows(5);
    add_lights();
    ASSERT_EQ(game.lights.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& light = game.lights[i];
        EXPECT_FLOAT_EQ(light.position.x, 10.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(light.position.y, 5);
        EXPECT_NEAR(light.position.z, 2 + 0.93f, 1e-5f);
        EXPECT_EQ(light.rgb[0], 255);
        EXPECT_EQ(light.rgb[1], 110);
        EXPECT_EQ(light.rgb[2], 0);
        EXPECT_FLOAT_EQ(light.range, 5);
        EXPECT_FLOAT_EQ(light.strength, 5);
    }
}

TEST_F(Lights, FollowTheRoadNormal) {
    // Unit length (0.36 + 0.64 = 1), so the 0.93 m offset splits into 0.558 along x and 0.744 up.
    Vec3 tilted{0.6f, 0, 0.8f};
    show_arrows(1, tilted);
    add_lights();
    ASSERT_EQ(game.lights.size(), 1u);
    EXPECT_NEAR(game.lights[0].position.x, 0.6f * 0.93f, 1e-5f);
    EXPECT_NEAR(game.lights[0].position.z, 2 + 0.8f * 0.93f, 1e-5f);
}

struct FadeCase {
    const char* name;
    float level;
    bool lit;
    // Compared only when lit is true; the unlit cases carry 0 as a filler.
    float strength;
};
void PrintTo(const FadeCase& c, std::ostream* out) { *out << c.name; }

class LightFade : public Lights, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(LightFade, StrengthFollowsTheFade) {
    const FadeCase& c = GetParam();
    show_arrows(1);
    markers.arrows[0].fade_level = c.level;
    add_lights();
    ASSERT_EQ(game.lights.size(), c.lit ? 1u : 0u);
    if (c.lit) { EXPECT_FLOAT_EQ(game.lights[0].strength, c.strength); }
}

// Strength is the default 5 times the fade level: 0.02 gives 0.1 and 0.5 gives 2.5. The threshold
// of 0.02 is itself lit.
INSTANTIATE_TEST_SUITE_P(Levels, LightFade,
                         ::testing::Values(FadeCase{"fading_in_0_01", 0.01f, false, 0},
                                           FadeCase{"just_below_0_02", 0.0199f, false, 0},
                                           FadeCase{"at_0_02", 0.02f, true, 0.1f},
                                           FadeCase{"half", 0.5f, true, 2.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lights, NoneWhenOffOrWithZeroLights) {
    show_arrows(3);
    settings.Arrows.Glow = false;
    add_lights();
    settings.Arrows.Glow = true;
    settings.Arrows.GlowMaxLights = 0;
    add_lights();
    // The count spans both calls above, so neither the switch nor the zero limit may reach the
    // game at all.
    EXPECT_EQ(game.total_calls(), 0);
}

// A marker of 0 means no object. Such arrows do not use up one of the three lights: 0 and 2 are
// skipped, 1, 3 and 4 are lit, and 5 is over the limit.
TEST_F(Lights, ArrowsWithoutObjectsArePassedOver) {
    show_arrows(6);
    markers.arrows[0].marker = 0;
    markers.arrows[2].marker = 0;
    markers.arrows[3].leaving = true;  // still visible: counts
    markers.arrows[3].fade_level = 0.6f;
    add_lights();
    ASSERT_EQ(game.lights.size(), 3u);
    EXPECT_FLOAT_EQ(game.lights[0].position.x, 10);
    EXPECT_FLOAT_EQ(game.lights[1].position.x, 30);
    // The leaving arrow is dimmed by its own fade: 5 * 0.6 = 3.
    EXPECT_FLOAT_EQ(game.lights[1].strength, 3);
    EXPECT_FLOAT_EQ(game.lights[2].position.x, 40);
}

TEST_F(Lights, SettingsShapeTheLight) {
    settings.Arrows.GlowColor[0] = 10;
    settings.Arrows.GlowColor[1] = 20;
    settings.Arrows.GlowColor[2] = 30;
    settings.Arrows.GlowIntensity = 200;
    settings.Arrows.GlowRange = 12;
    settings.Arrows.GlowOffset = 1;
    settings.Arrows.Height = 0.5f;
    // Above the number of arrows, so all four are lit, one more than by default.
    settings.Arrows.GlowMaxLights = 10;
    show_arrows(4);
    add_lights();
    ASSERT_EQ(game.lights.size(), 4u);
    EXPECT_EQ(game.lights[3].rgb[2], 30);
    EXPECT_FLOAT_EQ(game.lights[3].range, 12);
    EXPECT_FLOAT_EQ(game.lights[3].strength, 200);
    // Height 0.5 and GlowOffset 1 make 1.5; the other 0.3 is a fixed part of the offset.
    EXPECT_NEAR(game.lights[3].position.z, 2 + 1.8f, 1e-5f);
}

}  // namespace
