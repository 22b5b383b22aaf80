// Network time and the daily play limit: the time servers of the settings,
// time from a Python NTP responder on loopback or no answer from a socket the
// test holds, plays measured on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "app/QNNetTime.h"
#include "app/ntp_query.h"
#include "app/time_servers.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/store_replacements.h"
#include "silent_time_server.h"
#include "support/daily_log.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/started_data_folder.h"
#include "support/temp_folder.h"
#include "support/this_process.h"
#include "support/wait_until.h"

namespace {

// Time moves only when the test moves it; waits still block for real, so the
// threads under test take their 200 ms steps while the test decides how much
// play time has passed.
class HandClock : public platform::Clock {
public:
    explicit HandClock(int64_t wallSeconds) : wall_(wallSeconds) {}
    int64_t MonotonicMs() const override { return now_.load(); }
    platform::WallTime WallNow() const override { return platform::WallTime{wall_.load(), 0}; }
    bool WaitFor(platform::Event& wake, int64_t ms) const override
    {
        return wake.Wait(ms) == platform::Event::kSignalled;
    }
    void Advance(int64_t ms)
    {
        now_ += ms;
        wall_ += ms / 1000;
    }
    void SetWall(int64_t seconds) { wall_ = seconds; }

private:
    std::atomic<int64_t> now_{5000000};
    std::atomic<int64_t> wall_;
};

// Ticks a hundred times as fast as the system's: the attempts to reach a time
// server follow each other as fast as the servers let them.
class QuickTicks : public HandClock {
public:
    using HandClock::HandClock;
    bool WaitFor(platform::Event& wake, int64_t ms) const override
    {
        return wake.Wait(ms / 100) == platform::Event::kSignalled;
    }
};

int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second)
{
    platform::CivilTime civil;
    civil.year = year;
    civil.month = month;
    civil.day = day;
    civil.hour = hour;
    civil.minute = minute;
    civil.second = second;
    civil.isDst = -1;
    return *platform::FromLocalTime(civil);
}

struct Notices {
    std::mutex mutex;
    std::vector<std::pair<int, int64_t>> seen; // kind, play time when raised
    QNNetTime* timer = nullptr;
    static void On(int kind, void* user)
    {
        auto* self = static_cast<Notices*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->seen.emplace_back(kind, self->timer->GetPlayTime());
    }
    bool Has(int kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& s : seen) {
            if (s.first == kind) return true;
        }
        return false;
    }
    int64_t FirstPlayTime(int kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& s : seen) {
            if (s.first == kind) return s.second;
        }
        return -1;
    }
};

std::string RecordBytes(int year, int month, int day, uint32_t watchedMs)
{
    std::string bytes(20, '\0');
    const uint16_t date[6] = {uint16_t(year), uint16_t(month), uint16_t(day), 8, 30, 0};
    std::memcpy(bytes.data(), date, 12);
    std::memcpy(bytes.data() + 16, &watchedMs, 4);
    return bytes;
}

// The record file as Python's struct module reads it.
std::string PythonRecord(const std::string& path)
{
    return testing_support::Chomp(
        testing_support::RunCommand("/usr/bin/python3 -c \"import struct,sys;"
                                    "print(struct.unpack('<6HII',open(sys.argv[1],'rb').read()))\" '" +
                                    path + "'")
            .output);
}

class PlayLimit : public ::testing::Test {
protected:
    template <typename ClockType = HandClock>
    void StartTimer(std::vector<TimeServer> servers, int64_t wallSeconds, int64_t answerWaitMs = QNNetTime::kNtpWaitMs)
    {
        clock_ = std::make_unique<ClockType>(wallSeconds);
        timer_ = std::make_unique<QNNetTime>(std::move(servers), *clock_, data_.Path(), answerWaitMs);
        notices_.timer = timer_.get();
        timer_->SetCallback(&Notices::On, &notices_);
        timer_->Start();
    }
    void SignIn(const std::string& name)
    {
        timer_->SetUser(name);
        ASSERT_TRUE(testing_support::WaitUntil([&] { return timer_->RecordLoaded(); }));
    }
    void Play(int64_t ms, bool local = false)
    {
        const int handled = timer_->PlaysHandled();
        timer_->SetNetType(local);
        timer_->SetStart();
        ASSERT_TRUE(testing_support::WaitUntil([&] { return timer_->PlayStartTick() != 0; }));
        clock_->Advance(ms);
        timer_->SetStop();
        ASSERT_TRUE(testing_support::WaitUntil([&] { return timer_->PlaysHandled() == handled + 1; }));
    }
    void TearDown() override
    {
        if (timer_) timer_->Stop();
    }

    testing_support::TempFolder data_;
    std::unique_ptr<HandClock> clock_;
    std::unique_ptr<QNNetTime> timer_;
    Notices notices_;
};

TEST(NtpReply, TransmitSecondsAreReadInTheirEra)
{
    uint8_t reply[48] = {};
    auto put = [&](uint32_t s) {
        reply[40] = uint8_t(s >> 24);
        reply[41] = uint8_t(s >> 16);
        reply[42] = uint8_t(s >> 8);
        reply[43] = uint8_t(s);
    };
    put(3918153600u); // 2024-02-29 00:00:00 UTC
    EXPECT_EQ(NtpReplySeconds(reply, 48), 1709164800);
    put(0x10000000u); // after the 2036 wrap
    EXPECT_EQ(NtpReplySeconds(reply, 48), int64_t(0x10000000) + 4294967296LL - 2208988800LL);
    put(0);
    EXPECT_FALSE(NtpReplySeconds(reply, 48));
    put(3918153600u);
    EXPECT_FALSE(NtpReplySeconds(reply, 47));
}

TEST(TimeServers, TheSettingsListIsReadEntryByEntry)
{
    using Servers = std::vector<TimeServer>;
    using Texts = std::vector<std::string>;
    struct Case {
        const char* text;
        Servers servers;
        Texts refused;
    } cases[] = {
        {"", {}, {}},
        {" , ,", {}, {}},
        {kDefaultTimeServers, {{"0.pool.ntp.org", 123}, {"1.pool.ntp.org", 123}, {"2.pool.ntp.org", 123}}, {}},
        {" 127.0.0.1:12345 ,time.example\t", {{"127.0.0.1", 12345}, {"time.example", 123}}, {}},
        {"a,,b:1,", {{"a", 123}, {"b", 1}}, {}},
        {"a,b,c,d,e", {{"a", 123}, {"b", 123}, {"c", 123}}, {"d", "e"}},
        {"host:0,host:65536,host:,:5,a:b:c,host:12x,my host:9,host:065535,host:65535",
         {{"host", 65535}},
         {"host:0", "host:65536", "host:", ":5", "a:b:c", "host:12x", "my host:9", "host:065535"}},
        {"x:1,bad:port,y:2,z:3,w:4", {{"x", 1}, {"y", 2}, {"z", 3}}, {"bad:port", "w:4"}},
    };
    for (const Case& c : cases) {
        const TimeServerList list = ParseTimeServers(c.text);
        EXPECT_EQ(list.servers, c.servers) << c.text;
        EXPECT_EQ(list.refused, c.refused) << c.text;
    }
    EXPECT_EQ((TimeServer{"time.example", 123}).Text(), "time.example:123");
}

TEST(TimeServers, ConfigIniNamesThemAndWithoutTheKeyThePoolIsAsked)
{
    const std::string& data = testing_support::StartedDataFolder();
    ASSERT_FALSE(data.empty()) << "start-up failed";
    const std::string config = data + "/Config.ini";
    const std::vector<TimeServer> pool = ParseTimeServers(kDefaultTimeServers).servers;
    ASSERT_EQ(pool.size(), 3u);
    struct Case {
        std::optional<std::string> value; // none: the key is missing
        std::vector<TimeServer> servers;
    } cases[] = {{std::nullopt, pool}, {"", {}}, {" 127.0.0.1:5 , bad:port ", {{"127.0.0.1", 5}}}};
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::WriteWholeFile(config, "[Service]\nLoginHost=127.0.0.1\n"));
        if (c.value) {
            ASSERT_TRUE(platform::WriteIniValue(config, "Service", "TimeServers", *c.value));
            // The next case writes the file's bytes itself.
            ASSERT_TRUE(platform::AwaitReplacements(testing_support::kEventBoundMs));
        }
        EXPECT_EQ(ReadTimeServers(), c.servers) << c.value.value_or("(missing)");
    }
    EXPECT_NE(testing_support::DailyLogText(data).find("TimeServers: \"bad:port\" left out"), std::string::npos);
}

TEST(TimeServers, EveryFailedAttemptCountsAndEachAddressIsAskedTwice)
{
    TimeServerAttempts attempts(QNNetTime::kMaxNtpFailures);
    // No name resolved: the attempts count, and no address is passed over.
    attempts.NoAddress();
    attempts.NoAddress();
    EXPECT_EQ(attempts.Failures(), 2);
    std::vector<std::size_t> asked;
    while (!attempts.GaveUp()) {
        asked.push_back(attempts.Next(3));
        attempts.NoAnswer(3);
    }
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(attempts.Failures(), QNNetTime::kMaxNtpFailures);
    // Fewer addresses than a turn had: the next one is among them.
    TimeServerAttempts fewer(QNNetTime::kMaxNtpFailures);
    for (int i = 0; i < 6; ++i) fewer.NoAnswer(10);
    EXPECT_EQ(fewer.Next(10), 3u);
    EXPECT_EQ(fewer.Next(2), 1u);
}

TEST_F(PlayLimit, PlaysCountOnlyWithinTheirBoundsAndNeverOnTheLocalRoute)
{
    const int threads = testing_support::SettledThreadCount();
    StartTimer({}, LocalSeconds(2026, 12, 11, 9, 0, 0));
    // Without a server the computer's clock counts at once.
    EXPECT_TRUE(timer_->TimeKnown());
    // A stop and a restart keep the two threads to one run.
    timer_->Stop();
    EXPECT_EQ(testing_support::SettledThreadCount(), threads);
    timer_->Start();
    SignIn("alice");
    struct Case {
        int64_t ms;
        bool local;
        int64_t added;
    } cases[] = {{10000, false, 0}, {10001, false, 10001}, {31 * 60000, false, 0},
                 {1809999, false, 1809999}, {20000, true, 0}, {20000, false, 20000}};
    int64_t total = 0;
    for (const Case& c : cases) {
        Play(c.ms, c.local);
        total += c.added;
        EXPECT_EQ(timer_->DayTotalMs(), total) << c.ms << (c.local ? " local" : "");
    }
    EXPECT_EQ(PythonRecord(timer_->RecordPath("alice")), "(2026, 12, 11, 9, 0, 0, 0, " + std::to_string(total) + ")");
    EXPECT_EQ(timer_->GetPlayLimit(), 1);
    timer_->Stop();
    EXPECT_EQ(testing_support::SettledThreadCount(), threads);
}

TEST_F(PlayLimit, TheLimitNoticeComesOnceTotalAndPlayExceedTheDailyLimit)
{
    const int64_t now = LocalSeconds(2026, 12, 11, 9, 0, 0);
    std::filesystem::create_directories(data_.Path() + "/User");
    StartTimer({}, now);
    platform::WriteWholeFile(timer_->RecordPath("bob"), RecordBytes(2026, 12, 11, 3599000));
    SignIn("bob");
    EXPECT_EQ(timer_->DayTotalMs(), 3599000);
    timer_->SetStart();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return timer_->PlayStartTick() != 0; }));
    clock_->Advance(1000);
    clock_->Advance(1);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return notices_.Has(kNoticePlayLimit); }));
    EXPECT_GE(notices_.FirstPlayTime(kNoticePlayLimit), 1001);
    EXPECT_FALSE(notices_.Has(kNoticeIdle));
}

TEST_F(PlayLimit, AnIdleUserIsToldWhileTheLimitIsFarAway)
{
    StartTimer({}, LocalSeconds(2026, 12, 11, 9, 0, 0));
    SignIn("carol");
    timer_->SetStart();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return timer_->PlayStartTick() != 0; }));
    clock_->Advance(300001);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return notices_.Has(kNoticeIdle); }));
    EXPECT_GE(notices_.FirstPlayTime(kNoticeIdle), 300001);
    EXPECT_FALSE(notices_.Has(kNoticePlayLimit));
}

TEST_F(PlayLimit, RecordsOfAnotherDateStartAtZeroAndMidnightStartsANewTotal)
{
    std::filesystem::create_directories(data_.Path() + "/User");
    StartTimer({}, LocalSeconds(2026, 12, 11, 23, 59, 0));
    struct Case {
        const char* user;
        int year, month, day;
        int64_t total;
    } cases[] = {{"same", 2026, 12, 11, 5000}, {"yesterday", 2026, 12, 10, 0}, {"month", 2026, 11, 11, 0},
                 {"year", 2025, 12, 11, 0}};
    for (const Case& c : cases) {
        platform::WriteWholeFile(timer_->RecordPath(c.user), RecordBytes(c.year, c.month, c.day, 5000));
        SignIn(c.user);
        EXPECT_EQ(timer_->DayTotalMs(), c.total) << c.user;
    }
    // The last user watches past midnight: the total of the new day starts at 0.
    Play(20000);
    EXPECT_EQ(timer_->DayTotalMs(), 20000);
    clock_->SetWall(LocalSeconds(2026, 12, 12, 0, 0, 30));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return timer_->DayTotalMs() == 0; }));
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return PythonRecord(timer_->RecordPath("year")).rfind("(2026, 12, 12,", 0) == 0; }));
    // A name with path characters stays one file in the user folder.
    EXPECT_EQ(std::filesystem::path(timer_->RecordPath("../x")).parent_path(),
              std::filesystem::path(data_.Path() + "/User"));
}

TEST_F(PlayLimit, TheTimeServersAnswerDecidesTheDay)
{
    testing_support::TempFolder state;
    // The server's day is 2024-03-05; the local clock says 2026-12-11.
    const int64_t served = LocalSeconds(2024, 3, 5, 10, 20, 30);
    const std::string command = "exec /usr/bin/python3 " OSTRELS_SOURCE_DIR "/tools/timesim/ntp_responder.py --time " +
                                std::to_string(served) + " --port-file " + state.Path() + "/port.txt --count-file " +
                                state.Path() + "/requests.txt";
    testing_support::PeerProcess responder(command, state.Path() + "/port.txt", 30);
    ASSERT_TRUE(responder.Ready()) << "the NTP responder did not start";
    const std::string port = *platform::ReadWholeFile(state.Path() + "/port.txt");
    std::filesystem::create_directories(data_.Path() + "/User");
    StartTimer({{"127.0.0.1", static_cast<uint16_t>(std::stoi(port))}}, LocalSeconds(2026, 12, 11, 9, 0, 0));
    // The record from the server's day keeps its total once the server answered.
    platform::WriteWholeFile(timer_->RecordPath("dave"), RecordBytes(2024, 3, 5, 7000));
    SignIn("dave");
    ASSERT_TRUE(testing_support::WaitUntil([&] { return timer_->TimeKnown(); }));
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return PythonRecord(timer_->RecordPath("dave")) == "(2024, 3, 5, 10, 20, 30, 0, 0)" ||
               PythonRecord(timer_->RecordPath("dave")) == "(2024, 3, 5, 10, 20, 30, 0, 7000)";
    }));
    // Loaded before the answer, the record counted against the local day (total 0);
    // the answer then names its own day and the record's date follows it.
    EXPECT_GE(std::stoi(*platform::ReadWholeFile(state.Path() + "/requests.txt")), 1);
    // A user signing in after the answer is counted on the server's day.
    platform::WriteWholeFile(timer_->RecordPath("erin"), RecordBytes(2024, 3, 5, 7000));
    SignIn("erin");
    EXPECT_EQ(timer_->DayTotalMs(), 7000);
    EXPECT_EQ(PythonRecord(timer_->RecordPath("erin")), "(2024, 3, 5, 10, 20, 30, 0, 7000)");
}

TEST_F(PlayLimit, ASilentServerIsAskedTwentyTimesAndThenTheLocalClockCounts)
{
    app_test::SilentTimeServer silent;
    ASSERT_NE(silent.Port(), 0) << "no loopback port";
    const int threads = testing_support::SettledThreadCount();
    StartTimer<QuickTicks>({{"127.0.0.1", silent.Port()}}, LocalSeconds(2026, 12, 11, 9, 0, 0), 20);
    // A user signs in and plays while the server is being asked.
    std::filesystem::create_directories(data_.Path() + "/User");
    platform::WriteWholeFile(timer_->RecordPath("frank"), RecordBytes(2026, 12, 11, 4000));
    SignIn("frank");
    EXPECT_EQ(timer_->DayTotalMs(), 4000);
    Play(20000);
    EXPECT_EQ(timer_->DayTotalMs(), 24000);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return timer_->TimeKnown(); })) << "the asking never ended";
    // Each attempt sent its one request before it counted: all are in.
    const std::vector<std::string> requests = silent.Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(QNNetTime::kMaxNtpFailures));
    for (const std::string& request : requests) EXPECT_EQ(request, app_test::NtpClientRequest());
    EXPECT_EQ(PythonRecord(timer_->RecordPath("frank")), "(2026, 12, 11, 9, 0, 0, 0, 24000)");
    timer_->Stop();
    EXPECT_EQ(testing_support::SettledThreadCount(), threads);
    EXPECT_TRUE(silent.Requests().empty()) << "asked again after giving up";
}

// The program ends while a time server keeps it waiting for its answer: the
// stop does not wait for the answer, however long the server is given.
TEST_F(PlayLimit, AStopEndsTheWaitForAServerThatDoesNotAnswer)
{
    app_test::SilentTimeServer silent;
    ASSERT_NE(silent.Port(), 0) << "no loopback port";
    StartTimer({{"127.0.0.1", silent.Port()}}, LocalSeconds(2026, 12, 11, 9, 0, 0), 3 * testing_support::kEventBoundMs);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !silent.Requests().empty(); })) << "it never asked";
    const int64_t stopping = platform::MonotonicMs();
    timer_->Stop();
    EXPECT_LT(platform::MonotonicMs() - stopping, testing_support::kEventBoundMs) << "the stop waited for the answer";
    EXPECT_FALSE(timer_->TimeKnown());
}

} // namespace
