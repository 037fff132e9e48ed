// The shape scan keeps the step directions and angles that neighbouring
// samples share; every angle it measures, and so every turn it finds, must be
// what measuring each sample on its own with turn_angle_at gives, to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "route_fixture.h"
#include "settings/settings.h"
#include "signs/shape_scan.h"

namespace {

using route_fixture::route_through;

// The scan as the turn finder describes it, each sample measured afresh.
std::vector<TurnCandidate> scan_sample_by_sample(const RoutePath& path, float lo, float hi) {
    const float look = settings.TurnSigns.TurnLook;
    const float threshold = settings.TurnSigns.TurnDegrees * radians_per_degree;
    std::vector<TurnCandidate> out;
    bool open = false;
    int32_t side = 0;
    float start = 0, end = 0;
    auto close = [&] {
        open = false;
        float first = start;
        if (!out.empty() && out.back().turn_side == side && first - out.back().run_end < look) {
            first = out.back().run_start;
            out.pop_back();
        }
        TurnCandidate c;
        c.s = (first + end) * 0.5f;
        c.turn_side = side;
        c.run_start = first;
        c.run_end = end;
        float angle = 0;
        if (!turn_angle_at(path, c.s, angle, &c.heading))
            c.heading = vec3::horizontal_unit(
                vec3::sub(point_at(path, c.s), point_at(path, std::max(c.s - look, 0.0f))));
        if (vec3::length(c.heading) >= 0.5f) out.push_back(c);
    };
    const float from = std::max(lo - 2 * look, 0.0f), to = std::min(path.length, hi + 2 * look);
    for (int step = 0;; ++step) {
        const float x = from + shape_sample_m * step;
        if (!(x <= to)) break;
        float angle = 0;
        const RouteFold fold = fold_around(path, x);
        const bool sharp = turn_angle_at(path, x, angle) && std::fabs(angle) >= threshold &&
                           fold != RouteFold::in_stretch;
        const bool reversal = fold == RouteFold::between;
        const int32_t here = reversal && sharp ? (open ? side : 1) : angle > 0 ? 1 : -1;
        if (open && (!sharp || here != side)) close();
        if (!sharp) continue;
        if (!open) {
            open = true;
            side = here;
            start = x;
        }
        end = x;
    }
    if (open) close();
    std::erase_if(out, [&](const TurnCandidate& c) { return !(c.s >= lo && c.s <= hi); });
    return out;
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Bends of every sharpness, hairpins included, on points 0.5 to 4 m apart.
std::vector<Vec3> winding(std::mt19937& random, int count) {
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<Vec3> points{{3000, 7000, 20}};
    float heading = 0, turn = 0;
    for (int i = 1, left = 0; i < count; ++i, --left) {
        if (left <= 0) {
            left = 3 + static_cast<int>(unit(random) * 30);
            turn = (unit(random) - 0.5f) * 7 * static_cast<float>(unit(random) < 0.4f) /
                   static_cast<float>(left);
        }
        heading += turn;
        const float d = 0.5f + 3.5f * unit(random);
        points.push_back({points.back().x + d * std::cos(heading),
                          points.back().y + d * std::sin(heading), 20 + unit(random)});
    }
    return points;
}

// Windows anywhere, and those that put different distances into one slot of
// the scan: near the start, where the first stretch is cut
// short and its steps fall off the scan's metres, and across a power of two,
// where the sums round differently.
struct Window {
    float lo, hi;
};

std::vector<Window> windows_on(const RoutePath& path, std::mt19937& random, float look) {
    std::uniform_real_distribution<float> along(-50, path.length), reach(20, 400), fraction(0, 1);
    std::vector<Window> windows;
    for (int i = 0; i < 12; ++i) {
        float lo = along(random);
        if (i % 3 == 1) lo = 2 * look + 12 * fraction(random);
        if (i % 3 == 2) lo = (i % 2 ? 512.0f : 1024.0f) - 60 * fraction(random);
        windows.push_back({lo, lo + reach(random)});
    }
    return windows;
}

// The samples a scan of the window takes: every 2 m from 2 TurnLook before it
// to 2 TurnLook after it.
std::vector<float> window_samples(const RoutePath& path, const Window& w, float look) {
    const float first = std::max(w.lo - 2 * look, 0.0f);
    std::vector<float> samples;
    for (int step = 0;; ++step) {
        const float x = first + shape_sample_m * step;
        if (!(x <= std::min(path.length, w.hi + 2 * look))) break;
        samples.push_back(x);
    }
    return samples;
}

// Each sample, in the order given, measured within the scan as it is alone.
void expect_measured_alike(const RoutePath& path, const std::vector<float>& samples, ShapeScan& scan,
                           int trial) {
    for (const float x : samples) {
        float in_scan = 0, alone = 0;
        ASSERT_EQ(turn_angle_in_scan(path, x, in_scan, scan), turn_angle_at(path, x, alone));
        ASSERT_TRUE(same_bits(in_scan, alone))
            << "trial " << trial << " at " << x << ": " << in_scan << " vs " << alone;
    }
}

TEST(ShapeScanEquivalence, EverySampleMeasuresWhatItMeasuresAlone) {
    std::mt19937 random(777);
    ShapeScan& scan = shape_scan();
    for (int trial = 0; trial < 40; ++trial) {
        settings = Settings();
        settings.TurnSigns.TurnLook = trial % 2 ? 15 : 7.5f;
        const float look = settings.TurnSigns.TurnLook;
        const RoutePath path = route_through(winding(random, 200 + trial * 20));
        for (const Window& w : windows_on(path, random, look)) {
            const float first = std::max(w.lo - 2 * look, 0.0f);
            start_shape_scan(scan, first - 2 * look);
            expect_measured_alike(path, window_samples(path, w, look), scan, trial);
        }
    }
    settings = Settings();
}

// The samples of a window, measured in a shuffled order within one scan:
// samples behind the lattice's anchor, or off it, anchor it anew.
TEST(ShapeScanEquivalence, SamplesInAnyOrderMeasureWhatTheyMeasureAlone) {
    std::mt19937 random(31337);
    ShapeScan& scan = shape_scan();
    for (int trial = 0; trial < 20; ++trial) {
        settings = Settings();
        settings.TurnSigns.TurnLook = trial % 2 ? 15 : 4.5f;
        const float look = settings.TurnSigns.TurnLook;
        const RoutePath path = route_through(winding(random, 300 + trial * 20));
        for (const Window& w : windows_on(path, random, look)) {
            const float first = std::max(w.lo - 2 * look, 0.0f);
            std::vector<float> samples = window_samples(path, w, look);
            std::shuffle(samples.begin(), samples.end(), random);
            start_shape_scan(scan, first - 2 * look);
            expect_measured_alike(path, samples, scan, trial);
        }
    }
    settings = Settings();
}

// Far along a route a metre is less than the rounding of the distances, so
// that the steps of a sample are no longer a metre's lattice apart.
TEST(ShapeScanEquivalence, SamplesFarAlongTheRouteMeasureWhatTheyMeasureAlone) {
    settings = Settings();
    ShapeScan& scan = shape_scan();
    std::mt19937 random(99);
    // The bends come after a straight of 6e7 m (a distance's rounding is 4 m
    // there), 2e8 m (16 m: many steps have no direction) or 1e9 m (64 m: a
    // sample's steps reach further than its span says), each scanned over
    // far more slots than a lattice holds.
    for (const float straight : {6e7f, 2e8f, 1e9f}) {
        std::vector<Vec3> points = winding(random, 300);
        points.insert(points.begin(), Vec3{points.front().x - straight, 7000, 20});
        const RoutePath path = route_through(points);
        for (const float lo : {path.length - 600, path.length - 300}) {
            const float first = lo - 30;
            start_shape_scan(scan, first - 30);
            for (int step = 0; step < 800; ++step) {
                const float x = first + shape_sample_m * step;
                float in_scan = 0, alone = 0;
                const bool measured = turn_angle_at(path, x, alone);
                ASSERT_EQ(turn_angle_in_scan(path, x, in_scan, scan), measured);
                ASSERT_TRUE(same_bits(in_scan, alone)) << "at " << x << ": " << in_scan << " vs " << alone;
                int32_t side = 0;
                ASSERT_EQ(sharp_turn_in_scan(path, x, 0.5f, scan, side),
                          measured && std::fabs(alone) >= 0.5f);
            }
        }
    }
}

// The scan tells a sharp turn from its steps' bounds where they stay below
// the threshold: it must tell what the angle measured alone tells, also for
// a threshold right at the angle, and the side of every sharp turn.
TEST(ShapeScanEquivalence, SharpTurnsAreTheTurnsWhoseAngleReachesTheThreshold) {
    std::mt19937 random(2718);
    ShapeScan& scan = shape_scan();
    int sharp_at_their_angle = 0;
    for (int trial = 0; trial < 30; ++trial) {
        settings = Settings();
        settings.TurnSigns.TurnLook = trial % 3 == 0 ? 7.5f : 15;
        const float look = settings.TurnSigns.TurnLook;
        const RoutePath path = route_through(winding(random, 200 + trial * 20));
        for (const Window& w : windows_on(path, random, look)) {
            const float first = std::max(w.lo - 2 * look, 0.0f);
            start_shape_scan(scan, first - 2 * look);
            for (int step = 0;; ++step) {
                const float x = first + shape_sample_m * step;
                if (!(x <= std::min(path.length, w.hi + 2 * look))) break;
                float alone = 0;
                const bool measured = turn_angle_at(path, x, alone);
                const float size = std::fabs(alone);
                const float thresholds[] = {
                    0.2f, 1.0f, 2.5f, size, std::nextafter(size, 10.0f), std::nextafter(size, 0.0f)};
                for (const float threshold : thresholds) {
                    if (!(threshold > 0)) continue;
                    int32_t side = 0;
                    const bool sharp = sharp_turn_in_scan(path, x, threshold, scan, side);
                    ASSERT_EQ(sharp, measured && size >= threshold)
                        << "trial " << trial << " at " << x << ": angle " << alone << ", threshold "
                        << threshold;
                    if (sharp) { EXPECT_EQ(side, alone > 0 ? 1 : -1) << "at " << x; }
                    if (sharp && threshold == size) ++sharp_at_their_angle;
                }
            }
        }
    }
    settings = Settings();
    EXPECT_GT(sharp_at_their_angle, 1000);  // the threshold did sit right at the angles
}

// Routes folded back on themselves, as a mission out to a dead end and back
// gives them: every step straddling the fold turns by half a turn.
std::vector<RoutePath> folded_routes() {
    std::vector<RoutePath> routes;
    for (const float tip : {64.0f, 97.3f, 100.0f, 123.456f, 300.0f}) {
        routes.push_back(route_through({{0, 0, 0}, {tip, tip * 0.02f, 0}, {0, 0, 0}, {0, -100, 0}}));
        routes.push_back(route_through({{0, 0, 0},
                                        {tip * 0.37f, tip * 0.011f, 0},
                                        {tip, tip * 0.02f, 0},
                                        {tip * 0.37f, tip * 0.011f, 0},
                                        {0, 0, 0},
                                        {0, -100, 0}}));
    }
    return routes;
}

void expect_same_turns(const std::vector<TurnCandidate>& found,
                       const std::vector<TurnCandidate>& expected, int trial) {
    ASSERT_EQ(found.size(), expected.size()) << "trial " << trial;
    for (size_t i = 0; i < found.size(); ++i) {
        const TurnCandidate &a = found[i], &b = expected[i];
        ASSERT_TRUE(same_bits(a.s, b.s) && a.turn_side == b.turn_side &&
                    same_bits(a.heading.x, b.heading.x) && same_bits(a.heading.y, b.heading.y) &&
                    same_bits(a.heading.z, b.heading.z) && same_bits(a.run_start, b.run_start) &&
                    same_bits(a.run_end, b.run_end) && a.keep == b.keep)
            << "trial " << trial << " turn " << i << " at " << a.s << " vs " << b.s;
    }
}

// At the fold the plain measure gives half a turn: the scan must find it
// sharp for every threshold up to it, and the same turns.
TEST(ShapeScanEquivalence, RouteFoldedBackOnItselfMeasuresAndFindsAlike) {
    ShapeScan& scan = shape_scan();
    int trial = 0, reversals = 0;
    for (const float look : {5.0f, 7.5f, 15.0f, 40.0f}) {
        for (const RoutePath& path : folded_routes()) {
            ++trial;
            settings = Settings();
            settings.TurnSigns.TurnLook = look;
            start_shape_scan(scan, -4 * look);
            for (float x = 0; x <= path.length; x += shape_sample_m) {
                float alone = 0;
                const bool measured = turn_angle_at(path, x, alone);
                const float size = std::fabs(alone);
                ASSERT_EQ(fold_around_in_scan(path, x, scan), fold_around(path, x))
                    << "trial " << trial << " at " << x;
                if (measured && fold_around(path, x) == RouteFold::between &&
                    std::fabs(size - 3.14159265f) < 0.06f)
                    ++reversals;
                for (const float threshold : {1.0f, 3.0f, size, std::nextafter(size, 0.0f)}) {
                    if (!(threshold > 0)) continue;
                    int32_t side = 0;
                    ASSERT_EQ(sharp_turn_in_scan(path, x, threshold, scan, side),
                              measured && size >= threshold)
                        << "trial " << trial << " at " << x << ": angle " << alone;
                }
            }
            for (const float lo : {0.0f, 40.0f, path.length * 0.3f}) {
                std::vector<TurnCandidate> found;
                turns_from_shape(path, lo, lo + 200, found);
                expect_same_turns(found, scan_sample_by_sample(path, lo, lo + 200), trial);
            }
        }
    }
    settings = Settings();
    EXPECT_GT(reversals, 100);  // the folds were measured as half turns
}

// Routes at the edges of the lookups the scan builds on: one that winds
// round the origin and through sea level (where a + (b - a) need not round
// back to b), one far from the origin, one of thousands of points, one up
// and down steep slopes, one that folds back onto its very points, and one on
// whole metres round the origin, whose vertices lie on the very distances
// the scan samples and steps on.
struct EdgeRoute {
    const char* name;
    Vec3 start;
    int points;
    float spacing;    // most metres between points
    float turn_bias;  // radians a point: winding round and round
    float rise;       // most metres up or down from point to point
    bool folded;
    bool on_grid = false;  // points a metre apart, turning by right angles
};

const EdgeRoute edge_routes[] = {
    {"crossing zero", {-31.7f, 22.9f, -1.3f}, 160, 1.5f, 0.12f, 0.6f, false},
    {"far away", {-3.1e5f, 4.7e5f, 900}, 300, 4, 0, 0.5f, false},
    {"thousands of points", {1200, -800, 40}, 4000, 4, 0, 0.3f, false},
    {"steep", {500, 500, 100}, 400, 4, 0, 1.2f, false},
    {"folded exactly", {-12.3f, 4.1f, 0.7f}, 300, 3, 0, 0.4f, true},
    {"whole metres round the origin", {-20, -7, -0.3f}, 600, 1, 0, 0.2f, false, true},
};

std::vector<Vec3> edge_route(const EdgeRoute& route, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<Vec3> points{route.start};
    const int out = route.folded ? route.points / 2 : route.points;
    float heading = 0, turn = 0;
    for (int i = 1, left = 0; i < out; ++i, --left) {
        if (left <= 0) {
            left = 3 + static_cast<int>(unit(random) * 30);
            turn = (unit(random) - 0.5f) * 7 * static_cast<float>(unit(random) < 0.4f) /
                   static_cast<float>(left);
        }
        const Vec3 last = points.back();
        const float z = last.z + route.rise * (2 * unit(random) - 1);
        if (route.on_grid) {
            // Round and round the origin, turning left or right now and then.
            if (left == 1 && unit(random) < 0.7f)
                heading += unit(random) < 0.8f ? 1.5707964f : -1.5707964f;
            points.push_back(
                {last.x + std::round(std::cos(heading)), last.y + std::round(std::sin(heading)), z});
            continue;
        }
        heading += turn + route.turn_bias;
        const float d = 0.5f + (route.spacing - 0.5f) * unit(random);
        points.push_back({last.x + d * std::cos(heading), last.y + d * std::sin(heading), z});
    }
    if (route.folded)
        for (int i = out - 2; i >= 0; --i) points.push_back(points[static_cast<size_t>(i)]);
    return points;
}

TEST(ShapeScanEquivalence, RoutesAtTheEdgesMeasureAndFindAlike) {
    std::mt19937 random(8086);
    int turns = 0, folds = 0;
    for (const EdgeRoute& edge : edge_routes) {
        SCOPED_TRACE(edge.name);
        for (int trial = 0; trial < 3; ++trial) {
            settings = Settings();
            settings.TurnSigns.TurnLook = trial == 1 ? 7.5f : 15;
            const float look = settings.TurnSigns.TurnLook;
            const RoutePath path = route_through(edge_route(edge, random));
            ASSERT_TRUE(path.valid);
            for (const Window& w : windows_on(path, random, look)) {
                start_shape_scan(shape_scan(), std::max(w.lo - 2 * look, 0.0f) - 2 * look);
                expect_measured_alike(path, window_samples(path, w, look), shape_scan(), trial);
                for (const float x : window_samples(path, w, look)) {
                    const RouteFold fold = fold_around(path, x);
                    ASSERT_EQ(fold_around_in_scan(path, x, shape_scan()), fold) << "at " << x;
                    folds += fold != RouteFold::none;
                }
                std::vector<TurnCandidate> found;
                turns_from_shape(path, w.lo, w.hi, found);
                expect_same_turns(found, scan_sample_by_sample(path, w.lo, w.hi), trial);
                turns += static_cast<int>(found.size());
            }
        }
    }
    settings = Settings();
    EXPECT_GT(turns, 50);  // the routes do turn
    EXPECT_GT(folds, 20);  // and fold
}

TEST(ShapeScanEquivalence, FindsWhatMeasuringEachSampleFinds) {
    std::mt19937 random(4242);
    const float looks[] = {5, 10, 15, 22.5f, 40};
    const float thresholds[] = {30, 60, 90};
    std::vector<TurnCandidate> found;
    int turns = 0;
    for (int trial = 0; trial < 40; ++trial) {
        settings = Settings();
        settings.TurnSigns.TurnLook = looks[trial % 5];
        settings.TurnSigns.TurnDegrees = thresholds[trial % 3];
        const RoutePath path = route_through(winding(random, 200 + trial * 20));
        for (const Window& w : windows_on(path, random, settings.TurnSigns.TurnLook)) {
            const float lo = w.lo, hi = w.hi;
            turns_from_shape(path, lo, hi, found);
            const std::vector<TurnCandidate> expected = scan_sample_by_sample(path, lo, hi);
            expect_same_turns(found, expected, trial);
            turns += static_cast<int>(found.size());
        }
    }
    settings = Settings();
    EXPECT_GT(turns, 100);  // the routes do turn
}

}  // namespace
