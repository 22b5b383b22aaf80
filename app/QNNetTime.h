// The network time and the daily play limit: measures how long the signed-in
// user watches video each day, keeps the day's total in a small file per user
// and tells the controller when the user was idle too long or the day's
// viewing time is used up. The day is taken from time servers over NTP when
// one answers, else from the local clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Depend/give_up.h"
#include "Depend/qn_thread.h"
#include "app/time_servers.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/hosts.h"

// The per-user play record, 20 bytes little-endian in the file.
struct QnPlayRecord {
    uint16_t year, month, day, hour, minute, second;
    uint32_t kept;
    uint32_t watchedMs;
};

enum QnNetTimeNotice { kNoticeIdle = 0, kNoticePlayLimit = 1 };

class QNNetTime {
public:
    using NoticeCallback = void (*)(int kind, void* user);

    static constexpr int64_t kIdleLimitMs = 300000;
    static constexpr int64_t kDailyLimitMs = 3600000;
    static constexpr int64_t kShortestCountedMs = 10001;
    static constexpr int64_t kLongestCountedMs = 1809999;
    static constexpr int64_t kTickMs = 200;
    // An attempt every fifth tick while the time is unknown; after this many
    // failed ones the local clock counts.
    static constexpr int kMaxNtpFailures = 20;
    static constexpr int64_t kNtpWaitMs = 500;

    // Up to three servers; with none the local clock counts and nothing is
    // asked. The play records lie in "<dataFolder>/User/" (the program's data
    // folder when empty). A server gets `answerWaitMs` to answer a request;
    // its name is looked up through `lookup`.
    QNNetTime(std::vector<TimeServer> servers, const platform::Clock& clock = platform::Clock::System(),
              std::string dataFolder = {}, int64_t answerWaitMs = kNtpWaitMs,
              std::shared_ptr<const platform::HostLookup> lookup = platform::HostLookup::System());
    ~QNNetTime();
    QNNetTime(const QNNetTime&) = delete;
    QNNetTime& operator=(const QNNetTime&) = delete;

    void Start();
    void Stop();
    void SetCallback(NoticeCallback callback, void* user);
    void SetUser(const std::string& name);
    void ClearUser();
    void SetStart();
    void SetStop();
    void SetActive();
    void SetNetType(bool local);
    // Milliseconds of the current play (0 when not playing, on the local
    // network or not started).
    int64_t GetPlayTime() const;
    // 1 while the day's total is at most the daily limit.
    int GetPlayLimit() const;

    // For the controller's status and for tests. The time is known once a
    // server answered, or the asking gave up and the local clock counts.
    bool TimeKnown() const { return timeKnown_.load(); }
    int64_t DayTotalMs() const { return dayTotal_.load(); }
    bool RecordLoaded() const { return recordLoaded_.load(); }
    int PlaysHandled() const { return playsHandled_.load(); }
    // The tick at which the current play started; 0 until the worker took it.
    int64_t PlayStartTick() const { return playStart_.load(); }
    // The play record file of a user name.
    std::string RecordPath(const std::string& name) const { return RecordPathIn(dataFolder_, name); }
    static std::string RecordPathIn(const std::string& dataFolder, const std::string& name);

private:
    // The quit comes first: every worker waits on it.
    enum EventIndex { kQuit, kLoadUser, kPlayStart, kPlayStop, kEventCount };

    struct ServerAddress {
        std::string ipv4; // dotted
        uint16_t port;
        std::string server; // the server's "host:port", as the log names it
    };

    static void TimerThread(void* self);
    static void TickThread(void* self);
    static void AskThread(void* self);
    void OnTimerWork();
    void OnTickWork();
    void OnAskWork();
    void Tick();
    // One attempt to learn the time: the names are resolved while no address
    // is known, then one address is asked.
    void Attempt();
    std::vector<ServerAddress> ResolveServers();
    void ApplyAnswer(int64_t seconds);
    void LogFailureOnce(const char* format, const std::string& server);
    void LoadUserRecord();
    void PlayStarted();
    void PlayStopped();
    void SaveTime();
    void ResetForDate(const platform::CivilTime& now);
    platform::CivilTime LocalNowWithOffset() const;

    const platform::Clock& clock_;
    const std::vector<TimeServer> servers_;
    const std::string dataFolder_;
    const int64_t answerWaitMs_;
    const std::shared_ptr<const platform::HostLookup> lookup_;

    std::atomic<bool> started_{false};
    std::atomic<bool> timeKnown_{false};
    std::atomic<bool> signedIn_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> local_{false};
    std::atomic<bool> recordLoaded_{false};
    std::atomic<int64_t> playStart_{0};
    std::atomic<int64_t> lastActivity_{0};
    std::atomic<int64_t> dayTotal_{0};
    std::atomic<int> playsHandled_{0};
    std::atomic<int64_t> ntpOffset_{0}; // NTP seconds minus wall-clock seconds
    int ticks_ = 0;                     // the tick thread's own

    // The user name and the record, under the mutex: the controller's calls,
    // the event worker and an answer of a server all reach them.
    mutable std::mutex mutex_;
    std::string user_;
    QnPlayRecord record_{};

    // The ask worker's own: a slow look-up or a silent server holds up no
    // sign-in and no play.
    std::vector<ServerAddress> addresses_;
    TimeServerAttempts attempts_{kMaxNtpFailures};
    std::set<std::string> serversLogged_;

    std::mutex callbackMutex_;
    NoticeCallback callback_ = nullptr;
    void* callbackUser_ = nullptr;

    platform::Event events_[kEventCount];
    platform::Event tickWake_;
    platform::Event askNow_; // auto-reset: an attempt still running is not asked for twice
    // The asks' lookups and waits for an answer: made by Start, given up by
    // Stop, so that a name server or a time server that does not answer
    // holds no stop.
    std::shared_ptr<depend::GiveUp> asks_ = depend::GiveUp::Make("the network time");
    QNThread timerThread_;
    QNThread tickThread_;
    QNThread askThread_;
};
