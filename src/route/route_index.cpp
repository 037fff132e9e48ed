// The fast lookups of the route built last, beside the plain ones of
// route_path.cpp: the boxes of its runs of segments let a search pass over
// the runs far from its point, and a lookup moving along the route starts
// from where the last one ended. Each gives the plain answer to the bit.
#include "route/route_index.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <memory>

// The route's state owns the index, whose form only this folder knows.
RouteState::RouteState() = default;
RouteState::~RouteState() = default;
RouteState::RouteState(RouteState&&) noexcept = default;
RouteState& RouteState::operator=(RouteState&&) noexcept = default;

const RouteIndex* index_of(const RoutePath& path) {
    const RouteIndex* index = route.index.get();
    if (!index || path.serial == 0 || index->serial != path.serial) return nullptr;
    assert(index->count == path.points.size() &&
           std::bit_cast<uint32_t>(index->length) == std::bit_cast<uint32_t>(path.length));
    return index;
}

namespace {

// Segments a lookup with a cursor walks from its cursor before it searches.
constexpr int cursor_walk = 4;

// A point's x, y and z (and x again) in one register, so that a run's box
// takes one minimum, one maximum and one test of finiteness a point.
typedef float Lanes __attribute__((vector_size(16)));
typedef uint32_t LaneBits __attribute__((vector_size(16)));

Lanes lanes_of(Vec3 p) { return Lanes{p.x, p.y, p.z, p.x}; }

// The box of the points [first_point, end_point), each coordinate's smallest
// and largest as std::min and std::max take them (an operand that is no
// number loses). Bit 31 of (bits & exponent) + one exponent step is set
// exactly when all the exponent bits are, when a coordinate is no number or
// endless: the run's finiteness is one OR of these, with no branch and
// nothing that waits from point to point.
SegmentRun bounds_of_run(const Vec3* points, size_t first_point, size_t end_point) {
    Lanes low = lanes_of(points[first_point]), high = low;
    LaneBits endless = {};
    for (size_t i = first_point; i < end_point; ++i) {
        const Lanes p = lanes_of(points[i]);
        low = p < low ? p : low;
        high = high < p ? p : high;
        endless |= (std::bit_cast<LaneBits>(p) & 0x7F800000u) + 0x00800000u;
    }
    const bool finite = ((endless[0] | endless[1] | endless[2]) & 0x80000000u) == 0;
    const float size = std::max({std::fabs(low[0]), std::fabs(low[1]), std::fabs(low[2]),
                                 std::fabs(high[0]), std::fabs(high[1]), std::fabs(high[2])});
    return {low[0], low[1], low[2], high[0], high[1], high[2], size, finite};
}

float gap(float value, float low, float high) { return std::max({low - value, value - high, 0.0f}); }

// The point searched for, with the largest of its coordinates by magnitude.
struct Probe {
    Vec3 at;
    float size;
};

Probe probe_of(Vec3 point) {
    return {point, std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)})};
}

// True when no segment of the run can score below `best`; with `by_height`
// off, when none lies within `best` horizontally. The bound leaves room for
// the rounding of the closest point and its distance, which grows with the
// size of the coordinates.
bool run_cannot_beat(const SegmentRun& run, const Probe& probe, float best, bool by_height = true) {
    if (!run.finite) return false;
    const Vec3 p = probe.at;
    const float gx = gap(p.x, run.min_x, run.max_x), gy = gap(p.y, run.min_y, run.max_y);
    const float height =
        by_height ? std::max(gap(p.z, run.min_z, run.max_z) - height_allowance_m, 0.0f) : 0.0f;
    const float slack = 0.05f + 1e-4f * std::max(probe.size, run.size);
    return std::sqrt(gx * gx + gy * gy) + height > best + slack;
}

bool run_within(const SegmentRun& run, const Probe& probe, float radius) {
    return !run_cannot_beat(run, probe, radius, false);
}

// Notes the first and last of the runs [first, end) that may come within the radius.
void note_near_runs(const RouteIndex& index, const Probe& probe, float radius, size_t first, size_t end,
                    NearRuns& near) {
    for (size_t r = first; r < end; ++r) {
        if (!run_within(index.runs[r], probe, radius)) continue;
        near.near_first = near.any_near ? std::min(near.near_first, r) : r;
        near.near_last = near.any_near ? std::max(near.near_last, r) : r;
        near.any_near = true;
    }
}

// The turn finder asks for one window for many of the game's directions in a
// row: the last window of the route built last is kept, by its exact ends.
// segment_at of a distance some window of the route indexed ended at lately.
uint32_t window_end_segment(const RoutePath& path, float s) {
    RouteIndex& index = *route.index;
    const uint32_t bits = std::bit_cast<uint32_t>(s);
    // The low bits of a distance's mantissa spread nearby distances apart.
    SegmentMemo& end = index.window_ends[(bits ^ (bits >> 11)) & (kept_window_ends - 1)];
    if (end.serial != path.serial || end.s_bits != bits) end = {path.serial, bits, segment_at(path, s)};
    assert(end.segment == segment_at(path, s));
    return end.segment;
}

SegmentWindow window_segments(const RoutePath& path, float s_min, float s_max) {
    if (!index_of(path)) return search_window(path, s_min, s_max);
    const uint32_t min_bits = std::bit_cast<uint32_t>(s_min), max_bits = std::bit_cast<uint32_t>(s_max);
    WindowMemo& memo = route.index->last_window;
    if (memo.serial != path.serial || memo.s_min_bits != min_bits || memo.s_max_bits != max_bits)
        memo = {path.serial, min_bits, max_bits, search_window(path, s_min, s_max, [&path](float s) {
                    return window_end_segment(path, s);
                })};
    assert(memo.window.first + 1 < path.points.size() && memo.window.end < path.points.size());
    return memo.window;
}

// The best score among the segments [first, end) of the run whose box lies
// nearest the point: some segment reaches it, so it bounds the answer.
float score_of_likeliest_run(const RoutePath& path, const RouteIndex& index, Vec3 point, size_t first,
                             size_t end) {
    size_t likeliest = first / run_segments;
    float nearest = 1e30f;
    for (size_t r = first / run_segments; r * run_segments < end; ++r) {
        const SegmentRun& run = index.runs[r];
        const float gx = gap(point.x, run.min_x, run.max_x), gy = gap(point.y, run.min_y, run.max_y);
        const float d = gx * gx + gy * gy;
        if (d < nearest) {
            nearest = d;
            likeliest = r;
        }
    }
    float best = 1e30f;
    const size_t from = std::max(first, likeliest * run_segments);
    const size_t to = std::min(end, (likeliest + 1) * run_segments);
    for (size_t i = from; i < to; ++i) best = std::min(best, score_segment(path, point, i).score);
    return best;
}


const SegmentRun& run_of(const RouteIndex& index, size_t segment) {
    assert(segment / run_segments < index.runs.size());
    return index.runs[segment / run_segments];
}

// The first segment of the smallest score wins, so a run may only be passed
// over when all of its scores lie above one that some segment of the window
// reaches: the score of the segment at near_s when it lies in the window,
// else the best of the run that looks nearest, gives that bound from the start.
float first_bound(const RoutePath& path, const RouteIndex& index, Vec3 point, size_t first, size_t end,
                  const float* near_s) {
    if (near_s) {
        const size_t near = segment_at(path, *near_s);
        if (near >= first && near < end) return score_segment(path, point, near).score;
    }
    return score_of_likeliest_run(path, index, point, first, end);
}

// The earliest of the segments [first, end) with the least score, passing
// over the runs whose scores all lie above `bound` (none does when some
// segment scores at most `bound`); not found when no score lies below 1e30.
struct BestSegment {
    bool found = false;
    size_t index = 0;
    float score = 1e30f;
};

BestSegment best_segment(const RoutePath& path, const RouteIndex* index, Vec3 point, size_t first,
                         size_t end, float bound) {
    const Probe probe = probe_of(point);
    BestSegment best;
    for (size_t i = first; i < end; ++i) {
        if (index && (i == first || i % run_segments == 0) &&
            run_cannot_beat(run_of(*index, i), probe, std::min(best.score, bound))) {
            i = (i / run_segments + 1) * run_segments - 1;
            continue;
        }
        const float score = score_segment(path, point, i).score;
        if (score < best.score) best = {true, i, score};
    }
    return best;
}

// The place on segment i nearest the point.
void place_on_segment(const RoutePath& path, Vec3 point, size_t i, float& s, float& off) {
    const SegmentScore here = score_segment(path, point, i);
    off = here.dist;
    s = path.cumulative[i] + here.t * here.len;
}

void search_route(const RoutePath& path, Vec3 point, float s_min, float s_max, const float* near_s,
                  float& s, float& off) {
    s = 0;
    off = 1e30f;
    if (path.points.size() < 2) return;
    const auto [first, end] = window_segments(path, s_min, s_max);
    if (first >= end) return;
    const RouteIndex* index = index_of(path);
    const float bound = index ? first_bound(path, *index, point, first, end, near_s) : 1e30f;
    const BestSegment best = best_segment(path, index, point, first, end, bound);
    if (best.found) place_on_segment(path, point, best.index, s, off);
}

// The best segment of [first, end) from what `memo` knew of an earlier
// window of the same point: where its best segment lies in both windows,
// only the segments the new one adds are searched, each part for a score
// that beats it (one before it wins a tie).
BestSegment best_segment_from(const RoutePath& path, const RouteIndex& index, Vec3 point, size_t first,
                              size_t end, const WindowBest& memo) {
    const size_t overlap_first = std::max(first, memo.first), overlap_end = std::min(end, memo.end);
    if (!memo.found || memo.best < overlap_first || memo.best >= overlap_end)
        return best_segment(path, &index, point, first, end,
                            score_of_likeliest_run(path, index, point, first, end));
    BestSegment best{true, memo.best, memo.score};
    if (first < overlap_first) {
        const BestSegment before = best_segment(path, &index, point, first, overlap_first, best.score);
        if (before.found && before.score <= best.score) best = before;
    }
    if (overlap_end < end) {
        const BestSegment after = best_segment(path, &index, point, overlap_end, end, best.score);
        if (after.found && after.score < best.score) best = after;
    }
    return best;
}

}  // namespace

void index_route(const RoutePath& path) {
    if (!route.index) route.index = std::make_unique<RouteIndex>();
    RouteIndex& index = *route.index;
    const size_t segments = path.points.size() - 1;
    index.runs.resize((segments + run_segments - 1) / run_segments);
    for (size_t r = 0, first = 0; first < segments; ++r, first += run_segments) {
        const size_t end = std::min(first + run_segments, segments) + 1;
        index.runs[r] = bounds_of_run(path.points.data(), first, end);
    }
    index.serial = path.serial;
    index.count = path.points.size();
    index.length = path.length;
}

bool build_route_path(const void* raw, uint32_t count, Vec3 car, Vec3 waypoint, bool has_waypoint,
                      RoutePath& out) {
    if (!assemble_route_path(raw, count, car, waypoint, has_waypoint, out)) return false;
    index_route(out);
    return true;
}

// The bisection ends on the one segment with cumulative[lo] <= s <
// cumulative[lo + 1], as long as the distances never fall (a distance that is
// no number counting as endless from there on, as in every route
// assemble_route_path makes): so a segment near the cursor that holds s is the
// segment the bisection finds. Other paths are not trusted with a cursor.
Vec3 point_at(const RoutePath& path, float s, size_t& cursor) {
    if (s <= 0 || s >= path.length || !index_of(path)) return point_at(path, s);
    const std::vector<float>& c = path.cumulative;
    size_t h = std::min(cursor, c.size() - 2);
    for (int step = 0; step < cursor_walk && h + 2 < c.size() && s >= c[h + 1]; ++step) ++h;
    for (int step = 0; step < cursor_walk && h > 0 && s < c[h]; ++step) --h;
    if (!(c[h] <= s && s < c[h + 1])) h = bisect_segment(path, s);
    assert(h == bisect_segment(path, s));
    cursor = h;
    return point_in_segment(path, h, s);
}


void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float& s, float& off) {
    search_route(path, point, s_min, s_max, nullptr, s, off);
}

void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, float near_s, float& s,
                     float& off) {
    search_route(path, point, s_min, s_max, &near_s, s, off);
}


namespace {

// What is kept of a standing point on the route indexed: its own memo, or the
// one replaced next, given to it.
WindowBest& standing_memo(const RoutePath& path, Vec3 point) {
    RouteIndex& index = *route.index;
    const uint32_t x = std::bit_cast<uint32_t>(point.x), y = std::bit_cast<uint32_t>(point.y),
                   z = std::bit_cast<uint32_t>(point.z);
    for (WindowBest& memo : index.standing)
        if (memo.serial == path.serial && memo.point_bits[0] == x && memo.point_bits[1] == y &&
            memo.point_bits[2] == z)
            return memo;
    WindowBest& memo = index.standing[index.next_standing];
    index.next_standing = (index.next_standing + 1) % kept_standing_points;
    memo = {};
    return memo;
}

}  // namespace

void relocate_standing_point(const RoutePath& path, Vec3 point, float s_min, float s_max, float s_before,
                             float& s, float& off) {
    if (!index_of(path)) return relocate_on_route(path, point, s_min, s_max, s_before, s, off);
    locate_on_route(path, point, s_min, s_max, standing_memo(path, point), s, off);
    prefer_own_leg(path, point, s_min, s_max, s_before, s, off);
}

void locate_on_route(const RoutePath& path, Vec3 point, float s_min, float s_max, WindowBest& memo,
                     float& s, float& off) {
    const RouteIndex* index = index_of(path);
    if (!index) return locate_in_segments(path, point, s_min, s_max, s, off);
    s = 0;
    off = 1e30f;
    const auto [first, end] = window_segments(path, s_min, s_max);
    if (first >= end) return;
    const uint32_t x = std::bit_cast<uint32_t>(point.x), y = std::bit_cast<uint32_t>(point.y),
                   z = std::bit_cast<uint32_t>(point.z);
    if (memo.serial != path.serial || memo.point_bits[0] != x || memo.point_bits[1] != y ||
        memo.point_bits[2] != z)
        memo = {path.serial, {x, y, z}};
    const BestSegment best = best_segment_from(path, *index, point, first, end, memo);
    memo.first = first;
    memo.end = end;
    memo.found = best.found;
    memo.best = best.index;
    memo.score = best.score;
    if (best.found) place_on_segment(path, point, best.index, s, off);
}

bool may_pass_within(const RoutePath& path, Vec3 point, float s_min, float s_max, float radius,
                     NearRuns& near) {
    if (path.points.size() < 2) return false;
    const RouteIndex* index = index_of(path);
    if (!index) return true;
    const auto [first, end] = window_segments(path, s_min, s_max);
    // The runs that hold a segment of [first, end), and at least the first.
    const size_t from = first / run_segments, to = (end + run_segments - 1) / run_segments;
    if (from >= to) return false;
    const uint32_t x = std::bit_cast<uint32_t>(point.x), y = std::bit_cast<uint32_t>(point.y),
                   z = std::bit_cast<uint32_t>(point.z), r = std::bit_cast<uint32_t>(radius);
    const bool same_question = near.serial == path.serial && near.point_bits[0] == x &&
                               near.point_bits[1] == y && near.point_bits[2] == z &&
                               near.radius_bits == r;
    // What was searched is kept while it meets the window; else it starts anew there.
    if (!same_question || to < near.searched_first || from > near.searched_end)
        near = {path.serial, {x, y, z}, r, from, from, false, 0, 0};
    if (from < near.searched_first || to > near.searched_end) {
        const Probe probe = probe_of(point);
        note_near_runs(*index, probe, radius, from, near.searched_first, near);
        note_near_runs(*index, probe, radius, std::max(near.searched_end, from), to, near);
        near.searched_first = std::min(near.searched_first, from);
        near.searched_end = std::max(near.searched_end, to);
    }
    if (!near.any_near || near.near_last < from || near.near_first >= to) return false;
    if (near.near_first >= from || near.near_last < to) return true;
    // Runs within reach on either side of the window: only its own runs tell.
    const Probe probe = probe_of(point);
    for (size_t i = from; i < to; ++i)
        if (run_within(index->runs[i], probe, radius)) return true;
    return false;
}
