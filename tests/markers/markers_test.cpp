// Marker objects: the description block the game reads, the angle rule, the
// model box, and the object bookkeeping that the ledger relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "arrows/arrows.h"
#include "markers/markers.h"
#include "settings/settings.h"
#include "support/game_double.h"
#include "support/marker_state.h"

using game_double::GameDouble;
using game_double::ScopedGameHost;

namespace {

// Single precision like the angles it is compared with, so pi / 2 stays a float in the expected
// values.
constexpr float pi = 3.14159265358979f;
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};


struct Matrix {
    float m[9];
};

// Builds the expected matrix with the game double's own angle convention. A test that feeds it the
// result of rotation_angles therefore checks a round trip, not a copy of the formula.
Matrix from_angles(float x, float y, float z) {
    Matrix m;
    game_double::rotation_from_angles({x, y, z}, m.m);
    return m;
}

void expect_same_matrix(const Matrix& a, const float b[9], float tolerance) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b[i], tolerance) << "element " << i;
}

// The tests share the global markers state, so it is reset on both sides of each test: before,
// against leftovers of another suite, and after, so that nothing leaks into the next one.
class MarkersTest : public ::testing::Test {
protected:
    void SetUp() override { reset_marker_state(); }
    void TearDown() override { reset_marker_state(); }

    // Every object the game holds is in live_markers once, and nothing else is.
    void expect_live_markers_exact() {
        // Sorting works on a copy, because the order of live_markers itself must not change under
        // a test that goes on using it.
        std::vector<int32_t> live = markers.live_markers;
        std::sort(live.begin(), live.end());
        // Equal handles are neighbours only after the sort above, which is what lets adjacent_find
        // catch a duplicate.
        EXPECT_EQ(std::adjacent_find(live.begin(), live.end()), live.end()) << "a handle twice";
        // Vector equality depends on order, so this relies on alive_handles giving its handles in
        // ascending order.
        EXPECT_EQ(live, game.alive_handles());
    }

    // Gives a record that is ready to get an object but has none: marker keeps its default, which
    // the tests read as 0. Scale, opacity and thickness all differ, so a mix-up between them shows
    // in the created object.
    Chevron posed_record(float x) {
        Chevron record;
        record.road_point = {x, 0, 0};
        record.marker_position = {x, 0, 0.1f};
        std::memcpy(record.rotation, identity, sizeof identity);
        record.posed = true;
        record.scale = 1.5f;
        record.opacity = 0.8f;
        record.thickness = 0.2f;
        return record;
    }

    // Members are built in this order and destroyed in reverse. The double exists before the host
    // takes a reference to it and outlives the host; both are in place during SetUp and TearDown.
    GameDouble game;
    ScopedGameHost host{game};
};

// ---- the description block ---------------------------------------------------

TEST_F(MarkersTest, DescriptionBlockIsLaidOutByteForByte) {
    // Four different bytes, so a swapped colour channel or a wrong byte order cannot pass
    // unnoticed.
    markers.current_color = 0xA1B2C3D4;
    Matrix turned = from_angles(0.3f, -0.2f, 1.1f);
    int32_t handle = replace_marker(0, {10.5f, -20.25f, 3.75f}, turned.m, 1.5f, 0.2f, 0.625f);
    ASSERT_NE(handle, 0);

    // Whatever is not filled in below stays zero, so the final loop also demands zeros in the
    // gaps: bytes 12-23, 36-39, 44-55, 68-71 and 92-119.
    uint8_t expected[120] = {};
    // The record's address can differ from run to run. It is read back from the captured block,
    // only required to be non-null, and copied into the expectation so the byte loop can still
    // cover all 120 bytes.
    const uint8_t* record_address;
    std::memcpy(&record_address, game.last_desc, sizeof record_address);
    EXPECT_NE(record_address, nullptr);
    std::memcpy(expected, &record_address, 8);
    uint32_t fixed = 0x0C5B4035;
    std::memcpy(expected + 8, &fixed, 4);
    float position[3] = {10.5f, -20.25f, 3.75f};
    std::memcpy(expected + 24, position, 12);
    uint32_t colour = 0xA1B2C3D4;
    std::memcpy(expected + 40, &colour, 4);
    // Turning the matrix back into angles rounds, so exact bytes cannot be predicted. The captured
    // floats are checked against the input first and only then used as expected bytes.
    float angles[3];
    std::memcpy(angles, game.last_desc + 56, 12);
    EXPECT_NEAR(angles[0], 0.3f, 1e-5f);
    EXPECT_NEAR(angles[1], -0.2f, 1e-5f);
    EXPECT_NEAR(angles[2], 1.1f, 1e-5f);
    std::memcpy(expected + 56, angles, 12);  // compared above with a tolerance
    // Thickness scales the second component alone: 1.5 * 0.2 gives 0.3, while the other three
    // carry the plain scale of 1.5.
    float size[4] = {1.5f, 1.5f * 0.2f, 1.5f, 1.5f};
    std::memcpy(expected + 72, size, 16);
    float alpha = 0.625f;
    std::memcpy(expected + 88, &alpha, 4);
    for (int i = 0; i < 120; ++i) EXPECT_EQ(game.last_desc[i], expected[i]) << "byte " << i;

    // The record that the block points to is zero except for bytes 16 to 23, and the loop checks
    // the zeros as well.
    uint8_t record[32] = {};
    uint64_t value = 0x5BEAAD65474B79D6;
    std::memcpy(record + 16, &value, 8);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(game.last_fixed_record[i], record[i]) << "byte " << i;

    // Looks at the same creation through the fields the double keeps per object, so a block with
    // the right bytes must also lead to the right object.
    const auto& object = game.objects.at(handle);
    EXPECT_EQ(object.colour, 0xA1B2C3D4u);
    EXPECT_FLOAT_EQ(object.size[1], 0.3f);
}

// ---- the angle rule ---------------------------------------------------------------

struct AngleCase {
    const char* name;
    Matrix rotation;
    // Tells the test which branch to expect. It is stated per case instead of computed, so a moved
    // limit in rotation_angles makes a case fail.
    bool straight_up_or_down;  // |R[2][1]| > 0.9999: all of the turn goes into z
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing case is shown as raw bytes.
void PrintTo(const AngleCase& c, std::ostream* out) { *out << c.name; }

class AngleRule : public ::testing::TestWithParam<AngleCase> {};

// The angles must rebuild the matrix they came from, whichever branch.
TEST_P(AngleRule, AnglesRebuildTheMatrix) {
    const AngleCase& c = GetParam();
    float angles[3];
    rotation_angles(c.rotation.m, angles);
    // An assertion that ends the test, because a NaN would make each later comparison fail and
    // bury the real cause.
    for (float a : angles) ASSERT_TRUE(std::isfinite(a));
    if (c.straight_up_or_down) {
        EXPECT_EQ(angles[1], 0.0f);
        // The branch starts at a sine of 0.9999, whose angle lies about 0.0141 short of pi / 2, so
        // 0.02 covers the whole range of the branch.
        EXPECT_NEAR(std::fabs(angles[0]), pi / 2, 0.02f);
    }
    // The tolerance also rules out snapping x to pi / 2. In just_above_limit the cosine of x is
    // about 0.01, five times what is allowed here, so x has to keep its exact angle.
    expect_same_matrix(from_angles(angles[0], angles[1], angles[2]), c.rotation.m, 2e-3f);
}

// Takes the matrix from model_rotation, so the angle rule is also tried on the kind of matrix that
// real markers use. Forward and up are passed as perpendicular unit vectors.
Matrix chevron(Vec3 forward, Vec3 up) {
    Matrix m;
    model_rotation(forward, up, m.m);
    return m;
}

// The sines 0.9998 and 0.99995 sit on either side of the 0.9999 limit. In straight_up the y turn
// of 0.9 must come back inside z, as y is returned as 0. The tilted chevron has an up vector with
// z of only 0.1736, far from the limit, so it takes the ordinary branch.
INSTANTIATE_TEST_SUITE_P(
    Matrices, AngleRule,
    ::testing::Values(
        AngleCase{"identity", from_angles(0, 0, 0), false},
        AngleCase{"general", from_angles(0.3f, -0.2f, 1.1f), false},
        AngleCase{"large_y_and_z", from_angles(-1.2f, 2.5f, -3.0f), false},
        AngleCase{"near_but_below_limit", from_angles(std::asin(0.9998f), 0.7f, 0.4f), false},
        AngleCase{"straight_up", from_angles(pi / 2, 0.9f, 0.4f), true},
        AngleCase{"straight_down", from_angles(-pi / 2, -0.5f, 2.0f), true},
        AngleCase{"just_above_limit", from_angles(std::asin(0.99995f), 0, 0.4f), true},
        // A chevron lying flat points its model axis along the road: R[2][1] is -1.
        AngleCase{"flat_heading_east", chevron({1, 0, 0}, {0, 0, 1}), true},
        AngleCase{"flat_heading_north_west", chevron({-0.6f, 0.8f, 0}, {0, 0, 1}), true},
        AngleCase{"tilted_80_degrees", chevron({0.1736f, 0, 0.9848f}, {-0.9848f, 0, 0.1736f}), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Rounding can leave a matrix element slightly above 1, and asin of such a value is NaN. The clamp
// has to turn it into exactly a quarter turn.
TEST(AngleRuleEdge, ElementJustAboveOneIsClamped) {
    float r[9] = {1, 0, 0, 0, 0, -1, 0, 1.0000002f, 0};
    float angles[3];
    rotation_angles(r, angles);
    EXPECT_FLOAT_EQ(angles[0], pi / 2);
    EXPECT_EQ(angles[1], 0.0f);
    // With y fixed at 0 the first column alone gives z; here atan2(0, 1) is 0.
    EXPECT_FLOAT_EQ(angles[2], std::atan2(r[3], r[0]));
}

// ---- the model box -----------------------------------------------------------------

struct BoxCase {
    const char* name;
    Vec3 game_min, game_max;
    // True when the game's answer is unusable and the built-in box must take its place.
    bool known_size_used;
};
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ModelBox : public MarkersTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ModelBox, QueriedOnceAndLoggedOnce) {
    const BoxCase& c = GetParam();
    game.box_min = c.game_min;
    game.box_max = c.game_max;
    load_model_box();
    game.box_min = {-5, -5, -5};  // a later answer of the game is never asked for
    game.box_max = {5, 5, 5};
    load_model_box();
    // Holds for the fallback cases too: an unusable answer is settled by the known size and not
    // asked for again.
    EXPECT_EQ(game.calls_of(natives::model_dimensions), 1);

    Vec3 lo = c.known_size_used ? Vec3{-0.499f, -0.175f, -0.325f} : c.game_min;
    Vec3 hi = c.known_size_used ? Vec3{0.499f, -0.017f, 0.336f} : c.game_max;
    EXPECT_FLOAT_EQ(markers.model.box_min.x, lo.x);
    EXPECT_FLOAT_EQ(markers.model.box_min.y, lo.y);
    EXPECT_FLOAT_EQ(markers.model.box_min.z, lo.z);
    EXPECT_FLOAT_EQ(markers.model.box_max.x, hi.x);
    EXPECT_FLOAT_EQ(markers.model.box_max.y, hi.y);
    EXPECT_FLOAT_EQ(markers.model.box_max.z, hi.z);
    // The id and the two axes do not depend on which box was taken. The model's forward is +z and
    // its up is -y, which is why a chevron lying flat ends up at the straight-down limit of the
    // angle rule.
    EXPECT_EQ(markers.model.model_id, 0xCD9410AF4AF8A0C9u);
    EXPECT_FLOAT_EQ(markers.model.model_forward.z, 1);
    EXPECT_FLOAT_EQ(markers.model.model_up.y, -1);

    char line[200];
    std::snprintf(line, sizeof line, "marker model%s: min (%.3f %.3f %.3f) max (%.3f %.3f %.3f)",
                  c.known_size_used ? " (not loaded yet, its known size)" : "", lo.x, lo.y, lo.z, hi.x,
                  hi.y, hi.z);
    // Counts by a fragment rather than the full text, so a second line with other numbers would
    // also be noticed. The exact wording is checked separately below.
    int lines = static_cast<int>(
        std::count_if(game.log_lines.begin(), game.log_lines.end(),
                      [](const std::string& l) { return l.find("marker model") != std::string::npos; }));
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(game.logged(line)) << line;
}

// A box counts as real only when its size is plausible: 1.2 across is taken, while a diagonal of
// 0.01 or a width of 1200 is not. The NaN case matters because each ordered comparison with NaN is
// false, so a lone "too small" or "too large" test would let it through.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ModelBox,
    ::testing::Values(BoxCase{"single_point", {1, 2, 3}, {1, 2, 3}, true},
                      BoxCase{"all_zero", {0, 0, 0}, {0, 0, 0}, true},
                      BoxCase{"diagonal_0_01", {0, 0, 0}, {0.01f, 0, 0}, true},
                      BoxCase{"reported", {-0.6f, -0.2f, -0.4f}, {0.6f, 0, 0.4f}, false},
                      BoxCase{"infinite_corner", {-0.6f, -0.2f, -0.4f}, {INFINITY, 0, 0.4f}, true},
                      BoxCase{"corner_not_a_number", {NAN, -0.2f, -0.4f}, {0.6f, 0, 0.4f}, true},
                      BoxCase{"kilometres_across", {-600, -0.2f, -0.4f}, {600, 0, 0.4f}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- creating, replacing, deleting ----------------------------------------------------

struct ReplaceCase {
    const char* name;
    bool with_old_object;
    bool create_refused;
    // Expected to be set exactly when the set of live objects changed, which is not the same as
    // the create having worked.
    bool dirty_after;
};
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class ReplaceMarker : public MarkersTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceMarker, OldObjectGoesNewOneIsTracked) {
    const ReplaceCase& c = GetParam();
    int32_t old = 0;
    if (c.with_old_object) {
        old = replace_marker(0, {1, 0, 0}, identity, 1, 1, 1);
        ASSERT_NE(old, 0);
        // Creating the old object set the flag, so it is cleared here; what is checked later comes
        // from the second call alone.
        markers.dirty = false;
    }
    game.refuse_next_creates = c.create_refused ? 1 : 0;
    int32_t handle = replace_marker(old, {2, 0, 0}, identity, 1, 1, 0.5f);

    EXPECT_EQ(handle != 0, !c.create_refused);
    // In the cases without an old object this looks up handle 0, which stands for no object and is
    // never in the map.
    EXPECT_EQ(game.objects.count(old), 0u);
    EXPECT_EQ(markers.dirty, c.dirty_after);
    if (handle != 0) { EXPECT_FLOAT_EQ(game.objects.at(handle).alpha, 0.5f); }
    expect_live_markers_exact();
}

// In replaced_refused the old object goes although no new one arrives, so the flag is set even
// with a result of 0. In new_refused nothing changed and it stays clear.
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceMarker,
                         ::testing::Values(ReplaceCase{"new", false, false, true},
                                           ReplaceCase{"new_refused", false, true, false},
                                           ReplaceCase{"replaced", true, false, true},
                                           ReplaceCase{"replaced_refused", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A marker of 0 must end the call early: no native is called and the dirty flag is left alone. The
// second half shows the normal path, where the handle in the record is also cleared.
TEST_F(MarkersTest, DeleteMarkerLeavesRecordsWithoutObjectAlone) {
    Chevron none = posed_record(0);
    delete_marker(none);
    EXPECT_EQ(game.total_calls(), 0);
    EXPECT_FALSE(markers.dirty);

    Chevron record = posed_record(0);
    record.marker = replace_marker(0, record.marker_position, record.rotation, 1, 1, 1);
    markers.dirty = false;
    delete_marker(record);
    EXPECT_EQ(record.marker, 0);
    EXPECT_TRUE(markers.dirty);
    EXPECT_TRUE(game.objects.empty());
    expect_live_markers_exact();
}

// An unknown object differs from a refused delete: there is nothing left to retry, so the handle
// must leave live_markers. Otherwise it would stay listed for good.
TEST_F(MarkersTest, DeletingAnObjectTheGameNoLongerKnowsStillForgetsIt) {
    Chevron record = posed_record(0);
    record.marker = replace_marker(0, record.marker_position, record.rotation, 1, 1, 1);
    game.objects.clear();  // the game dropped it on its own
    delete_marker(record);
    EXPECT_EQ(game.unknown_deletes, 1);
    EXPECT_TRUE(markers.live_markers.empty());
}

// Every way an object goes, with the game refusing the delete at first: the
// object stays listed as live (so in the ledger) and is asked for again at
// every retry until the game deletes it.
struct RefusedDeleteCase {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. The record
    // goes by reference so that a drop can store a new handle in it.
    void (*drop)(Chevron& record);
};
void PrintTo(const RefusedDeleteCase& c, std::ostream* out) { *out << c.name; }

class RefusedDelete : public MarkersTest, public ::testing::WithParamInterface<RefusedDeleteCase> {};

// Traces the calls to the delete native: one from the drop and two from the retries make 3, the
// retry that succeeds makes 4, and the last retry must add none.
TEST_P(RefusedDelete, IsAskedAgainUntilTheObjectGoes) {
    Chevron record = posed_record(0);
    record.marker = replace_marker(0, record.marker_position, record.rotation, 1, 1, 1);
    // Kept apart from the record, because the drop may clear or replace the handle stored there.
    const int32_t refused = record.marker;
    game.failing = {natives::delete_marker};
    GetParam().drop(record);
    EXPECT_EQ(game.objects.count(refused), 1u);
    // For replace_marker two objects exist at this point, the refused old one and its successor,
    // and both must be listed.
    expect_live_markers_exact();
    retry_refused_deletes();
    retry_refused_deletes();
    EXPECT_EQ(game.calls_of(natives::delete_marker), 3);
    EXPECT_EQ(game.objects.count(refused), 1u);
    expect_live_markers_exact();

    game.failing.clear();
    // Cleared so that the flag seen afterwards can only come from the retry that removed the
    // object.
    markers.dirty = false;
    retry_refused_deletes();
    EXPECT_EQ(game.objects.count(refused), 0u);
    EXPECT_TRUE(markers.dirty);
    expect_live_markers_exact();
    retry_refused_deletes();
    EXPECT_EQ(game.calls_of(natives::delete_marker), 4) << "an object asked for after it went";
}

INSTANTIATE_TEST_SUITE_P(
    Drops, RefusedDelete,
    ::testing::Values(RefusedDeleteCase{"delete_marker", [](Chevron& r) { delete_marker(r); }},
                      RefusedDeleteCase{"replace_marker",
                                        [](Chevron& r) {
                                            // The replacement gets its handle although the old
                                            // object is still there, so a refused delete does not
                                            // block the new marker.
                                            r.marker = replace_marker(r.marker, r.marker_position,
                                                                      r.rotation, 1, 1, 0.5f);
                                        }},
                      RefusedDeleteCase{"hide_all",
                                        [](Chevron& r) {
                                            // hide_all works on the global lists, so the record is
                                            // copied in first; the test's own copy is not touched.
                                            markers.arrows = {r};
                                            hide_all();
                                        }}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpawnCase {
    const char* name;
    bool fade;
    float level;  // fade level and alpha share of a spawned record
    int32_t step;
};
void PrintTo(const SpawnCase& c, std::ostream* out) { *out << c.name; }

class SpawnMarkers : public MarkersTest, public ::testing::WithParamInterface<SpawnCase> {};

// Each record after the first breaks one condition: not posed, leaving, or already holding an
// object. Only the first may get a new one.
TEST_P(SpawnMarkers, OnlyPosedStayingRecordsWithoutObjectGetOne) {
    const SpawnCase& c = GetParam();
    settings.Arrows.Fade = c.fade;
    std::vector<Chevron> list = {posed_record(0), posed_record(1), posed_record(2), posed_record(3)};
    list[1].posed = false;
    list[2].leaving = true;
    list[3].marker = replace_marker(0, list[3].marker_position, identity, 1, 1, 1);
    int32_t had = list[3].marker;

    spawn_markers(list);

    ASSERT_NE(list[0].marker, 0);
    EXPECT_FLOAT_EQ(list[0].fade_level, c.level);
    EXPECT_EQ(list[0].fade_step, c.step);
    const auto& object = game.objects.at(list[0].marker);
    // Alpha is opacity times fade level: 0.8 * 0 gives 0 with fading on, and 0.8 * 1 gives 0.8
    // with it off.
    EXPECT_FLOAT_EQ(object.alpha, 0.8f * c.level);
    EXPECT_FLOAT_EQ(object.position.z, 0.1f);
    EXPECT_EQ(list[1].marker, 0);
    EXPECT_EQ(list[2].marker, 0);
    EXPECT_EQ(list[3].marker, had);
    // Two objects: the one just spawned and the one the last record had from the start.
    EXPECT_EQ(game.objects.size(), 2u);
    expect_live_markers_exact();
}

// With fading on, a marker starts invisible at step 0; with it off, it starts at full level and
// step 8 at once.
INSTANTIATE_TEST_SUITE_P(Fade, SpawnMarkers,
                         ::testing::Values(SpawnCase{"fade_on", true, 0, 0},
                                           SpawnCase{"fade_off", false, 1, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused create leaves the marker at 0, so the record still qualifies and the next pass picks
// it up without extra bookkeeping.
TEST_F(MarkersTest, SpawnAfterARefusedCreateTriesAgain) {
    std::vector<Chevron> list = {posed_record(0)};
    game.refuse_next_creates = 1;
    spawn_markers(list);
    EXPECT_EQ(list[0].marker, 0);
    spawn_markers(list);
    EXPECT_NE(list[0].marker, 0);
    expect_live_markers_exact();
}

TEST_F(MarkersTest, HideAllWithNothingShownCallsNoGameFunction) {
    hide_all();
    EXPECT_EQ(game.total_calls(), 0);
}

TEST_F(MarkersTest, HideAllLeavesTheGameWithoutOurObjects) {
    for (int i = 0; i < 5; ++i) markers.arrows.push_back(posed_record(static_cast<float>(i)));
    for (int i = 0; i < 2; ++i) markers.turn_signs.push_back(posed_record(100.0f + i));
    markers.arrows.push_back(posed_record(50));
    markers.arrows.back().posed = false;  // never got an object
    spawn_markers(markers.arrows);
    spawn_markers(markers.turn_signs);
    // Five arrows and two turn signs; the eighth record is not posed and gets nothing.
    ASSERT_EQ(game.objects.size(), 7u);

    hide_all();
    EXPECT_TRUE(markers.arrows.empty());
    EXPECT_TRUE(markers.turn_signs.empty());
    EXPECT_TRUE(game.objects.empty());
    // Shows that hide_all passed no handle twice and made no delete for the record without an
    // object.
    EXPECT_EQ(game.unknown_deletes, 0);
    expect_live_markers_exact();
}

// Whatever happens to the records (spawns, fade steps, refused creates, drops,
// recolours, hiding), live_markers mirrors the game's objects after each step.
TEST_F(MarkersTest, LiveMarkersStayExactThroughAnyMix) {
    // The fixed seed repeats the same sequence on each run with the same standard library, so a
    // reported step number can be reached again.
    std::mt19937 random(1234);
    // Draws 0 to 99, so chance(15) is true for 15 of the 100 values.
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    for (int step = 0; step < 2000; ++step) {
        // Set anew at each step, so a refusal that no create used up does not carry over into a
        // later step.
        game.refuse_next_creates = chance(15) ? 1 : 0;
        switch (std::uniform_int_distribution<int>(0, 6)(random)) {
            case 0:
                if (markers.arrows.size() < 40)
                    markers.arrows.push_back(posed_record(static_cast<float>(step)));
                break;
            case 1: spawn_markers(markers.arrows); break;
            case 2:
                settings.Arrows.Fade = chance(80);
                fade_markers(markers.arrows, std::uniform_real_distribution<float>(0, 0.2f)(random));
                break;
            case 3:
                // Only marks records. Their objects stay until another step removes them, so
                // live_markers must not change here.
                for (Chevron& record : markers.arrows)
                    if (chance(10)) record.leaving = true;
                break;
            case 4:
                if (!markers.arrows.empty()) {
                    // Must stay inside the empty check: size() - 1 on an empty vector wraps round
                    // to a huge index.
                    size_t i = std::uniform_int_distribution<size_t>(0, markers.arrows.size() - 1)(random);
                    // The delete comes before the erase, because the record holds the only copy of
                    // the handle that delete_marker needs.
                    delete_marker(markers.arrows[i]);
                    markers.arrows.erase(markers.arrows.begin() + static_cast<ptrdiff_t>(i));
                }
                break;
            case 5:
                // A refused create stores 0 here, which turns the record back into one that a
                // later spawn step can serve.
                for (Chevron& record : markers.arrows)
                    if (record.marker)
                        record.marker =
                            replace_marker(record.marker, record.marker_position, record.rotation,
                                           record.scale, record.thickness, 0.5f);
                break;
            case 6:
                // One step in seven, then 5 in 100: about 14 times in 2000 steps, rare enough for
                // the list to build up in between.
                if (chance(5)) hide_all();
                break;
        }
        expect_live_markers_exact();
        // The check above compares handles only; this one makes sure that no record still points
        // to an object that is gone.
        for (const Chevron& record : markers.arrows)
            if (record.marker) { EXPECT_EQ(game.objects.count(record.marker), 1u); }
        // Stops at the first bad step, since a mismatch would usually repeat in the steps that
        // follow.
        if (HasFailure()) {
            ADD_FAILURE() << "at step " << step;
            return;
        }
    }
    EXPECT_EQ(game.unknown_deletes, 0);
}

}  // namespace
