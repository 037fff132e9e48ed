// How a chevron sits on the road (seen from the game: the object's box in the
// world), the ground probe, and the fade in eight steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "arrows/arrows.h"
#include "plugin_world.h"
#include "settings/settings.h"
#include "support/game_double.h"

using game_double::GameDouble;
using game_double::MarkerObject;
using game_double::ObjectEvent;
using game_double::ScopedGameHost;

namespace {

constexpr float pi = 3.14159265358979f;

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }

class PoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_module_state();
        load_model_box();  // as the pass does before it poses anything
        game.reset_calls();
    }
    void TearDown() override { reset_module_state(); }

    // A straight route and the same road in the game.
    void lay_road(float heading_deg, float grade) {
        game.set_straight_road({0, 0, 10}, heading_deg, 300, grade);
        std::vector<float> raw;
        for (float s = 0; s <= 300; s += 10) {
            Vec3 p = game.road_at(s);
            raw.insert(raw.end(), {p.x, p.y, p.z, 0});
        }
        ASSERT_TRUE(build_route_path(raw.data(), static_cast<uint32_t>(raw.size() / 4), game.road_at(0),
                                     {}, false, path));
    }

    // Places one arrow at s and gives it its object at full opacity.
    const MarkerObject& place_and_show(float s, Chevron& record) {
        bool ground = false;
        EXPECT_TRUE(place_arrow(path, s, game.road_at(s).z + 0.4f, record, ground));
        EXPECT_TRUE(ground);
        settings.Arrows.Fade = false;
        std::vector<Chevron> list = {record};
        spawn_markers(list);
        record = list[0];
        return game.objects.at(record.marker);
    }

    GameDouble game;
    ScopedGameHost host{game};
    RoutePath path;
};

// ---- pose ------------------------------------------------------------------------

struct PoseCase {
    const char* name;
    float heading_deg;
    float grade;  // rise per metre along the road
    float sink;
    float tilt_deg;
};
void PrintTo(const PoseCase& c, std::ostream* out) { *out << c.name; }

class Pose : public PoseTest, public ::testing::WithParamInterface<PoseCase> {};

TEST_P(Pose, LiesOnTheRoadPointingAlongTheRoute) {
    const PoseCase& c = GetParam();
    lay_road(c.heading_deg, c.grade);
    settings.Arrows.Sink = c.sink;
    settings.Arrows.MarkerTilt = c.tilt_deg;
    const float s = 120;
    Chevron record;
    const MarkerObject& object = place_and_show(s, record);

    Vec3 road = game.road_at(s);
    Vec3 heading = game.road_heading(s);
    float n_len = std::sqrt(1 + c.grade * c.grade);
    Vec3 normal{-c.grade * heading.x / n_len, -c.grade * heading.y / n_len, 1 / n_len};
    Vec3 downhill_free{heading.x / n_len, heading.y / n_len, c.grade / n_len};  // in the surface

    EXPECT_NEAR(record.road_point.z, road.z, 1e-3f);
    EXPECT_NEAR(record.normal.z, normal.z, 1e-4f);

    // Height of each corner above the road, along the road's normal.
    auto corners = game_double::object_corners(object, markers.model.box_min, markers.model.box_max);
    float lo = 1e9f, hi = -1e9f;
    Vec3 middle{};
    for (Vec3 corner : corners) {
        float h = dot(sub(corner, road), normal);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
        middle = {middle.x + corner.x / 8, middle.y + corner.y / 8, middle.z + corner.z / 8};
    }
    float height = hi - lo;
    EXPECT_NEAR(lo, settings.Arrows.Height - c.sink * height, 1e-3f);
    if (c.tilt_deg == 0) { EXPECT_NEAR(height, (0.175f - 0.017f) * 1.5f * 0.2f, 1e-4f); }
    // The box's middle stands on the normal through the road point.
    Vec3 across = sub(middle, road);
    across = sub(across, mul(normal, dot(across, normal)));
    EXPECT_LT(length(across), 2e-3f);

    // The model points along +z; tilted, its tip rises out of the road surface.
    Vec3 forward = game_double::object_axis(object, {0, 0, 1});
    float t = c.tilt_deg * pi / 180;
    EXPECT_NEAR(dot(forward, downhill_free), std::cos(t), 2e-3f);
    EXPECT_NEAR(dot(forward, normal), std::sin(t), 2e-3f);
    Vec3 up = game_double::object_axis(object, {0, -1, 0});
    EXPECT_NEAR(dot(up, normal), std::cos(t), 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, Pose,
    ::testing::Values(PoseCase{"flat_east", 0, 0, 0, 0}, PoseCase{"flat_north_west", 135, 0, 0, 0},
                      PoseCase{"uphill", 30, 0.12f, 0, 0}, PoseCase{"downhill", -100, -0.2f, 0, 0},
                      PoseCase{"sink_half", 0, 0, 0.5f, 0}, PoseCase{"sink_most", 60, 0.1f, 0.9f, 0},
                      PoseCase{"tilt_80", 0, 0, 0, 80}, PoseCase{"tilt_80_uphill", 200, 0.15f, 0, 80},
                      PoseCase{"tilt_30_sink", 45, 0, 0.5f, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PoseTest, NoUsableDirectionGivesNoArrow) {
    lay_road(0, 0);
    Chevron record;
    record.s = -7;
    bool ground = true;
    // Well past the route's end there is no direction to point in.
    EXPECT_FALSE(place_arrow(path, path.length + 50, 10, record, ground));
    EXPECT_EQ(record.s, -7);
    EXPECT_TRUE(ground);
    EXPECT_EQ(game.total_calls(), 0);
}

TEST_F(PoseTest, NewRecordCarriesTheSettingsOfTheMoment) {
    lay_road(0, 0);
    settings.Arrows.MarkerScale = 2;
    settings.Arrows.MarkerOpacity = 0.7f;
    settings.Arrows.MarkerThickness = 0.5f;
    Chevron record;
    record.marker = 99;
    record.leaving = true;
    bool ground;
    ASSERT_TRUE(place_arrow(path, 50, 10.2f, record, ground));
    EXPECT_EQ(record.scale, 2);
    EXPECT_EQ(record.opacity, 0.7f);
    EXPECT_EQ(record.thickness, 0.5f);
    EXPECT_EQ(record.marker, 0);
    EXPECT_FALSE(record.leaving);
    EXPECT_EQ(record.fade_step, -1);
    EXPECT_EQ(record.fade_level, 0);
    EXPECT_EQ(record.turn_side, 0);
    EXPECT_TRUE(record.posed);
    EXPECT_FLOAT_EQ(record.s, 50);
    EXPECT_NEAR(record.heading.x, 1, 1e-5f);
}

// ---- the ground probe ---------------------------------------------------------------

struct GroundCase {
    const char* name;
    float ground_z;  // one flat surface at this height (point at z 10)
    float normal_z;  // its normal's z (x makes it unit length)
    bool found;
    float expected_z;  // the arrow's height
    float expected_normal_z;
    int probes;  // game calls made
};
void PrintTo(const GroundCase& c, std::ostream* out) { *out << c.name; }

class GroundProbe : public PoseTest, public ::testing::WithParamInterface<GroundCase> {};

TEST_P(GroundProbe, TakesTheNearestUsableGround) {
    const GroundCase& c = GetParam();
    lay_road(0, 0);
    game.ground_override = [&c](Vec3 from, float& height, Vec3& normal) {
        if (c.ground_z > from.z) return false;
        height = c.ground_z;
        normal = {std::sqrt(1 - c.normal_z * c.normal_z), 0, c.normal_z};
        return true;
    };
    Chevron record;
    bool ground = !c.found;
    ASSERT_TRUE(place_arrow(path, 50, 10, record, ground));
    EXPECT_EQ(ground, c.found);
    EXPECT_FLOAT_EQ(record.road_point.z, c.expected_z);
    EXPECT_NEAR(record.normal.z, c.expected_normal_z, 1e-5f);
    EXPECT_NEAR(length(record.normal), 1, 1e-5f);
    EXPECT_EQ(game.calls_of(natives::ground_z), c.probes);
    const float lifts[] = {0.5f, 1.5f, 3, 6, 12};
    for (size_t i = 0; i < game.ground_probes.size(); ++i)
        EXPECT_FLOAT_EQ(game.ground_probes[i].z, 10 + lifts[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, GroundProbe,
    ::testing::Values(GroundCase{"close_below_stops_at_once", 9.8f, 1, true, 9.8f, 1, 1},
                      GroundCase{"close_above_found_higher_up", 10.3f, 1, true, 10.3f, 1, 1},
                      GroundCase{"one_metre_below_every_height", 9, 1, true, 9, 1, 5},
                      GroundCase{"above_the_lowest_lift", 10.55f, 1, true, 10.55f, 1, 2},
                      GroundCase{"3_9_below_accepted", 6.1f, 1, true, 6.1f, 1, 5},
                      GroundCase{"4_5_below_refused", 5.5f, 1, false, 10, 1, 5},
                      GroundCase{"height_zero_is_no_ground", 0, 1, false, 10, 1, 5},
                      GroundCase{"too_steep", 9.9f, 0.69f, true, 9.9f, 1, 1},
                      GroundCase{"steep_but_road", 9.9f, 0.71f, true, 9.9f, 0.71f, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Ground the game reports at exactly height 0 is its answer for "none", even
// where it lies a plausible metre below the probe.
TEST_F(PoseTest, GroundAtHeightZeroOneMetreBelowIsNoGround) {
    game.set_straight_road({0, 0, 1}, 0, 300, 0);
    std::vector<float> raw;
    for (float s = 0; s <= 300; s += 10) raw.insert(raw.end(), {s, 0, 1, 0});
    ASSERT_TRUE(
        build_route_path(raw.data(), static_cast<uint32_t>(raw.size() / 4), {0, 0, 1}, {}, false, path));
    game.ground_override = [](Vec3 from, float& height, Vec3& normal) {
        if (from.z < 0) return false;
        height = 0;
        normal = {0, 0, 1};
        return true;
    };
    Chevron record;
    bool ground = true;
    ASSERT_TRUE(place_arrow(path, 50, 1, record, ground));
    EXPECT_FALSE(ground);
    EXPECT_FLOAT_EQ(record.road_point.z, 1);
}

TEST_F(PoseTest, NoGroundKeepsTheGuessAndALevelNormal) {
    lay_road(0, 0.2f);
    game.ground_present = false;
    Chevron record;
    bool ground = true;
    ASSERT_TRUE(place_arrow(path, 50, 13.5f, record, ground));
    EXPECT_FALSE(ground);
    EXPECT_FLOAT_EQ(record.road_point.z, 13.5f);
    EXPECT_FLOAT_EQ(record.normal.z, 1);
}

// ---- fade ------------------------------------------------------------------------------

class Fade : public PoseTest {
protected:
    // One arrow with its first object; then passes of fade_markers at dt.
    void start(bool fade, int32_t fade_ms) {
        lay_road(0, 0);
        settings.Arrows.Fade = fade;
        settings.Arrows.FadeTimeMs = fade_ms;
        settings.Arrows.MarkerOpacity = 0.8f;
        Chevron record;
        bool ground;
        ASSERT_TRUE(place_arrow(path, 50, 10.3f, record, ground));
        markers.arrows = {record};
        spawn_markers(markers.arrows);
        game.events.clear();
    }
    // Runs passes until the list changes nothing more; the pass numbers at
    // which an object was created, and the alpha of each.
    void run(int passes, float dt) {
        for (int pass = 1; pass <= passes; ++pass) {
            size_t before = game.events.size();
            fade_markers(markers.arrows, dt);
            for (size_t i = before; i < game.events.size(); ++i)
                if (game.events[i].kind == ObjectEvent::created) {
                    created_at.push_back(pass);
                    alphas.push_back(game.objects.at(game.events[i].handle).alpha);
                }
            if (markers.arrows.empty() && gone_at == 0) gone_at = pass;
        }
    }
    std::vector<int> created_at;
    std::vector<float> alphas;
    int gone_at = 0;
};

TEST_F(Fade, InAndOutInEightStepsAt60PassesASecond) {
    start(true, 400);
    EXPECT_EQ(game.objects.begin()->second.alpha, 0);
    run(40, 1.0f / 60);
    // fade_level passes (2k - 1) / 16 at pass 1.5 (2k - 1): the steps change at these passes.
    EXPECT_EQ(created_at, (std::vector<int>{2, 5, 8, 11, 14, 17, 20, 23}));
    for (size_t k = 0; k < alphas.size(); ++k)
        EXPECT_FLOAT_EQ(alphas[k], 0.8f * 0.125f * static_cast<float>(k + 1));
    EXPECT_EQ(markers.arrows[0].fade_level, 1);
    EXPECT_EQ(markers.arrows[0].fade_step, 8);
    EXPECT_EQ(game.objects.size(), 1u);

    markers.arrows[0].leaving = true;
    created_at.clear();
    alphas.clear();
    run(40, 1.0f / 60);
    EXPECT_EQ(created_at, (std::vector<int>{2, 5, 8, 11, 14, 17, 20, 23}));  // steps 7 to 0
    for (size_t k = 0; k < alphas.size(); ++k)
        EXPECT_FLOAT_EQ(alphas[k], 0.8f * 0.125f * static_cast<float>(7 - k));
    EXPECT_GE(gone_at, 24);  // level 0 after 24 steps of 1/24, give or take rounding
    EXPECT_LE(gone_at, 25);
    EXPECT_TRUE(game.objects.empty());
    EXPECT_TRUE(markers.live_markers.empty());
}

TEST_F(Fade, OffShowsAtOnceAndGoesAtOnce) {
    start(false, 400);
    EXPECT_FLOAT_EQ(game.objects.begin()->second.alpha, 0.8f);
    run(3, 1.0f / 60);
    EXPECT_TRUE(created_at.empty());
    markers.arrows[0].leaving = true;
    run(1, 1.0f / 60);
    EXPECT_EQ(gone_at, 1);
    EXPECT_TRUE(game.objects.empty());
}

TEST_F(Fade, ALongFrameSkipsSteps) {
    start(true, 400);
    run(3, 0.2f);
    EXPECT_EQ(created_at, (std::vector<int>{1, 2}));
    EXPECT_FLOAT_EQ(alphas[0], 0.8f * 0.5f);
}

TEST_F(Fade, ARefusedStepRestartsTheFadeFromSpawn) {
    start(true, 400);
    run(10, 1.0f / 60);
    game.refuse_next_creates = 1;
    run(1, 1.0f / 60);  // pass 11 changes the step: the new object is refused
    ASSERT_EQ(markers.arrows.size(), 1u);
    EXPECT_EQ(markers.arrows[0].marker, 0);
    EXPECT_TRUE(game.objects.empty());
    spawn_markers(markers.arrows);
    EXPECT_EQ(markers.arrows[0].fade_level, 0);
    EXPECT_EQ(game.objects.begin()->second.alpha, 0);
}

// The step is the level in eighths rounded half up; the level just below a
// half-eighth must stay on the lower step, where adding 0.5 in floats would
// already round it up.
struct StepCase {
    float level;
    int32_t step;
};

TEST_F(Fade, StepIsTheLevelInEighthsRoundedHalfUp) {
    const StepCase cases[] = {
        {std::nextafter(1.0f / 16, 0.0f), 0},
        {1.0f / 16, 1},
        {std::nextafter(3.0f / 16, 0.0f), 1},
        {3.0f / 16, 2},
        {std::nextafter(15.0f / 16, 0.0f), 7},
        {15.0f / 16, 8},
        {0, 0},
        {1, 8},
    };
    start(true, 400);
    for (const StepCase& c : cases) {
        markers.arrows[0].fade_level = c.level;
        markers.arrows[0].fade_step = -1;
        run(1, 0);  // no time passes: the level stays as set
        ASSERT_EQ(markers.arrows.size(), 1u);
        EXPECT_EQ(markers.arrows[0].fade_step, c.step) << "level " << c.level;
        ASSERT_FALSE(alphas.empty());
        EXPECT_FLOAT_EQ(alphas.back(), 0.8f * 0.125f * static_cast<float>(c.step)) << "level " << c.level;
    }
}

TEST_F(Fade, ALeavingRecordWithoutObjectIsRemoved) {
    start(true, 400);
    markers.arrows.push_back(markers.arrows[0]);
    markers.arrows[1].marker = 0;
    markers.arrows[1].leaving = true;
    run(1, 1.0f / 60);
    EXPECT_EQ(markers.arrows.size(), 1u);
}

}  // namespace
