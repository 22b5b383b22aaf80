#include "platform/store_replacements.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

// At the exit, what was handed over gets this long to reach the disk. What
// is left then is renamed in without waiting for it: a busy disk neither
// holds the process's end nor loses what the person chose last.
constexpr int64_t kExitBoundMs = 500;

class Replacer {
public:
    // Never destroyed: a thread still flushing when the process ends may
    // touch it to the last.
    static Replacer& Shared()
    {
        static Replacer* const shared = new Replacer;
        return *shared;
    }

    std::optional<std::string> Pending(const std::string& path)
    {
        std::lock_guard hold(lock_);
        const auto found = pending_.find(path);
        if (found == pending_.end()) return std::nullopt;
        return found->second.bytes;
    }

    void HandOver(const std::string& path, std::string bytes, unsigned mode)
    {
        std::unique_lock hold(lock_);
        if (exited_) {
            // After the exit's last writes (a static's destructor, say):
            // nobody waits any more.
            hold.unlock();
            PutInPlace(path, bytes, mode, StagedReplacement::Flush::LeftToTheFileSystem);
            return;
        }
        Entry& entry = pending_[path];
        entry.bytes = std::move(bytes);
        entry.mode = mode;
        entry.generation = nextGeneration_++;
        entry.failed = false;
        StartIfIdle();
    }

    bool Remove(const std::string& path)
    {
        // No rename of it may follow, nor one be under way.
        std::lock_guard renaming(renameLock_);
        std::lock_guard hold(lock_);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
        pending_.erase(path);
        settled_.notify_all();
        return true;
    }

    bool Await(int64_t boundMs)
    {
        std::unique_lock hold(lock_);
        return settled_.wait_for(hold, std::chrono::milliseconds(boundMs), [&] { return !AnyDue() && !busy_; });
    }

    void SetSink(std::function<void(const std::string&)> sink)
    {
        std::lock_guard hold(lock_);
        sink_ = std::move(sink);
    }

private:
    struct Entry {
        std::string bytes;
        unsigned mode = 0644;
        uint64_t generation = 0;
        // Its last try failed: it waits for content handed over later.
        bool failed = false;
    };

    Replacer() = default;

    static void AtExit() { Shared().Exit(); }

    // The thread runs while there is something to put in place, and ends
    // once all of it is: a process that writes no settings has none. A
    // child forked from a process that had one has only its handle, left as
    // it is.
    void StartIfIdle() // under lock_
    {
        if (running_ && owner_ == ::getpid()) return;
        if (thread_ == nullptr) {
            std::atexit(&Replacer::AtExit);
        } else if (owner_ == ::getpid()) {
            // It has left its loop (under lock_): it is ending, if not gone.
            thread_->join();
            delete thread_;
        }
        owner_ = ::getpid();
        busy_ = false;
        running_ = true;
        thread_ = new std::thread([this] { Run(); });
    }

    std::map<std::string, Entry>::iterator NextDue() // under lock_
    {
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (!it->second.failed) return it;
        return pending_.end();
    }
    bool AnyDue() { return NextDue() != pending_.end(); } // under lock_

    void Run()
    {
        std::unique_lock hold(lock_);
        for (;;) {
            if (exiting_ || !AnyDue()) {
                running_ = false;
                return;
            }
            const auto due = NextDue();
            const std::string path = due->first;
            const Entry entry = due->second;
            busy_ = true;
            hold.unlock();
            int error = 0;
            std::optional<StagedReplacement> staged =
                StagedReplacement::Stage(path, entry.bytes, entry.mode, StagedReplacement::Flush::ToTheDisk, &error);
            // The rename is this thread's or the exit's, never both: an exit
            // that stopped waiting writes what is left itself.
            std::lock_guard renaming(renameLock_);
            hold.lock();
            busy_ = false;
            const auto now = pending_.find(path);
            // Content handed over meanwhile is written next; this goes with its stage.
            const bool current = now != pending_.end() && now->second.generation == entry.generation;
            if (current && staged) {
                hold.unlock();
                const bool renamed = staged->RenameIn(&error);
                hold.lock();
                const auto after = pending_.find(path);
                if (renamed && after != pending_.end() && after->second.generation == entry.generation)
                    pending_.erase(after);
                if (!renamed) MarkFailed(path, entry.generation, error, hold);
            } else if (current) {
                MarkFailed(path, entry.generation, error, hold);
            }
            settled_.notify_all();
        }
    }

    // Tells the failure, outside the lock, and keeps the content for the
    // next try.
    void MarkFailed(const std::string& path, uint64_t generation, int error, std::unique_lock<std::mutex>& hold)
    {
        const auto found = pending_.find(path);
        if (found == pending_.end() || found->second.generation != generation) return;
        found->second.failed = true;
        const auto sink = sink_;
        hold.unlock();
        if (sink) sink(path + " not replaced (" + ErrorText(error) + "): it keeps what it held");
        hold.lock();
    }

    static bool PutInPlace(const std::string& path, const std::string& bytes, unsigned mode,
                           StagedReplacement::Flush flush)
    {
        std::optional<StagedReplacement> staged = StagedReplacement::Stage(path, bytes, mode, flush);
        return staged && staged->RenameIn();
    }

    void Exit()
    {
        {
            // A child forked from the process has none of its threads.
            std::lock_guard hold(lock_);
            if (thread_ == nullptr || ::getpid() != owner_) return;
        }
        // Not waited for here when it never stops flushing.
        const bool settled = Await(kExitBoundMs);
        std::unique_lock renaming(renameLock_, std::defer_lock);
        if (!settled) renaming.lock();
        std::unique_lock hold(lock_);
        exiting_ = true;
        exited_ = true;
        std::map<std::string, Entry> left;
        left.swap(pending_);
        const bool flushing = busy_;
        hold.unlock();
        for (const auto& [path, entry] : left)
            PutInPlace(path, entry.bytes, entry.mode, StagedReplacement::Flush::LeftToTheFileSystem);
        if (renaming.owns_lock()) renaming.unlock();
        // A flush that has not returned may go on until the process ends; what
        // it flushes was put in place above and is dropped with its stage.
        if (flushing)
            thread_->detach();
        else
            thread_->join();
    }

    std::mutex lock_;
    // Held across a rename, by this thread or the exit's.
    std::mutex renameLock_;
    std::condition_variable settled_;
    std::map<std::string, Entry> pending_;
    uint64_t nextGeneration_ = 1;
    bool busy_ = false;    // a stage or a rename under way
    bool exiting_ = false; // the thread is to end
    bool running_ = false; // the thread is in its loop
    bool exited_ = false;  // the exit wrote what was left
    std::function<void(const std::string&)> sink_;
    std::thread* thread_ = nullptr; // never destroyed, as the rest
    pid_t owner_ = -1;
};

} // namespace

std::optional<std::string> PendingReplacement(const std::string& path) { return Replacer::Shared().Pending(path); }

bool ReplaceInBackground(const std::string& path, std::string bytes, unsigned mode)
{
    const std::string folder = ParentFolder(path);
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) return false;
    Replacer::Shared().HandOver(path, std::move(bytes), mode);
    return true;
}

bool RemoveStoreFile(const std::string& path) { return Replacer::Shared().Remove(path); }

bool AwaitReplacements(int64_t boundMs) { return Replacer::Shared().Await(boundMs); }

void SetReplacementFailureSink(std::function<void(const std::string& what)> sink)
{
    Replacer::Shared().SetSink(std::move(sink));
}

} // namespace platform
