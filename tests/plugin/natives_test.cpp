// The game-function call path in this process, against a host table whose
// answers each test sets. The failure list lives for the whole process, so
// every test uses function ids of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "host/host.h"
#include "in_process_host.h"

namespace {

// Lets each answered call take `ns` of virtual time.
void take_time(int64_t ns) { sim::VirtualClock::advance_ns(ns); }

int count_lines(const std::vector<std::string>& lines, const std::string& line) {
    return int(std::count(lines.begin(), lines.end(), line));
}

// Reads sixteen words, so it needs the full array that `native_invoke` returns, not a shorter one.
bool all_zero(const uint64_t* results) {
    for (int i = 0; i < 16; ++i)
        if (results[i] != 0) return false;
    return true;
}

class NativeCallPath : public ::testing::Test {
protected:
    // Reading the statistics also empties them. Doing so before and after each test keeps calls
    // made elsewhere in the process out of the counts checked here.
    void SetUp() override { native_stats_text(0); }
    void TearDown() override { native_stats_text(0); }
    InProcessHost host;
};

TEST_F(NativeCallPath, HostSeesAFreshContextForEveryCall) {
    native_begin(0x1111);
    // Three words fill `args[0]` to `args[2]`; the next call pushes one, so anything left in the
    // other two must come from this call.
    for (uint64_t word : {7u, 8u, 9u}) native_push(word);
    native_invoke();
    native_begin(0x2222);
    native_push(42);
    native_invoke();

    ASSERT_EQ(host.invocations.size(), 2u);
    const auto& second = host.invocations[1];
    EXPECT_EQ(second.id, 0x2222u);
    EXPECT_EQ(second.call.size, 304u);
    EXPECT_EQ(second.call.arg_count, 1u);
    EXPECT_EQ(second.call.result_count, 0u);
    EXPECT_EQ(second.call.reserved, 0u);
    EXPECT_EQ(second.call.args[0], 42u);
    EXPECT_EQ(second.call.args[1], 0u) << "words of the previous call stay behind";
    EXPECT_EQ(second.call.args[2], 0u);
}

TEST_F(NativeCallPath, ThirtyThreeWordsMakeNoCallUntilTheNextBegin) {
    host.answer = [](uint64_t, NativeCall& call) {
        call.results[0] = 5;
        call.result_count = 1;
        return host_ok;
    };
    native_begin(0x3333);
    // Word 33 is one too many, and it voids the whole call instead of being cut off: no
    // invocation, no log line, zero results. The next `native_begin` clears that state even for
    // the same id, and 32 words then pass.
    for (int i = 0; i < 33; ++i) native_push(uint64_t(i) + 1);
    EXPECT_TRUE(all_zero(native_invoke()));
    EXPECT_TRUE(host.invocations.empty());
    EXPECT_TRUE(host.log_lines.empty());

    native_begin(0x3333);
    for (int i = 0; i < 32; ++i) native_push(uint64_t(i) + 1);
    EXPECT_EQ(native_invoke()[0], 5u);
    ASSERT_EQ(host.invocations.size(), 1u);
    EXPECT_EQ(host.invocations[0].call.arg_count, 32u);
    // Each word is its index plus one, so the last slot holds 32 and a shifted or missing word
    // would show.
    EXPECT_EQ(host.invocations[0].call.args[31], 32u);
}

TEST_F(NativeCallPath, ResultsCopyAtMostFourWords) {
    struct Case {
        uint32_t result_count;
        int copied;
    };
    // The handler fills four words whatever count it reports. A count of 7 is cut to 4, and
    // 0xFFFFFFFF must not turn negative or overrun on the way. The 2 after the 4 shows that words
    // 2 and 3 are cleared and do not keep values from the previous case.
    for (const Case c : {Case{7, 4}, Case{4, 4}, Case{2, 2}, Case{0, 0}, Case{0xFFFFFFFF, 4}}) {
        host.answer = [&](uint64_t, NativeCall& call) {
            for (int i = 0; i < 4; ++i) call.results[i] = 0xA0 + i;
            call.result_count = c.result_count;
            return host_ok;
        };
        native_begin(0x4444);
        const uint64_t* results = native_invoke();
        for (int i = 0; i < 16; ++i) {
            const uint64_t expected = i < c.copied ? 0xA0u + i : 0u;
            EXPECT_EQ(results[i], expected) << "result count " << c.result_count << ", word " << i;
        }
    }
}

TEST_F(NativeCallPath, EachFailingFunctionIsReportedOnceByName) {
    // Failures are remembered for the life of the process: a repeated run of
    // this test needs ids of its own.
    static uint64_t run = 0;
    // The run number goes into the upper half, leaving the low bits to the cases: the first run
    // has base 0x5550000100000000, and its first id ends in 6.
    const uint64_t base = 0x5550000000000000 + (++run << 32);
    struct Case {
        uint64_t id;
        int32_t code;
        const char* name;
    };
    // The name comes from the code, not the id. Codes without a name of their own, here 9 and -1,
    // are both reported as "unknown".
    const Case cases[] = {
        {base + 6, 6, "not_found"},
        {base + 9, 9, "unknown"},
        {base + 0xFF, -1, "unknown"},
        {base + 1, 1, "invalid_arg"},
    };
    for (const Case& c : cases) {
        host.answer = [&](uint64_t, NativeCall& call) {
            call.results[0] = 99;  // a refused call's words are never read
            call.result_count = 1;
            return c.code;
        };
        for (int i = 0; i < 2; ++i) {
            native_begin(c.id);
            EXPECT_TRUE(all_zero(native_invoke()));
        }
        // By now the function has failed twice with its own code. This third failure has a
        // different one, to show that the function alone decides whether a line is written.
        host.answer = [](uint64_t, NativeCall&) { return int32_t(host_internal); };
        native_begin(c.id);
        native_invoke();  // a new code for a listed function is not reported either
        std::ostringstream line;
        line << "Routelume: native 0x" << std::hex << std::uppercase << std::setw(16) << std::setfill('0')
             << c.id << " failed: " << c.name;
        EXPECT_EQ(count_lines(host.log_lines, line.str()), 1) << line.str();
    }
    // Checks the total as well, because the count above matches one exact text and would miss an
    // extra line naming the other code.
    EXPECT_EQ(host.log_lines.size(), std::size(cases));
}

TEST_F(NativeCallPath, NoTableOrNoInvokeSlotGivesZeroSilently) {
    // A call that did get through would return 1, so the zeros below prove that this handler never
    // ran.
    host.answer = [](uint64_t, NativeCall& call) {
        call.results[0] = 1;
        call.result_count = 1;
        return host_ok;
    };
    host.table.invoke = nullptr;
    native_begin(0x6666);
    EXPECT_TRUE(all_zero(native_invoke()));
    core.host_api.store(nullptr);
    native_begin(0x6666);
    EXPECT_TRUE(all_zero(native_invoke()));
    core.host_api.store(&host.table);
    // Calls that reach no host are left out of the statistics too.
    EXPECT_STREQ(native_stats_text(5), "0 natives, 0.0 ms;");
}

TEST_F(NativeCallPath, SummaryListsTheCostliestFunctionsFirstAndEmptiesTheTable) {
    host.answer = [](uint64_t id, NativeCall&) {
        // Only virtual time passes, so the figures are exact: 0xAA costs 0.05 ms twice, 0.1 ms
        // together, and 0xBB 0.3 ms once. The order follows total time, which puts 0xBB first
        // although 0xAA is called more often.
        take_time(id == 0xAA ? 50'000 : 300'000);
        return int32_t(host_ok);
    };
    for (uint64_t id : {0xAA, 0xBB, 0xAA}) {
        native_begin(id);
        native_invoke();
    }
    EXPECT_STREQ(native_stats_text(5),
                 "3 natives, 0.4 ms; 00000000000000BB x1 0.3 ms 00000000000000AA x2 0.1 ms");
    EXPECT_STREQ(native_stats_text(5), "0 natives, 0.0 ms;");

    for (uint64_t id : {0xAA, 0xBB, 0xAA}) {
        native_begin(id);
        native_invoke();
    }
    // The limit shortens the list only; the head still counts all three calls and their 0.4 ms.
    EXPECT_STREQ(native_stats_text(1), "3 natives, 0.4 ms; 00000000000000BB x1 0.3 ms");
}

TEST_F(NativeCallPath, FailedCallsAreTimedAndCounted) {
    host.answer = [](uint64_t, NativeCall&) {
        take_time(200'000);
        return int32_t(host_unavailable);
    };
    native_begin(0x7770000000000001);
    native_invoke();
    EXPECT_STREQ(native_stats_text(5), "1 natives, 0.2 ms; 7770000000000001 x1 0.2 ms");
}

TEST_F(NativeCallPath, TheNinetySeventhFunctionIsCalledButNotCounted) {
    // The ids run from 0x8000 to 0x8060. The table has room for 96 functions, so 0x805F takes the
    // last place and 0x8060 finds none.
    for (uint64_t i = 0; i < 97; ++i) {
        native_begin(0x8000 + i);
        native_invoke();
    }
    // A function already in the table goes on being counted when the table is full. The host thus
    // sees 98 calls, while the summary has 97: 96 first calls and this repeat.
    native_begin(0x8000);
    native_invoke();
    EXPECT_EQ(host.invocations.size(), 98u);
    // A limit of 200 is above the table's capacity, so an id absent from the text was not counted,
    // rather than cut from the list.
    const std::string text = native_stats_text(200);
    EXPECT_EQ(text.rfind("97 natives, 0.0 ms;", 0), 0u) << text;
    EXPECT_NE(text.find(" 0000000000008000 x2 "), std::string::npos) << text;
    EXPECT_NE(text.find(" 000000000000805F x1 "), std::string::npos) << text;
    EXPECT_EQ(text.find("0000000000008060"), std::string::npos) << text;
}

TEST(NativeWords, EncodeAsTheCallSitesExpect) {
    EXPECT_EQ(word_float(2.5f), 0x40200000u);
    // The float's bits fill the low half and the high half stays zero; a negative value is not
    // sign-extended.
    EXPECT_EQ(word_float(-1.0f), 0xBF800000u);
    // The first value goes in the low half and the second in the high half: 1.0 is 0x3F800000 and
    // -2.0 is 0xC0000000.
    EXPECT_EQ(word_xy(1.0f, -2.0f), 0xC00000003F800000u);
    const char text[] = "x";
    EXPECT_EQ(word_pointer(text), reinterpret_cast<uintptr_t>(text));

    // The low half, 0xFFFFFFFB, is -5 as a signed 32-bit number.
    uint64_t results[4] = {0xDEADBEEFFFFFFFFBu, 0, 0, 0};
    EXPECT_EQ(result_int(results), -5) << "only the low half of word 0 counts";
    results[0] = 0x123456783FC00000u;
    EXPECT_EQ(result_float(results), 1.5f);
    const float xyz[3] = {1.5f, -2.25f, 300.0f};
    // The three floats are packed without gaps: x and y share word 0, and z is the low half of
    // word 1.
    std::memcpy(results, xyz, sizeof xyz);
    const Vec3 v = result_vec3(results);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.25f);
    EXPECT_EQ(v.z, 300.0f);
}

}  // namespace
