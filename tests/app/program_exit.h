// The program's exit as a person meets it: the close button, yes to the
// question, the window going (caught by its unmap, however short it stays),
// then the process's end; what the daily log said meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "program_fixture.h"
#include "support/process_end.h"
#include "support/process_threads.h"
#include "support/shown_windows.h"
#include "support/wait_until.h"

namespace program_test {

class ProgramExits : public ProgramDay {
protected:
    // What a person sees of an exit, from the answer to the question on.
    struct ExitSeen {
        bool went = false;   // the main window went
        int64_t wentMs = -1; // after the answer
        // The process's end after the window went (after the answer where
        // the window stayed), and its main thread meanwhile.
        testing_support::ProcessEnd end;
        std::string log; // the daily log's lines since the question
    };
    // Closes the program whose windows `mine` finds, its main window `main`,
    // as a person does (the close button, yes to the question), and waits
    // for the window to go (caught by its unmap, however short it stays)
    // and then for the process to end, each at most `boundMs`. `whenGone`
    // runs as soon as the window went, before the end is waited for.
    ::testing::AssertionResult closeAndWatch(const ProgramCopy& program, const std::string& mine, const WindowBox& main,
                                             ExitSeen& seen, int boundMs, const std::function<void()>& whenGone = {})
    {
        testing_support::ShownWindows windows(xvfb_->display());
        const std::size_t logBefore = dailyLog().size();
        WindowBox question;
        if (!askToClose(mine, main, "^Exiting...$", question))
            return ::testing::AssertionFailure() << "the program did not ask before it exits";
        // The program's threads are looked at from the answer on, so that
        // its end is measured from the window's going however late the
        // test sees that.
        const int pid = std::stoi(program.pid());
        testing_support::ProcessThreads threads(pid, testing_support::ProcessThreads::From::FirstLook);
        threads.look();
        const int64_t answeredMs = platform::MonotonicMs();
        key(question, "Return");
        testing_support::SeenChange gone;
        seen.went = testing_support::WaitUntil(
            [&] {
                threads.look();
                const auto went = windows.since(answeredMs, [&](const testing_support::TopLevelChange& c) {
                    return c.window == main.id && !c.shown;
                });
                if (!went.empty()) gone = went.front();
                return !went.empty();
            },
            boundMs, 10);
        if (seen.went && whenGone) whenGone();
        if (seen.went) seen.wentMs = gone.atMs - answeredMs;
        seen.end = testing_support::WatchProcessEnd(
            threads, pid, seen.went ? gone.atMs : answeredMs, [&] { return program.ended(); }, boundMs);
        const std::string log = dailyLog();
        seen.log = log.size() > logBefore ? log.substr(logBefore) : std::string();
        return ::testing::AssertionSuccess();
    }
};

} // namespace program_test
