// The summary of a failing run tells how many failures it lists, which ones
// (the first of each check) and how many it left out.
#include <gtest/gtest.h>

#include <string>

#include "scenario/check_report.h"

namespace sim {
namespace {

FrameView at_frame(uint64_t frame) {
    FrameView v;
    v.frame = frame;
    v.time = frame / 60.0;
    return v;
}

TEST(CheckReport, SaysHowManyFailuresWereLeftOutAndWhichWereKept) {
    Oracle oracle;
    for (uint64_t f = 0; f < 30; ++f) oracle.report(at_frame(f), Check::events, "event " + std::to_string(f));
    for (uint64_t f = 100; f < 104; ++f) oracle.report(at_frame(f), Check::drive, "drive " + std::to_string(f));

    nlohmann::ordered_json json = checks_json(oracle);
    EXPECT_EQ(json["failed"], 34u);
    EXPECT_EQ(json["failures"].size(), 29u);
    EXPECT_EQ(json["failures_left_out"], 5u);
    EXPECT_EQ(json["failures_kept"], "the first 25 of each check");
    EXPECT_EQ(json["by_check"]["events"]["failed"], 30u);
    // The kept ones are the first of their check.
    EXPECT_EQ(json["failures"][24]["why"], "event 24");
    EXPECT_EQ(json["failures"][25]["why"], "drive 100");

    std::string text = checks_text(oracle);
    EXPECT_NE(text.find("checks: 0 passed, 34 failed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("5 more failures left out (listed: the first 25 of each check"), std::string::npos) << text;
    EXPECT_EQ(text.find("event 25"), std::string::npos) << text;
}

TEST(CheckReport, NothingLeftOutSaysNothingOfIt) {
    Oracle oracle;
    oracle.report(at_frame(3), Check::drive, "late");
    EXPECT_EQ(checks_json(oracle)["failures_left_out"], 0u);
    EXPECT_EQ(checks_text(oracle).find("left out"), std::string::npos);
}

}  // namespace
}  // namespace sim
