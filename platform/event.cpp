/*
 * Implements manual-reset and auto-reset events on a mutex and condition variable, plus a wait for
 * the first of several events. The signal lives in a shared State; each operation takes its own
 * reference through Load, so a Close meanwhile cannot free it under a running wait. Event::Wait
 * sleeps on the state's own condition, while EventSet::WaitAny registers one Waiter with every
 * state and Set pokes it.
 */
#include "platform/event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Empty means wait without end; 0 gives a deadline of now, which makes the wait a poll.
std::optional<SteadyClock::time_point> DeadlineAfter(int64_t timeoutMs)
{
    if (timeoutMs < 0) return std::nullopt;
    return SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
}

} // namespace

struct Event::State {
    // One thread blocked in EventSet::WaitAny; every event of its set pokes it.
    struct Waiter {
        std::mutex mutex;
        std::condition_variable wake;
        bool poked = false;
    };

    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset = false;
    bool signalled = false;
    std::string name;
    std::vector<Waiter*> waiters;

    // Caller holds `mutex`.
    bool TakeSignal()
    {
        if (!signalled) return false;
        // An auto-reset event is consumed by the thread that sees it, so one Set lets at most one
        // waiter through.
        if (!manualReset) signalled = false;
        return true;
    }
};

Event::Event(bool manualReset, bool initiallySet, std::string name)
{
    Create(manualReset, initiallySet, std::move(name));
}

Event::~Event() { Close(); }

std::shared_ptr<Event::State> Event::Load() const
{
    std::lock_guard lock(stateMutex_);
    return state_;
}

bool Event::Create(bool manualReset, bool initiallySet, std::string name)
{
    auto state = std::make_shared<State>();
    state->manualReset = manualReset;
    state->signalled = initiallySet;
    state->name = std::move(name);
    std::lock_guard lock(stateMutex_);
    // Threads already waiting keep the former state, so a Set on the new one does not wake them.
    state_ = std::move(state);
    return true;
}

void Event::Close()
{
    std::shared_ptr<State> closing;
    std::lock_guard lock(stateMutex_);
    closing.swap(state_); // released after the lock, by whoever holds it last
}

bool Event::Set()
{
    auto state = Load();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    state->signalled = true;
    // All are woken even for an auto-reset event: one takes the signal, the others find it gone
    // and wait on towards their unchanged deadline.
    state->changed.notify_all();
    // Lock order is state first, then waiter; WaitAny must never take a state's mutex while
    // holding the waiter's.
    for (State::Waiter* waiter : state->waiters) {
        std::lock_guard poke(waiter->mutex);
        waiter->poked = true;
        waiter->wake.notify_one();
    }
    return true;
}

bool Event::Reset()
{
    auto state = Load();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    state->signalled = false;
    return true;
}

bool Event::IsSet() const
{
    auto state = Load();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->signalled;
}

int Event::Wait(int64_t timeoutMs)
{
    auto state = Load();
    if (!state) return kFailed;
    std::unique_lock lock(state->mutex);
    auto deadline = DeadlineAfter(timeoutMs);
    while (!state->TakeSignal()) {
        if (!deadline) {
            state->changed.wait(lock);
        } else if (state->changed.wait_until(lock, *deadline) == std::cv_status::timeout) {
            // A last look, since the signal may have come just as the time ran out.
            return state->TakeSignal() ? kSignalled : kTimedOut;
        }
    }
    return kSignalled;
}

std::string Event::Name() const
{
    auto state = Load();
    return state ? state->name : std::string();
}

bool EventSet::Add(Event& event)
{
    if (events_.size() >= kMaxEvents) return false;
    events_.push_back(&event);
    return true;
}

int EventSet::WaitAny(int64_t timeoutMs)
{
    if (events_.empty()) return Event::kFailed;
    std::vector<std::shared_ptr<Event::State>> states;
    states.reserve(events_.size());
    for (Event* event : events_) {
        auto state = event->Load();
        // Fails before anything is registered, so there is nothing to undo.
        if (!state) return Event::kFailed;
        states.push_back(std::move(state));
    }

    // Lives on this stack, so every path after registration must reach unregister. Set pokes under
    // the state's mutex, which unregister also takes, so no poke can come later.
    Event::State::Waiter waiter;
    // Registration precedes the first check; a Set in between is then seen as a signal or as a
    // poke.
    for (auto& state : states) {
        std::lock_guard lock(state->mutex);
        state->waiters.push_back(&waiter);
    }
    auto unregister = [&] {
        for (auto& state : states) {
            std::lock_guard lock(state->mutex);
            auto& list = state->waiters;
            list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
        }
    };
    auto firstSignalled = [&]() -> int {
        for (std::size_t i = 0; i < states.size(); ++i) {
            std::lock_guard lock(states[i]->mutex);
            // The lowest index wins, and signals of later events stay untouched for the next wait.
            if (states[i]->TakeSignal()) return static_cast<int>(i);
        }
        return -1;
    };

    auto deadline = DeadlineAfter(timeoutMs);
    int result = Event::kTimedOut;
    for (;;) {
        int index = firstSignalled();
        if (index >= 0) {
            result = index;
            break;
        }
        std::unique_lock lock(waiter.mutex);
        if (!waiter.poked) {
            if (!deadline) {
                waiter.wake.wait(lock, [&] { return waiter.poked; });
            } else if (!waiter.wake.wait_until(lock, *deadline, [&] { return waiter.poked; })) {
                // Released first because firstSignalled locks the states.
                lock.unlock();
                index = firstSignalled();
                result = index >= 0 ? index : Event::kTimedOut;
                break;
            }
        }
        // Cleared before the events are checked again, so a Set during that check leaves a new
        // poke and the next wait returns at once.
        waiter.poked = false;
    }
    unregister();
    return result;
}

} // namespace platform
