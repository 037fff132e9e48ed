// The game's own side: player, vehicles, fade, waypoint and frames, and the
// plumbing that hands its game functions to the substitute host.
#include <cmath>
#include <cstdio>

#include "game/game_state.h"

namespace sim {

namespace {

// Entity handles carry a tag in their second word, so a caller that passes
// only one of the two words is caught.
constexpr uint64_t handle_tag = 0x4E7100000000;

}  // namespace

// The switch has no default, so a compiler can warn when a new class lacks a name; "?" is left for
// values outside the enumeration.
const char* model_class_name(ModelClass model_class) {
    switch (model_class) {
        case ModelClass::car: return "car";
        case ModelClass::bike: return "bike";
        case ModelClass::boat: return "boat";
        case ModelClass::jet_ski: return "jet_ski";
        case ModelClass::helicopter: return "helicopter";
        case ModelClass::plane: return "plane";
        case ModelClass::train: return "train";
    }
    return "?";
}

// True for car and bike, false for the other five classes.
bool is_road_class(ModelClass model_class) {
    return model_class == ModelClass::car || model_class == ModelClass::bike;
}

uint64_t model_word(ModelClass model_class) {
    // All 64 bits matter: the high halves tell the classes apart.
    static constexpr uint64_t words[] = {0x9E2F31C4B779A091, 0x6C1D0A3BB779A091, 0x2B88E5F0C10E0F3C,
                                         0x2B88E5F1D1AB7E22, 0x71F0C2A9EE0A1133, 0x5A03B7D405F4C9E8,
                                         0x0D1C4E7F3A9B2C10};
    // The enumerator is the index, so the table must stay in ModelClass order, from car at 0 to
    // train at 6, and a new class needs its word at the matching place.
    return words[static_cast<int>(model_class)];
}

Vec3 heading_vector(float heading) { return {std::cos(heading), std::sin(heading), 0}; }

// Takes printf arguments and records the message under the current frame instead of stopping the
// run. Text beyond 255 characters is cut off.
void Game::State::misuse(uint64_t id, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    errors.push_back({frame, id, text});
}

// Both words must match; a handle with one right word finds nothing and gives null.
Entity* Game::State::entity(const uint64_t words[2]) {
    for (Entity& e : entities)
        if (e.handle.word[0] == words[0] && e.handle.word[1] == words[1]) return &e;
    return nullptr;
}

// The counter goes into both words: n = 5 gives 0x105 and 0x4E7100000005. The tag's low 32 bits
// are zero, so the number stays readable there while it is below 2^32.
EntityHandle Game::State::new_handle() {
    const uint64_t n = next_entity++;
    EntityHandle h;
    h.word[0] = 0x100 + n;
    h.word[1] = handle_tag | n;
    return h;
}

Vec3 Game::State::player_position() const {
    return player.in_vehicle ? vehicle.position : character_position;
}

// Takes a pointer to the counter member, so the run's total and the frame's figure move together;
// begin_frame resets just the latter.
void Game::State::count(uint64_t CallCounters::*field) {
    ++(totals.*field);
    ++(frame_counters.*field);
}

namespace {

Entity* find(Game::State& s, const EntityHandle& h) { return s.entity(h.word); }

// Keeps the character's and the vehicle's entities in step with the records.
void sync_entities(Game::State& s) {
    if (Entity* v = find(s, s.vehicle.handle)) {
        v->position = s.vehicle.position;
        v->heading = s.vehicle.heading;
        v->speed = s.vehicle.speed;
    }
    // Must come before the character's entity is updated below, which copies this position. It
    // also leaves the character at the car's last place when the player gets out.
    if (s.player.in_vehicle) s.character_position = s.vehicle.position;
    if (Entity* c = find(s, s.player.character)) {
        c->position = s.character_position;
        c->speed = s.player.in_vehicle ? s.vehicle.speed : 0;
    }
}

}  // namespace

Game::Game(const World& world, GameOptions options)
    : state_(std::make_unique<State>(world, std::move(options))) {
    State& s = *state_;
    // The character needs its handle and entity before enter_vehicle, whose sync_entities looks it
    // up.
    s.player.character = s.new_handle();
    s.entities.push_back({s.player.character, {}, 0, 0, false, ModelClass::car});
    enter_vehicle(ModelClass::car);
    if (!world.edges.empty()) {
        // The car waits at the start of the first road, pointing along it.
        const RoadEdge& edge = world.edges.front();
        const Vec3 d = edge_direction_at(edge, 0);
        // atan2 turns the edge direction into a heading counter-clockwise from +x: a road along +y
        // gives pi/2. In a world without edges the car stays where enter_vehicle put it.
        set_vehicle_pose(edge.points.front(), std::atan2(d.y, d.x), 0);
    }
    for (int slot = 0; slot < gps_layout::slot_count; ++slot) s.memory.clear_slot(slot);
}

Game::~Game() = default;

InvokeHandler Game::invoke_handler() {
    // The handler holds a bare pointer to this Game, so the Game must outlive whoever keeps the
    // handler; the same goes for lookup_handler.
    return [this](uint64_t id, NativeCall& call) { return invoke(id, call); };
}

LookupHandler Game::lookup_handler() {
    return [this](const std::string& name, uint64_t& id) { return lookup(name, id); };
}

int32_t Game::invoke(uint64_t id, NativeCall& call) { return invoke_native(*state_, id, call); }

// Knows a single name, the hint function's; for another name id is left untouched.
int32_t Game::lookup(const std::string& name, uint64_t& id) {
    if (name != hint_function_name) return host_not_found;
    id = hint_function_id;
    return host_ok;
}

uint64_t Game::image_base() const { return state_->memory.image_base(); }
uint32_t Game::build_stamp() const { return GpsMemory::build_stamp(); }
uint64_t Game::hint_id() const { return hint_function_id; }

HostOptions Game::host_options(HostOptions base) const {
    base.image_base = image_base();
    base.build_stamp = build_stamp();
    return base;
}

void Game::begin_frame(double dt) {
    State& s = *state_;
    // The frame number moves on first, so misuse recorded during gps_frame carries the new frame.
    // The entities are synced before the GPS runs.
    ++s.frame;
    s.time += dt;
    s.frame_dt = static_cast<float>(dt);
    s.lights.clear();
    s.frame_counters = {};
    s.frame_natives.clear();
    sync_entities(s);
    gps_frame(s, static_cast<float>(dt));
}

uint64_t Game::frame() const { return state_->frame; }
double Game::time_seconds() const { return state_->time; }

void Game::set_player_present(bool present) {
    State& s = *state_;
    // Just the change from absent to present makes a new character; a repeated true keeps the
    // current handle.
    if (present && !s.player.present) {
        // A player who comes back is a new character.
        s.player.character = s.new_handle();
        s.entities.push_back({s.player.character, s.character_position, 0, 0, false, ModelClass::car});
    }
    s.player.present = present;
}

void Game::set_out_of_play(bool out_of_play) { state_->player.out_of_play = out_of_play; }

void Game::enter_vehicle(ModelClass model_class) {
    State& s = *state_;
    // Read before the vehicle and in_vehicle change, because player_position() depends on both. A
    // player on foot at (10, 5) gets the new car there, not where the old one stood.
    const Vec3 at = s.player_position();
    VehicleState v;
    v.handle = s.new_handle();
    v.model_class = model_class;
    v.position = at;
    // The new vehicle takes over the old one's heading but starts at speed zero.
    v.heading = s.vehicle.heading;
    s.vehicle = v;
    // The entity has to be in the list before sync_entities, which finds it by the new handle.
    s.entities.push_back({v.handle, at, v.heading, 0, true, model_class});
    s.player.in_vehicle = true;
    sync_entities(s);
}

void Game::leave_vehicle() {
    State& s = *state_;
    // Already on foot, a second call must not move the character back beside the car.
    if (!s.player.in_vehicle) return;
    // Cleared before sync_entities, which would otherwise put the character back at the car's
    // position.
    s.player.in_vehicle = false;
    s.vehicle.speed = 0;
    // The character steps out on the left.
    const Vec3 left = heading_vector(s.vehicle.heading + float(M_PI) / 2);
    // Two metres along the left vector: a car at (10, 5) with heading 0 has left (0, 1), so the
    // character stands at (10, 7).
    s.character_position = {s.vehicle.position.x + 2 * left.x, s.vehicle.position.y + 2 * left.y,
                            s.vehicle.position.z};
    sync_entities(s);
}

void Game::set_character_position(Vec3 position) {
    State& s = *state_;
    // In a vehicle the request is ignored, as sync_entities would overwrite the position with the
    // car's anyway.
    if (s.player.in_vehicle) return;
    s.character_position = position;
    sync_entities(s);
}

Vec3 Game::character_position() const { return state_->player_position(); }

void Game::set_vehicle_pose(Vec3 position, float heading, float speed) {
    State& s = *state_;
    s.vehicle.position = position;
    s.vehicle.heading = heading;
    // The stored speed is a magnitude: rolling back at -3 is kept as 3, and the heading stays as
    // given.
    s.vehicle.speed = std::fabs(speed);
    sync_entities(s);
}

void Game::set_screen_faded(bool faded) { state_->faded = faded; }

// One slot per kind: a second answer of the same kind replaces the first, while different kinds
// can be in force together.
void Game::give_bad_answer(BadAnswer answer, float value) {
    state_->bad_answers[static_cast<int>(answer)] = {true, value};
}

void Game::clear_bad_answers() {
    for (State::Spoiled& spoiled : state_->bad_answers) spoiled = {};
}

namespace {

// In BadAnswer order, since the functions below turn an index into an enumerator and back.
constexpr const char* bad_answer_names[bad_answer_kinds] = {"speed", "frame_time", "car", "waypoint",
                                                            "ground"};

}  // namespace

const char* bad_answer_name(BadAnswer answer) {
    const auto index = static_cast<size_t>(answer);
    // A value beyond the table gives null instead of reading past its end.
    return index < std::size(bad_answer_names) ? bad_answer_names[index] : nullptr;
}

// On an unknown name, answer keeps what it held.
bool bad_answer_from_name(const std::string& name, BadAnswer& answer) {
    for (size_t i = 0; i < std::size(bad_answer_names); ++i) {
        if (name == bad_answer_names[i]) {
            answer = static_cast<BadAnswer>(i);
            return true;
        }
    }
    return false;
}

bool Game::set_waypoint(Vec3 position) {
    State& s = *state_;
    s.waypoint_set = true;
    s.waypoint = position;
    // Replaces the earlier target, and must precede gps_compute, which is handed just the state
    // and the kind.
    s.gps[int(GpsKind::waypoint)].vias = {position};
    gps_compute(s, GpsKind::waypoint);
    return s.gps[int(GpsKind::waypoint)].active;
}

void Game::clear_waypoint() {
    State& s = *state_;
    s.waypoint_set = false;
    s.waypoint = {};
    gps_clear(s, GpsKind::waypoint);
}

bool Game::has_waypoint() const { return state_->waypoint_set; }
Vec3 Game::waypoint() const { return state_->waypoint; }

bool Game::start_mission(const std::vector<Vec3>& vias) {
    State& s = *state_;
    // An empty list is refused before anything changes, so a mission already running keeps its
    // route.
    if (vias.empty()) return false;
    s.gps[int(GpsKind::mission)].vias = vias;
    gps_compute(s, GpsKind::mission);
    return s.gps[int(GpsKind::mission)].active;
}

void Game::end_mission() { gps_clear(*state_, GpsKind::mission); }

const World& Game::world() const { return state_->world; }
const PlayerState& Game::player() const { return state_->player; }
const VehicleState& Game::vehicle() const { return state_->vehicle; }
bool Game::screen_faded() const { return state_->faded; }
const GpsState& Game::gps(GpsKind kind) const { return state_->gps[int(kind)]; }
Route Game::written_route(GpsKind kind) const { return gps_written_route(*state_, kind); }
const std::map<int32_t, MarkerObject>& Game::objects() const { return state_->objects; }
size_t Game::most_objects() const { return state_->most_objects; }
// A reference to the live list, which begin_frame empties; copy what must last beyond the frame.
// The same holds for frame_counters and frame_natives.
const std::vector<Light>& Game::lights() const { return state_->lights; }
const std::vector<Hint>& Game::hints() const { return state_->hints; }
const CallCounters& Game::totals() const { return state_->totals; }
const CallCounters& Game::frame_counters() const { return state_->frame_counters; }
const std::map<uint64_t, uint64_t>& Game::frame_natives() const { return state_->frame_natives; }
const std::vector<MisuseError>& Game::errors() const { return state_->errors; }
void Game::clear_errors() { state_->errors.clear(); }

}  // namespace sim
