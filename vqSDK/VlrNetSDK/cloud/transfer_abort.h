// Ends an owner's object-store transfers from another thread at once, so
// that a stop never waits for a transfer's time-out. An operation takes a
// ticket as it begins and hands it to each of its transfers; AbortAll ends
// every transfer whose ticket was taken before it, one in flight as well as
// one yet to begin, and leaves the transfers of later tickets alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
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

    class Ticket {
    public:
        // A ticket of no owner: nothing aborts its transfers.
        Ticket() = default;
        bool Aborted() const { return owner_ != nullptr && owner_->round_ != round_; }

    private:
        friend class TransferAbort;
        Ticket(TransferAbort* owner, uint64_t round) : owner_(owner), round_(round) {}
        TransferAbort* owner_ = nullptr;
        uint64_t round_ = 0;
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

    // The ticket of an operation that begins now. The owner outlives every
    // transfer made on it.
    Ticket Take() { return Ticket(this, round_); }
    void AbortAll();

private:
    std::mutex lock_;
    std::atomic<uint64_t> round_{0};
    std::vector<Waiter*> waiters_;
};

} // namespace qn_cloud
