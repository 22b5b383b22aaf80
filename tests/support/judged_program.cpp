// A program for the judges' own tests (judges_test.cpp) to judge. On the
// processors it is given, beside threads of its own that keep a processor
// busy, its main thread waits for SIGUSR1 and then does one thing that holds
// it: sleeps, waits with a time-out, computes, or waits (with no time-out)
// on a thread of its own, named as Qt Quick's render thread, that computes
// or sleeps.
// With a window (Qt's, whose thread answers a window manager's pings) it
// then goes on with its events; without, it ends.
//
//   judged_program [--cpus 0,1] [--busy NAME,NAME,...] [--window]
//                  [--act sleep|timed-wait|compute|await-computing|await-sleeping --ms N]
//
// Prints "ready <window id>" (0 without a window) once its threads run, and
// "acted" once the act is done. Another process's busy threads are this
// program with no act.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::vector<int> cpus;
    std::vector<std::string> busy;
    std::string act;
    int ms = 0;
    bool window = false;
};

std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> items;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

int64_t ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Runs on a processor until this thread has had `ms` of processor time.
void Compute(int ms)
{
    const int64_t untilMs = ThreadCpuMs() + ms;
    volatile uint64_t sum = 0;
    while (ThreadCpuMs() < untilMs)
        for (int i = 0; i < 10000; ++i) sum = sum + uint64_t(i);
}

// The thread the main thread waits on in the acts "await-...": it computes
// (or sleeps) when asked, and says when it is done.
class RenderThread {
public:
    explicit RenderThread(bool computes)
        : thread_([this, computes] {
              ::pthread_setname_np(::pthread_self(), "QSGRenderThread");
              std::unique_lock<std::mutex> lock(mutex_);
              changed_.wait(lock, [this] { return workMs_ > 0; });
              const int ms = workMs_;
              lock.unlock();
              if (computes)
                  Compute(ms);
              else
                  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              lock.lock();
              done_ = true;
              changed_.notify_all();
          })
    {
        thread_.detach();
    }
    // Has it compute `ms` and waits, with no time-out, until it is done.
    void Await(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        workMs_ = ms;
        changed_.notify_all();
        changed_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int workMs_ = 0;
    bool done_ = false;
    std::thread thread_;
};

void Act(const Options& options, RenderThread* render)
{
    if (options.act == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.ms));
    } else if (options.act == "timed-wait") {
        // A condition no one sets: the wait ends by its time-out.
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock<std::mutex> lock(mutex);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.ms);
        while (never.wait_until(lock, until) != std::cv_status::timeout) {
        }
    } else if (options.act == "compute") {
        Compute(options.ms);
    } else if (render) {
        render->Await(options.ms);
    }
    std::printf("acted\n");
    std::fflush(stdout);
}

void WaitForTheCue()
{
    sigset_t cue;
    sigemptyset(&cue);
    sigaddset(&cue, SIGUSR1);
    int signal = 0;
    while (::sigwait(&cue, &signal) != 0 || signal != SIGUSR1) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int at = 1; at < argc; ++at) {
        const std::string arg = argv[at];
        const char* value = at + 1 < argc ? argv[at + 1] : "";
        if (arg == "--cpus") {
            for (const std::string& cpu : Split(value)) options.cpus.push_back(std::atoi(cpu.c_str()));
            ++at;
        } else if (arg == "--busy") {
            options.busy = Split(value);
            ++at;
        } else if (arg == "--act") {
            options.act = value;
            ++at;
        } else if (arg == "--ms") {
            options.ms = std::atoi(value);
            ++at;
        } else if (arg == "--window") {
            options.window = true;
        } else {
            std::fprintf(stderr, "judged_program: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    // Every thread started from here on has the main thread's processors
    // and leaves the cue to the thread that waits for it.
    if (!options.cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : options.cpus) CPU_SET(cpu, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0) {
            std::perror("judged_program: sched_setaffinity");
            return 2;
        }
    }
    sigset_t cue;
    sigemptyset(&cue);
    sigaddset(&cue, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &cue, nullptr);

    for (const std::string& name : options.busy)
        std::thread([name] {
            ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
            volatile uint64_t sum = 0;
            for (;;) sum = sum + 1;
        }).detach();
    RenderThread* render =
        options.act.rfind("await-", 0) == 0 ? new RenderThread(options.act == "await-computing") : nullptr;

    if (!options.window) {
        std::printf("ready 0\n");
        std::fflush(stdout);
        WaitForTheCue();
        Act(options, render);
        std::_Exit(0);
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("judged");
    window.setGeometry(20, 20, 160, 90);
    window.show();
    // The cue's thread hands the act to the window's thread, which does it
    // between two of its events.
    std::thread([&options, render] {
        WaitForTheCue();
        QMetaObject::invokeMethod(
            qApp, [&options, render] { Act(options, render); }, Qt::QueuedConnection);
    }).detach();
    std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    return app.exec();
}
