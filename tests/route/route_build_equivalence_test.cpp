// build_route_path measures each gap once, while it drops near-duplicates, and
// sums those gaps into the cumulative distances, also for a route it turns
// round, and boxes its runs of segments while it sums. Every route it builds
// must be, to the bit, what the plain steps give: keep the points, orient
// them, measure every gap afresh in route order, box every run on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "route/route_index.h"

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
        ASSERT_TRUE(same_bits(path.points.data(), plain.points.data(), plain.points.size() * sizeof(Vec3)))
            << "trial " << trial;
        ASSERT_TRUE(same_distances(path.cumulative, plain.cumulative)) << "trial " << trial;
        ASSERT_TRUE(same_distances({path.length}, {plain.cumulative.back()}));
        // The runs of 16 segments share their end points; each box is the
        // smallest and largest coordinates as std::min and std::max take them.
        ASSERT_EQ(route.index->runs.size(), (path.points.size() + 14) / 16);
        for (size_t r = 0; r < route.index->runs.size(); ++r) {
            bool finite = true;
            Vec3 low = path.points[r * 16], high = low;
            for (size_t i = r * 16; i <= std::min(r * 16 + 16, path.points.size() - 1); ++i) {
                const Vec3 p = path.points[i];
                finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            }
            const SegmentRun& run = route.index->runs[r];
            ASSERT_EQ(run.finite, finite) << "trial " << trial << " run " << r;
            const float box[] = {run.min_x, run.min_y, run.min_z, run.max_x, run.max_y, run.max_z};
            const float plain_box[] = {low.x, low.y, low.z, high.x, high.y, high.z};
            ASSERT_TRUE(same_bits(box, plain_box, sizeof box)) << "trial " << trial << " run " << r;
            const float size = std::max({std::fabs(low.x), std::fabs(low.y), std::fabs(low.z),
                                         std::fabs(high.x), std::fabs(high.y), std::fabs(high.z)});
            ASSERT_TRUE(same_bits(&run.size, &size, sizeof size)) << "trial " << trial << " run " << r;
        }
        if (!same_bits(&path.points.front(), &raw.front(), sizeof(Vec3))) ++reversed;
    }
    EXPECT_GT(reversed, 300);  // turned-round routes were tested
}

}  // namespace
