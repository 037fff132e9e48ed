/*
 * Records a drive frame by frame and writes it as an HTML page that carries its own data. The car
 * is stored for each recorded frame; vehicles, status, routes, waypoints and objects are stored as
 * changes stamped with the frame they start at. Car and route points also widen a common extent,
 * which later decides which roads go into the page. finish() has to come after the last frame and
 * before write(), since it ends the objects still present and brings in the failed checks. write()
 * then puts the result of data_json() into the page template.
 */
#include "scenario/replay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "scenario/ini_edit.h"

namespace sim {

namespace {

using nlohmann::json;

// The "null" belongs to the marker and is replaced with it; until then the whole reads as a plain
// null in JavaScript.
constexpr const char* data_marker = "/*REPLAY_DATA*/null";
constexpr float road_margin = 400;  // metres of roads shown around the drive

// round_to(12.346, 0.01) gives about 12.35; halves go away from zero. The unit must not be 0.
double round_to(double value, double unit) { return std::round(value / unit) * unit; }

struct NamedColour {
    const char* name;
    const char* rgb;
};
constexpr NamedColour known_colours[] = {
    {"COLOR_PERSONAL", "#a35be8"}, {"COLOR_PINK", "#f272b4"},   {"COLOR_RED", "#e04545"},
    {"COLOR_BLUE", "#4f9be8"},     {"COLOR_ORANGE", "#f5a03a"}, {"COLOR_GREEN", "#5cc45c"},
    {"COLOR_YELLOW", "#f2d24b"},   {"COLOR_WHITE", "#f2f2f2"},  {"COLOR_PURPLE", "#9b59b6"},
};

// Three numbers in a row with no array around them, so a reader of the list has to step by three.
void push_point(json& flat, Vec3 p) {
    flat.push_back(round_to(p.x, 0.01));
    flat.push_back(round_to(p.y, 0.01));
    flat.push_back(round_to(p.z, 0.01));
}

}  // namespace

// The one-at-a-time hash over the lower-cased name, so "COLOR_RED" and "color_red" share an id and
// an empty name gives 0. The sums are meant to wrap at 32 bits; a wider type would give other ids.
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

// Works backwards from an id by hashing the known names until one fits. An id outside the table
// gives grey, so the page gets a colour in either case.
const char* colour_rgb(uint32_t colour) {
    for (const NamedColour& c : known_colours) {
        if (colour_name_id(c.name) == colour) return c.rgb;
    }
    return "#b0b0b0";
}

ReplayRecorder::ReplayRecorder(const World& world, std::string title, std::string description, double frame_step)
    : world_(world), title_(std::move(title)), description_(std::move(description)), frame_step_(frame_step) {}

// Expects the frames in order: changes are found by comparing with the last entry stored.
void ReplayRecorder::frame(const FrameRecord& r) {
    frames_ = r.frame + 1;
    // Five numbers a frame, with the heading turned from radians to degrees (180 / pi) in fourth
    // place. data_json() counts on this layout when it rounds.
    car_.insert(car_.end(), {r.car.x, r.car.y, r.car.z, r.heading * 57.2957795f, r.speed});
    low_ = {std::min(low_.x, r.car.x), std::min(low_.y, r.car.y), 0};
    high_ = {std::max(high_.x, r.car.x), std::max(high_.y, r.car.y), 0};
    // Stored only on a change: vehicles A, A, B in frames 0, 1, 2 leave the entries (0, A) and (2,
    // B).
    if (vehicles_.empty() || vehicles_.back().second != r.vehicle) vehicles_.push_back({r.frame, r.vehicle});
    // No status is stored as an empty text, so its disappearance is a change like any other.
    const std::string status = r.status ? *r.status : std::string();
    if (status_.empty() || status_.back().second != status) status_.push_back({r.frame, status});
    // Objects never change in place: each handle is one pose for its whole life.
    for (auto it = open_.begin(); it != open_.end();) {
        // Ended objects are closed before new ones are opened. `to` is the first frame without the
        // object: one seen in frames 10 to 19 gets 20. Its handle leaves open_, so the same handle
        // appearing later starts a new life.
        if (!r.objects->count(it->first)) {
            objects_[it->second].to = r.frame;
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [handle, object] : *r.objects) {
        if (open_.count(handle)) continue;
        // Taken before the push_back, so it is the index the new entry will get. An index stays
        // right when the list grows, where a pointer might not.
        open_[handle] = objects_.size();
        objects_.push_back({r.frame, 0, object, object_shape(object).sign});
    }
}

// A null route is recorded too, as an entry without points, which marks the frame where the route
// went away. `kind` is not read then.
void ReplayRecorder::route(uint64_t frame, const Route* route, const char* kind) {
    RouteLife life;
    life.from = frame;
    if (route) {
        life.kind = kind;
        life.points = route->points;
        // The route widens the extent as well, so roads along a part that was not driven are still
        // shown.
        for (const Vec3& p : route->points) {
            low_ = {std::min(low_.x, p.x), std::min(low_.y, p.y), 0};
            high_ = {std::max(high_.x, p.x), std::max(high_.y, p.y), 0};
        }
    }
    routes_.push_back(std::move(life));
}

void ReplayRecorder::waypoint(uint64_t frame, bool present, Vec3 position) {
    std::vector<float> where;
    // An absent waypoint leaves the list empty, and its entry in the data is then just [frame].
    if (present) where = {position.x, position.y, position.z};
    waypoints_.push_back({frame, where});
}

void ReplayRecorder::event(uint64_t frame, const std::string& text) { events_.push_back({frame, text}); }

void ReplayRecorder::finish(uint64_t frames, const std::vector<CheckFailure>& failures) {
    frames_ = frames;
    // Objects still present end at the frame count, one past the last frame, by the same rule as
    // in frame(). Without this their end would stay 0.
    for (auto& [handle, index] : open_) objects_[index].to = frames;
    open_.clear();
    failures_ = failures;
}

std::string ReplayRecorder::data_json() const {
    json data;
    data["title"] = title_;
    data["description"] = description_;
    data["step"] = frame_step_;
    data["frames"] = frames_;
    Vec3 lo{low_.x - road_margin, low_.y - road_margin, 0}, hi{high_.x + road_margin, high_.y + road_margin, 0};
    data["bounds"] = {round_to(lo.x, 1), round_to(lo.y, 1), round_to(hi.x, 1), round_to(hi.y, 1)};
    json roads = json::array();
    for (const RoadEdge& edge : world_.edges) {
        bool inside = false;
        // One point inside the box is enough, and the road is then written whole, not cut at the
        // edge.
        for (const Vec3& p : edge.points) inside = inside || (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y);
        if (!inside || edge.points.size() < 2) continue;
        json flat = json::array();
        for (const Vec3& p : edge.points) push_point(flat, p);
        // "w" is half the road's width, not the full width.
        roads.push_back({{"w", round_to(edge.half_width, 0.1)},
                         {"c", road_class_name(edge.road_class)},
                         {"b", edge.bridge},
                         {"t", edge.tunnel},
                         {"p", std::move(flat)}});
    }
    data["roads"] = std::move(roads);
    json car = json::array();
    // Place 3 of each five is the heading, rounded to a tenth of a degree; the other four go to
    // hundredths. A field added in frame() changes the 5 and the 3 here.
    for (size_t i = 0; i < car_.size(); ++i) car.push_back(round_to(car_[i], i % 5 == 3 ? 0.1 : 0.01));
    data["car"] = std::move(car);
    auto pairs = [](const std::vector<std::pair<uint64_t, std::string>>& list) {
        json out = json::array();
        for (const auto& [frame, text] : list) out.push_back({frame, text});
        return out;
    };
    data["vehicles"] = pairs(vehicles_);
    data["status"] = pairs(status_);
    data["events"] = pairs(events_);
    json routes = json::array();
    for (const RouteLife& r : routes_) {
        json flat = json::array();
        for (const Vec3& p : r.points) push_point(flat, p);
        routes.push_back({{"from", r.from}, {"kind", r.kind}, {"p", std::move(flat)}});
    }
    data["routes"] = std::move(routes);
    json waypoints = json::array();
    for (const auto& [frame, where] : waypoints_) {
        // The braces make an array, not a plain number, so the coordinates can be appended:
        // [frame, x, y, z].
        json w = {frame};
        for (float c : where) w.push_back(round_to(c, 0.01));
        waypoints.push_back(std::move(w));
    }
    data["waypoints"] = std::move(waypoints);
    // [from, to, x, y, z, ax, ay, az, sx, sy, sz, colour, alpha, sign]
    json objects = json::array();
    for (const ObjectLife& life : objects_) {
        const MarkerObject& o = life.object;
        // The values have no keys, so their order is their meaning and must stay that of the list
        // above.
        objects.push_back({life.from, life.to, round_to(o.position.x, 0.001), round_to(o.position.y, 0.001),
                           round_to(o.position.z, 0.001), round_to(o.angles[0], 0.0001),
                           round_to(o.angles[1], 0.0001), round_to(o.angles[2], 0.0001),
                           round_to(o.size[0], 0.001), round_to(o.size[1], 0.001), round_to(o.size[2], 0.001),
                           colour_rgb(o.colour), round_to(o.alpha, 0.001), life.sign ? 1 : 0});
    }
    data["objects"] = std::move(objects);
    json failures = json::array();
    for (const CheckFailure& f : failures_) failures.push_back({f.frame, f.check, f.why});
    data["failures"] = std::move(failures);
    // dump() throws on text that is not valid UTF-8, so titles, status and event texts have to be.
    std::string text = data.dump();
    // The data sits inside a <script> element: no "</" may close it early.
    std::string safe;
    safe.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "</b>" becomes "<\/b>". JSON reads "\/" as a plain "/", so the text comes out unchanged;
        // the slash itself is added by the next step of the loop.
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') safe += "<\\";
        else safe += text[i];
    }
    return safe;
}

// A missing template, marker or page file is an error and gives false; a missing three.js is only
// a warning, since the page is already written by then.
bool ReplayRecorder::write(const std::string& out_dir, const std::string& page_template, const std::string& three_js,
                           std::string* error, std::string* warning) const {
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
    // Replaces the first marker only, over its full length with the "null".
    page.replace(at, std::char_traits<char>::length(data_marker), data_json());
    if (!write_text_file(out_dir + "/replay.html", page)) {
        if (error) *error = "cannot write " + out_dir + "/replay.html";
        return false;
    }
    std::error_code failed;
    // With an error code a failed copy does not throw. Overwriting lets a folder with an earlier
    // run's copy be used again.
    std::filesystem::copy_file(three_js, out_dir + "/three.min.js",
                               std::filesystem::copy_options::overwrite_existing, failed);
    if (failed && warning)
        *warning = "cannot copy " + three_js + " (run npm ci in sim/replay): the page shows no chase view";
    return true;
}

}  // namespace sim
