/*
 * Connects the play-control document with the program in both directions. State reaches the
 * document through notifying properties, the file model and plain signals; its requests go to the
 * controller directly, except work mode and record location, which are remembered here and then
 * passed on. init must run before the signals can reach a document. A separate stopwatch measures
 * the time since startTick for the file named by setFileName.
 */
#include "status_bar.h"

#include <QCloseEvent>

#include "ui_variant.h"

namespace {

// Stores a new value; true when it differed, so that the caller notifies once.
template <typename T>
bool Assign(T& member, T value)
{
    // Helps against binding loops too: a value written back by a handler of the change signal is
    // equal by then and raises no second signal.
    if (member == value) return false;
    member = value;
    return true;
}

} // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent), host_(this, views::HostKind::Bar) {}

void StatusBar::init(QWidget* parent, const QRect& rect, QObject* controller)
{
    setParent(parent);
    if (host_.load(views::PanelUrl("PLAYCTRL.qml"),
                   {{QStringLiteral("pPlayCtrlBar"), this}, {QStringLiteral("fileModel"), &fileModel_}})) {
        Q_EMIT initFATSignal(views::kUiVariant);
        Q_EMIT setComponentSizeSignal(rect.width(), rect.height());
        host_.connectRoot(SIGNAL(workModelChangedSignal(int)), this, SLOT(workModelSlot(int)));
        host_.connectRoot(SIGNAL(rcdLocationChangedSignal(int)), this, SLOT(recordLocationSlot(int)));
        // Without a controller the bar still loads and tracks work mode and record location; the
        // other requests stay unconnected.
        if (controller) {
            // Each row is matched as text at run time, so both signatures must keep the exact
            // argument types; the compiler finds no misspelling.
            static const struct {
                const char* signal;
                const char* slot;
            } straight[] = {
                {SIGNAL(playSignal(int,bool)), SLOT(playSlot(int,bool))},
                {SIGNAL(captureSignal()), SLOT(captureSlot())},
                {SIGNAL(rcdSignal(int,bool)), SLOT(rcdSlot(int,bool))},
                {SIGNAL(streamTypeSignal(int)), SLOT(streamTypeSlot(int))},
                {SIGNAL(talkSignal(bool)), SLOT(talkSlot(bool))},
                {SIGNAL(soundSignal(bool)), SLOT(soundSlot(bool))},
                {SIGNAL(unwrapSignal(bool,int,int)), SLOT(unwrapSlot(bool,int,int))},
                {SIGNAL(unwrapTypeSignal(int,int)), SLOT(unwrapTypeSlot(int,int))},
                {SIGNAL(showDateSignal()), SLOT(showDateSlot())},
                {SIGNAL(playbackSignal(int,int,int)), SLOT(playbackSlot(int,int,int))},
                {SIGNAL(showTFViewSignal(int)), SLOT(showTFViewSlot(int))},
                {SIGNAL(showMP4Signal()), SLOT(showMP4ConvertViewSlot())},
                {SIGNAL(testSignal()), SLOT(testSlot())},
                {SIGNAL(localPlaySignal()), SLOT(localPlaySlot())},
            };
            for (const auto& link : straight) host_.connectRoot(link.signal, controller, link.slot);
        }
    }
    host_.embed(rect);
}

void StatusBar::setComponentSize(const QRect& rect)
{
    host_.resize(rect.width(), rect.height());
    Q_EMIT setComponentSizeSignal(rect.width(), rect.height());
}

QSize StatusBar::getComponentSize() const
{
    return host_.componentSize();
}

void StatusBar::setBarVisible(bool visible)
{
    setVisible(visible);
    host_.setContainerVisible(visible);
}

void StatusBar::setPlay(bool value)
{
    if (Assign(m_bPlay, value)) Q_EMIT sig_play_changed();
}
void StatusBar::setRcd(bool value)
{
    if (Assign(m_bRcd, value)) Q_EMIT sig_rcd_changed();
}
void StatusBar::setType(int value)
{
    if (Assign(m_iType, value)) Q_EMIT sig_type_changed();
}
void StatusBar::setPlayBack(bool value)
{
    if (Assign(m_bPlayBack, value)) Q_EMIT sig_playback_changed();
}
void StatusBar::setTalk(bool value)
{
    if (Assign(m_bTalk, value)) Q_EMIT sig_talk_changed();
}
void StatusBar::setTalkEnable(bool value)
{
    if (Assign(m_bTalkEnable, value)) Q_EMIT sig_talkenable_changed();
}
void StatusBar::setSound(bool value)
{
    if (Assign(m_bSound, value)) Q_EMIT sig_sound_changed();
}
void StatusBar::setSoundPause(bool value)
{
    if (Assign(m_bSoundPause, value)) Q_EMIT sig_soundpause_changed();
}
void StatusBar::setIsPano(bool value)
{
    if (Assign(m_bIsPano, value)) Q_EMIT sig_ispano_changed();
}
void StatusBar::setTilt(int value)
{
    if (Assign(m_iTilt, value)) Q_EMIT sig_tilt_changed();
}
void StatusBar::setUnwrap(bool value)
{
    if (Assign(m_bUnwrap, value)) Q_EMIT sig_unwrap_changed();
}
void StatusBar::setGetInfo(bool value)
{
    if (Assign(m_bGetInfo, value)) Q_EMIT sig_getinfo_changed();
}

void StatusBar::setFiles(const QN_NET_REMOTE_FILE* entries, int count)
{
    QVector<FileItem> items;
    // A null array, a count of zero or less, or a bar without a view leaves the list empty, so the
    // old files are dropped and the document hears 0.
    if (host_.view() && entries && count > 0) {
        items.reserve(count);
        for (int i = 0; i < count; ++i) items.append(FileItemFromRecord(entries[i], i));
    }
    // The model is filled before the signal, so a document handling the count finds the new rows
    // in place.
    fileModel_.reset(items);
    Q_EMIT updateFilesSignal(items.size());
}

void StatusBar::clearFiles()
{
    fileModel_.clear();
    Q_EMIT updateFilesSignal(0);
}

void StatusBar::updatePos(int hour, int minute, int second) { Q_EMIT updatePosSignal(hour, minute, second); }

void StatusBar::playbackAdd() { Q_EMIT playbackAddSignal(); }

// Tells the document only; workMode_ changes when the document reports back through workModelSlot.
void StatusBar::setWorkModel(int mode) { Q_EMIT setWorkModelSignal(mode); }

void StatusBar::setRecordLocation(int mode, int index) { Q_EMIT setRecordLocationSignal(mode, index); }

void StatusBar::setTFAndCloudSupport(int value) { Q_EMIT setTFAndCloudSupportSignal(value); }

void StatusBar::setTFModel(int show) { Q_EMIT setTFModelSignal(show); }

void StatusBar::setSplitModel(int mode) { Q_EMIT setSplitModelSignal(mode); }

void StatusBar::setFileName(const QString& name)
{
    if (!name.isEmpty()) fileName_ = name;
    // Happens for an empty name too; getElapsed() then gives 0 until the next startTick().
    stopwatch_.invalidate();
}

void StatusBar::startTick()
{
    // A running stopwatch is left alone: with calls at 0 s and 5 s, getElapsed() at 8 s gives
    // about 8000, not 3000.
    if (!stopwatch_.isValid()) stopwatch_.start();
}

qint64 StatusBar::getElapsed() const
{
    return stopwatch_.isValid() ? stopwatch_.elapsed() : 0;
}

QVariant StatusBar::getProperty(int index, const QString& roleName)
{
    return fileModel_.roleValue(index, roleName);
}

// The name hides QObject::setProperty for calls on a StatusBar, so C++ code that sets a property
// by name must qualify the call with the base class.
void StatusBar::setProperty(int, const QString&, const QVariant&) {}

void StatusBar::workModelSlot(int mode)
{
    // Stored before the signal, so a receiver that calls lastWorkMode() reads the new mode.
    workMode_ = mode;
    Q_EMIT workModeSignal(mode);
}

void StatusBar::recordLocationSlot(int location)
{
    recordLocation_ = location;
    Q_EMIT rcdLocationSignal(location);
}

void StatusBar::closeEvent(QCloseEvent* event)
{
    host_.close();
    QWidget::closeEvent(event);
}
