// build_route_path measures each gap once, while it drops near-duplicates, and
// sums those gaps into the cumulative distances, also for a route it turns
// round; the bounds of its segment runs test finiteness with one sum. Every
// route it builds must be, to the bit, what the plain steps give: keep the
// points, orient them, then measure every gap afresh in route order.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "route/route.h"

namespace {

struct Plain {
    std::vector<Vec3> points;
    std::vector<float> cumulative;
};

Plain plain_build(const std::vector<Vec3>& raw, Vec3 car, Vec3 waypoint, bool has_waypoint) {
    Plain out;
    for (const Vec3& p : raw)
        if (out.points.empty() || !(vec3::horizontal_distance(out.points.back(), p) < 0.05f))
            out.points.push_back(p);
    if (out.points.size() < 2) return out;
    const Vec3 first = out.points.front(), last = out.points.back();
    // As the builder decides: a distance that is no number turns the route.
    const bool reverse =
        !(vec3::horizontal_distance(car, first) <= vec3::horizontal_distance(car, last)) &&
        (!has_waypoint ||
         vec3::horizontal_distance(waypoint, last) > vec3::horizontal_distance(waypoint, first));
    if (reverse) std::reverse(out.points.begin(), out.points.end());
    out.cumulative.push_back(0);
    for (size_t j = 1; j < out.points.size(); ++j)
        out.cumulative.push_back(out.cumulative.back() +
                                 vec3::horizontal_distance(out.points[j - 1], out.points[j]));
    return out;
}

bool same_bits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

// Steps of every size around the near-duplicate limit, now and then a point
// that is no number or endless, on either end of the route.
std::vector<Vec3> raw_route(std::mt19937& random, bool odd_points) {
    std::uniform_int_distribution<int> count(2, 300);
    std::uniform_real_distribution<float> step(-3, 3), tiny(-0.06f, 0.06f), unit(0, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = {nan, -nan, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    std::vector<Vec3> raw{{500, -700, 10}};
    const int n = count(random);
    for (int i = 1; i < n; ++i) {
        const Vec3 last = raw.back();
        const bool near = unit(random) < 0.3f;
        Vec3 p{last.x + (near ? tiny(random) : step(random)),
               last.y + (near ? tiny(random) : step(random)), last.z + step(random)};
        if (odd_points && unit(random) < 0.05f) {
            float& c = unit(random) < 0.5f ? p.x : p.y;
            c = odd[static_cast<size_t>(unit(random) * 3.99f)];
            if (unit(random) < 0.5f) c = std::bit_cast<float>(std::bit_cast<uint32_t>(c) ^ 1u);
        }
        raw.push_back(p);
    }
    return raw;
}

// Bit for bit, except that any NaN equals any NaN: which of two NaNs an
// addition passes on is the compiler's choice of operand order (IEEE 754
// leaves it open), so not even the plain steps fix the bits of a NaN sum.
bool same_distances(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && !same_bits(&a[i], &b[i], sizeof(float)))
            return false;
    return true;
}

TEST(RouteBuildEquivalence, PointsAndDistancesAreThoseOfThePlainSteps) {
    std::mt19937 random(9191);
    std::uniform_real_distribution<float> around(-1000, 1000);
    RoutePath kept_storage;
    int reversed = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const std::vector<Vec3> raw = raw_route(random, trial % 4 == 3);
        std::vector<uint32_t> words(raw.size() * 4);
        for (size_t i = 0; i < raw.size(); ++i) std::memcpy(&words[i * 4], &raw[i], sizeof(Vec3));
        const bool has_waypoint = trial % 3 == 0;
        // The car at either end, or anywhere, so that routes are turned round.
        const Vec3 car = trial % 5 == 0   ? Vec3{around(random), around(random), 0}
                         : trial % 2 == 0 ? raw.back()
                                          : raw.front();
        const Vec3 waypoint{around(random), around(random), 0};
        const Plain plain = plain_build(raw, car, waypoint, has_waypoint);
        RoutePath& path = kept_storage;  // as the reader builds: into used storage
        const bool built = build_route_path(words.data(), static_cast<uint32_t>(raw.size()), car,
                                            waypoint, has_waypoint, path);
        ASSERT_EQ(built, plain.points.size() >= 2) << "trial " << trial;
        if (!built) continue;
        ASSERT_EQ(path.points.size(), plain.points.size()) << "trial " << trial;
        ASSERT_TRUE(same_bits(path.points.data(), plain.points.data(),
                              plain.points.size() * sizeof(Vec3)))
            << "trial " << trial;
        ASSERT_TRUE(same_distances(path.cumulative, plain.cumulative)) << "trial " << trial;
        ASSERT_TRUE(same_distances({path.length}, {plain.cumulative.back()}));
        // The runs of 16 segments share their end points.
        for (size_t r = 0; r < route.runs.runs.size(); ++r) {
            bool finite = true;
            for (size_t i = r * 16; i <= std::min(r * 16 + 16, path.points.size() - 1); ++i)
                finite = finite && std::isfinite(path.points[i].x) &&
                         std::isfinite(path.points[i].y) && std::isfinite(path.points[i].z);
            ASSERT_EQ(route.runs.runs[r].finite, finite) << "trial " << trial << " run " << r;
        }
        if (!same_bits(&path.points.front(), &raw.front(), sizeof(Vec3))) ++reversed;
    }
    EXPECT_GT(reversed, 300);  // turned-round routes were tested
}

}  // namespace
