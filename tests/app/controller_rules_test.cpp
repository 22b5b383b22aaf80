// The controller's rules on time and tries at their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "app/controller_rules.h"

namespace {

TEST(ControllerRules, EdgesOfTheReplayTheSettleAndTheRetry)
{
    struct Case {
        int64_t value;
        bool replays;
    };
    for (const Case& c : {Case{0, false}, Case{239999, false}, Case{240000, true}, Case{3600000, true}}) {
        EXPECT_EQ(controller::ReplaysAfterVideoLoss(c.value), c.replays) << c.value;
    }
    // Connected on the fifth or tenth poll: a second to settle; on the eleventh none.
    EXPECT_TRUE(controller::SettlesAfterConnect(5));
    EXPECT_TRUE(controller::SettlesAfterConnect(10));
    EXPECT_FALSE(controller::SettlesAfterConnect(11));
    EXPECT_TRUE(controller::RetriesLiveStart(7999));
    EXPECT_FALSE(controller::RetriesLiveStart(8000));
}

TEST(ControllerRules, ACardFileLostNearItsEndPlayedThroughOneLostBeforeDidNot)
{
    struct Case {
        int64_t coveredMs, spanMs;
        bool through;
    };
    const Case cases[] = {
        {-1, 0, false},        // no picture at all, however short the span
        {-1, 60000, false},    //
        {0, 60000, false},     // one picture at the start
        {54999, 60000, false}, // stopped more than five seconds before the end
        {55000, 60000, true},  // a recording a few seconds short of its listing
        {60000, 60000, true},  // to the end
        {61000, 60000, true},  // past it
        {0, 3000, true},       // a play asked three seconds before the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(controller::PlayedThrough(c.coveredMs, c.spanMs), c.through) << c.coveredMs << " of " << c.spanMs;
}

TEST(ControllerRules, TheVersionIsAskedUntilAnsweredAndAtMostFiveTimes)
{
    controller::VersionCheck answeredFourth;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(answeredFourth.Record(-1));
    EXPECT_TRUE(answeredFourth.ShouldAsk());
    EXPECT_TRUE(answeredFourth.Record(1)) << "the first answer is reported";
    EXPECT_FALSE(answeredFourth.ShouldAsk());
    EXPECT_FALSE(answeredFourth.Record(1)) << "and only once";

    controller::VersionCheck neverAnswered;
    for (int i = 0; i < controller::VersionCheck::kMaxTries; ++i) EXPECT_FALSE(neverAnswered.Record(-1));
    EXPECT_FALSE(neverAnswered.ShouldAsk()) << "five failures end the queries for good";
    EXPECT_FALSE(neverAnswered.Record(1));
}

TEST(ControllerRules, VersionNotices)
{
    EXPECT_EQ(controller::VersionNotice(0, 0),
              "The current version has been stop using, please download the latest version.");
    EXPECT_EQ(controller::VersionNotice(1, 20008), "There is a new version, please download the update.");
    EXPECT_EQ(controller::VersionNotice(1, 20007), "");
    EXPECT_EQ(controller::VersionNotice(2, 30000), "");
    EXPECT_EQ(controller::CameraInfoRefusal(1), "You are not authorised.");
    EXPECT_EQ(controller::CameraInfoRefusal(0), "");
}

} // namespace

TEST(ControllerRules, TimesCompareFieldByFieldAndTheirTextNeedsItsRoom)
{
    const controller::DateTime6 time{2026, 2, 3, 4, 5, 6};
    EXPECT_TRUE(controller::EqualTimes(time, {2026, 2, 3, 4, 5, 6}));
    const controller::DateTime6 others[] = {{2025, 2, 3, 4, 5, 6}, {2026, 3, 3, 4, 5, 6}, {2026, 2, 4, 4, 5, 6},
                                            {2026, 2, 3, 5, 5, 6}, {2026, 2, 3, 4, 6, 6}, {2026, 2, 3, 4, 5, 7}};
    for (const auto& other : others) EXPECT_FALSE(controller::EqualTimes(time, other));

    char text[32];
    std::fill(std::begin(text), std::end(text), 'x');
    controller::TimeText(time, text, 24);
    EXPECT_STREQ(text, "2026-02-03 04:05:06");
    std::fill(std::begin(text), std::end(text), 'x');
    controller::TimeText(time, text, 23);
    EXPECT_EQ(text[0], 'x') << "a buffer of 23 bytes is left alone";
    controller::TimeText(time, nullptr, 32);
}
