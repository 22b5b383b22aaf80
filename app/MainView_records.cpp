// The play-control bar's work modes, the date picker's day and the playback
// of the current record file from the camera's TF card or the cloud.
// Everything here runs on the GUI thread; what waits on the peers runs on the
// peer calls' thread, and its outcome comes back here.
#include "MainView.h"
#include "MainView_notices.h"

#include <cstring>
#include <string>

#include "Depend/qn_log.h"
#include "app/QNSplitfunc.h"
#include "app/settings_files.h"
#include "platform/clock.h"
#include "views/record_file.h"
#include "views/select_date_widget.h"
#include "views/status_bar.h"

namespace {

// Passed to pauseCalls for the Play and Talk courses when a mode change interrupts them, and slept
// after each failed open of a card playback.
constexpr int64_t kSettlePauseMs = 100;
// Limits both the opening and the closing of a card playback. An open that fails twice also sleeps
// twice, so its failure is reported after 200 ms at the earliest.
constexpr int kPlaybackAttempts = 2;

// Storage locations the camera reports.
constexpr int32_t kStorageCard = 0;
constexpr int32_t kStorageCloud = 1;
constexpr int32_t kStorageEither = 3; // the user's stored choice decides

// Where a camera's records are searched, from its storage location.
struct StorageChoice {
    // 1 searches the cloud and 0 the card; with any other value searchSelectedCameraRecords starts
    // no search.
    int32_t cloudFlag;
    int32_t locationSetting;
    bool showLocation; // the bar shows the choice of a camera that has both
};

// Begins with what the record already holds, so a storage value outside the three constants, such
// as 2, changes nothing. With storage 3 and a stored choice of 1 the result is cloudFlag 1 with
// the location shown; with storage 0 the flag is 0 whatever the user chose.
StorageChoice ChooseStorage(int32_t storage, const QnCameraRecord& record)
{
    StorageChoice choice{record.cloudFlag, record.locationSetting, false};
    if (storage == kStorageCard) {
        choice.cloudFlag = 0;
    } else if (storage == kStorageCloud) {
        choice.cloudFlag = 1;
    } else if (storage == kStorageEither) {
        choice.locationSetting = settings::RecordLocation(record.entry.cameraId);
        // Any stored value but 1 means the card, so the flag is 0 or 1 here even when no usable
        // choice is kept.
        choice.cloudFlag = choice.locationSetting == 1 ? 1 : 0;
        choice.showLocation = true;
    }
    return choice;
}

std::string ModelOf(const QnCameraRecord& record)
{
    // The length is bounded by the field's size, so a model that fills the field without a
    // terminating zero is not read past its end.
    return std::string(record.entry.model, strnlen(record.entry.model, sizeof record.entry.model));
}

} // namespace

// Uses the status bar and the date picker without a check, so both must exist before this is
// called.
void MainView::connectRecordRequests()
{
    // A queued connection copies its arguments into an event, for which Qt must know the type by
    // name. Without this registration the queued search requests carrying a span would not be
    // delivered.
    qRegisterMetaType<VQ_FILE_SEARCH>("VQ_FILE_SEARCH");
    connect(statusBar_, &StatusBar::workModeSignal, this, &MainView::workModelSlot);
    connect(statusBar_, &StatusBar::rcdLocationSignal, this, &MainView::recordLocationSlot);
    // Queued, so the code that emits the signal finishes first and the search begins from the
    // event loop.
    connect(this, &MainView::findFileSignal, this, &MainView::findFileSlot, Qt::QueuedConnection);
    connect(this, &MainView::nextFileSignal, this, &MainView::nextFileSlot, Qt::QueuedConnection);
    connectCloudSearch();
    datePicker_->connectDate(this);
    const QDate today = QDate::currentDate();
    // Gives the span a real day before the first search, because playPosition and playbackSlot
    // take their date from its start.
    searchSpan_ = records::DaySearch(today.year(), today.month(), today.day());
}

// Changes the mode in a fixed order: the new mode is stored, pending record searches are
// superseded, recording and talk are stopped, the old mode's play is left, and only then does the
// new mode load its files. Without a sign-in the bar is put back to live and playMode_ stays as it
// was.
void MainView::workModelSlot(int iMode)
{
    QNLogPrint("%s(%d) WorkMode:%d m_iLastMode:%d\n", "MainView::workModelSlot", __LINE__, iMode, playMode_.load());
    if (!signedIn_.load()) {
        if (statusBar_ != nullptr) statusBar_->setWorkModel(kLiveMode);
        Q_EMIT tipMsgBoxSignal(tr("Please log in first."));
        return;
    }
    // Stores the new mode and fetches the old one in a single step; leaveWorkMode needs the old
    // one to know which kind of play it has to end.
    const int previous = playMode_.exchange(iMode);
    // A search of the mode before is of no use now.
    peerCalls_.supersede(Course::Records);
    if (statusBar_ != nullptr) {
        statusBar_->clearFiles();
        if (statusBar_->getRcd()) {
            rcdSlot(iMode, false);
            pauseCalls(Course::Play, kSettlePauseMs);
        }
        if (stopTalk()) pauseCalls(Course::Talk, kSettlePauseMs);
    }
    // Everything below needs the player: without it the mode is stored but no files are looked
    // for.
    if (player_ == nullptr) return;
    if (leaveWorkMode(previous, iMode)) player_->emitUpdateWind();
    if (iMode == kLocalFileMode) {
        // The change emptied the time line: a new scan brings the card's day.
        forgetCardScan();
        // scanCardFolder returns at once while tfFolder equals scannedFolder_, which is why the
        // last scan is forgotten before this call.
        scanCardFolder();
    }

    // A false result means that no known camera is selected; it only skips the closing log line,
    // and the mode stays changed.
    if (iMode == kPlaybackMode && !searchSelectedCameraRecords()) return;
    QNLogPrint("%s(%d) WorkMode:%d \n", "MainView::workModelSlot", __LINE__, iMode);
}

// Finds out where the selected camera keeps its records and starts the matching search. True means
// only that the work was set going: the location is read on the peer calls' thread, and the files
// arrive later still.
bool MainView::searchSelectedCameraRecords()
{
    const int camera = selectedCamera();
    const int index = camera == -1 ? -1 : cameras_.Find(camera);
    QnCameraRecord record;
    if (index < 0 || !cameras_.Snapshot(camera, &record)) return false;
    statusBar_->setTFAndCloudSupport(record.featureC);
    // Such a camera is not asked for its location: the card is noted as its storage and searched
    // straight away.
    if (record.featureB != 1) {
        cameras_.SetStorage(camera, kStorageCard, record.locationSetting);
        sdSearch(camera, index);
        return true;
    }
    // The flag is kept apart from the value because 0 is itself a valid answer, the card, and
    // could not also stand for a failed query.
    struct Location {
        bool read = false;
        int32_t value = 0;
    };
    // The first function runs on the peer calls' thread and touches nothing but its own copy of
    // the camera's number; the second runs on the GUI thread and may use the window's members.
    peerCalls_.request(
        Course::Records,
        [camera](const PeerCalls::Ticket&) {
            Location location;
            location.read = vqSetRecordStorageLocation(camera, &location.value) == 1;
            return location;
        },
        [this, camera, index](Location location) {
            // Taken afresh, since the camera may have been removed or its record changed while the
            // query waited.
            QnCameraRecord record;
            if (!cameras_.Snapshot(camera, &record)) return;
            // A failed query keeps the location last read.
            const int32_t storage = location.read ? location.value : record.storageLocation;
            const StorageChoice choice = ChooseStorage(storage, record);
            cameras_.SetStorage(camera, storage, choice.locationSetting);
            cameras_.SetCloudFlag(camera, choice.cloudFlag);
            if (choice.showLocation) statusBar_->setRecordLocation(choice.cloudFlag, choice.cloudFlag);
            // For example, storage 3 with a stored choice of 1 gave cloudFlag 1, so this line is
            // passed over and the cloud is searched.
            if (choice.cloudFlag == 0) sdSearch(camera, index);
            if (choice.cloudFlag == 1) cloudSearch(camera, index);
            // The notice comes on top of the search, which has already been started with the
            // location last read.
            if (!location.read) Q_EMIT tipMsgBoxSignal(tr(notices::kSearchFailed));
        });
    return true;
}

// Makes up for a search that could not run before the camera was ready. While the camera is
// offline or its information unread the flag stays set, so a later call tries again. The flag is
// cleared before the search, so further reports from the same camera do not repeat it.
void MainView::searchRecordsOnceCameraReady(int cameraId)
{
    if (!recordsAwaitSignIn_ || playMode_.load() != kPlaybackMode || cameraId != selectedCamera()) return;
    QnCameraRecord record;
    if (!cameras_.Snapshot(cameraId, &record) || record.online != 1 || record.infoRead == 0) return;
    recordsAwaitSignIn_ = false;
    searchSelectedCameraRecords();
}

// Expects a player; workModelSlot checks for one first. The result depends on the old mode alone,
// so going from playback to playback, as recordLocationSlot does, also returns true.
bool MainView::leaveWorkMode(int previous, int next)
{
    player_->setWorkMode(next);
    const int playing = playingCamera_.load();
    // -1 stands for no camera playing, in which case there is no play to leave.
    if (playing != -1) leavePlay(playing, previous);
    if (previous == kLocalFileMode && next != kLocalFileMode) {
        // A local file or a card copy plays bound to no camera; a card copy
        // also fitted the window to its pictures.
        localfileplay(-1, false);
        // A card copy's first picture is no longer awaited.
        hideWaiting();
        QNSplitfunc::layout(splitModel_, videoAboveBarRect_.size(), {player_});
    }
    return previous == kPlaybackMode || previous == kLocalFileMode;
}

// Without a picker the date is a null QDate, whose year, month and day all read 0.
VQ_FILE_SEARCH MainView::pickedDaySearch() const
{
    const QDate day = datePicker_ != nullptr ? datePicker_->selectedDate() : QDate();
    return records::DaySearch(day.year(), day.month(), day.day());
}

// Both checks come before searchSpan_ is replaced, so a refused search leaves the day that
// playPosition and playbackSlot work with.
void MainView::sdSearch(int cameraId, int index)
{
    QnCameraRecord record;
    if (!cameras_.Snapshot(cameraId, &record) || record.online != 1) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kCameraOffline));
        return;
    }
    if (record.infoRead == 0) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kWaitForInfo));
        return;
    }
    searchSpan_ = pickedDaySearch();
    Q_EMIT findFileSignal(cameraId, index, searchSpan_);
}

void MainView::showDateSlot()
{
    if (datePicker_ != nullptr) datePicker_->exec();
}

// Stops the play before the day changes, because play positions are built on searchSpan_. The
// search goes by the cloudFlag already in the record; the camera is not asked again where it
// stores.
void MainView::selectDateSlot()
{
    datePicker_->hide();
    StopPlay(0);
    const int camera = selectedCamera();
    const int index = camera == -1 ? -1 : cameras_.Find(camera);
    QnCameraRecord record;
    if (index < 0 || !cameras_.Snapshot(camera, &record)) return;
    if (record.infoRead == 0) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kWaitForInfo));
        return;
    }
    searchSpan_ = pickedDaySearch();
    if (record.cloudFlag == 1) {
        Q_EMIT findCloudFileSignal(camera, index, searchSpan_);
    } else {
        Q_EMIT findFileSignal(camera, index, searchSpan_);
    }
}

QN_NET_TIME6 MainView::playPosition() const
{
    const QN_NET_TIME6& day = searchSpan_.start;
    const int clock = clockSeconds_.load();
    // The clock counts seconds from midnight: 3725 gives 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and
    // 3725 % 60 = 5, that is 01:02:05.
    return QN_NET_TIME6{day.year, day.month, day.day, clock / 3600, clock / 60 % 60, clock % 60};
}

bool MainView::playback(int cameraId, bool on)
{
    if (!on) {
        if (cameraId == -1) {
            Q_EMIT msgBoxSignal(tr(notices::kSelectDevice));
            return false;
        }
        QnCameraRecord record;
        cameras_.Snapshot(cameraId, &record);
        return record.cloudFlag == 1 ? stopCloudPlayback(cameraId) : stopCardPlayback(cameraId);
    }
    // The empty function means that nobody waits for the outcome; startRecordFile tests it before
    // calling.
    return startPlayback(cameraId, {});
}

// False means that the play was refused with a notice and that outcome will not be called. True
// says only that a start was asked for; whether it succeeded is told through outcome.
bool MainView::startPlayback(int cameraId, std::function<void(bool)> outcome)
{
    if (cameraId == -1) {
        Q_EMIT msgBoxSignal(tr(notices::kSelectDevice));
        return false;
    }
    QnCameraRecord record;
    if (!cameras_.Snapshot(cameraId, &record)) {
        Q_EMIT msgBoxSignal(tr(notices::kSelectDevice));
        return false;
    }
    if (record.entry.shared == 1) {
        QNLogPrint("#%s(%d) You are not authorised. iCameraID:%d\n", "MainView::playback", __LINE__, cameraId);
        Q_EMIT msgBoxSignal(tr(notices::kNotAuthorised));
        return false;
    }
    const int fileCount = static_cast<int>(files_.size());
    if (fileCount < 1) {
        Q_EMIT msgBoxSignal(tr(notices::kNoRecordFile));
        return false;
    }
    // An index outside the list falls back to the first file: 5 in a list of three becomes 0. The
    // list is known not to be empty here.
    const int index = fileIndex_ >= 0 && fileIndex_ < fileCount ? fileIndex_ : 0;
    // A replay goes on where the time line was left.
    startRecordFile(cameraId, record, index, playPositionSet_ ? playPosition() : RecordStart(files_[index]),
                    std::move(outcome));
    return true;
}

// The common start for card and cloud. The caller must pass a valid index, as files_ is read
// without a check. fileIndex_ changes only once the play has started, so a failed start leaves the
// earlier file current.
void MainView::startRecordFile(int cameraId, const QnCameraRecord& record, int index, const QN_NET_TIME6& from,
                               std::function<void(bool)> then)
{
    vqSetPlayStateCallback(&MainView::onSecurity, this);
    // A copy, so that moving the start does not alter the list, and the outcome can still use the
    // entry if files_ has been replaced by then.
    QN_NET_REMOTE_FILE entry = files_[index];
    SetRecordStart(&entry, from);
    streamAlive_ = false;
    // Up while the play waits for its first picture, which closes it.
    showWaitingAtCentre();
    startWaiting_ = true;
    // Shared ending of both kinds of start. The argument told says that the person has already had
    // a notice about the failure, so the general one is left out.
    auto started = [this, cameraId, record, entry, index, then = std::move(then)](bool ok, bool told) {
        startWaiting_ = false;
        if (ok) {
            fileIndex_ = index;
            const QN_NET_TIME6 start = RecordStart(entry);
            statusBar_->updatePos(start.hour, start.minute, start.second);
            showPlaybackOn(cameraId, record);
        } else {
            hideWaiting();
            showPlaybackOff();
            if (!told) Q_EMIT tipMsgBoxSignal(tr(notices::kPlaybackFailed));
        }
        QNLogPrint("%s(%d) bResult:%d FileName:%s FileIndex:%d\n", "MainView::playback", __LINE__, ok ? 1 : 0,
                   RecordName(entry).c_str(), index);
        if (then) then(ok);
    };
    if (record.cloudFlag == 1) {
        // The cloud's several outcomes are reduced to two flags: NoSegment counts as a failure
        // already reported, any other failure gets the general notice.
        cloudPlay(cameraId, entry, record, [started = std::move(started)](CloudStart cloud) mutable {
            started(cloud == CloudStart::Started, cloud == CloudStart::NoSegment);
        });
    } else {
        startCardPlayback(cameraId, entry, [started = std::move(started)](bool ok) mutable { started(ok, false); });
    }
}

void MainView::startCardPlayback(int cameraId, const QN_NET_REMOTE_FILE& entry, std::function<void(bool)> done)
{
    // Attached before the request, because the open call on the other thread is given this
    // binding.
    const uint64_t binding = vqAttachPlayer(player_);
    playBinding_ = binding;
    lastPictureMs_ = -1;
    // A stop from here on stops this play, whether or not it has started.
    playingCamera_ = cameraId;
    peerCalls_.request(
        Course::Play,
        [cameraId, entry, binding](const PeerCalls::Ticket& ticket) {
            // A superseded ticket ends the tries early, so a start no longer wanted does not hold
            // up the calls behind it.
            for (int attempt = 0; attempt < kPlaybackAttempts && !ticket.superseded(); ++attempt) {
                QNLogPrint("%s(%d) try:%d\n", "MainView::playback", __LINE__, attempt);
                if (vqOpenPlayBack(cameraId, &entry, 0, binding) == 1) return true;
                platform::SleepMs(kSettlePauseMs);
            }
            return false;
        },
        [this, entry, done = std::move(done)](bool started) {
            // A failed start takes back the attachment, the camera and the binding set before the
            // request, all before done hears of it.
            if (started) {
                // Seconds from midnight, the same measure as the play clock: 01:02:05 gives (1 *
                // 60 + 2) * 60 + 5 = 3725.
                const auto secondOfDay = [](const QN_NET_TIME6& t) { return (t.hour * 60 + t.minute) * 60 + t.second; };
                ++cardPlayNumber_;
                cardPlayEnd_ = secondOfDay(RecordEnd(entry));
                // The entry carries the start set by startRecordFile, so this is the moment
                // playing begins, which may lie inside the file.
                cardPlayStart_ = secondOfDay(RecordStart(entry));
            } else {
                vqDetachPlayer();
                playingCamera_ = -1;
                playBinding_ = 0;
            }
            done(started);
        });
}

void MainView::showPlaybackOn(int cameraId, const QnCameraRecord& record)
{
    // The window stays black until its owner lets it draw.
    player_->hold = false;
    playingCamera_ = cameraId;
    statusBar_->setPlayBack(true);
    player_->setCamera(true, cameraId);
    player_->setPlayMode(record.entry.cameraType);
    // The string from ModelOf lives only until the end of this statement.
    player_->setCameraType(ModelOf(record).c_str());
    netTime_.SetStart();
}

void MainView::logPlayedTo(const char* function, int cameraId) const
{
    // Read once, so that the three figures logged belong to the same moment even if the clock
    // moves on.
    const int second = clockSeconds_.load();
    QNLogPrint("%s(%d) iCameraID:%d played to %02d:%02d:%02d\n", function, __LINE__, cameraId, second / 3600,
               second / 60 % 60, second % 60);
}

void MainView::showPlaybackOff()
{
    // 0 would be midnight, a possible start, so -1 marks that no card play is on.
    cardPlayStart_ = -1;
    playingCamera_ = -1;
    streamAlive_ = false;
    if (statusBar_ == nullptr) return;
    statusBar_->setPlayBack(false);
    statusBar_->setGetInfo(false);
    netTime_.SetStop();
}

// Returns true even when the camera refuses to close, since that result is known only later, on
// the calls' thread, and is merely logged.
bool MainView::stopCardPlayback(int cameraId)
{
    // Registered without its receiver: frames still in flight find nobody.
    vqSetPlayStateCallback(&MainView::onSecurity, nullptr);
    // The window leaves the play at once; the camera hears of it on the
    // calls' thread, after whatever of the play still waits there.
    vqDetachPlayer();
    peerCalls_.require(Course::Play, [cameraId](const PeerCalls::Ticket&) {
        bool stopped = false;
        // Stops at the first success. Unlike the opening loop it does not look at the ticket, so a
        // later request does not cut the closing short.
        for (int attempt = 0; attempt < kPlaybackAttempts && !stopped; ++attempt)
            stopped = vqClosePlayBack(cameraId) == 1;
        QNLogPrint("%s(%d) vqStopPlayBack iCameraID:%d bResult:%d \n", "MainView::playback", __LINE__, cameraId,
                   stopped ? 1 : 0);
    });
    // Whatever the camera says, nothing plays here any more.
    showPlaybackOff();
    return true;
}

// Does nothing after the last file: with three files and fileIndex_ 2, next is 3 and the slot
// returns.
void MainView::nextFileSlot()
{
    const int camera = selectedCamera();
    const int next = fileIndex_ + 1;
    QnCameraRecord record;
    if (camera == -1 || next >= static_cast<int>(files_.size()) || !cameras_.Snapshot(camera, &record)) return;
    // The next file plays from its start; the index moves only when it plays.
    playPositionSet_ = false;
    startRecordFile(camera, record, next, RecordStart(files_[next]), [this, camera](bool started) {
        QNLogPrint("%s(%d) iCameraID:%d FileIndex:%d bResult:%d\n", "MainView::nextFileSlot", __LINE__, camera,
                   fileIndex_, started ? 1 : 0);
    });
}

void MainView::recordLocationSlot(int iLocation)
{
    const int camera = selectedCamera();
    QnCameraRecord record;
    if (camera == -1 || !cameras_.Snapshot(camera, &record)) return;
    if (record.infoRead == 0) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kWaitForInfo));
        return;
    }
    // Only 0 (card) and 1 (cloud) are kept; anything else clears the choice.
    settings::SetRecordLocation(camera, iLocation);
    QNLogPrint("%s(%d) iCameraID:%d iLocation:%d\n", "MainView::recordLocationSlot", __LINE__, camera, iLocation);
    // Entering playback mode again drops the old search, clears the time line and asks for the
    // storage anew. The choice must be saved before this, as ChooseStorage reads it from the
    // settings.
    workModelSlot(kPlaybackMode);
}
