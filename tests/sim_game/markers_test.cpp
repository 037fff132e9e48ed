// Marker objects: the description block the game reads, the rotation it
// builds from the angles, and the registry of live objects.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "game_calls.h"
#include "markers/markers.h"

namespace {

using calls::Caller;
using calls::ptr;

// The fixed record every description points to.
struct FixedRecord {
    // The fields fill the 32 bytes with no gaps: 16 zero bytes, the 8-byte value at offset 16,
    // then 8 more zero bytes. A field added or resized here changes what the game reads through
    // the description's pointer, and the size check below stops the build if the total changes.
    uint8_t zero[16] = {};
    uint64_t value = 0x5BEAAD65474B79D6;
    uint8_t tail[8] = {};
};
static_assert(sizeof(FixedRecord) == 32);
// A description holds just the address of this record, so the record has to outlive each call that
// passes one. Static storage gives that even though good_desc returns its description by value.
FixedRecord fixed_record;

// Builds a description the game accepts, as the starting point for the other tests. The refusal
// test spoils one field of it at a time, so a refusal can be put down to that field. The braces on
// desc zero everything not set below, including the padding arrays, which the game wants to be
// zero.
MarkerDesc good_desc() {
    MarkerDesc desc{};
    desc.fixed_record = &fixed_record;
    desc.fixed_value = 0x0C5B4035;
    desc.position[0] = 10, desc.position[1] = -4, desc.position[2] = 21.5f;
    desc.colour = 0x1F2E3D4C;
    desc.angles[0] = 0.3f, desc.angles[1] = -0.2f, desc.angles[2] = 2.5f;
    // Entries 0, 2 and 3 have to agree: a description with 1.5, 1.5 and 1.4 in them is refused,
    // and so is one with all three at 0.
    desc.size[0] = desc.size[2] = desc.size[3] = 1.5f;
    desc.size[1] = 0.3f;
    desc.alpha = 0.625f;
    return desc;
}

// A vector turned by `angle` about a unit axis (Rodrigues), to check the game's
// matrix against turning step by step: first about y, then x, then z.
Vec3 turn(Vec3 v, Vec3 axis, float angle) {
    // The axis must have length 1, or the result is scaled as well as turned. For example, (1, 0,
    // 0) turned a quarter about z has c = 0, s = 1, d = 0 and cross = (0, 1, 0), which gives (0,
    // 1, 0), the y axis.
    const float c = std::cos(angle), s = std::sin(angle);
    const float d = axis.x * v.x + axis.y * v.y + axis.z * v.z;
    const Vec3 cross{axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z,
                     axis.x * v.y - axis.y * v.x};
    return {v.x * c + cross.x * s + axis.x * d * (1 - c), v.y * c + cross.y * s + axis.y * d * (1 - c),
            v.z * c + cross.z * s + axis.z * d * (1 - c)};
}

// Both rotation tests run over these radians: no turn at all, mixed signs, and angles close to a
// half turn. The 1.5 about x is near the quarter turn (1.5708) where the y and z turns begin to
// act about the same axis, the hardest place to get angles back from a matrix.
const float angle_cases[][3] = {
    {0, 0, 0}, {0.3f, -0.2f, 2.5f}, {-1.2f, 0.9f, -3.0f}, {1.5f, 3.1f, 0.1f}, {0.01f, -2.9f, -0.7f}};

// The name reads the product from left to right, R = Rz * Rx * Ry, so a vector is turned about y
// first and about z last. The matrix is checked column by column against that sequence of single
// turns.
TEST(MarkerRotation, IsZThenXThenYOfTheAngles) {
    for (const auto& a : angle_cases) {
        float r[9];
        sim::rotation_from_angles(a, r);
        const Vec3 basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int j = 0; j < 3; ++j) {
            // Column j of R is the image of basis vector j.
            Vec3 v = turn(basis[j], {0, 1, 0}, a[1]);
            // The order of the three turns is what is tested. Swapping two of them gives another
            // matrix as soon as both angles are non-zero.
            v = turn(v, {1, 0, 0}, a[0]);
            v = turn(v, {0, 0, 1}, a[2]);
            // The nine floats are stored row by row, so column j is found at j, 3 + j and 6 + j.
            EXPECT_NEAR(r[0 * 3 + j], v.x, 1e-5f);
            EXPECT_NEAR(r[1 * 3 + j], v.y, 1e-5f);
            EXPECT_NEAR(r[2 * 3 + j], v.z, 1e-5f);
        }
    }
}

// Matrices are compared here, not angles, because different angle triples can describe the same
// rotation and the plug-in may return another one than went in.
TEST(MarkerRotation, PluginAnglesRebuildTheSameMatrix) {
    // The plug-in turns a matrix into angles; the game turns them back.
    for (const auto& a : angle_cases) {
        float r[9], angles[3], rebuilt[9];
        sim::rotation_from_angles(a, r);
        rotation_angles(r, angles);
        sim::rotation_from_angles(angles, rebuilt);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(rebuilt[i], r[i], 1e-3f) << "angles " << a[0] << " " << a[1] << " " << a[2];
    }
}

// Members are built in the order they are declared: the game takes the world and the caller takes
// the game, so world, game and call must keep this order.
class MarkerObjects : public ::testing::Test {
protected:
    MarkerObjects() : world(sim::make_roundabout()), game(world), call{game} {}
    // Returns the low half of the result word as the handle, which is 0 when the game refused the
    // description.
    int32_t create(const MarkerDesc& desc) {
        call(natives::create_marker, {ptr(&desc)});
        return call.low();
    }
    sim::World world;
    sim::Game game;
    Caller call;
};

TEST_F(MarkerObjects, DescriptionRoundTrip) {
    const MarkerDesc desc = good_desc();
    const int32_t handle = create(desc);
    ASSERT_NE(handle, 0);
    // The caller still holds the result of the create call. Its high half must be empty, since the
    // handle takes up the low 32 bits alone.
    EXPECT_EQ(call.word() >> 32, 0u);
    EXPECT_TRUE(game.errors().empty());
    const sim::MarkerObject& object = game.objects().at(handle);
    EXPECT_EQ(object.position.z, 21.5f);
    EXPECT_EQ(object.colour, 0x1F2E3D4Cu);
    EXPECT_EQ(object.alpha, 0.625f);
    EXPECT_EQ(object.size[1], 0.3f);
    float r[9];
    sim::rotation_from_angles(desc.angles, r);
    // These have to match exactly. The second object below gets a tolerance because its angles
    // went through a matrix and back, which costs some rounding.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(object.rotation[i], r[i]);
    // The plug-in's angles of that matrix give the same object back.
    MarkerDesc again = desc;
    rotation_angles(object.rotation, again.angles);
    const int32_t second = create(again);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(game.objects().at(second).rotation[i], r[i], 1e-5f);
}

TEST_F(MarkerObjects, BadDescriptionsAreRefused) {
    // Static, so that the lambda in the table can point to it without a capture and the address
    // stays valid. Its value differs from the right one by 1, which shows that the whole number is
    // compared.
    static FixedRecord wrong_record;
    wrong_record.value = 0x5BEAAD65474B79D7;
    struct Case {
        const char* what;
        std::function<void(MarkerDesc&)> spoil;
        const char* report;
    } cases[] = {
        {"no fixed record", [](MarkerDesc& d) { d.fixed_record = nullptr; }, "null"},
        {"wrong fixed record", [](MarkerDesc& d) { d.fixed_record = &wrong_record; }, "fixed record"},
        {"fixed record nowhere",
         [](MarkerDesc& d) { d.fixed_record = reinterpret_cast<const void*>(0x10); }, "not readable"},
        {"wrong fixed value", [](MarkerDesc& d) { d.fixed_value = 0x0C5B4036; }, "fixed value"},
        {"padding at 36", [](MarkerDesc& d) { d.zero_36[2] = 1; }, "padding"},
        {"padding at 92", [](MarkerDesc& d) { d.zero_92[27] = 1; }, "padding"},
        {"size not scale-like", [](MarkerDesc& d) { d.size[3] = 1.4f; }, "size"},
        {"no size", [](MarkerDesc& d) { d.size[0] = d.size[2] = d.size[3] = 0; }, "size"},
        {"alpha above 1", [](MarkerDesc& d) { d.alpha = 1.5f; }, "alpha"},
        {"position not a number", [](MarkerDesc& d) { d.position[1] = NAN; }, "finite"},
        {"angle in degrees", [](MarkerDesc& d) { d.angles[2] = 90; }, "angle"},
    };
    // Each case starts from a fresh good description, so one case's damage does not reach the
    // next. The error count taken before the call limits the search to misuse this call added.
    for (const Case& c : cases) {
        MarkerDesc desc = good_desc();
        c.spoil(desc);
        const size_t before = game.errors().size();
        EXPECT_EQ(create(desc), 0) << c.what;
        EXPECT_TRUE(call.misuse_since(before, c.report)) << c.what;
    }
    // Refused descriptions leave no object and do not count as creates. The last check shows that
    // the unspoiled description decodes, so the refusals above come from the spoiled fields.
    EXPECT_TRUE(game.objects().empty());
    EXPECT_EQ(game.totals().creates, 0u);
    EXPECT_EQ(sim::decode_marker_desc(good_desc()).ok, true);
}

TEST_F(MarkerObjects, RegistryCountsCreatesAndDeletes) {
    // Opens a frame so that the frame counters below cover just this test's calls and
    // created_frame has a current frame to match.
    game.begin_frame(1.0 / 60);
    const MarkerDesc desc = good_desc();
    const int32_t a = create(desc), b = create(desc), c = create(desc);
    EXPECT_EQ(std::set<int32_t>({a, b, c}).size(), 3u);
    call(natives::delete_marker, {static_cast<uint32_t>(b)});
    call(natives::delete_marker, {static_cast<uint32_t>(b)});  // gone already
    call(natives::delete_marker, {99999});
    EXPECT_EQ(game.objects().size(), 2u);
    EXPECT_EQ(game.objects().count(b), 0u);
    // The peak stays at 3 although two objects are left. Of the three delete calls one counts as a
    // delete, while the repeated b and the made-up 99999 count as unknown deletes.
    EXPECT_EQ(game.most_objects(), 3u);
    EXPECT_EQ(game.frame_counters().creates, 3u);
    EXPECT_EQ(game.frame_counters().deletes, 1u);
    EXPECT_EQ(game.frame_counters().unknown_deletes, 2u);
    EXPECT_EQ(game.objects().at(a).created_frame, game.frame());
    EXPECT_TRUE(game.errors().empty());  // deleting what is gone is no misuse
}

}  // namespace
