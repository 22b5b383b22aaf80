// The day's record files on a camera's TF card: the list that playback walks
// and the time line that shows it. Runs on the GUI thread; the camera's
// answer blocks it for up to the search's time-out.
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
    std::vector<QN_NET_REMOTE_FILE> found(kSearchCapacity);
    int count = 0;
    bool searched = false;
    if (known) {
        // Cameras that keep a record index answer a whole day at once.
        searched = record.featureA != 0
                       ? vqSearchRemoteIndexFile(iCameraID, &stSearch.start, found.data(), &count, kIndexWaitMs) == 1
                       : vqSearchRemoteFile(iCameraID, &stSearch, found.data(), &count) == 1;
    }
    count = searched ? std::clamp(count, 0, kSearchCapacity) : 0;
    files_.assign(found.begin(), found.begin() + count);
    searchSpan_ = stSearch;

    const std::vector<QN_NET_REMOTE_FILE> shown = records::TimeLineEntries(files_.data(), count, record.featureA != 0);
    if (statusBar_ != nullptr) statusBar_->setFiles(shown.data(), static_cast<int>(shown.size()));
    QNLogPrint(" %s(%d) bResult:%d Count:%d\n", "MainView::findFileSlot", __LINE__, searched ? 1 : 0, count);
    if (!searched) {
        Q_EMIT tipMsgBoxSignal(tr("Search failed, Please try again latter."));
    } else if (count == 0) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kNoRecordFile) + "\t\t\t");
    }
}
