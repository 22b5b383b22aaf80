// The program's exit as a person meets it: the close button, yes to the
// question, the window going (caught by its unmap, however short it stays),
// then the process's end; what the daily log said meanwhile.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "program_fixture.h"
#include "support/shown_windows.h"
#include "support/thread_looks.h"

namespace program_test {

class ProgramExits : public ProgramDay {
protected:
    // What a person sees of an exit, from the answer to the question on.
    struct ExitSeen {
        bool went = false;    // the main window went
        int64_t wentMs = -1;  // after the answer
        bool ended = false;   // the process ended
        int64_t endedMs = -1; // after the window went
        // Of that, the time the program's main thread, which runs the exit,
        // waited for a processor: the machine's, not the program's.
        int64_t mainWaitedMs = 0;
        std::string log; // the daily log's lines since the question

        // The end's time after the window went, less the machine's part.
        int64_t ownEndedMs() const { return endedMs - std::clamp<int64_t>(mainWaitedMs, 0, endedMs); }
        // "2081 ms after its window went (its own 1900 ms: its main thread
        // waited 181 ms for a processor)".
        std::string endInWords() const
        {
            return std::to_string(endedMs) + " ms after its window went (its own " + std::to_string(ownEndedMs()) +
                   " ms: its main thread waited " + std::to_string(mainWaitedMs) + " ms for a processor)";
        }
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
        const int64_t answeredMs = platform::MonotonicMs();
        key(question, "Return");
        testing_support::SeenChange gone;
        seen.went = windows.waitFor(
            answeredMs, [&](const ostrels::x11::TopLevelChange& c) { return c.window == main.id && !c.shown; }, boundMs,
            gone);
        if (seen.went && whenGone) whenGone();
        // The main thread's waits for a processor from here to its last look
        // before the end (what came before or after is not counted).
        const int pid = std::stoi(program.pid());
        const std::string mainTask = testing_support::ThreadTask(pid, pid);
        const testing_support::ThreadTimes mainFrom = testing_support::ReadThreadTimes(mainTask);
        testing_support::ThreadTimes mainLast = mainFrom;
        seen.ended = WaitUntil(
            [&] {
                if (program.ended()) return true;
                if (const testing_support::ThreadTimes now = testing_support::ReadThreadTimes(mainTask); now.read())
                    mainLast = now;
                return false;
            },
            boundMs, 10);
        const int64_t endedMs = platform::MonotonicMs();
        if (mainFrom.read()) seen.mainWaitedMs = std::max<int64_t>(mainLast.waitNs - mainFrom.waitNs, 0) / 1000000;
        if (seen.went) {
            seen.wentMs = gone.atMs - answeredMs;
            seen.endedMs = endedMs - gone.atMs;
        }
        const std::string log = dailyLog();
        seen.log = log.size() > logBefore ? log.substr(logBefore) : std::string();
        return ::testing::AssertionSuccess();
    }
};

} // namespace program_test
