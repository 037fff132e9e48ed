// The summary of a failing run tells how many failures it lists, which ones
// (the first of each check) and how many it left out.
#include <gtest/gtest.h>

#include <string>

#include "oracle/check_report.h"
#include "oracle/verdicts.h"
#include "output/summary.h"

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
    for (uint64_t f = 0; f < 30; ++f)
        oracle.report(at_frame(f), Check::events, "event " + std::to_string(f));
    for (uint64_t f = 100; f < 104; ++f)
        oracle.report(at_frame(f), Check::drive, "drive " + std::to_string(f));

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
    EXPECT_NE(text.find("5 more failures left out (listed: the first 25 of each check"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("event 25"), std::string::npos) << text;
}

TEST(CheckReport, NothingLeftOutSaysNothingOfIt) {
    Oracle oracle;
    oracle.report(at_frame(3), Check::drive, "late");
    EXPECT_EQ(checks_json(oracle)["failures_left_out"], 0u);
    EXPECT_EQ(checks_text(oracle).find("left out"), std::string::npos);
}

// A sign at the wrong height fails every frame it stands, and its fade
// re-creates it under new handles: one failure per place and check, with the
// frames it lasted; another sign, or the same place after a pause, is another.
TEST(CheckReport, AFailureThatGoesOnIsListedOnceWithTheFramesItLasted) {
    Verdicts verdicts({});
    const Vec3 first{10.2f, 5.9f, 7}, second{80, 5, 7};
    for (uint64_t f = 10; f < 36; ++f)
        verdicts.fail(at_frame(f), Check::sign_above_turn,
                      "sign " + std::to_string(f / 4) + " floats too high", place_subject(first));
    for (uint64_t f = 20; f < 23; ++f)
        verdicts.fail(at_frame(f), Check::sign_above_turn, "sign 99 floats too high",
                      place_subject(second));
    verdicts.fail(at_frame(400), Check::sign_above_turn, "sign 7 floats too high", place_subject(first));
    // Without a subject, each stands alone.
    verdicts.fail(at_frame(500), Check::events, "one");
    verdicts.fail(at_frame(501), Check::events, "two");

    const std::vector<CheckFailure>& listed = verdicts.failures();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0].frame, 10u);
    EXPECT_EQ(listed[0].last_frame, 35u);
    EXPECT_EQ(listed[0].times, 26u);
    EXPECT_EQ(listed[0].why, "sign 2 floats too high");
    EXPECT_EQ(listed[1].times, 3u);
    EXPECT_EQ(listed[2].frame, 400u);
    EXPECT_EQ(listed[2].times, 1u);
    EXPECT_EQ(verdicts.failed(), 32u);
}

TEST(CheckReport, AStateThatStaysWrongIsOneFailure) {
    Verdicts verdicts({});
    for (uint64_t f = 60; f < 120; ++f)
        verdicts.fail(at_frame(f), Check::hidden_clean, "3 objects", "screen faded");
    ASSERT_EQ(verdicts.failures().size(), 1u);
    EXPECT_EQ(verdicts.failures()[0].last_frame, 119u);
    EXPECT_EQ(verdicts.failures()[0].times, 60u);
}

TEST(ObjectsLeftText, IsRightOnlyWhenTheLedgerListsThemAndTheCleanUpHeld) {
    EXPECT_EQ(objects_left_text(0, 0, false), "0 left at the end (right)");
    EXPECT_EQ(objects_left_text(3, 0, false),
              "3 left at the end (right: the marker ledger lists them for the next load to delete)");
    EXPECT_EQ(objects_left_text(3, 0, true), "3 left at the end (the clean-up checks failed: see below)");
    EXPECT_EQ(objects_left_text(0, 0, true), "0 left at the end (the clean-up checks failed: see below)");
    EXPECT_EQ(objects_left_text(3, 2, false),
              "3 left at the end (wrong: 2 of them not in the marker ledger, so never deleted)");
}

}  // namespace
}  // namespace sim
