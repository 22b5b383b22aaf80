// A host lookup for tests, in place of the system's resolver: the names the
// test gives are answered with its addresses, any other name is not found,
// and while the test holds it every lookup waits, as one whose name server
// does not answer, until the test releases it. It counts the lookups begun
// and ended, so that a test waits until one is under way, or until one it
// left behind has ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hosts.h"

namespace testing_support {

class HeldLookup final : public platform::HostLookup {
public:
    // A held lookup answers on its own after this, as a resolver gives up at
    // last, so that a test that fails before it releases one still ends.
    static constexpr int kHeldAtMostMs = 60000;

    void Answer(const std::string& host, std::vector<std::string> addresses)
    {
        std::lock_guard<std::mutex> hold(lock_);
        answers_[host] = std::move(addresses);
    }
    void Hold()
    {
        std::lock_guard<std::mutex> hold(lock_);
        held_ = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            held_ = false;
        }
        released_.notify_all();
    }
    int Begun() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return begun_;
    }
    int Ended() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return ended_;
    }

    std::vector<std::string> Addresses(const std::string& host) const override
    {
        std::unique_lock<std::mutex> hold(lock_);
        ++begun_;
        released_.wait_for(hold, std::chrono::milliseconds(kHeldAtMostMs), [this] { return !held_; });
        ++ended_;
        const auto found = answers_.find(host);
        return found != answers_.end() ? found->second : std::vector<std::string>();
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable released_;
    std::map<std::string, std::vector<std::string>> answers_;
    bool held_ = false;
    mutable int begun_ = 0;
    mutable int ended_ = 0;
};

} // namespace testing_support
