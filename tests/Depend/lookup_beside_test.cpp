// Host names looked up beside their caller: the caller gets the resolver's
// answer, or ends at once (within the bound of the program's exit) when it
// is given up, or at its deadline, while a resolver that hangs goes on
// alone; callers of one name share its lookup, and an answer that comes
// after its callers left changes nothing.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Depend/give_up.h"
#include "Depend/lookup_beside.h"
#include "platform/clock.h"
#include "platform/hosts.h"
#include "support/held_lookup.h"
#include "support/wait_until.h"

namespace {

using depend::GiveUp;
using depend::LookupEnd;
using testing_support::kGiveUpBoundMs;
using testing_support::WaitUntil;

class LookUpBeside : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A lookup a failed test left held ends now, not at the process's end.
        lookup_->Release();
        EXPECT_TRUE(WaitUntil([] { return depend::LookupsUnderWay() == 0; }));
    }
    depend::LookupOutcome LookUp(const std::string& host, const GiveUp& giveUp = *GiveUp::Never(),
                                 int64_t deadlineMs = depend::kNoDeadline)
    {
        return depend::LookUpBeside(lookup_, host, giveUp, deadlineMs);
    }

    std::shared_ptr<testing_support::HeldLookup> lookup_ = std::make_shared<testing_support::HeldLookup>();
};

TEST_F(LookUpBeside, TheResolversAnswerIsTheCallersAndALoopbackNameResolvesForReal)
{
    lookup_->Answer("two.test", {"192.0.2.1", "2001:db8::1"});
    const depend::LookupOutcome found = LookUp("two.test");
    EXPECT_EQ(found.end, LookupEnd::Found);
    EXPECT_EQ(found.addresses, (std::vector<std::string>{"192.0.2.1", "2001:db8::1"}));
    const depend::LookupOutcome none = LookUp("none.test");
    EXPECT_EQ(none.end, LookupEnd::NotFound);
    EXPECT_TRUE(none.addresses.empty());
    // The system's resolver, through the same course.
    const depend::LookupOutcome local =
        depend::LookUpBeside(platform::HostLookup::System(), "localhost", *GiveUp::Never());
    EXPECT_EQ(local.end, LookupEnd::Found);
}

TEST_F(LookUpBeside, AHungLookupIsLeftBehindByAGiveUpAndByTheDeadlineAndItsLateAnswerChangesNothing)
{
    lookup_->Answer("held.test", {"192.0.2.7"});
    lookup_->Hold();
    const std::shared_ptr<GiveUp> giveUp = GiveUp::Make("the test's caller");
    std::future<depend::LookupOutcome> givenUp =
        std::async(std::launch::async, [&] { return LookUp("held.test", *giveUp); });
    ASSERT_TRUE(WaitUntil([&] { return lookup_->Begun() == 1 && giveUp->WaitsUnderWay() == 1; }));
    const int64_t givenUpMs = platform::MonotonicMs();
    giveUp->Give();
    EXPECT_EQ(givenUp.get().end, LookupEnd::GivenUp);
    EXPECT_LT(platform::MonotonicMs() - givenUpMs, kGiveUpBoundMs);

    // The same name, while its lookup still hangs: the deadline ends the wait.
    const int64_t startedMs = platform::MonotonicMs();
    EXPECT_EQ(LookUp("held.test", *GiveUp::Never(), startedMs + 200).end, LookupEnd::Late);
    EXPECT_GE(platform::MonotonicMs() - startedMs, 200);
    // Given up before, a lookup asks the resolver nothing.
    EXPECT_EQ(LookUp("other.test", *giveUp).end, LookupEnd::GivenUp);
    EXPECT_EQ(lookup_->Begun(), 1) << "the callers did not share the name's lookup";
    EXPECT_EQ(lookup_->Ended(), 0);
    EXPECT_EQ(depend::LookupsUnderWay(), 1);

    // The resolver answers, to no one; the next caller asks anew.
    lookup_->Release();
    ASSERT_TRUE(WaitUntil([] { return depend::LookupsUnderWay() == 0; }));
    EXPECT_EQ(LookUp("held.test").addresses, std::vector<std::string>{"192.0.2.7"});
    EXPECT_EQ(lookup_->Begun(), 2);
}

TEST_F(LookUpBeside, CallersOfOneNameShareItsLookupAndEachGetsTheAnswer)
{
    lookup_->Answer("shared.test", {"192.0.2.9"});
    lookup_->Hold();
    // A give-up of each caller's own, to see it wait.
    const std::vector<std::shared_ptr<GiveUp>> waits = {GiveUp::Make("caller 1"), GiveUp::Make("caller 2"),
                                                        GiveUp::Make("caller 3")};
    std::vector<std::future<depend::LookupOutcome>> callers;
    for (const auto& wait : waits)
        callers.push_back(std::async(std::launch::async, [&] { return LookUp("shared.test", *wait); }));
    for (const auto& wait : waits) ASSERT_TRUE(WaitUntil([&] { return wait->WaitsUnderWay() == 1; }));
    lookup_->Release();
    for (auto& caller : callers) EXPECT_EQ(caller.get().addresses, std::vector<std::string>{"192.0.2.9"});
    EXPECT_EQ(lookup_->Begun(), 1);
}

} // namespace
