/*
 * Adds up how long the signed-in user has played today, keeps that total in one small file per
 * user, and corrects the date with a time server's answer. Public calls mostly set flags and
 * events, and three threads do the work. The timer worker loads records and handles play starts
 * and stops, the tick worker sends notices and watches for a new day, and the ask worker queries
 * servers when the tick worker wakes it. mutex_ guards the user name and the record. recordLoaded_
 * keeps the tick and ask workers away from the file until the user's own record has been read.
 */
#include "app/QNNetTime.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Depend/lookup_beside.h"
#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "app/ntp_query.h"
#include "platform/files.h"
#include "platform/net_socket.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Six 16-bit date and time fields take 12 bytes and two 32-bit fields take 8.
constexpr std::size_t kRecordBytes = 20;
// The addresses of all the servers that are asked in turn.
constexpr std::size_t kMostAddresses = 10;

bool SameDate(const QnPlayRecord& record, const platform::CivilTime& time)
{
    return record.year == time.year && record.month == time.month && record.day == time.day;
}

// Low byte first whatever the machine's own order, so 2024 (0x07E8) is stored as E8 07. GetU16
// reads it back the same way.
void PutU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetU16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t GetU32(const uint8_t* at)
{
    // Each byte is widened before its shift: a top byte of 0x80 or more, shifted by 24 as a signed
    // int, would not fit.
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// Leaves kept and watchedMs alone; a caller that moves to another day has to clear the total
// itself.
void SetRecordTime(QnPlayRecord* record, const platform::CivilTime& time)
{
    record->year = static_cast<uint16_t>(time.year);
    record->month = static_cast<uint16_t>(time.month);
    record->day = static_cast<uint16_t>(time.day);
    record->hour = static_cast<uint16_t>(time.hour);
    record->minute = static_cast<uint16_t>(time.minute);
    record->second = static_cast<uint16_t>(time.second);
}

std::string DefaultDataFolder()
{
    wchar_t folder[260] = {};
    QNGetAppDataPath(folder, 260);
    return platform::WideToUtf8(folder);
}

} // namespace

// Servers beyond kMaxTimeServers are dropped, an empty data folder means the default one, and a
// null lookup means the system's.
QNNetTime::QNNetTime(std::vector<TimeServer> servers, const platform::Clock& clock, std::string dataFolder,
                     int64_t answerWaitMs, std::shared_ptr<const platform::HostLookup> lookup)
    : clock_(clock),
      servers_(servers.begin(), servers.begin() + std::min(servers.size(), kMaxTimeServers)),
      dataFolder_(dataFolder.empty() ? DefaultDataFolder() : dataFolder),
      answerWaitMs_(answerWaitMs),
      lookup_(lookup ? std::move(lookup) : platform::HostLookup::System())
{
    QNThreadInit(&timerThread_);
    QNThreadInit(&tickThread_);
    QNThreadInit(&askThread_);
    // Made here, so that calls before Start are kept for the worker.
    for (platform::Event& event : events_) event.Create(true, false);
    tickWake_.Create(true, false);
    // Unlike the events above, this one is created with false first and is not reset by hand: one
    // Set gives the ask worker one attempt.
    askNow_.Create(false, false);
    lastActivity_ = clock_.MonotonicMs();
    // Without a server the computer's clock counts from the start.
    timeKnown_ = servers_.empty();
}

QNNetTime::~QNNetTime()
{
    Stop();
}

std::string QNNetTime::RecordPathIn(const std::string& dataFolder, const std::string& name)
{
    // Any byte may be in a user name; hexadecimal keeps it one plain file name.
    static const char digits[] = "0123456789abcdef";
    std::string file;
    for (unsigned char c : name) {
        // The byte is unsigned, so values above 127 still index the digits correctly. The name
        // "ab" becomes 6162.
        file += digits[c >> 4];
        file += digits[c & 15];
    }
    return dataFolder + "/User/" + file;
}

void QNNetTime::Start()
{
    // The exchange lets one caller through; a second Start before Stop does nothing.
    if (started_.exchange(true)) return;
    const int64_t wall = clock_.WallNow().seconds;
    // The UTC time read as a local one lies the zone's offset away.
    platform::CivilTime utc = platform::ToUtcTime(wall);
    utc.isDst = -1;
    const auto shifted = platform::FromLocalTime(utc);
    // In a zone eight hours ahead, the UTC fields read as local time lie 28800 seconds earlier,
    // which logs 8. The division drops part hours, so 5:30 ahead logs 5.
    QNLogPrint("TimeZone:%d\n", shifted ? static_cast<int>((wall - *shifted) / 3600) : 0);
    if (servers_.empty()) QNLogPrint("%s(%d) no time server: the computer's clock counts\n", __FUNCTION__, __LINE__);
    // A restart after Stop begins without the quit of the last run.
    events_[kQuit].Reset();
    tickWake_.Reset();
    // A given-up token would make ResolveServers leave its loop at once, so a restart needs a new
    // one before the ask worker runs.
    if (asks_->Given()) asks_ = depend::GiveUp::Make("the network time");
    QNThreadStart(&timerThread_, &QNNetTime::TimerThread, this);
    QNThreadStart(&tickThread_, &QNNetTime::TickThread, this);
    if (!servers_.empty()) QNThreadStart(&askThread_, &QNNetTime::AskThread, this);
}

void QNNetTime::Stop()
{
    if (!started_.load()) return;
    // The events come before the thread stops because the timer and ask workers wait without a
    // time limit and would not notice a cleared run flag. started_ falls last, and from then on
    // SetStart and SetStop are ignored.
    events_[kQuit].Set();
    tickWake_.Set();
    // Neither a name server nor a time server that does not answer is waited for.
    asks_->Give();
    QNThreadStop(&timerThread_, 1000);
    QNThreadStop(&tickThread_, 1000);
    QNThreadStop(&askThread_, 1000);
    started_ = false;
}

void QNNetTime::SetCallback(NoticeCallback callback, void* user)
{
    // Function and user pointer change together under the lock, so Tick cannot pair a new callback
    // with an old pointer.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback_ = callback;
    callbackUser_ = user;
}

void QNNetTime::SetUser(const std::string& name)
{
    {
        // Until its record is read, an answer of a server leaves the user's file alone.
        std::lock_guard<std::mutex> lock(mutex_);
        // RecordPathIn writes two digits a byte, so 127 bytes give a file name of 254, within the
        // 255 that common Linux file systems allow.
        user_ = name.substr(0, 127);
        recordLoaded_ = false;
    }
    signedIn_ = true;
    events_[kLoadUser].Set();
}

// The user's file stays on disk. A load still waiting in the timer worker then finds an empty name
// and returns without writing.
void QNNetTime::ClearUser()
{
    std::lock_guard<std::mutex> lock(mutex_);
    user_.clear();
    signedIn_ = false;
    recordLoaded_ = false;
    record_ = QnPlayRecord{};
    dayTotal_ = 0;
}

void QNNetTime::SetStart()
{
    // The exchange drops repeated starts, so one play sets the event once; SetStop mirrors this.
    if (started_.load() && !playing_.exchange(true)) events_[kPlayStart].Set();
}

void QNNetTime::SetStop()
{
    if (started_.load() && playing_.exchange(false)) events_[kPlayStop].Set();
}

void QNNetTime::SetActive()
{
    lastActivity_ = clock_.MonotonicMs();
}

void QNNetTime::SetNetType(bool local)
{
    local_ = local;
}

// Also 0 for the short time between SetStart and the timer worker's PlayStarted, because
// playStart_ is set there.
int64_t QNNetTime::GetPlayTime() const
{
    const int64_t start = playStart_.load();
    if (!playing_.load() || local_.load() || !started_.load() || start == 0) return 0;
    return clock_.MonotonicMs() - start;
}

int QNNetTime::GetPlayLimit() const
{
    // Counts finished plays only and still gives 1 at exactly the limit. Tick adds the running
    // play when it decides on its notice.
    return dayTotal_.load() <= kDailyLimitMs ? 1 : 0;
}

void QNNetTime::TimerThread(void* self)
{
    static_cast<QNNetTime*>(self)->OnTimerWork();
}

void QNNetTime::TickThread(void* self)
{
    static_cast<QNNetTime*>(self)->OnTickWork();
}

void QNNetTime::AskThread(void* self) { static_cast<QNNetTime*>(self)->OnAskWork(); }

void QNNetTime::OnTickWork()
{
    ticks_ = 0;
    while (tickThread_.run.load() != 0) {
        clock_.WaitFor(tickWake_, kTickMs);
        // A wait that ran out leaves tickWake_ unset and leads to a tick; a set event means Stop
        // was called.
        if (tickThread_.run.load() == 0 || tickWake_.IsSet()) break;
        Tick();
    }
}

void QNNetTime::Tick()
{
    const int64_t now = clock_.MonotonicMs();
    const int64_t start = playStart_.load();
    if (!local_.load() && playing_.load() && start != 0) {
        // Copied under the lock and called after it is released, so a callback may itself call
        // SetCallback without a deadlock.
        NoticeCallback callback;
        void* user;
        {
            std::lock_guard<std::mutex> lock(callbackMutex_);
            callback = callback_;
            user = callbackUser_;
        }
        if (callback != nullptr) {
            // Nothing here remembers that a notice was sent, so it is repeated at each tick while
            // its condition holds.
            if (now - lastActivity_.load() > kIdleLimitMs) callback(kNoticeIdle, user);
            if (dayTotal_.load() + (now - start) > kDailyLimitMs) callback(kNoticePlayLimit, user);
        }
    }
    // ticks_ advances only while the time is unknown. The first attempt therefore comes at the
    // fifth tick, and later ones five ticks apart.
    if (!timeKnown_.load() && ++ticks_ % 5 == 0) askNow_.Set();
    // A new day while the program runs starts a new total.
    if (signedIn_.load() && recordLoaded_.load()) {
        const platform::CivilTime today = LocalNowWithOffset();
        std::lock_guard<std::mutex> lock(mutex_);
        // The name is checked again under the lock, since ClearUser may have run after the flags
        // were read.
        if (!user_.empty() && !SameDate(record_, today)) {
            QNLogPrint("%s(%d) new day %d-%02d-%02d\n", __FUNCTION__, __LINE__, today.year, today.month, today.day);
            ResetForDate(today);
            SaveTime();
        }
    }
}

platform::CivilTime QNNetTime::LocalNowWithOffset() const
{
    return platform::ToLocalTime(clock_.WallNow().seconds + ntpOffset_.load());
}

// The caller holds mutex_. kept is carried over to the new day.
void QNNetTime::ResetForDate(const platform::CivilTime& now)
{
    dayTotal_ = 0;
    record_.watchedMs = 0;
    SetRecordTime(&record_, now);
}

void QNNetTime::OnTimerWork()
{
    platform::EventSet set;
    for (platform::Event& event : events_) set.Add(event);
    while (timerThread_.run.load() != 0) {
        // The index is both the event's place in the set and the case below, so events_ must keep
        // the order of the enumeration.
        const int index = set.WaitAny(platform::Event::kInfinite);
        // The quit stays set: the ask worker waits on it too.
        if (index <= kQuit || index >= kEventCount) break;
        // Reset before the work, so that an event set again during it brings another round instead
        // of being lost.
        events_[index].Reset();
        switch (index) {
            case kLoadUser: LoadUserRecord(); break;
            case kPlayStart: PlayStarted(); break;
            case kPlayStop: PlayStopped(); break;
        }
    }
}

void QNNetTime::OnAskWork()
{
    platform::EventSet set;
    set.Add(events_[kQuit]);
    // Added second, so it is index 1 in the loop below; the quit at index 0 or a failed wait ends
    // the worker.
    set.Add(askNow_);
    while (askThread_.run.load() != 0 && set.WaitAny(platform::Event::kInfinite) == 1) Attempt();
}

// Asks at most one address a call, so a silent server costs one wait before the worker looks at
// its events again. Addresses are looked up again only while the list is empty.
void QNNetTime::Attempt()
{
    if (timeKnown_.load()) return;
    if (addresses_.empty()) addresses_ = ResolveServers();
    if (addresses_.empty()) {
        attempts_.NoAddress();
    } else {
        const ServerAddress& address = addresses_[attempts_.Next(addresses_.size())];
        if (const auto seconds = AskNtpTime(address.ipv4, address.port, answerWaitMs_, *asks_)) {
            ApplyAnswer(*seconds);
            return;
        }
        LogFailureOnce("GetTime Failed:%s\n", address.server);
        attempts_.NoAnswer(addresses_.size());
    }
    if (attempts_.GaveUp()) {
        QNLogPrint("%s(%d) no time server answered in %d attempts: the computer's clock counts\n", __FUNCTION__,
                   __LINE__, attempts_.Failures());
        // Giving up also counts as knowing the time: it ends the requests, and ntpOffset_ stays as
        // it was.
        timeKnown_ = true;
    }
}

std::vector<QNNetTime::ServerAddress> QNNetTime::ResolveServers()
{
    std::vector<ServerAddress> found;
    for (const TimeServer& server : servers_) {
        if (asks_->Given()) break;
        uint32_t numeric = 0;
        std::vector<std::string> addresses;
        // A host already written as an IPv4 address skips the name lookup.
        if (platform::TextToIPv4(server.host, &numeric)) {
            addresses.push_back(server.host);
        } else {
            addresses = depend::LookUpBeside(lookup_, server.host, *asks_).addresses;
        }
        bool any = false;
        for (const std::string& address : addresses) {
            if (!platform::TextToIPv4(address, &numeric) || found.size() >= kMostAddresses) continue;
            found.push_back({address, server.port, server.Text()});
            any = true;
        }
        // A lookup cut short by Stop is not logged as a failure.
        if (!any && !asks_->Given()) LogFailureOnce("QNGetHostIp Failed:%s\n", server.host);
    }
    return found;
}

void QNNetTime::LogFailureOnce(const char* format, const std::string& server)
{
    // The format is part of the key, so one server can log a failed lookup and a failed answer
    // once each. The format must take exactly one string.
    if (serversLogged_.insert(format + server).second) QNLogPrint(format, server.c_str());
}

void QNNetTime::ApplyAnswer(int64_t seconds)
{
    // A computer 90 seconds slow gives +90, which LocalNowWithOffset adds to each later reading.
    // It is stored before the lock is taken: a record loaded afterwards uses it, and one loaded
    // before is corrected below.
    ntpOffset_ = seconds - clock_.WallNow().seconds;
    const platform::CivilTime answer = platform::ToLocalTime(seconds);
    QNLogPrint("%s(%d) time server's time %d-%02d-%02d %02d:%02d:%02d\n", __FUNCTION__, __LINE__, answer.year,
               answer.month, answer.day, answer.hour, answer.minute, answer.second);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (recordLoaded_.load() && !user_.empty()) {
            // The whole date is compared: the same day of another month is another day.
            if (!SameDate(record_, answer)) {
                dayTotal_ = 0;
                record_.watchedMs = 0;
            }
            SetRecordTime(&record_, answer);
            SaveTime();
        }
    }
    timeKnown_ = true;
}

void QNNetTime::LoadUserRecord()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (user_.empty()) return;
    const auto bytes = platform::ReadWholeFile(RecordPath(user_));
    // A shorter file is ignored as a whole; bytes after the first 20 are not read.
    if (bytes && bytes->size() >= kRecordBytes) {
        const auto* b = reinterpret_cast<const uint8_t*>(bytes->data());
        // These offsets mirror SaveTime, and the two must change together.
        record_ = QnPlayRecord{GetU16(b), GetU16(b + 2), GetU16(b + 4), GetU16(b + 6), GetU16(b + 8), GetU16(b + 10),
                               GetU32(b + 12), GetU32(b + 16)};
        dayTotal_ = record_.watchedMs;
    }
    // The day by the time server once one answered, else by the local clock.
    const platform::CivilTime today = LocalNowWithOffset();
    if (!SameDate(record_, today)) {
        dayTotal_ = 0;
        record_.watchedMs = 0;
    }
    SetRecordTime(&record_, today);
    SaveTime();
    // Set last, still under the lock, once the total belongs to this user and today. From here
    // Tick and ApplyAnswer may rewrite the file.
    recordLoaded_ = true;
}

void QNNetTime::PlayStarted()
{
    const int64_t now = clock_.MonotonicMs();
    // Zero in playStart_ means that no play is running, so a clock reading of 0 is stored as 1.
    playStart_ = now != 0 ? now : 1;
    lastActivity_ = now;
}

void QNNetTime::PlayStopped()
{
    // Takes the start and clears it in one step, so the same play cannot be added twice.
    const int64_t start = playStart_.exchange(0);
    const int64_t duration = start != 0 ? clock_.MonotonicMs() - start : 0;
    if (!local_.load() && duration >= kShortestCountedMs && duration <= kLongestCountedMs) {
        std::lock_guard<std::mutex> lock(mutex_);
        dayTotal_ += duration;
        record_.watchedMs = static_cast<uint32_t>(dayTotal_.load());
        SaveTime();
    }
    // SetNetType holds for one play only; the next local play has to be announced again.
    local_ = false;
    ++playsHandled_;
}

// The caller holds mutex_, as all four callers here do. Fields are written one by one, so the file
// does not depend on the struct's padding or the machine's byte order.
void QNNetTime::SaveTime()
{
    if (user_.empty()) return;
    uint8_t bytes[kRecordBytes];
    PutU16(bytes, record_.year);
    PutU16(bytes + 2, record_.month);
    PutU16(bytes + 4, record_.day);
    PutU16(bytes + 6, record_.hour);
    PutU16(bytes + 8, record_.minute);
    PutU16(bytes + 10, record_.second);
    PutU32(bytes + 12, record_.kept);
    PutU32(bytes + 16, record_.watchedMs);
    platform::MakeDirectories(dataFolder_ + "/User");
    // Replacing the file in one step keeps a crash from leaving half a record. Mode 0600 lets only
    // the owner read or write it.
    platform::ReplaceFileAtomically(RecordPath(user_), std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes),
                                    0600);
}
