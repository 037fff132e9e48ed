/*
 * Sets up the host the reader tests run against. A constructor fills a table with small stub
 * callbacks, and the first get() hands that table to the plug-in's init, so later calls share one
 * initialised host. Through game_info the plug-in learns the image base and build stamp of the
 * host's GpsMemory. line_points and NoAccessRegion supply route points and memory that faults when
 * touched.
 */
#include "route_reader_support.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>

extern "C" int32_t tamo_plugin_init(const HostApi* host, PluginInfo* info);

namespace route_test {
namespace {

int32_t no_game_function(void*, uint64_t, NativeCall*) { return host_not_found; }

int32_t answer_game_info(void* user_data, GameInfo* info) {
    // A void* may only be cast back to the pointer type it was made from, so user_data has to be
    // stored as a LogKeepingHost*; the second cast then goes down to the derived host.
    const auto& host = static_cast<const GameMemoryHost&>(*static_cast<LogKeepingHost*>(user_data));
    info->build_stamp = sim::GpsMemory::build_stamp();
    info->image_base = host.memory.image_base();
    return host_ok;
}

template <class Callback>
int32_t accept_registration(void*, Callback, void*, uint64_t* handle) {
    static uint64_t next = 1;
    *handle = next++;
    return host_ok;
}

void drop_registration(void*, uint64_t) {}
void no_wait(void*, double) {}

}  // namespace

GameMemoryHost::GameMemoryHost() {
    table.invoke = no_game_function;
    table.game_info = answer_game_info;
    table.register_script = accept_registration<ScriptCallback>;
    table.unregister_script = drop_registration;
    table.wait = no_wait;
}

GameMemoryHost& GameMemoryHost::get() {
    // Held by a plain pointer that is not deleted here, so the table given to the plug-in outlives
    // the tests.
    static GameMemoryHost* host = [] {
        auto* created = new GameMemoryHost;
        PluginInfo info{};
        if (tamo_plugin_init(&created->table, &info) != host_ok) {
            ADD_FAILURE() << "plug-in init refused the test host";
            std::abort();
        }
        return created;
    }();
    return *host;
}

int GameMemoryHost::count_lines(const std::string& text) const {
    int found = 0;
    for (const std::string& line : log_lines) found += line.find(text) != std::string::npos;
    return found;
}

std::vector<sim::GpsPoint> line_points(Vec3 from, Vec3 to, uint32_t count) {
    std::vector<sim::GpsPoint> points;
    for (uint32_t i = 0; i < count; ++i) {
        // A single point keeps t at 0, which avoids a division by zero and gives `from`; three
        // points get t = 0, 0.5 and 1.
        const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0;
        points.push_back({from.x + t * (to.x - from.x), from.y + t * (to.y - from.y),
                          from.z + t * (to.z - from.z), i});
    }
    return points;
}

NoAccessRegion::NoAccessRegion()
    : size_(sim::gps_layout::slot_count * sim::gps_layout::slot_size + 4096) {
    start_ = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start_ == MAP_FAILED) std::abort();
}

NoAccessRegion::~NoAccessRegion() { munmap(start_, size_); }

}  // namespace route_test
