// Ends an owner's object-store transfers from another thread at once, so
// that a stop never waits for a transfer's time-out. An operation takes a
// ticket as it begins and hands it to each of its transfers; AbortAll ends
// every transfer whose ticket was taken before it, one in flight as well as
// one yet to begin, and leaves the transfers of later tickets alone.
//
// A ticket may also answer for the request it serves: an operation begun
// for a request that was given up before it took its ticket (the user asked
// for something else meanwhile) makes no transfer, although the abort that
// came with the giving up found no ticket of it to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace qn_cloud {

class TransferAbort {
public:
    // What a transfer waiting for its peer is woken through.
    class Waiter {
    public:
        virtual void Wake() = 0;

    protected:
        ~Waiter() = default;
    };

    // Whether the request an operation serves was given up. Whoever gives
    // a request up aborts the owner's tickets right after, which ends the
    // transfers of tickets taken before; this answers for the ones taken
    // later. It has to stay callable for as long as the operation runs.
    using GivenUp = std::function<bool()>;

    class Ticket {
    public:
        // A ticket of no owner: nothing aborts its transfers.
        Ticket() = default;
        bool Aborted() const { return owner_ != nullptr && (owner_->round_ != round_ || (givenUp_ && givenUp_())); }

    private:
        friend class TransferAbort;
        Ticket(TransferAbort* owner, uint64_t round, GivenUp givenUp)
            : owner_(owner), round_(round), givenUp_(std::move(givenUp))
        {}
        TransferAbort* owner_ = nullptr;
        uint64_t round_ = 0;
        GivenUp givenUp_;
    };

    // While it lives, an abort of its ticket wakes the waiter; it has to
    // end before the waiter goes. An abort before it began wakes nobody: the
    // waiter looks at its ticket before each wait.
    class Watch {
    public:
        Watch(const Ticket& ticket, Waiter& waiter);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        TransferAbort* owner_;
        Waiter& waiter_;
    };

    TransferAbort() = default;
    TransferAbort(const TransferAbort&) = delete;
    TransferAbort& operator=(const TransferAbort&) = delete;

    // The ticket of an operation that begins now, for a request that
    // `givenUp` says was given up or not (none: it never is). The owner
    // outlives every transfer made on it.
    Ticket Take(GivenUp givenUp = {}) { return Ticket(this, round_, std::move(givenUp)); }
    void AbortAll();

private:
    std::mutex lock_;
    std::atomic<uint64_t> round_{0};
    std::vector<Waiter*> waiters_;
};

} // namespace qn_cloud
