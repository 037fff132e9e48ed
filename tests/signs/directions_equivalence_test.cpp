// turns_from_directions passes over the game's directions that lie far from
// the stretch searched with the runs of the route it learnt of on earlier
// calls, and searches the rest with the route's run boxes. Its turns must be,
// to the bit, what the plain steps give: every direction placed on the route
// by scoring every segment, taken or left by the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "route/route_path.h"
#include "route_fixture.h"
#include "settings/settings.h"
#include "signs/signs.h"

namespace {

// Whether the route passes `at` within [s_min, s_max], by the plain search.
bool passes_plainly(const RoutePath& path, Vec3 at, float s_min, float s_max, float& s) {
    float off = 0;
    locate_in_segments(path, at, s_min, s_max, s, off);
    return off <= 5 && std::fabs(at.z - point_at(path, s).z) <= 4;
}

bool passes_later_plainly(const RoutePath& path, Vec3 at, float last) {
    float s = 0;
    return last < path.length && passes_plainly(path, at, last, path.length, s);
}

bool asks_for_a_sign(const GameDirection& d) {
    if (d.side != 1 && d.side != 2) return false;
    if (d.kind == 0 || d.kind == 7) return false;
    return d.kind != 3 || settings.TurnSigns.Keep;
}

// The turn finder's rules, each direction looked for from the one before it
// on in route order, with nothing learnt and nothing skipped.
std::vector<TurnCandidate> plain_turns(const RoutePath& path, float lo, float hi) {
    std::vector<TurnCandidate> out;
    const float look = settings.TurnSigns.TurnLook;
    const float first = lo - 50, last = hi + 50;
    float from = first;
    bool beyond_seen = false;
    const size_t count = route.directions.size();
    for (size_t k = 0; k < count; ++k) {
        const GameDirection& d = route.directions[path.reversed ? count - 1 - k : k];
        float s = 0;
        if (beyond_seen) {
            if (!passes_plainly(path, d.position, first, last, s)) continue;
            if (passes_later_plainly(path, d.position, last)) continue;
        } else if (passes_plainly(path, d.position, from, last, s)) {
            from = s;
        } else if (from > first && passes_plainly(path, d.position, first, from, s)) {
            if (passes_later_plainly(path, d.position, last)) {
                beyond_seen = true;
                continue;
            }
        } else if (first > 0 && passes_plainly(path, d.position, -1, first, s)) {
            continue;
        } else {
            beyond_seen = true;
            continue;
        }
        if (!asks_for_a_sign(d) || s < lo || s > hi) continue;
        const Vec3 heading =
            vec3::horizontal_unit(vec3::sub(point_at(path, s), point_at(path, std::max(s - look, 0.0f))));
        if (vec3::length(heading) < 0.5f) continue;
        // In order of s, a later one of the same s after the earlier.
        const auto after = std::upper_bound(out.begin(), out.end(), s,
                                            [](float at, const TurnCandidate& c) { return at < c.s; });
        out.insert(after, {s, d.side == 2 ? 1 : -1, heading, s, s, static_cast<uint8_t>(d.kind == 3)});
    }
    std::vector<TurnCandidate> merged;
    for (const TurnCandidate& c : out) {
        if (!merged.empty() && c.turn_side == merged.back().turn_side &&
            c.s - merged.back().run_end < 2 * look)
            merged.back().run_end = c.s;
        else merged.push_back(c);
    }
    return merged;
}

bool same_bits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

bool same_turn(const TurnCandidate& a, const TurnCandidate& b) {
    return same_bits(&a.s, &b.s, sizeof a.s) && a.turn_side == b.turn_side &&
           same_bits(&a.heading, &b.heading, sizeof a.heading) &&
           same_bits(&a.run_start, &b.run_start, sizeof a.run_start) &&
           same_bits(&a.run_end, &b.run_end, sizeof a.run_end) && a.keep == b.keep;
}

// Routes the game gives: winding, out to a via point and back on the same
// road (its junctions passed twice), and one the slot holds from its far end.
enum class Kind { winding, out_and_back, from_far_end };

std::vector<Vec3> corners_of(Kind kind, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<Vec3> points{{-150 + 300 * unit(random), 80 * unit(random), 10}};
    float heading = 6 * unit(random);
    const int n = 150 + static_cast<int>(unit(random) * 250);
    for (int i = 1; i < n; ++i) {
        if (unit(random) < 0.05f) heading += (unit(random) - 0.5f) * 3.5f;
        const float d = 1 + 5 * unit(random);
        const Vec3 last = points.back();
        points.push_back({last.x + d * std::cos(heading), last.y + d * std::sin(heading),
                          last.z + (unit(random) - 0.5f)});
    }
    if (kind == Kind::out_and_back)
        for (int i = n - 2; i >= n / 3; --i) points.push_back(points[static_cast<size_t>(i)]);
    return points;
}

RoutePath route_of(Kind kind, const std::vector<Vec3>& corners) {
    std::vector<route_fixture::RawPoint> raw;
    raw.reserve(corners.size());
    for (const Vec3& c : corners) raw.push_back({c.x, c.y, c.z, 0});
    const Vec3 car = kind == Kind::from_far_end ? corners.back() : corners.front();
    RoutePath path;
    EXPECT_TRUE(build_route_path(raw.data(), static_cast<uint32_t>(raw.size()), car, {}, false, path));
    return path;
}

// Directions at the route's corners and beside them, on roads above and
// below, and far away; of every kind and side, listed in route order with a
// few out of it.
std::vector<GameDirection> directions_along(const RoutePath& path, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0, 1);
    std::uniform_int_distribution<uint32_t> kind(0, 8), side(0, 3);
    std::vector<GameDirection> list;
    const int count = 8 + static_cast<int>(unit(random) * (max_directions - 8));
    for (int i = 0; i < count; ++i) {
        const float s = path.length * (static_cast<float>(i) + unit(random)) / static_cast<float>(count);
        Vec3 p = point_at(path, s);
        const float pick = unit(random);
        if (pick < 0.3f) p = {p.x + 12 * (unit(random) - 0.5f), p.y + 12 * (unit(random) - 0.5f), p.z};
        else if (pick < 0.4f) p.z += 10 * (unit(random) - 0.5f);
        else if (pick < 0.45f) p = {p.x + 500, p.y - 300, p.z};
        list.push_back({p, kind(random), side(random)});
    }
    for (int swaps = 0; swaps < 3; ++swaps)
        std::swap(list[static_cast<size_t>(unit(random) * count)],
                  list[static_cast<size_t>(unit(random) * count)]);
    if (path.reversed) std::reverse(list.begin(), list.end());
    return list;
}

TEST(DirectionTurnsEquivalence, FindsWhatThePlainStepsFind) {
    std::mt19937 random(1729);
    int turns = 0, merged = 0;
    for (const Kind kind : {Kind::winding, Kind::out_and_back, Kind::from_far_end}) {
        for (int trial = 0; trial < 8; ++trial) {
            settings = Settings();
            settings.TurnSigns.Keep = trial % 2;
            settings.TurnSigns.TurnLook = trial % 3 == 0 ? 7.5f : 15;
            const RoutePath path = route_of(kind, corners_of(kind, random));
            ASSERT_TRUE(path.valid);
            ASSERT_EQ(path.reversed, kind == Kind::from_far_end ? 1 : 0);
            route.directions = directions_along(path, random);
            route.directions_valid = true;
            // The window as the car drives along, now and then a jump.
            std::vector<TurnCandidate> found;
            for (float car_s = -20; car_s < path.length + 20; car_s += 3 + 6 * (trial % 2)) {
                float lo = car_s + 8, hi = car_s + 130;
                if (static_cast<int>(car_s) % 97 == 0) lo = hi = path.length * 0.5f;
                turns_from_directions(path, lo, hi, found);
                const std::vector<TurnCandidate> expected = plain_turns(path, lo, hi);
                ASSERT_EQ(found.size(), expected.size()) << "trial " << trial << " car at " << car_s;
                for (size_t i = 0; i < found.size(); ++i) {
                    ASSERT_TRUE(same_turn(found[i], expected[i]))
                        << "trial " << trial << " car at " << car_s << " turn " << i;
                    merged += found[i].run_end != found[i].run_start;
                }
                turns += static_cast<int>(found.size());
            }
        }
    }
    route.directions.clear();
    route.directions_valid = false;
    settings = Settings();
    EXPECT_GT(turns, 1000);  // the windows did hold turns
    EXPECT_GT(merged, 20);   // and close turns of one side
}

}  // namespace
