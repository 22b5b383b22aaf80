// Play mode 2: a local MP4 file chosen in the file bar plays in the video
// window through the facade's file play. The facade reports the file's end
// and read errors on its own thread; they reach the GUI thread queued.

// The TF-card headers go before Qt's, whose "slots" keyword would clash with theirs.
#include "streams/qn_tf.h"

#include "MainView.h"

#include <QByteArray>
#include <QFileDialog>

#include "Depend/qn_log.h"
#include "views/status_bar.h"

namespace {

constexpr int kFilePlayMode = 2;
// The longest path, in bytes of narrow text, the file play takes.
constexpr int kMaxFilePathBytes = 259;

enum FileState { kFileEnded = 11, kFileReadError = 13 };
const char kFileOver[] = QT_TRANSLATE_NOOP("MainView", "File play over!");

} // namespace

bool MainView::localfileplay(int cameraId, bool on)
{
    QNLogPrint("%s(%d) bPlay:%d iCameraID:%d\n", "MainView::localfileplay", __LINE__, on ? 1 : 0, cameraId);
    if (on) {
        if (localFile.isEmpty()) return false;
        Q_EMIT mp4PlaySignal(localFile);
        return true;
    }
    stopLocalPlay();
    statusBar_->setPlayBack(false);
    return true;
}

void MainView::stopLocalPlay()
{
    // A conversion or TF-card play would go on writing or drawing behind the stopped file.
    VQ_TF_TIME none{};
    vqCamTFConvertMP4(0, &none, "");
    stopTfPlay(); // the conversion's stop leaves a TF-card play running
    vqStopPlayFile(player_);
    filePlaying_ = false;
    // The card's pictures were the controller's own: the window shows none now.
    player_->clearPicture();
}

void MainView::stopTfPlay()
{
    const int stopped = vqCamStopTF();
    if (stopped != streams::kTfOk && stopped != streams::kTfNotPlaying) return;
    // The card's pictures were the controller's own: the window shows none now.
    if (tfPlaying != 0 && player_ != nullptr) player_->clearPicture();
    tfPlaying = 0;
}

void MainView::choiceFileSlot()
{
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Please choose an MP4 file:"), recordFolder(), tr("MP4 files (*.mp4)"));
    if (file.isEmpty()) return;
    Q_EMIT mp4PlaySignal(file);
}

void MainView::mp4PlaySlot(QString qsFile)
{
    localFile = qsFile;
    vqSetFileStateCallback(&MainView::onFileState, this);
    const QByteArray path = qsFile.toUtf8();
    if (path.size() > kMaxFilePathBytes) {
        // A shortened path would name another file.
        QNLogPrint("%s(%d) path too long:%d\n", "MainView::mp4PlaySlot", __LINE__, static_cast<int>(path.size()));
        Q_EMIT tipMsgBoxSignal(tr("File read error!"));
        return;
    }
    // A file chosen while another file or a copied card plays takes its
    // place in the video window.
    if (tfPlaying != 0) stopTfPlay();
    if (filePlaying_) vqStopPlayFile(player_);
    filePlaying_ = false;
    player_->setPlayMode(kFilePlayMode);
    const bool result = vqStartPlayFile(path.constData(), 0, player_) == 1;
    if (result) {
        filePlaying_ = true;
        player_->hold = false;
        statusBar_->setPlayBack(true);
    }
    QNLogPrint("%s(%d) bResult:%d File:%s\n", "MainView::mp4PlaySlot", __LINE__, result ? 1 : 0, path.constData());
}

void MainView::onFileState(int32_t state, void* user)
{
    if (user != nullptr) Q_EMIT static_cast<MainView*>(user)->fileStateSignal(state);
}

void MainView::fileStateSlot(int iState)
{
    if (iState == kFileReadError) {
        Q_EMIT tipMsgBoxSignal(tr("File read error!"));
        return;
    }
    // The end is told once per play, also when the reader reports it again.
    if (iState != kFileEnded || !filePlaying_) return;
    filePlaying_ = false;
    statusBar_->setPlayBack(false);
    vqStopPlayFile(player_);
    QNLogPrint("%s(%d) %s\n", "MainView::fileStateSlot", __LINE__, kFileOver);
    Q_EMIT tipMsgBoxSignal(tr(kFileOver));
}
