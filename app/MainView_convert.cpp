// Conversion of a copied TF card's day into MP4 files: the dialog is opened
// on the scanned folder and the chosen day, its progress comes from the
// TF-card module's thread, and a disk running out of room stops it.

// The TF-card headers go before Qt's, whose "slots" keyword would clash with theirs.
#include "streams/qn_tf.h"

#include "MainView.h"
#include "MainView_notices.h"

#include <QByteArray>

#include "Depend/qn_folders.h"
#include "Depend/qn_log.h"
#include "Depend/qn_system.h"
#include "views/mp4_convert_widget.h"

namespace {

// Below this the conversion stops; the user is asked to make room. The text
// the user knows names 1G although the stop has always been at 200 MB.
constexpr uint32_t kLeastFreeMB = 200;
const char kDiskLow[] =
    QT_TRANSLATE_NOOP("MainView", "The disk remaining empty less than 1G bytes, please clean up the disk.");

bool ReadDiskFreeMB(const QString& folder, uint32_t* freeMB)
{
    float usedPercent = 0;
    return QNGetDiskFreeMByte(folder.toStdWString().c_str(), nullptr, freeMB, &usedPercent) >= 0;
}

} // namespace

QString MainView::recordFolder() const
{
    if (!recordDir_.isEmpty()) return recordDir_;
    wchar_t folder[260] = {};
    QNGetRecordPath(folder, 260);
    return QString::fromWCharArray(folder);
}

void MainView::showMP4ConvertViewSlot()
{
    stopTfPlay();
    // The years of the folder scanned last: a folder without recordings has
    // nothing to convert, whatever an earlier folder held.
    if (yearRecords.empty() || tfFolder.size() < 2) {
        Q_EMIT msgBoxSignal(tfFolder + "\n" + tr(notices::kNoVideoFiles));
        return;
    }
    const QString folder = recordFolder();
    const QByteArray narrow = folder.toUtf8();
    if (narrow.size() > kMaxCardFolderBytes) {
        QNLogPrint("%s(%d) output folder too long:%d\n", "MainView::showMP4ConvertViewSlot", __LINE__,
                   static_cast<int>(narrow.size()));
        // The settings' own words for a folder they cannot take.
        Q_EMIT msgBoxSignal(tr("Directory invalid.") + "\n'" + folder + "'");
        return;
    }
    QNDebugPrint(" szDir:%s\n", narrow.constData());
    // A conversion of a protected card asks for its key as a play does, and
    // again after the user closed the prompt of an earlier one.
    resetPasswordMarks();
    convertDialog->setOutput(folder, tfDate);
    convertDialog->resetProgress();
    convertDialog->show();
}

void MainView::onConvertProgress(int done, int total, void* user, int)
{
    QNDebugPrint("%s(%d) %d/%d\n", "MainView::onConvertProgress", __LINE__, done, total);
    if (user != nullptr) Q_EMIT static_cast<MainView*>(user)->updateProgressSignal(done, total);
}

void MainView::stopConversion()
{
    VQ_TF_TIME none{};
    vqCamTFConvertMP4(0, &none, "");
}

void MainView::updateProgressSlot(int iProgress, int iTotal)
{
    if (convertDialog == nullptr) return;
    if (iProgress == iTotal) {
        // Done: the dialog offers a new conversion when it opens again. A
        // failure is told with the bar where it stopped: a full one would
        // say otherwise.
        convertDialog->finishConvertSlot();
        convertDialog->resetProgress();
        convertDialog->hide();
    } else {
        convertDialog->setProValue(iProgress, iTotal);
    }
    const QString folder = recordFolder();
    uint32_t freeMB = 0;
    // A disk whose room cannot be read is no reason to stop.
    const bool known = freeSpace_ != nullptr ? freeSpace_(folder, &freeMB) : ReadDiskFreeMB(folder, &freeMB);
    if (known && freeMB < kLeastFreeMB) {
        convertDialog->stopConvertSlot();
        Q_EMIT tipMsgBoxSignal(tr(kDiskLow));
    }
}
