// The fast lookups of the route built last give exactly what the plain ones
// give: point_at with a cursor what the bisection gives, and locate_on_route with
// its segment-run boxes, from wherever it starts, what the scan of every
// segment gives (first smallest score winning on ties); may_pass_within the
// same with what it learnt as without. The plain answer is the plain search
// of route_path.h, which scores every segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "route/route_index.h"

namespace {

RoutePath built(const std::vector<Vec3>& points) {
    std::vector<uint32_t> words(points.size() * 4);
    for (size_t i = 0; i < points.size(); ++i) std::memcpy(&words[i * 4], &points[i], sizeof(Vec3));
    RoutePath path;
    EXPECT_TRUE(build_route_path(words.data(), static_cast<uint32_t>(points.size()), points.front(), {},
                                 false, path));
    return path;
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool same_bits(Vec3 a, Vec3 b) {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

// Routes of the kinds that make lookups tie: points on whole metres, a road
// that comes back along itself, and one that winds with hills. Then the
// edges: a road that crosses the origin and sea level, where a + (b - a) need
// not round back to b; one far from the origin, where the rounding of a
// coordinate is centimetres; a road of thousands of points; one up and down
// steep slopes; and one that folds back exactly onto its own points.
enum class Shape {
    whole_metres,
    out_and_back,
    winding,
    crossing_zero,
    far_away,
    thousands,
    steep,
    folded_exactly
};

struct ShapeCase {
    Vec3 start;
    int least_points, most_points;
    int trials;  // fewer on long routes, where every plain search takes long
    // Answers "may pass" in the learning test: on a long route most windows
    // lie far from the points asked about.
    int least_near_answers;
};

ShapeCase case_of(Shape shape) {
    switch (shape) {
        case Shape::crossing_zero: return {{-23.7f, 17.3f, -1.9f}, 2, 400, 60, 1000};
        case Shape::far_away: return {{-3.1e5f, 4.7e5f, 900}, 2, 400, 60, 1000};
        case Shape::thousands: return {{1000, -2000, 50}, 3000, 6000, 4, 100};
        default: return {{1000, -2000, 50}, 2, 400, 60, 1000};
    }
}

std::vector<Vec3> route_of(Shape shape, std::mt19937& random) {
    const ShapeCase c = case_of(shape);
    std::uniform_int_distribution<int> count(c.least_points, c.most_points), metre(-3, 3);
    std::uniform_real_distribution<float> turn(-0.6f, 0.6f), step(0.06f, 9), height(-8, 8), unit(0, 1);
    const int n = count(random);
    std::vector<Vec3> points{c.start};
    float heading = 0;
    for (int i = 1; i < n; ++i) {
        const Vec3 last = points.back();
        switch (shape) {
            case Shape::whole_metres:
                points.push_back({last.x + static_cast<float>(metre(random)),
                                  last.y + static_cast<float>(metre(random)), 50});
                break;
            case Shape::out_and_back:
                points.push_back(i < n / 2 ? Vec3{last.x + 2, last.y, 50} : Vec3{last.x - 2, last.y, 50});
                break;
            case Shape::folded_exactly:  // the way back on the very points of the way out
                if (i > n / 2) {
                    points.push_back(points[static_cast<size_t>(n - 1 - i)]);
                    break;
                }
                heading += turn(random);
                points.push_back({last.x + step(random) * std::cos(heading),
                                  last.y + step(random) * std::sin(heading), height(random)});
                break;
            case Shape::crossing_zero: {
                // Winding round the origin, up and down through sea level.
                heading += turn(random) + 0.25f;
                const float d = step(random) * 0.4f;
                points.push_back({last.x + d * std::cos(heading), last.y + d * std::sin(heading),
                                  2 * std::sin(static_cast<float>(i) * 0.37f) + 0.1f * unit(random)});
                break;
            }
            case Shape::steep:
                heading += turn(random);
                points.push_back({last.x + step(random) * std::cos(heading),
                                  last.y + step(random) * std::sin(heading), last.z + 6 * height(random)});
                break;
            case Shape::winding:
                heading += turn(random);
                points.push_back({last.x + step(random) * std::cos(heading),
                                  last.y + step(random) * std::sin(heading), 50 + height(random)});
                break;
            default:  // far away, and thousands of points: winding up and down hills
                heading += turn(random);
                points.push_back({last.x + step(random) * std::cos(heading),
                                  last.y + step(random) * std::sin(heading), last.z + height(random)});
                break;
        }
    }
    return points;
}

class RouteLookupEquivalence : public ::testing::TestWithParam<Shape> {};

TEST_P(RouteLookupEquivalence, PointAtWithACursorIsTheBisectionsPoint) {
    std::mt19937 random(11 + static_cast<int>(GetParam()));
    for (int trial = 0; trial < case_of(GetParam()).trials; ++trial) {
        const RoutePath path = built(route_of(GetParam(), random));
        if (path.points.size() < 2) continue;
        std::uniform_real_distribution<float> along(-5, path.length + 5), back(-30, 10);
        std::uniform_int_distribution<size_t> any_cursor(0, path.points.size() + 5);
        std::vector<float> distances{0,
                                     -0.0f,
                                     path.length,
                                     std::nextafter(path.length, 0.0f),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     1e30f,
                                     -1e30f};
        // On the vertices themselves and one step to either side: where the
        // segment changes.
        for (float c : path.cumulative)
            distances.insert(distances.end(), {c, std::nextafter(c, -1e30f), std::nextafter(c, 1e30f)});
        for (int i = 0; i < 300; ++i) distances.push_back(along(random));
        float walking = 0;
        for (int i = 0; i < 300; ++i) distances.push_back(walking += back(random) < 0 ? 0.7f : -2.5f);
        size_t cursor = 0;
        for (float s : distances) {
            ASSERT_TRUE(same_bits(point_at(path, s, cursor), point_at(path, s))) << "s " << s;
            size_t fresh = any_cursor(random);
            ASSERT_TRUE(same_bits(point_at(path, s, fresh), point_at(path, s))) << "s " << s;
        }
    }
}

TEST_P(RouteLookupEquivalence, LocateWithRunBoxesIsThePlainScan) {
    std::mt19937 random(23 + static_cast<int>(GetParam()));
    for (int trial = 0; trial < case_of(GetParam()).trials; ++trial) {
        const RoutePath path = built(route_of(GetParam(), random));
        std::uniform_real_distribution<float> along(-20, path.length + 20), near(-6, 6), far(-400, 400);
        std::uniform_int_distribution<int> whole(-3, 3);
        for (int probe = 0; probe < 200; ++probe) {
            Vec3 p = point_at(path, along(random));
            switch (probe % 4) {
                case 0: p = {p.x + near(random), p.y + near(random), p.z + near(random)}; break;
                case 1: p = {p.x + far(random), p.y + far(random), p.z + far(random)}; break;
                case 2:  // whole metres: equal distances to several segments
                    p = {std::round(p.x) + static_cast<float>(whole(random)),
                         std::round(p.y) + static_cast<float>(whole(random)), 50};
                    break;
                default: break;  // on the route
            }
            float s_min = along(random), s_max = along(random);
            if (probe % 5 == 0) {
                s_min = -1;
                s_max = 1e30f;
            }
            float s1 = 0, off1 = 0, s2 = 0, off2 = 0;
            locate_on_route(path, p, s_min, s_max, s1, off1);
            locate_in_segments(path, p, s_min, s_max, s2, off2);
            ASSERT_TRUE(same_bits(s1, s2) && same_bits(off1, off2))
                << "trial " << trial << " probe " << probe << ": " << s1 << " " << off1 << " vs " << s2
                << " " << off2;
            // A distance to start from, good or bad, never changes the answer.
            const float starts[] = {s2,
                                    s2 + near(random),
                                    along(random),
                                    -1e30f,
                                    1e30f,
                                    std::numeric_limits<float>::quiet_NaN()};
            for (float near_s : starts) {
                locate_on_route(path, p, s_min, s_max, near_s, s1, off1);
                ASSERT_TRUE(same_bits(s1, s2) && same_bits(off1, off2))
                    << "trial " << trial << " probe " << probe << " from " << near_s << ": " << s1 << " "
                    << off1 << " vs " << s2 << " " << off2;
            }
        }
    }
}

// may_pass_within answers false only when the search would find the point
// farther away than the radius.
TEST_P(RouteLookupEquivalence, MayPassWithinNeverMissesANearRoute) {
    std::mt19937 random(37 + static_cast<int>(GetParam()));
    for (int trial = 0; trial < case_of(GetParam()).trials; ++trial) {
        const RoutePath path = built(route_of(GetParam(), random));
        std::uniform_real_distribution<float> along(-20, path.length + 20), aside(-12, 12);
        for (int probe = 0; probe < 200; ++probe) {
            const Vec3 on = point_at(path, along(random));
            const Vec3 p{on.x + aside(random), on.y + aside(random), on.z};
            const float s_min = along(random), s_max = s_min + 60;
            float s = 0, off = 0;
            locate_in_segments(path, p, s_min, s_max, s, off);
            NearRuns nothing_known;
            if (!may_pass_within(path, p, s_min, s_max, 5, nothing_known)) {
                ASSERT_GT(off, 5) << "trial " << trial;
            }
        }
    }
}

// What may_pass_within learnt for a point on earlier calls never changes its
// answer: the window slides on, back, jumps, shrinks and grows, the point and
// the radius change now and then, and the route is built anew; every answer
// is the one a call that knows nothing gives.
TEST_P(RouteLookupEquivalence, MayPassWithinAnswersAsIfItKnewNothing) {
    std::mt19937 random(41 + static_cast<int>(GetParam()));
    int answered_true = 0, answered_false = 0;
    NearRuns learnt[3];  // kept across routes too: a new route must not take the old one's
    for (int trial = 0; trial < std::min(40, 5 * case_of(GetParam()).trials); ++trial) {
        RoutePath path = built(route_of(GetParam(), random));
        std::uniform_real_distribution<float> along(-20, path.length + 20), aside(-30, 30), slide(-3, 12),
            width(0, 300);
        std::uniform_int_distribution<int> what(0, 19);
        Vec3 points[3];
        for (Vec3& p : points) {
            const Vec3 on = point_at(path, along(random));
            p = {on.x + aside(random), on.y + aside(random), on.z};
        }
        float s_min = along(random), span = width(random), radius = 5;
        for (int call = 0; call < 400; ++call) {
            switch (what(random)) {
                case 0: s_min = along(random); break;  // a jump
                case 1: span = width(random); break;   // a window of another length
                case 2: radius = radius == 5 ? 40 : 5; break;
                case 3: points[call % 3].x += 0.25f; break;  // another point in the same memory
                case 4:  // the same points asked about on a route built since
                    if (call % 8 == 0) path = built(route_of(GetParam(), random));
                    break;
                default: s_min += slide(random); break;  // on along the route, or a little back
            }
            for (int k = 0; k < 3; ++k) {
                NearRuns nothing_known;
                const bool fresh =
                    may_pass_within(path, points[k], s_min, s_min + span, radius, nothing_known);
                ASSERT_EQ(may_pass_within(path, points[k], s_min, s_min + span, radius, learnt[k]), fresh)
                    << "trial " << trial << " call " << call << " point " << k;
                (fresh ? answered_true : answered_false) += 1;
            }
        }
    }
    EXPECT_GT(answered_true, case_of(GetParam()).least_near_answers);
    EXPECT_GT(answered_false, 1000);
}

// What locate_on_route learnt of a point's best segment in earlier windows
// never changes its answer: windows that slide on, grow behind the point,
// shrink toward the route's end, jump, and a route built anew; every answer
// is the plain scan's.
TEST_P(RouteLookupEquivalence, LocateWithWhatItLearntIsThePlainScan) {
    std::mt19937 random(43 + static_cast<int>(GetParam()));
    WindowBest learnt[3];  // kept across routes too: a new route must not take the old one's
    int found_near = 0;
    for (int trial = 0; trial < std::min(20, case_of(GetParam()).trials); ++trial) {
        RoutePath path = built(route_of(GetParam(), random));
        std::uniform_real_distribution<float> along(-20, path.length + 20), aside(-8, 8), slide(-3, 12),
            width(0, 300);
        std::uniform_int_distribution<int> what(0, 19);
        Vec3 points[3];
        for (Vec3& p : points) {
            const Vec3 on = point_at(path, along(random));
            p = {on.x + aside(random), on.y + aside(random), on.z + aside(random)};
        }
        float s_min = along(random), span = width(random);
        for (int call = 0; call < 100; ++call) {
            switch (what(random)) {
                case 0: s_min = along(random); break;  // a jump
                case 1: span = width(random); break;
                case 2: points[call % 3].y += 0.25f; break;
                case 3:
                    if (call % 4 == 0) path = built(route_of(GetParam(), random));
                    break;
                default: s_min += slide(random); break;
            }
            // Ahead of the point, behind it as it moves on, and on to the end.
            const float windows[][2] = {{s_min, s_min + span}, {-1, s_min}, {s_min + span, path.length}};
            for (int k = 0; k < 3; ++k) {
                float s1 = 0, off1 = 0, s2 = 0, off2 = 0;
                locate_on_route(path, points[k], windows[k][0], windows[k][1], learnt[k], s1, off1);
                locate_in_segments(path, points[k], windows[k][0], windows[k][1], s2, off2);
                ASSERT_TRUE(same_bits(s1, s2) && same_bits(off1, off2))
                    << "trial " << trial << " call " << call << " window " << k << ": " << s1 << " "
                    << off1 << " vs " << s2 << " " << off2;
                found_near += off2 < 5;
            }
        }
    }
    EXPECT_GT(found_near, 100);
}

// Standing points (arrows laid along the route, more of them than the route
// keeps memos for, so memos are handed on) relocated pass after pass in a
// window that slides on, jumps, and on routes built anew: every answer is
// relocate_on_route's, which takes nothing learnt.
TEST_P(RouteLookupEquivalence, RelocatingStandingPointsIsTheRelocation) {
    std::mt19937 random(47 + static_cast<int>(GetParam()));
    constexpr int standing = 50;
    int found_near = 0;
    for (int trial = 0; trial < std::min(10, case_of(GetParam()).trials); ++trial) {
        RoutePath path = built(route_of(GetParam(), random));
        std::uniform_real_distribution<float> along(-20, path.length + 20), aside(-3, 3), slide(-3, 12),
            width(50, 400);
        std::uniform_int_distribution<int> what(0, 19);
        float s_min = along(random), span = width(random);
        // Laid where the window first lies, as arrows are.
        std::uniform_real_distribution<float> laid(s_min, s_min + span);
        Vec3 points[standing];
        float last_s[standing];
        for (int k = 0; k < standing; ++k) {
            last_s[k] = laid(random);
            const Vec3 on = point_at(path, last_s[k]);
            points[k] = {on.x + aside(random), on.y + aside(random), on.z + aside(random)};
        }
        for (int call = 0; call < 30; ++call) {
            switch (what(random)) {
                case 0: s_min = along(random); break;  // a jump
                case 1: span = width(random); break;
                case 2: points[call % standing].x += 0.5f; break;
                case 3: path = built(route_of(GetParam(), random)); break;
                default: s_min += slide(random); break;
            }
            for (int k = 0; k < standing; ++k) {
                float s1 = 0, off1 = 0, s2 = 0, off2 = 0;
                relocate_standing_point(path, points[k], s_min, s_min + span, last_s[k], s1, off1);
                relocate_on_route(path, points[k], s_min, s_min + span, last_s[k], s2, off2);
                ASSERT_TRUE(same_bits(s1, s2) && same_bits(off1, off2))
                    << "trial " << trial << " call " << call << " point " << k << ": " << s1 << " "
                    << off1 << " vs " << s2 << " " << off2;
                found_near += off2 < 3;
                if (off2 < 3) last_s[k] = s2;
            }
        }
    }
    EXPECT_GT(found_near, 100);
}

std::string shape_name(const ::testing::TestParamInfo<Shape>& info) {
    static const char* const names[] = {"WholeMetres", "OutAndBack", "Winding", "CrossingZero",
                                        "FarAway",     "Thousands",  "Steep",   "FoldedExactly"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Routes, RouteLookupEquivalence,
                         ::testing::Values(Shape::whole_metres, Shape::out_and_back, Shape::winding,
                                           Shape::crossing_zero, Shape::far_away, Shape::thousands,
                                           Shape::steep, Shape::folded_exactly),
                         shape_name);

}  // namespace
