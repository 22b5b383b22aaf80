// The day's record files of a camera that keeps its records in cloud
// storage: the camera's order, its download folder and the day's segments
// from the cloud player, turned into the list that the time line shows and
// playback walks. The order and the index download wait on the peer calls'
// thread; their answers come back here.
// The stream headers before Qt's: its keywords would clash with their names.
#include "streams/vq_cloud.h"

#include "MainView.h"
#include "MainView_notices.h"

#include <algorithm>
#include <string>

#include <QDate>

#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "app/cloud_record_file.h"
#include "platform/paths.h"
#include "views/select_date_widget.h"
#include "views/status_bar.h"

namespace {

constexpr int kTempPathCapacity = 4096;
// More than a day of one-minute segments.
constexpr std::size_t kMostCloudFiles = 2000;

// "<data folder>/Temp/<camera id>/", created when missing; empty when it
// cannot be had.
std::string CameraDownloadFolder(int cameraId)
{
    char temp[kTempPathCapacity] = {};
    if (QNGetTempPathA(temp, kTempPathCapacity) != 1 || temp[0] == '\0') return {};
    const std::string folder = std::string(temp) + std::to_string(cameraId) + "/";
    return platform::MakeDirectories(folder) ? folder : std::string();
}

} // namespace

void MainView::connectCloudSearch()
{
    connect(this, &MainView::findCloudFileSignal, this, &MainView::findCloudFileSlot, Qt::QueuedConnection);
}

void MainView::cloudSearch(int cameraId, int index)
{
    // Without a picker the day is today.
    const QDate picked = datePicker_ != nullptr ? datePicker_->selectedDate() : QDate();
    const QDate day = picked.isValid() ? picked : QDate::currentDate();
    struct Order {
        bool read = false;
        QN_NET_CLOUD_TIME time{};
    };
    peerCalls_.request(
        Course::Records,
        [cameraId](const PeerCalls::Ticket&) {
            Order order;
            order.read = vqCloudOrder(cameraId, &order.time) == 1;
            return order;
        },
        [this, cameraId, index, day](Order order) {
            if (!order.read) {
                Q_EMIT tipMsgBoxSignal(tr("Order search failed."));
                return;
            }
            cameras_.SetCloudOrder(cameraId, order.time);
            if (CameraDownloadFolder(cameraId).empty()) {
                Q_EMIT tipMsgBoxSignal(tr("Directory create failed."));
                return;
            }
            searchSpan_ = records::DaySearch(day.year(), day.month(), day.day());
            Q_EMIT findCloudFileSignal(cameraId, index, searchSpan_);
        });
}

void MainView::findCloudFileSlot(int iCameraID, int, VQ_FILE_SEARCH stSearch)
{
    forgetRecordFiles();
    cloudFiles_.clear();
    searchSpan_ = stSearch;
    struct Found {
        int error = -1; // stays a failure when no cloud player could answer
        std::vector<VQ_CLOUD_FILE> segments;
    };
    peerCalls_.request(
        Course::Records,
        [iCameraID, stSearch](const PeerCalls::Ticket& ticket) {
            Found found;
            // A later search ends it at once, given before its transfer began as well.
            vqCloudSearchFile(iCameraID, records::CloudDaySpan(stSearch), &found.error, ticket.giveUp());
            if (found.error != 0 || ticket.superseded()) return found;
            // A day of one-minute segments fills more than one page.
            constexpr int kPage = streams::CloudPlayer::kPageSize;
            bool restart = true;
            while (found.segments.size() < kMostCloudFiles) {
                VQ_CLOUD_FILE* page = nullptr;
                int count = 0;
                int listError = 0;
                vqCloudGetFileList(iCameraID, restart ? 1 : 0, &page, &count, &listError);
                restart = false;
                if (page == nullptr) count = 0;
                count = std::clamp(count, 0, kPage);
                found.segments.insert(found.segments.end(), page, page + count);
                if (count < kPage) break;
            }
            if (found.segments.size() > kMostCloudFiles) found.segments.resize(kMostCloudFiles);
            return found;
        },
        [this, iCameraID](Found found) { tellCloudSearch(iCameraID, found.error, std::move(found.segments)); });
}

void MainView::tellCloudSearch(int cameraId, int error, std::vector<VQ_CLOUD_FILE> segments)
{
    cloudFiles_ = std::move(segments);
    const int count = static_cast<int>(cloudFiles_.size());
    files_.reserve(cloudFiles_.size());
    for (const VQ_CLOUD_FILE& segment : cloudFiles_) files_.push_back(records::CloudRecordFile(segment));

    if (statusBar_ != nullptr) statusBar_->setFiles(files_.data(), static_cast<int>(files_.size()));
    QNLogPrint(" %s(%d) iCameraID:%d nError:%d Count:%d\n", "MainView::findCloudFileSlot", __LINE__, cameraId, error,
               count);
    // A failed search says why; its empty list is no news of its own.
    if (const char* tip = records::CloudSearchTip(error)) {
        Q_EMIT tipMsgBoxSignal(tr(tip));
    } else if (count == 0) {
        Q_EMIT tipMsgBoxSignal(tr(notices::kNoRecordFile) + "\t\t\t");
    }
}
