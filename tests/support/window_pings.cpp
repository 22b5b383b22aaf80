#include "support/window_pings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/processor_share.h"
#include "support/thread_looks.h"
#include "support/x_pings.h"

namespace testing_support {
namespace {

constexpr char kPingerTask[] = "/proc/thread-self";
// The threads that draw a view's scene: the one Qt Quick gives each view,
// and the software rasteriser's workers ("llvmpipe-0", ...), which that one
// waits for.
// Qt's thread that reads the X connection and hands the events on.
constexpr char kEventReaderName[] = "QXcbEventQueue";

bool IsRenderThread(const std::string& name)
{
    return name == "QSGRenderThread" || name.rfind("llvmpipe-", 0) == 0;
}

} // namespace

WindowPings::WindowPings(const std::string& display, uint32_t window, int pid)
    : thread_(&WindowPings::run, this, display, window, pid)
{}

WindowPings::~WindowPings()
{
    running_ = false;
    thread_.join();
}

std::string WindowPings::error() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return error_;
}

void WindowPings::fail(const std::string& why)
{
    std::lock_guard<std::mutex> hold(mutex_);
    error_ = why;
}

void WindowPings::findRenderers(int pid)
{
    for (const int id : ThreadIds(pid)) {
        if (!named_.insert(id).second) continue;
        const std::string name = ThreadName(ThreadTask(pid, id));
        if (IsRenderThread(name)) renderers_.push_back(id);
        if (name == kEventReaderName) reader_ = id;
    }
}

ThreadLook WindowPings::look(int pid, const std::string& windowTask)
{
    ThreadLook look;
    look.beforeMs = platform::MonotonicMs();
    look.pinger = ReadThreadTimes(kPingerTask);
    look.window = ReadThreadTimes(windowTask);
    if (!serverTask_.empty()) look.server = ReadThreadTimes(serverTask_);
    // The window's task folder is "/proc/<pid>/task/<pid>": its render threads' are beside it.
    const std::string tasks = windowTask.substr(0, windowTask.rfind('/') + 1);
    for (const int id : renderers_) look.renderers.emplace_back(id, ReadThreadTimes(tasks + std::to_string(id)));
    if (reader_ > 0) look.reader = ReadThreadTimes(tasks + std::to_string(reader_));
    look.busyNs = BusyOf(ProcessorsBusyNs(), processors_);
    look.programNs = ProcessRunNs(pid);
    const std::string place = ThreadWhereabouts(windowTask);
    look.afterMs = platform::MonotonicMs();
    std::lock_guard<std::mutex> hold(mutex_);
    auto& places = records_.places;
    look.where = int(std::find(places.begin(), places.end(), place) - places.begin());
    if (size_t(look.where) == places.size()) places.push_back(place);
    return look;
}

void WindowPings::noteAnswers(const std::vector<uint32_t>& serials, const ThreadLook& look, int64_t lateNs)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto& pings = records_.pings;
    for (const uint32_t serial : serials)
        if (serial >= 1 && serial <= pings.size() && pings[serial - 1].answeredMs < 0) {
            pings[serial - 1].answeredMs = look.afterMs;
            pings[serial - 1].lateNs = lateNs;
        }
    records_.looks.push_back(look);
    while (firstUnanswered_ < pings.size() && pings[firstUnanswered_].answeredMs >= 0) ++firstUnanswered_;
}

int64_t WindowPings::oldestWaitingMs() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return firstUnanswered_ < records_.pings.size() ? records_.pings[firstUnanswered_].sentMs : -1;
}

void WindowPings::run(std::string name, uint32_t window, int pid)
{
    const std::string windowTask = ThreadTask(pid, pid);
    processors_ = AllowedProcessors(pid);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        records_.processors = int(processors_.size());
    }
    std::string why;
    const auto display = XConnection::open(name.c_str(), &why);
    if (!display) return fail("no connection to X display " + name + ": " + why);
    XPings pings(*display);
    if (const int server = display->serverProcessId(); server > 0) serverTask_ = ThreadTask(server, server);
    int64_t nextPingMs = platform::MonotonicMs();
    int64_t nextLookMs = nextPingMs;
    // A ping the server has not handed over yet: the next waits for it, so
    // that a held-up server is not sent a ping for each gap it missed.
    bool inFlight = false;
    PingNews news;
    while (running_.load()) {
        if (!inFlight && platform::MonotonicMs() >= nextPingMs) {
            findRenderers(pid);
            const int64_t sendingMs = platform::MonotonicMs();
            uint32_t serial = 0;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                serial = uint32_t(records_.pings.size() + 1);
            }
            if (!pings.ping(window, serial)) return fail("the connection to X display " + name + " was lost");
            inFlight = true;
            nextPingMs = std::max(nextPingMs + kPingGapMs, sendingMs + 1);
        }
        // While a ping waits, the thread wakes a look's gap apart.
        const int64_t callMs = platform::MonotonicMs();
        const bool waiting = inFlight || oldestWaitingMs() >= 0;
        const int timeoutMs = waiting ? kLookGapMs : int(std::clamp<int64_t>(nextPingMs - callMs, 0, kPingGapMs));
        const ThreadTimes before = ReadThreadTimes(kPingerTask);
        if (!pings.news(news, timeoutMs)) return fail("the connection to X display " + name + " was lost");
        const int64_t returnedMs = platform::MonotonicMs();
        if (!news.refused.empty()) return fail("window " + std::to_string(window) + " could not be pinged: it is gone");
        if (!news.handedOver.empty()) {
            // The server has handed the ping to the window's program, which
            // has it from now on.
            const ThreadLook sent = look(pid, windowTask);
            std::lock_guard<std::mutex> hold(mutex_);
            for (size_t i = 0; i < news.handedOver.size(); ++i) records_.pings.push_back({sent.beforeMs});
            records_.looks.push_back(sent);
            inFlight = false;
        }
        if (!news.answered.empty()) {
            const ThreadLook answer = look(pid, windowTask);
            // This thread sleeps no more once an answer is there, so in a
            // call that returned before its time-out, all but less than the
            // time-out of its wait for a processor came after the answer.
            int64_t lateNs = 0;
            if (returnedMs < callMs + timeoutMs && before.read() && answer.pinger.read())
                lateNs = std::max<int64_t>(answer.pinger.waitNs - before.waitNs - int64_t(timeoutMs + 1) * 1000000, 0);
            noteAnswers(news.answered, answer, lateNs);
        }
        const int64_t oldestMs = oldestWaitingMs();
        const int64_t nowMs = platform::MonotonicMs();
        if (oldestMs >= 0 && nowMs - oldestMs > kPingGapMs && nowMs >= nextLookMs) {
            const ThreadLook waitingLook = look(pid, windowTask);
            nextLookMs = waitingLook.beforeMs + kLookGapMs;
            std::lock_guard<std::mutex> hold(mutex_);
            records_.looks.push_back(waitingLook);
        }
    }
}

WindowStall WindowPings::longestSince(int64_t sinceMs, int64_t untilMs) const
{
    const int64_t lastMs = untilMs >= 0 ? untilMs : platform::MonotonicMs();
    std::lock_guard<std::mutex> hold(mutex_);
    return StallAmong(records_, sinceMs, lastMs, StallChoice::Longest);
}

WindowStall WindowPings::longestOwnSince(int64_t sinceMs, int64_t untilMs) const
{
    const int64_t lastMs = untilMs >= 0 ? untilMs : platform::MonotonicMs();
    std::lock_guard<std::mutex> hold(mutex_);
    return StallAmong(records_, sinceMs, lastMs, StallChoice::LongestOwn);
}

bool WindowPings::answeredSince(int64_t sinceMs) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return std::any_of(records_.pings.begin(), records_.pings.end(),
                       [&](const PingRecord& ping) { return ping.sentMs >= sinceMs && ping.answeredMs >= 0; });
}

} // namespace testing_support
