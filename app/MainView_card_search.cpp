// The day's record files on a camera's TF card: the list that playback walks
// and the time line that shows it. The search waits for the camera's answer
// on the peer calls' thread; its files come back here.
#include "MainView.h"
#include "MainView_notices.h"

#include <algorithm>
#include <vector>

#include "Depend/qn_log.h"
#include "views/status_bar.h"

namespace {

// Room for every file of a day, whichever search answers.
constexpr int kSearchCapacity = 1500;
constexpr int32_t kIndexWaitMs = 10000;

} // namespace

void MainView::forgetRecordFiles()
{
    files_.clear();
    fileIndex_ = 0;
    playPositionSet_ = false;
}

void MainView::findFileSlot(int iCameraID, int, VQ_FILE_SEARCH stSearch)
{
    forgetRecordFiles();
    // A refused search leaves no earlier day's files on the time line.
    if (statusBar_ != nullptr) statusBar_->clearFiles();
    QnCameraRecord record;
    const bool known = cameras_.Snapshot(iCameraID, &record);
    if (known && record.entry.shared == 1) {
        QNLogPrint("#%s(%d) You are not authorised. iCameraID:%d\n", "MainView::findFileSlot", __LINE__, iCameraID);
        Q_EMIT msgBoxSignal(tr(notices::kNotAuthorised));
        return;
    }
    if (known && record.infoRead == 0) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kWaitForInfo));
        return;
    }
    searchSpan_ = stSearch;
    if (!known) {
        tellCardSearch(false, {}, false);
        return;
    }
    struct Found {
        bool searched = false;
        std::vector<QN_NET_REMOTE_FILE> files;
    };
    const bool indexed = record.featureA != 0;
    peerCalls_.request(
        Course::Records,
        [iCameraID, stSearch, indexed](const PeerCalls::Ticket& ticket) {
            Found found;
            found.files.resize(kSearchCapacity);
            int count = 0;
            VQ_FILE_SEARCH search = stSearch;
            // Cameras that keep a record index answer a whole day at once. A
            // later search ends the wait for it at once.
            found.searched = indexed ? vqSearchRemoteIndexFile(iCameraID, &search.start, found.files.data(), &count,
                                                               kIndexWaitMs, ticket.giveUp()) == 1
                                     : vqSearchRemoteFile(iCameraID, &search, found.files.data(), &count) == 1;
            found.files.resize(found.searched ? std::clamp(count, 0, kSearchCapacity) : 0);
            return found;
        },
        [this, indexed](Found found) { tellCardSearch(found.searched, std::move(found.files), indexed); });
}

void MainView::tellCardSearch(bool searched, std::vector<QN_NET_REMOTE_FILE> found, bool indexed)
{
    files_ = std::move(found);
    const int count = static_cast<int>(files_.size());
    const std::vector<QN_NET_REMOTE_FILE> shown = records::TimeLineEntries(files_.data(), count, indexed);
    if (statusBar_ != nullptr) statusBar_->setFiles(shown.data(), static_cast<int>(shown.size()));
    QNLogPrint(" %s(%d) bResult:%d Count:%d\n", "MainView::findFileSlot", __LINE__, searched ? 1 : 0, count);
    if (!searched) {
        Q_EMIT tipMsgBoxSignal(tr("Search failed, Please try again latter."));
    } else if (count == 0) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kNoRecordFile) + "\t\t\t");
    }
}
