/*
 * Gathers a run frame by frame and writes it as one HTML page with the data embedded as JSON.
 * frame() appends to per-frame lists and turns what changes seldom (objects, status, vehicle,
 * hidden arrows) into spans or change points, while route(), waypoint() and event() add to lists
 * of their own. The route set last also serves to measure the spacing of the arrows near the car.
 * finish() must come before write(), as it closes the spans still open; write() then puts the text
 * from data_json() into the page template.
 */
#include "output/replay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "text/ini_edit.h"

namespace sim {

namespace {

using nlohmann::json;

// A comment followed by a null, so the template is valid script before the data is put in. write()
// looks for this exact text and replaces all of it, the null included.
constexpr const char* data_marker = "/*REPLAY_DATA*/null";
constexpr float road_margin = 400;  // metres of roads shown around the drive

// To a whole number of `unit` (1 or a power of ten below it), as the nearest
// double to that decimal, so that the JSON text stays short.
double round_to(double value, double unit) {
    // Dividing by a whole number keeps the text short: 0.3 to a unit of 0.1 is 3 / 10, printed as
    // 0.3, where 3 * 0.1 would print as 0.30000000000000004.
    const double per_one = std::round(1 / unit);
    return std::round(value * per_one) / per_one;
}

struct NamedColour {
    const char* name;
    const char* rgb;
};
constexpr NamedColour known_colours[] = {
    {"COLOR_PERSONAL", "#a35be8"}, {"COLOR_PINK", "#f272b4"},   {"COLOR_RED", "#e04545"},
    {"COLOR_BLUE", "#4f9be8"},     {"COLOR_ORANGE", "#f5a03a"}, {"COLOR_GREEN", "#5cc45c"},
    {"COLOR_YELLOW", "#f2d24b"},   {"COLOR_WHITE", "#f2f2f2"},  {"COLOR_PURPLE", "#9b59b6"},
};

// The status texts with which the plug-in says why it shows no arrows.
constexpr const char* hide_reasons[] = {"off (toggle key)",
                                        "no player",
                                        "not in a vehicle",
                                        "not a road vehicle",
                                        "screen faded",
                                        "arrived",
                                        "off the route",
                                        "no minimap route to the waypoint",
                                        "no waypoint or GPS route"};

// The status line's hide reason (its text before " | "), or "".
std::string hide_reason_of(const std::string& status) {
    // Without a " | " find() gives npos and the whole status is the head. The head must equal a
    // reason exactly; a longer text that merely starts with one gives "".
    std::string head = status.substr(0, status.find(" | "));
    for (const char* reason : hide_reasons) {
        if (head == reason) return head;
    }
    return "";
}

// The ground the page draws: the world's terrain sampled on a square grid of
// at most about this many heights, no finer than this step (metres).
constexpr double terrain_samples = 60000;
constexpr double terrain_least_step = 4;

// A rectangle of the map, x0 <= x1 and y0 <= y1.
struct Area {
    float x0, y0, x1, y1;
};

// Takes in the square of `margin` metres around p; the area only ever grows.
void widen(Area& area, Vec3 p, float margin) {
    area = {std::min(area.x0, p.x - margin), std::min(area.y0, p.y - margin),
            std::max(area.x1, p.x + margin), std::max(area.y1, p.y + margin)};
}

// The terrain's heights over an area, to 0.1 m, on a grid whose corners lie on
// whole steps: {origin: [x, y], step, columns, rows, z}, with z row by row from
// the south-west corner, west to east (z[row * columns + column] is the height
// at origin + (column, row) * step).
json terrain_grid(const Terrain& terrain, Area area) {
    const double width = area.x1 - area.x0, depth = area.y1 - area.y0;
    // A square kilometre gives sqrt(1000000 / 60000) = 4.08, so a step of 5 m and about 201 by 201
    // heights. Rounding up to whole metres keeps the count near the limit, and small areas stay at
    // the least step.
    const double step =
        std::max(terrain_least_step, std::ceil(std::sqrt(width * depth / terrain_samples)));
    // floor() goes down for negative places too: with a step of 5, an x0 of -1003 starts the grid
    // at -1005, so the area's edge is covered.
    const double x0 = std::floor(area.x0 / step) * step, y0 = std::floor(area.y0 / step) * step;
    // One more corner than cells, so the last column lies at or beyond x1: from -1005 to -3 at a
    // step of 5 there are 201 cells and 202 columns, the last at 0.
    const int columns = static_cast<int>(std::ceil((area.x1 - x0) / step)) + 1;
    const int rows = static_cast<int>(std::ceil((area.y1 - y0) / step)) + 1;
    json z = json::array();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            z.push_back(round_to(terrain_height(terrain, static_cast<float>(x0 + column * step),
                                                static_cast<float>(y0 + row * step)),
                                 0.1));
    return {
        {"origin", {x0, y0}}, {"step", step}, {"columns", columns}, {"rows", rows}, {"z", std::move(z)}};
}

// Points lie flat in the array, three numbers each and to a centimetre, so a reader must step
// through it by threes.
void push_point(json& flat, Vec3 p) {
    flat.push_back(round_to(p.x, 0.01));
    flat.push_back(round_to(p.y, 0.01));
    flat.push_back(round_to(p.z, 0.01));
}

}  // namespace

// The one-at-a-time hash over the lower-cased name, so case makes no difference. The sums are
// meant to wrap at 32 bits. The characters are taken as unsigned because tolower() is undefined
// for negative values other than EOF.
uint32_t colour_name_id(const std::string& name) {
    uint32_t h = 0;
    for (unsigned char c : name) {
        h += static_cast<uint32_t>(std::tolower(c));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// Only the hash of a colour is known here, so each known name is hashed and compared; a colour
// outside the table is drawn grey.
const char* colour_rgb(uint32_t colour) {
    for (const NamedColour& c : known_colours) {
        if (colour_name_id(c.name) == colour) return c.rgb;
    }
    return "#b0b0b0";
}

ReplayRecorder::ReplayRecorder(const World& world, std::string title, std::string description,
                               double frame_step)
    : world_(world),
      title_(std::move(title)),
      description_(std::move(description)),
      frame_step_(frame_step) {}

// Expects one call per frame, in order, since the per-frame lists carry no frame numbers. The
// steps depend on each other: the objects are brought up to date before they are counted, and the
// car is placed on the route before the spacing around it is measured.
void ReplayRecorder::frame(const FrameRecord& r) {
    frames_ = r.frame + 1;
    // Five numbers a frame, the heading turned from radians to degrees. data_json() finds the
    // heading by its index modulo 5, so a number added here changes that too.
    car_.insert(car_.end(), {r.car.x, r.car.y, r.car.z, r.heading * 57.2957795f, r.speed});
    low_ = {std::min(low_.x, r.car.x), std::min(low_.y, r.car.y), 0};
    high_ = {std::max(high_.x, r.car.x), std::max(high_.y, r.car.y), 0};
    // Only changes are kept: an entry holds from its frame until the next entry's.
    if (vehicles_.empty() || vehicles_.back().second != r.vehicle)
        vehicles_.push_back({r.frame, r.vehicle});
    const std::string status = r.status ? *r.status : std::string();
    if (status_.empty() || status_.back().second != status) status_.push_back({r.frame, status});
    // Objects never change in place: each handle is one pose for its whole life.
    for (auto it = open_.begin(); it != open_.end();) {
        if (!r.objects->count(it->first)) {
            // `to` is the first frame without the object, so a life covers from <= frame < to.
            objects_[it->second].to = r.frame;
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [handle, object] : *r.objects) {
        if (open_.count(handle)) continue;
        // The index is taken before the push, when the size is the place the new record will get.
        // An index stays good as objects_ grows, where a pointer would not. `to` stays 0 until the
        // handle disappears or finish() closes it.
        open_[handle] = objects_.size();
        objects_.push_back({r.frame, 0, object, object_shape(object).sign});
    }
    int signs = 0;
    for (const auto& [handle, index] : open_) signs += objects_[index].sign ? 1 : 0;
    int arrows = static_cast<int>(open_.size()) - signs;
    arrow_counts_.push_back(arrows);
    sign_counts_.push_back(signs);
    track_hiding(r.frame, arrows, status);
    if (!route_line_.points.empty()) {
        // Once the car has a place, only 200 m either side of it are searched, so that where the
        // route crosses or doubles back on itself the car stays on its own pass: from 500 m, only
        // 300 to 700 m. A negative car_s_ means no place yet, and the whole line is searched.
        float from = car_s_ < 0 ? -1e30f : car_s_ - 200, to = car_s_ < 0 ? 1e30f : car_s_ + 200;
        car_s_ = project_onto(route_line_, r.car, from, to).s;
    }
    spacing_.push_back(spacing_near());
}

// With 3, 0, 0 and 2 arrows at frames 10 to 13, one span runs from 11 to 13, with the reason the
// status gave at frame 11; a later change of the status does not alter it.
void ReplayRecorder::track_hiding(uint64_t frame, int arrows, const std::string& status) {
    if (arrows > 0) {
        if (hiding_) hidden_.back().to = frame;
        hiding_ = false;
        arrows_shown_ = true;
        return;
    }
    // Frames before the first arrow of the run are no hiding, since nothing was shown that could
    // have been hidden.
    if (hiding_ || !arrows_shown_) return;
    hiding_ = true;
    hidden_.push_back({frame, 0, hide_reason_of(status)});
}

// Gives -1 where there is nothing to measure: no route, no place of the car yet, or fewer than two
// arrows near it. data_json() writes that as null.
float ReplayRecorder::spacing_near() const {
    if (route_line_.points.size() < 2 || car_s_ < 0) return -1;
    // Of the arrows on the route near the car, the two nearest it along the
    // route (always neighbours along it).
    float best[2] = {1e30f, 1e30f}, best_s[2] = {0, 0};
    for (const auto& [handle, index] : open_) {
        const ObjectLife& life = objects_[index];
        if (life.sign) continue;
        // The window along the route keeps an arrow from being placed on a far pass by the same
        // spot. Arrows over 3 m to the side are left out, as they do not belong to this line.
        Projection p = project_onto(route_line_, life.object.position, car_s_ - 300, car_s_ + 700);
        if (p.horizontal > 3) continue;
        float away = std::fabs(p.s - car_s_);
        // With the car at 100 m and arrows at 90, 112 and 130 m, the distances are 10, 12 and 30,
        // so the pair is 90 and 112 and the spacing 22 m. A new nearest arrow moves the old one to
        // second place.
        if (away < best[0]) {
            best[1] = best[0], best_s[1] = best_s[0];
            best[0] = away, best_s[0] = p.s;
        } else if (away < best[1]) {
            best[1] = away, best_s[1] = p.s;
        }
    }
    if (best[1] > 1e29f) return -1;
    return std::fabs(best_s[0] - best_s[1]);
}

// Takes the whole log each time, not just the new lines: log_seen_ remembers how many were taken,
// so the caller's list may only grow. A line gets the frame at which it was first seen here.
void ReplayRecorder::log_lines(uint64_t frame, const std::vector<std::string>& lines) {
    for (; log_seen_ < lines.size(); ++log_seen_) log_.push_back({frame, lines[log_seen_]});
}

void ReplayRecorder::worst_frames(nlohmann::ordered_json list) { worst_ = std::move(list); }

void ReplayRecorder::timing(double own_ms, double calls_ms) {
    own_ms_.push_back(static_cast<float>(own_ms));
    calls_ms_.push_back(static_cast<float>(calls_ms));
}

// A null route is recorded too, with no kind and no points, and so marks the end of the one before
// it. With a route, `kind` must not be null.
void ReplayRecorder::route(uint64_t frame, const Route* route, const char* kind) {
    RouteLife life;
    life.from = frame;
    if (route) {
        life.kind = kind;
        life.points = route->points;
        for (const Vec3& p : route->points) {
            low_ = {std::min(low_.x, p.x), std::min(low_.y, p.y), 0};
            high_ = {std::max(high_.x, p.x), std::max(high_.y, p.y), 0};
        }
    }
    // A route of a single point is kept for the page but gives an empty line, on which frame()
    // does not place the car.
    route_line_ = route && route->points.size() >= 2 ? make_polyline(route->points) : Polyline{};
    // The old place means nothing on the new line; -1 makes the next frame search all of it.
    car_s_ = -1;
    routes_.push_back(std::move(life));
}

// An empty list stands for no waypoint, so removing one is an entry of its own.
void ReplayRecorder::waypoint(uint64_t frame, bool present, Vec3 position) {
    std::vector<float> where;
    if (present) where = {position.x, position.y, position.z};
    waypoints_.push_back({frame, where});
}

void ReplayRecorder::event(uint64_t frame, const std::string& kind, const std::string& text, json detail) {
    events_.push_back({frame, kind, text, std::move(detail)});
}

// Objects still there and a hiding still going on end at the frame count, one past the last frame,
// in keeping with the other spans. Without this their end would remain 0.
void ReplayRecorder::finish(uint64_t frames, const std::vector<CheckFailure>& failures) {
    frames_ = frames;
    for (auto& [handle, index] : open_) objects_[index].to = frames;
    open_.clear();
    if (hiding_) hidden_.back().to = frames;
    hiding_ = false;
    failures_ = failures;
}

namespace {

// A text's own bytes beyond those of its record.
size_t text_bytes(const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; }

// Counts the elements in use, not the capacity, so spare room in a vector is left out of the
// figure.
template <class T>
size_t flat_bytes(const std::vector<T>& list) {
    return list.size() * sizeof(T);
}

size_t timed_text_bytes(const std::vector<std::pair<uint64_t, std::string>>& list) {
    size_t bytes = flat_bytes(list);
    for (const auto& [frame, text] : list) bytes += text_bytes(text);
    return bytes;
}

// A node of a std::map: the entry and three links and a colour.
constexpr size_t map_node_overhead = 4 * sizeof(void*);

}  // namespace

// An estimate, not an exact count: the heap behind the strings, vectors and map nodes is worked
// out from their sizes.
size_t ReplayRecorder::held_bytes() const {
    size_t bytes = flat_bytes(car_) + flat_bytes(arrow_counts_) + flat_bytes(sign_counts_) +
                   flat_bytes(spacing_) + flat_bytes(own_ms_) + flat_bytes(calls_ms_) +
                   flat_bytes(objects_) + flat_bytes(hidden_) + timed_text_bytes(vehicles_) +
                   timed_text_bytes(status_) + timed_text_bytes(log_) +
                   open_.size() * (sizeof(std::pair<const int32_t, size_t>) + map_node_overhead);
    // The size of an event's detail is taken as the length of its JSON text, which means writing
    // it out on each call.
    for (const Event& e : events_)
        bytes += sizeof(Event) + text_bytes(e.kind) + text_bytes(e.text) + e.detail.dump().size();
    for (const RouteLife& r : routes_) bytes += sizeof(RouteLife) + flat_bytes(r.points);
    // The record's own bytes, then what it holds on the heap.
    for (const auto& [frame, point] : waypoints_)
        bytes += sizeof(frame) + sizeof(point) + flat_bytes(point);  // NOLINT(bugprone-sizeof-container)
    return bytes;
}

std::string ReplayRecorder::data_json() const {
    json data;
    data["title"] = title_;
    data["description"] = description_;
    data["step"] = frame_step_;
    data["frames"] = frames_;
    Vec3 lo{low_.x - road_margin, low_.y - road_margin, 0},
        hi{high_.x + road_margin, high_.y + road_margin, 0};
    data["bounds"] = {round_to(lo.x, 1), round_to(lo.y, 1), round_to(hi.x, 1), round_to(hi.y, 1)};
    // The ground spans the drive's bounds and every road shown, as far as it reaches.
    Area shown{lo.x, lo.y, hi.x, hi.y};
    json roads = json::array();
    for (const RoadEdge& edge : world_.edges) {
        bool inside = false;
        // One point within the bounds is enough to take the road whole, so its other points may
        // lie outside; widen() below stretches the terrain to carry them and half the road's
        // width.
        for (const Vec3& p : edge.points)
            inside = inside || (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y);
        if (!inside || edge.points.size() < 2) continue;
        json flat = json::array();
        for (const Vec3& p : edge.points) {
            push_point(flat, p);
            widen(shown, p, edge.half_width);
        }
        roads.push_back({{"w", round_to(edge.half_width, 0.1)},
                         {"c", road_class_name(edge.road_class)},
                         {"b", edge.bridge},
                         {"t", edge.tunnel},
                         {"p", std::move(flat)}});
    }
    data["roads"] = std::move(roads);
    data["terrain"] = terrain_grid(world_.terrain, shown);
    json car = json::array();
    // Index 3 of each five is the heading, where a tenth of a degree will do; places and speed
    // keep two decimals.
    for (size_t i = 0; i < car_.size(); ++i) car.push_back(round_to(car_[i], i % 5 == 3 ? 0.1 : 0.01));
    data["car"] = std::move(car);
    auto pairs = [](const std::vector<std::pair<uint64_t, std::string>>& list) {
        json out = json::array();
        for (const auto& [frame, text] : list) out.push_back({frame, text});
        return out;
    };
    data["vehicles"] = pairs(vehicles_);
    data["status"] = pairs(status_);
    json events = json::array();
    for (const Event& e : events_)
        events.push_back({{"frame", e.frame}, {"kind", e.kind}, {"text", e.text}, {"detail", e.detail}});
    data["events"] = std::move(events);
    data["log"] = pairs(log_);
    json hidden = json::array();
    for (const Hidden& h : hidden_) hidden.push_back({h.from, h.to, h.reason});
    data["hidden"] = std::move(hidden);
    json spacing = json::array();
    // Null rather than -1, so that a frame without a spacing is a gap and not a value.
    for (float metres : spacing_)
        spacing.push_back(metres < 0 ? json(nullptr) : json(round_to(metres, 0.01)));
    data["plots"] = {{"arrows", arrow_counts_}, {"signs", sign_counts_}, {"spacing", std::move(spacing)}};
    // To a thousandth of a millisecond: 0.12345 becomes 0.123.
    auto milliseconds = [](const std::vector<float>& list) {
        json out = json::array();
        for (float ms : list) out.push_back(std::round(ms * 1000.0) / 1000.0);
        return out;
    };
    data["timing"] = {{"own_ms", milliseconds(own_ms_)},
                      {"calls_ms", milliseconds(calls_ms_)},
                      {"worst", worst_}};
    json routes = json::array();
    for (const RouteLife& r : routes_) {
        json flat = json::array();
        for (const Vec3& p : r.points) push_point(flat, p);
        routes.push_back({{"from", r.from}, {"kind", r.kind}, {"p", std::move(flat)}});
    }
    data["routes"] = std::move(routes);
    json waypoints = json::array();
    for (const auto& [frame, where] : waypoints_) {
        // The braces make an array of one, so an entry is [frame] when the waypoint is gone and
        // [frame, x, y, z] when it is set.
        json w = {frame};
        for (float c : where) w.push_back(round_to(c, 0.01));
        waypoints.push_back(std::move(w));
    }
    data["waypoints"] = std::move(waypoints);
    // [from, to, x, y, z, ax, ay, az, sx, sy, sz, colour, alpha, sign]
    json objects = json::array();
    for (const ObjectLife& life : objects_) {
        const MarkerObject& o = life.object;
        // The values have no names, which keeps a long list short, but their meaning rests on
        // their order alone.
        objects.push_back({life.from, life.to, round_to(o.position.x, 0.001),
                           round_to(o.position.y, 0.001), round_to(o.position.z, 0.001),
                           round_to(o.angles[0], 0.0001), round_to(o.angles[1], 0.0001),
                           round_to(o.angles[2], 0.0001), round_to(o.size[0], 0.001),
                           round_to(o.size[1], 0.001), round_to(o.size[2], 0.001), colour_rgb(o.colour),
                           round_to(o.alpha, 0.001), life.sign ? 1 : 0});
    }
    data["objects"] = std::move(objects);
    json failures = json::array();
    for (const CheckFailure& f : failures_) failures.push_back({f.frame, f.check, f.why});
    data["failures"] = std::move(failures);
    // dump() throws when a text is not valid UTF-8, and that includes the log and status lines
    // taken from the plug-in.
    std::string text = data.dump();
    // The data sits inside a <script> element: no "</" may close it early.
    std::string safe;
    safe.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the "<" is handled here; the slash follows on the next turn, so "a</b" becomes
        // "a<\/b". JSON reads "\/" as a plain slash, and "<" occurs only within strings, so the
        // data keeps its meaning.
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') safe += "<\\";
        else safe += text[i];
    }
    return safe;
}

// Fails when the template cannot be read, lacks the marker, or the page cannot be written. `error`
// and `warning` may be null.
bool ReplayRecorder::write(const std::string& out_dir, const std::string& page_template,
                           const std::string& three_js, std::string* error, std::string* warning) const {
    std::string page;
    if (!read_text_file(page_template, page)) {
        if (error) *error = "cannot read the replay page template " + page_template;
        return false;
    }
    size_t at = page.find(data_marker);
    if (at == std::string::npos) {
        if (error) *error = page_template + " has no " + data_marker + " marker";
        return false;
    }
    // Only the first marker is replaced. Its length is counted from the constant, so the marker
    // may change without a change here.
    page.replace(at, std::char_traits<char>::length(data_marker), data_json());
    if (!write_text_file(out_dir + "/replay.html", page)) {
        if (error) *error = "cannot write " + out_dir + "/replay.html";
        return false;
    }
    std::error_code failed;
    // Overwriting lets a run write into the folder of an earlier one. With an error code the copy
    // reports a failure there instead of throwing, and the page, already written by then, still
    // counts as a success.
    std::filesystem::copy_file(three_js, out_dir + "/three.min.js",
                               std::filesystem::copy_options::overwrite_existing, failed);
    if (failed && warning)
        *warning = "cannot copy " + three_js + " (run npm ci in sim/replay): the page shows no chase view";
    return true;
}

}  // namespace sim
