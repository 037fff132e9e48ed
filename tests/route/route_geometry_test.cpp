/*
 * Checks that raw four-word points become a measured, oriented route path, and that the queries on
 * such a path give the right positions, segments, nearest points, directions and angles. The
 * tables of cases feed parameterised tests. Builder tests hand raw words straight to
 * build_route_path, while the query tests get their path from make_path and compare against values
 * worked out by hand, or against a vertex search for random polylines. Distances along a route are
 * horizontal metres throughout, so heights change positions but not lengths. The global route.path
 * is read by the builder test and overwritten by the clearing test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pass/pass.h"
#include "route/route.h"
#include "settings/settings.h"

namespace {

constexpr float pi = 3.14159265f;

// Raw points as the game lays them out: x, y, z and a fourth word.
std::vector<uint32_t> raw_points(const std::vector<Vec3>& points) {
    std::vector<uint32_t> words;
    for (const Vec3& p : points) {
        // The fourth word is deliberately non-zero, so a builder that took it for a coordinate, or
        // lost the four-word stride, would give wrong points.
        uint32_t w[4] = {0, 0, 0, 0xDEADBEEF};
        // Copies the float's bits unchanged; a plain assignment to uint32_t would convert the
        // number and drop its fraction.
        std::memcpy(&w[0], &p.x, 4);
        std::memcpy(&w[1], &p.y, 4);
        std::memcpy(&w[2], &p.z, 4);
        words.insert(words.end(), w, w + 4);
    }
    return words;
}

// Needs at least one point, because front() is passed as the car. With the car on the first point
// and no waypoint the route keeps the given order, so the distances expected by callers run from
// points[0].
RoutePath make_path(const std::vector<Vec3>& points) {
    RoutePath path;
    const std::vector<uint32_t> raw = raw_points(points);
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failed
    // build the caller still goes on with whatever path holds.
    EXPECT_TRUE(build_route_path(raw.data(), static_cast<uint32_t>(points.size()), points.front(), {},
                                 false, path));
    return path;
}

float horizontal(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

void expect_near(Vec3 actual, Vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

struct BuildCase {
    const char* name;
    std::vector<Vec3> raw;
    Vec3 car;
    Vec3 waypoint;
    bool has_waypoint;
    // When false, kept and length are not looked at: the test only checks that the path is not
    // valid.
    bool built;
    std::vector<Vec3> kept;  // in the route's order
    float length;
};

// Must stay above build_cases, which copies these vectors when it is initialised; objects in one
// file are initialised in order.
const std::vector<Vec3> east_line = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
const std::vector<Vec3> east_line_reversed = {{20, 0, 0}, {10, 0, 0}, {0, 0, 0}};

const BuildCase build_cases[] = {
    {"near_duplicate_dropped_height_ignored",
     {{0, 0, 0}, {0.03f, 0, 5}, {0.06f, 0, 0}},
     {},
     {},
     false,
     true,
     {{0, 0, 0}, {0.06f, 0, 0}},
     0.06f},
    {"compared_with_last_kept_point",
     {{0, 0, 0}, {0.04f, 0, 0}, {0.08f, 0, 0}},
     {},
     {},
     false,
     true,
     {{0, 0, 0}, {0.08f, 0, 0}},
     0.08f},
    {"just_under_five_centimetres_dropped",
     {{0, 0, 0}, {0.045f, 0, 0}, {1, 0, 0}},
     {},
     {},
     false,
     true,
     {{0, 0, 0}, {1, 0, 0}},
     1},
    {"all_within_five_centimetres",
     {{0, 0, 0}, {0.02f, 0.02f, 3}, {0.04f, 0, 0}},
     {},
     {},
     false,
     false,
     {},
     0},
    {"one_point", {{5, 5, 5}}, {}, {}, false, false, {}, 0},
    {"no_points", {}, {}, {}, false, false, {}, 0},
    {"height_adds_nothing", {{0, 0, 0}, {3, 4, 100}}, {}, {}, false, true, {{0, 0, 0}, {3, 4, 100}}, 5},
    {"car_at_first_point_kept", east_line, {-1, 0, 0}, {}, false, true, east_line, 20},
    {"car_at_last_point_reversed", east_line, {21, 0, 0}, {}, false, true, east_line_reversed, 20},
    {"car_halfway_kept", east_line, {10, 3, 0}, {}, false, true, east_line, 20},
    {"car_exactly_between_the_ends_kept", east_line, {10, 0, 0}, {}, false, true, east_line, 20},
    {"waypoint_beyond_first_point_reversed",
     east_line,
     {21, 0, 0},
     {-50, 0, 0},
     true,
     true,
     east_line_reversed,
     20},
    {"waypoint_beyond_last_point_kept", east_line, {21, 0, 0}, {70, 0, 0}, true, true, east_line, 20},
};

class BuildRoutePath : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildRoutePath, KeepsOrientsAndMeasures) {
    const BuildCase& c = GetParam();
    // Empty for the no_points case, so data() may be null there and goes in with a count of 0.
    const std::vector<uint32_t> raw = raw_points(c.raw);
    RoutePath path;
    const int32_t serial_before = route.path.serial;
    ASSERT_EQ(build_route_path(raw.data(), static_cast<uint32_t>(c.raw.size()), c.car, c.waypoint,
                               c.has_waypoint, path),
              c.built);
    // Leaves early because a failed case has an empty kept list, and kept.front() and kept.back()
    // below would be undefined on it.
    if (!c.built) {
        EXPECT_EQ(path.valid, 0);
        return;
    }
    // ASSERT on both sizes, since the loops below index both vectors up to kept.size().
    ASSERT_EQ(path.points.size(), c.kept.size());
    ASSERT_EQ(path.cumulative.size(), c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) expect_near(path.points[i], c.kept[i]);
    EXPECT_EQ(path.cumulative.front(), 0);
    // Checks each step, not just the total, so two errors that cancel out are still seen. From
    // (0,0,0) to (3,4,100) the step is 5: the height is left out.
    for (size_t i = 1; i < c.kept.size(); ++i)
        EXPECT_NEAR(path.cumulative[i] - path.cumulative[i - 1], horizontal(c.kept[i - 1], c.kept[i]),
                    1e-5f);
    EXPECT_NEAR(path.length, c.length, 1e-5f);
    EXPECT_EQ(path.length, path.cumulative.back());
    // The destination is the waypoint itself, not the route's end: with the waypoint at x 70 the
    // route still stops at x 20.
    expect_near(path.destination, c.has_waypoint ? c.waypoint : c.kept.back());
    EXPECT_EQ(path.complete, 1);
    EXPECT_EQ(path.valid, 1);
    EXPECT_EQ(path.to_waypoint, c.has_waypoint ? 1 : 0);
    // The first raw point is always kept: the route starts elsewhere only when turned round.
    EXPECT_EQ(path.reversed, horizontal(c.kept.front(), c.raw.front()) > 0 ? 1 : 0);
    EXPECT_NE(path.serial, serial_before);
}

// gtest adds the returned string to the test's name, so each case needs its own name, made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BuildRoutePath, ::testing::ValuesIn(build_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildRoutePathSerial, EveryBuildTakesTheNextNumberAndFailuresTakeNone) {
    const std::vector<uint32_t> good = raw_points(east_line);
    // One centimetre apart, so the second point is dropped and a single point is left, which is
    // too few for a route.
    const std::vector<uint32_t> bad = raw_points({{0, 0, 0}, {0.01f, 0, 0}});
    RoutePath a, b, c;
    ASSERT_TRUE(build_route_path(good.data(), 3, {}, {}, false, a));
    EXPECT_FALSE(build_route_path(bad.data(), 2, {}, {}, false, b));
    ASSERT_TRUE(build_route_path(good.data(), 3, {}, {}, false, c));
    EXPECT_GT(a.serial, 0);
    EXPECT_EQ(c.serial, a.serial + 1);
}

TEST(ClearRoutePath, LeavesTheClearedState) {
    route.path = make_path(east_line);
    route.path.to_waypoint = 0;
    // make_path leaves this at 0, the same as the cleared value; setting it to 1 makes the check
    // below prove that clearing writes it.
    route.path.reversed = 1;
    clear_route_path();
    EXPECT_TRUE(route.path.points.empty());
    EXPECT_TRUE(route.path.cumulative.empty());
    EXPECT_EQ(route.path.length, 0);
    EXPECT_EQ(route.path.complete, 0);
    EXPECT_EQ(route.path.valid, 0);
    EXPECT_EQ(route.path.to_waypoint, 1);
    EXPECT_EQ(route.path.reversed, 0);
    expect_near(route.path.destination, {0, 0, 0}, 0);
    // Built routes get numbers above 0, so 0 cannot be mistaken for one of them.
    EXPECT_EQ(route.path.serial, 0);
}

// ---------------------------------------------------------------------------
// Position and segment at a distance
// ---------------------------------------------------------------------------

// 10 m east rising 2 m, then 10 m north.
const std::vector<Vec3> corner = {{0, 0, 0}, {10, 0, 2}, {10, 10, 2}};

struct PointCase {
    float s;
    Vec3 point;
    // Index of the segment's first point. Three points make segments 0 and 1, so the end and
    // anything past it give 1, never 2.
    uint32_t segment;
};

class PositionAtDistance : public ::testing::TestWithParam<PointCase> {};

TEST_P(PositionAtDistance, ClampsAndInterpolates) {
    const RoutePath path = make_path(corner);
    expect_near(point_at(path, GetParam().s), GetParam().point);
    EXPECT_EQ(segment_at(path, GetParam().s), GetParam().segment);
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionAtDistance,
                         ::testing::Values(PointCase{-5, {0, 0, 0}, 0},  // before the start
                                           PointCase{0, {0, 0, 0}, 0},
                                           PointCase{5, {5, 0, 1}, 0},    // mid-segment, z too
                                           PointCase{10, {10, 0, 2}, 1},  // a vertex opens its segment
                                           PointCase{15, {10, 5, 2}, 1},
                                           PointCase{20, {10, 10, 2}, 1},  // the end
                                           PointCase{30, {10, 10, 2}, 1}));

TEST(SegmentAt, EmptyPathGivesTheFirstSegment) {
    RoutePath empty;
    EXPECT_EQ(segment_at(empty, 5), 0u);
}

// ---------------------------------------------------------------------------
// Nearest route position
// ---------------------------------------------------------------------------

// A road at z 0 going east, a ramp up, and a road at z 6 coming back 8 m north
// of the first: a car between them tells the height allowance apart.
const std::vector<Vec3> two_levels = {{0, 0, 0}, {20, 0, 0}, {20, 8, 6}, {0, 8, 6}};
// Three 10 m segments along x.
const std::vector<Vec3> straight30 = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}};

struct LocateCase {
    const char* name;
    const std::vector<Vec3>* route;
    Vec3 point;
    // The window picks whole segments, so the answer may lie outside it: 12 to 18 on straight30
    // selects the segment from 10 to 20, and the point at x 5 gets s 10, off 5.
    float s_min, s_max;
    // off is the horizontal distance without the height penalty: a point 3 m aside and 6 m above
    // scores 5 but reports 3.
    float s, off;
};

// On two_levels the ramp counts 8 m horizontally, so the middle of the high road is at 20 + 8 + 10
// = 38. At y 3.2 and z 6 the low road scores 3.2 + 2 = 5.2 and the high road 4.8, so 38 wins; at y
// 2.8 it is 4.8 against 5.2 and the low road wins. A window wholly past either end falls back to
// the segment at that end, while one with s_min above s_max finds nothing and gives s 0, off 1e30.
const LocateCase locate_cases[] = {
    // 3 m beside the low road at its height: no penalty.
    {"beside_at_height", &two_levels, {10, 3, 0}, -1, 1e30f, 10, 3},
    // 3 m beside the low road but 6 m above it scores 3 + 2 = 5, the high road
    // 5 m away at its height also 5: the tie keeps the earlier segment.
    {"six_above_ties_with_level_road", &two_levels, {10, 3, 6}, -1, 1e30f, 10, 3},
    {"six_above_loses_to_nearer_level_road", &two_levels, {10, 3.2f, 6}, -1, 1e30f, 38, 4.8f},
    {"six_above_beats_farther_level_road", &two_levels, {10, 2.8f, 6}, -1, 1e30f, 10, 2.8f},
    // Up to 4 m of height costs nothing.
    {"four_above_costs_nothing", &two_levels, {10, 3, 4}, -1, 1e30f, 10, 3},
    {"whole_route", &straight30, {25, -2, 0}, -1, 1e30f, 25, 2},
    {"window_holds_one_segment", &straight30, {5, 0, 0}, 12, 18, 10, 5},
    {"window_beyond_the_end_searches_the_last_segment",
     &straight30,
     {5, 1, 0},
     100,
     200,
     20,
     std::sqrt(226.0f)},
    {"window_before_the_start", &straight30, {25, 0, 0}, -50, -10, 10, 15},
    {"empty_window_finds_nothing", &straight30, {5, 0, 0}, 25, 5, 0, 1e30f},
};

class LocateOnRoute : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateOnRoute, FindsTheBestScoringPositionInTheWindow) {
    const LocateCase& c = GetParam();
    const RoutePath path = make_path(*c.route);
    // Values no case expects, so an output that was left unwritten fails the checks.
    float s = -123, off = -123;
    locate_on_route(path, c.point, c.s_min, c.s_max, s, off);
    EXPECT_NEAR(s, c.s, 1e-4f);
    EXPECT_NEAR(off, c.off, c.off * 1e-6f + 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocateOnRoute, ::testing::ValuesIn(locate_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LocateOnRouteEmpty, EmptyPathFindsNothing) {
    RoutePath empty;
    float s = -1, off = -1;
    locate_on_route(empty, {1, 2, 3}, -1, 1e30f, s, off);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(off, 1e30f);
}

// On any polyline, the located position is at least as near the point as the
// nearest vertex, and `off` is its horizontal distance.
TEST(LocateOnRouteProperty, NeverFartherThanAnyVertex) {
    std::mt19937 random(20240611);
    // Heights differ by at most 3 m, within the 4 m that cost nothing, so the best score is also
    // the smallest horizontal distance; larger differences would break the comparison with the
    // vertices. Steps of at least 0.2 m stay clear of the five-centimetre limit, so no point is
    // dropped.
    std::uniform_real_distribution<float> coordinate(-500, 500), height(0, 3), step(0.2f, 60);
    std::uniform_real_distribution<float> turn(-2.5f, 2.5f);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<Vec3> points{{coordinate(random), coordinate(random), height(random)}};
        float heading = turn(random);
        // Runs from 2 points, the fewest that make a route, to 41.
        const int count = 2 + trial % 40;
        for (int i = 1; i < count; ++i) {
            heading += turn(random);
            const float d = step(random);
            points.push_back({points.back().x + d * std::cos(heading),
                              points.back().y + d * std::sin(heading), height(random)});
        }
        const RoutePath path = make_path(points);
        for (int probe = 0; probe < 20; ++probe) {
            const Vec3 p{coordinate(random), coordinate(random), height(random)};
            float s = 0, off = 0;
            locate_on_route(path, p, -1, 1e30f, s, off);
            // Turns s back into a position, so that s and off are checked against each other as
            // well as against the vertices.
            const Vec3 q = point_at(path, s);
            float nearest_vertex = 1e30f;
            for (const Vec3& v : path.points) nearest_vertex = std::min(nearest_vertex, horizontal(v, p));
            // Grows with distance because float rounding does: 1 mm at a vertex, 6 mm when the
            // nearest one is 500 m away.
            const float tolerance = 1e-3f + 1e-5f * nearest_vertex;
            ASSERT_LE(horizontal(q, p), nearest_vertex + tolerance) << "trial " << trial;
            ASSERT_NEAR(off, horizontal(q, p), tolerance) << "trial " << trial;
            ASSERT_GE(s, 0);
            ASSERT_LE(s, path.length);
        }
    }
}

// ---------------------------------------------------------------------------
// Directions and angles
// ---------------------------------------------------------------------------

TEST(TangentAt, UnitHorizontalDirection) {
    // The first leg climbs 5 m, yet the expected directions have z 0 and length 1, so the climb
    // must be left out before normalising.
    const RoutePath path = make_path({{0, 0, 0}, {10, 0, 5}, {10, 10, 5}});
    expect_near(tangent_at(path, 5), {1, 0, 0});
    expect_near(tangent_at(path, 0), {1, 0, 0});  // baseline shortened at the start
    expect_near(tangent_at(path, 20), {0, 1, 0});
    // On the corner the baseline reaches equally far back and ahead: from (10 - d, 0) to (10, d)
    // is (d, d), which normalises to the diagonal.
    expect_near(tangent_at(path, 10), {std::sqrt(0.5f), std::sqrt(0.5f), 0});
}

struct AngleCase {
    Vec3 a, b;
    float angle;
};

class SignedAngle : public ::testing::TestWithParam<AngleCase> {};

// The angle turns from a to b, counterclockwise positive with x east and y north. Opposite vectors
// must give +pi; -pi, though the same turn, would fail. If either vector is too short to have a
// direction, as at 0.05 or 0 long, the result is 0.
TEST_P(SignedAngle, PositiveToTheLeft) {
    EXPECT_NEAR(signed_angle(GetParam().a, GetParam().b), GetParam().angle, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedAngle,
    ::testing::Values(AngleCase{{1, 0, 0}, {0, 1, 0}, pi / 2}, AngleCase{{0, 1, 0}, {1, 0, 0}, -pi / 2},
                      AngleCase{{1, 0, 0}, {1, 0, 0}, 0}, AngleCase{{1, 0, 0}, {-1, 0, 0}, pi},
                      AngleCase{{1, 0, 0}, {0.05f, 0, 0}, 0},  // too short
                      AngleCase{{1, 0, 0}, {0, 0.05f, 0}, 0}, AngleCase{{0, 0, 0}, {0, 1, 0}, 0}));

}  // namespace
