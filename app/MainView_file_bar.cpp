// The local-file work mode's panels: the file bar that browses a copied TF
// card by year, month and day, the folder choice, the scan of a card folder
// into per-year records, and leaving the mode.

// The TF-card headers go before Qt's, whose "slots" keyword would clash with theirs.
#include "streams/qn_tf.h"

#include "MainView.h"

#include <QByteArray>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Depend/qn_log.h"
#include "app/settings_files.h"
#include "views/FilePlayWidget.h"
#include "views/mp4_convert_widget.h"
#include "views/status_bar.h"

namespace {

constexpr int kFileBarWidth = 300;
constexpr int kFileBarHeight = 320;
// Distance from the video area's lower edge up to the bar's top edge. With the bar 320 high, 411 -
// 320 leaves 91 pixels free below it.
constexpr int kFileBarAboveBottom = 411;

} // namespace

void MainView::initFileBar()
{
    fileBar = new FilePlayWidget(this);
    // QRect's right() and bottom() name the last pixel inside, hence the + 1. For a video area of
    // 1280x720 at the origin, x is 1279 + 1 - 300 = 980 and y is 719 + 1 - 411 = 309.
    const QRect rect(videoRect_.right() + 1 - kFileBarWidth, videoRect_.bottom() + 1 - kFileBarAboveBottom,
                     kFileBarWidth, kFileBarHeight);
    fileBar->init(this, QRect(0, 0, kFileBarWidth, kFileBarHeight), this);
    fileBar->setGeometry(rect);

    // Conversion progress is emitted on the TF-card module's thread; queueing makes its slot run
    // later on the GUI thread, where widgets may be touched.
    const auto queued = Qt::QueuedConnection;
    connect(this, &MainView::mp4PlaySignal, this, &MainView::mp4PlaySlot, queued);
    connect(this, &MainView::fileStateSignal, this, &MainView::fileStateSlot, queued);
    connect(this, &MainView::playTFSignal, this, &MainView::playTFSlot, queued);
    connect(this, &MainView::updateDirSignal, this, &MainView::updateDirSlot, queued);
    connect(this, &MainView::updateProgressSignal, this, &MainView::updateProgressSlot, queued);
    fileBar->setBarVisible(false);

    convertDialog = new MP4ConvertWidget(this);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen != nullptr ? screen->geometry() : QRect(0, 0, 1280, 1024);
    convertDialog->init(desktop.width(), desktop.height(), english_ ? 1 : 0);

    yearRecords.clear();
    tfDate = {};

    initTfPictures();
    // The module hands this pointer back as the user argument, which onConvertProgress casts to
    // MainView, so it has to be withdrawn in cleanUpFiles before the object goes.
    vqCamSetTFMsgCallback(&MainView::onRecordWritten, &MainView::onConvertProgress, this, 0);
    // The folder is only remembered here. Until CheckDir has filled the year records, the
    // conversion slot refuses it.
    tfFolder = QString::fromStdWString(settings::LastRecordFolder());
}

void MainView::cleanUpFiles()
{
    // A null bar means initFileBar never ran, so there are no callbacks of its own to withdraw.
    if (fileBar == nullptr) return;
    stopLocalPlay();
    // The TF-card module and the facade outlive this controller.
    vqCamSetTFMsgCallback(nullptr, nullptr, nullptr, 0);
    vqSetFileStateCallback(nullptr, nullptr);
}

// Returns the number of years found, or 0 when the folder is too short, too long or cannot be
// opened. The old list is dropped before those checks, so a refused folder never shows an earlier
// one's years.
int MainView::CheckDir(const QString& folder)
{
    fileBar->resetModel();
    yearRecords.clear();
    stopTfPlay();
    if (folder.size() < 2) return 0;
    // The length limit counts UTF-8 bytes, not characters: a name with accents or Chinese text
    // reaches it sooner.
    const QByteArray path = folder.toUtf8();
    // A shortened folder would be another folder.
    if (path.size() > kMaxCardFolderBytes) return 0;

    streams::VQ_TF_CARD_INFO info{};
    if (vqCamOpenTFCard(path.constData(), &info, signedInAccount().c_str()) != streams::kTfOk) return 0;
    QNDebugPrint("%s(%d) Device:%u\n", "MainView::CheckDir", __LINE__, info.deviceNumber);

    std::vector<int> years;
    // Zero marks an unused slot. Slots holding 2023, 0, 2021 become the list 2021, 2023 after the
    // sort.
    for (int i = 0; i < streams::kTfCardYears; ++i) {
        if (info.years[i] != 0) years.push_back(info.years[i]);
    }
    std::sort(years.begin(), years.end());
    // Records and years share their indexes, so a year skipped below still counts in the returned
    // total.
    yearRecords.assign(years.size(), FileYearRecord{});
    for (std::size_t i = 0; i < years.size(); ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", years[i]);
        streams::VQ_TF_DATE_FLAGS flags{};
        // A year whose days cannot be read keeps its place, empty.
        if (vqCamSearchTFRecord(text, &flags, sizeof flags) != streams::kTfOk) continue;
        FileYearRecord& record = yearRecords[i];
        record.year = years[i];
        // The copy brings no terminating zero; it relies on the freshly cleared record and on the
        // length check above.
        std::memcpy(record.folder, path.constData(), static_cast<std::size_t>(path.size()));
        record.language = english_ ? 1 : 0;
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 31; ++day) {
                // Months and days are stored from zero: 5 March is days[2][4]. One recorded day is
                // enough to mark its month.
                if (flags.days[month - 1][day - 1] != 1) continue;
                record.months[month - 1] = 1;
                record.days[month - 1][day - 1] = 1;
                QNDebugPrint("%s(%d) %d-%02d-%02d\n", "MainView::CheckDir", __LINE__, years[i], month, day);
            }
        }
    }
    const int count = static_cast<int>(yearRecords.size());
    fileBar->setYearList(yearRecords.data(), count);
    QNDebugPrint("iYearCount:%d \n", count);
    return count;
}

void MainView::choiceDirSlot()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Please choose the folder where data is saved:"),
                                                             QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the current folder stays as it is.
    if (folder.isEmpty()) return;
    const QFileInfo info(folder);
    if (!info.isReadable() || !info.isWritable()) {
        Q_EMIT msgBoxSignal(tr("We have no read and write access!"));
        return;
    }
    // Being queued, the change of folder is handled only after this slot has returned to the event
    // loop.
    Q_EMIT updateDirSignal(folder);
}

void MainView::localPlaySlot()
{
    if (statusBar_->getPlayBack()) localfileplay(selectedCamera(), false);
}
