// Log lines: the prefix, the level, the two buffer sizes, and texts that are
// never taken as formats.
#include <gtest/gtest.h>

#include "in_process_host.h"

namespace {

struct LevelRecorder {
    std::vector<int32_t> levels;
    std::vector<std::string> lines;
    std::vector<bool> terminated;
};
LevelRecorder recorder;

// A null text is kept as "(null)" and counts as terminated. For other texts the byte just past
// `size` is read, so a logger must supply that byte even though the size leaves it out.
void record_level(void*, int32_t level, const TextView* line) {
    recorder.levels.push_back(level);
    recorder.lines.emplace_back(line->data ? std::string(line->data, line->size) : "(null)");
    recorder.terminated.push_back(!line->data || line->data[line->size] == 0);
}

TEST(Log, LinesCarryThePrefixAndLevelTwoAndEndInATerminator) {
    InProcessHost host;
    // The recorder is global and outlives the test, so it is emptied first; a repeated run would
    // otherwise compare against old lines.
    recorder = {};
    host.table.log = record_level;
    log_printf("settings: %d chevrons", 10);
    log_printf_short("native 0x%016llX failed: %s", 0xABCull, "not_found");
    log_raw("raw line");
    log_raw(nullptr);
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"Routelume: settings: 10 chevrons",
                                        "Routelume: native 0x0000000000000ABC failed: not_found",
                                        "raw line", "(null)"}));
    EXPECT_EQ(recorder.levels, (std::vector<int32_t>{2, 2, 2, 2}));
    for (bool terminated : recorder.terminated) EXPECT_TRUE(terminated);
}

TEST(Log, LongMessagesAreCutAtTheirBuffers) {
    InProcessHost host;
    const std::string long_text(2000, 'x');
    log_printf("%s", long_text.c_str());
    log_printf_short("%s", long_text.c_str());
    log_printf("%.898s", long_text.c_str());
    ASSERT_EQ(host.log_lines.size(), 3u);
    // The prefix does not count against the limit: 899 characters of the message survive here and
    // 599 in the short form, whatever the prefix adds.
    EXPECT_EQ(host.log_lines[0], "Routelume: " + std::string(899, 'x'));
    EXPECT_EQ(host.log_lines[1], "Routelume: " + std::string(599, 'x'));
    // At 898 characters the message is one below the limit, so nothing may be cut.
    EXPECT_EQ(host.log_lines[2], "Routelume: " + std::string(898, 'x'));
}

TEST(Log, NothingReachesAHostWithoutTableOrLogSlot) {
    InProcessHost host;
    host.table.log = nullptr;
    log_printf("dropped");
    notify("dropped too");
    // Now the pointer itself is null, so the log functions have to stop before they look for a
    // slot.
    core.host_api.store(nullptr);
    log_raw("dropped");
    log_printf_short("dropped");
    core.host_api.store(&host.table);
    EXPECT_TRUE(host.log_lines.empty());
}

TEST(Notify, WithoutALookupSlotOnlyLogs) {
    InProcessHost host;  // offers no lookup
    notify("Routelume on");
    // The percent signs have to arrive unchanged. Taken as a format, `%s` and `%n` would use
    // arguments nobody passed.
    notify("50% of %s and %n");
    EXPECT_EQ(host.log_lines,
              (std::vector<std::string>{"Routelume: Routelume on", "Routelume: 50% of %s and %n"}));
    EXPECT_TRUE(host.invocations.empty());
}

}  // namespace
