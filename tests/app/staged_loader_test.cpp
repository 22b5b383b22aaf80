// The start-up sequence and its hand-shake, with the test's thread standing
// in for the GUI thread: it takes each step asked for, checks that the loader
// waits for it, and ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/staged_loader.h"
#include "support/wait_until.h"

namespace {

using testing_support::WaitUntil;

// What the loading thread handed on, in order: step requests as -1 - step,
// progress values as themselves, ticks as 1000, the end of loading as 2000.
class Recorder {
public:
    static constexpr int kTick = 1000;
    static constexpr int kLoadOver = 2000;
    static int StepEntry(int step) { return -1 - step; }

    StagedLoader::Hooks Hooks()
    {
        return {[this](int step) { add(StepEntry(step)); },
                [this](int percent) {
                    add(percent);
                    lastPercent_ = percent;
                },
                [this] { add(kTick); }, [this] { add(kLoadOver); }};
    }
    std::vector<int> entries()
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // The step asked for and not yet taken, -1 when none.
    int pendingStep()
    {
        std::lock_guard lock(mutex_);
        for (size_t i = taken_; i < entries_.size(); ++i) {
            if (entries_[i] < 0) {
                taken_ = i + 1;
                return -1 - entries_[i];
            }
        }
        return -1;
    }
    int lastPercent() const { return lastPercent_.load(); }

private:
    void add(int entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::mutex mutex_;
    std::vector<int> entries_;
    size_t taken_ = 0;
    std::atomic<int> lastPercent_{0};
};

TEST(StagedLoader, StepsRunOneAtATimeAndTheBarNeverGoesBack)
{
    Recorder recorder;
    StagedLoader loader(recorder.Hooks());
    ASSERT_TRUE(loader.start());
    for (int expected = 0; expected < StagedLoader::kStepCount; ++expected) {
        int step = -1;
        ASSERT_TRUE(WaitUntil([&] { return (step = recorder.pendingStep()) >= 0; })) << "step " << expected;
        ASSERT_EQ(step, expected);
        EXPECT_TRUE(loader.busy()) << step;
        if (step == StagedLoader::kAnimatedStep) {
            // The long step ends only once the bar has climbed all the way.
            ASSERT_TRUE(WaitUntil([&] { return recorder.lastPercent() == StagedLoader::kAnimationLimit; }));
        } else if (step == 1) {
            // A step that takes a while is waited for, not skipped: nothing
            // else is asked for until it ends.
            const size_t before = recorder.entries().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(recorder.entries().size(), before);
            EXPECT_TRUE(loader.busy());
        }
        loader.stepDone();
    }
    ASSERT_TRUE(WaitUntil([&] { return loader.finished(); }));

    std::vector<int> expected;
    auto step = [&](int s) { expected.push_back(Recorder::StepEntry(s)); };
    step(0), expected.push_back(5);
    step(1), expected.push_back(10);
    step(2), expected.push_back(15);
    step(3), expected.push_back(20);
    step(4);
    for (int percent = 22; percent <= 80; percent += 2) {
        expected.push_back(percent);
        if (percent % 10 == 0) expected.push_back(Recorder::kTick);
    }
    expected.push_back(80);
    step(5), expected.push_back(85);
    step(6), expected.push_back(Recorder::kLoadOver);
    for (int s = 7; s <= 10; ++s) step(s);
    EXPECT_EQ(recorder.entries(), expected);
    EXPECT_EQ(loader.progress(), 90);
}

TEST(StagedLoader, AQuickLongStepLeavesTheBarWhereItWasThenShowsEighty)
{
    Recorder recorder;
    StagedLoader loader(recorder.Hooks());
    ASSERT_TRUE(loader.start());
    for (int expected = 0; expected < StagedLoader::kStepCount; ++expected) {
        int step = -1;
        ASSERT_TRUE(WaitUntil([&] { return (step = recorder.pendingStep()) >= 0; }));
        loader.stepDone();
    }
    ASSERT_TRUE(WaitUntil([&] { return loader.finished(); }));
    std::vector<int> shown;
    for (int entry : recorder.entries())
        if (entry >= 0 && entry <= 100) shown.push_back(entry);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    ASSERT_GE(shown.size(), 6u);
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 4), (std::vector<int>{5, 10, 15, 20}));
    EXPECT_EQ(std::vector<int>(shown.end() - 2, shown.end()), (std::vector<int>{80, 85}));
}

TEST(StagedLoader, StopEndsALoaderWhoseStepNeverEnds)
{
    for (int unanswered : {0, StagedLoader::kAnimatedStep}) {
        Recorder recorder;
        StagedLoader loader(recorder.Hooks());
        ASSERT_TRUE(loader.start());
        for (int step = 0; step <= unanswered; ++step) {
            ASSERT_TRUE(WaitUntil([&] { return recorder.pendingStep() == step; })) << step;
            if (step < unanswered) loader.stepDone();
        }
        loader.stop(testing_support::kEventBoundMs);
        EXPECT_TRUE(loader.finished()) << unanswered;
        const auto entries = recorder.entries();
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](int e) { return e < 0; }), unanswered + 1);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), Recorder::kLoadOver), 0);
    }
}

} // namespace
