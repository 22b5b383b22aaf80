#include "app/Velmor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTranslator>

#include <cstdlib>
#include <new>

#include "Depend/qn_log.h"
#include "Depend/qn_system.h"
#include "app/MainView.h"
#include "app/ProjectDef.h"
#include "app/settings_files.h"
#include "app/startup_sdk.h"
#include "app/startup_settings.h"
#include "platform/processes.h"
#include "views/loading_widget.h"
#include "views/logged_box.h"

namespace {

// The pause around showing the main window, which lets the panels settle.
constexpr unsigned long kShowPauseMs = 100;

QRect DesktopRect()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 0, 0);
}

} // namespace

Velmor::Velmor(QWidget* parent)
    : QMainWindow(parent),
      loader({[this](int step) { Q_EMIT loadStepbyStepSignal(step); },
              [this](int percent) { Q_EMIT setCurPerSignal(percent); }, [this] { Q_EMIT tickSignal(); },
              [this] { Q_EMIT loadOverSignal(); }})
{
    setObjectName(QStringLiteral("OviantClass"));
    resize(600, 400);
    setWindowTitle(QString());
}

Velmor::~Velmor()
{
    loader.stop(kStopLoaderMs);
    delete loading;
    delete mainView;
    delete translator;
}

void Velmor::startLoading()
{
    const QRect desktop = DesktopRect();
    setGeometry((desktop.width() - kLoaderWidth) / 2, (desktop.height() - kLoaderHeight) / 2, kLoaderWidth,
                kLoaderHeight);

    loading = new LoadingWidget();
    loading->centerIn(desktop.width(), desktop.height());
    loading->setBackground();
    loading->show();
    loading->startProgress();

    // Emitted on the loading thread: every step and every progress value
    // crosses to the GUI thread as a queued call.
    connect(this, &Velmor::loadStepbyStepSignal, this, &Velmor::loadStepbyStepSlot);
    connect(this, &Velmor::setCurPerSignal, this, &Velmor::setCurPerSlot, Qt::QueuedConnection);
    connect(this, &Velmor::tickSignal, this, &Velmor::tickSlot, Qt::QueuedConnection);
    connect(this, &Velmor::loadOverSignal, this, &Velmor::loadOverSlot);
    if (!loader.start()) QNLogPrint("%s(%d) the loading thread did not start\n", "Velmor::startLoading", __LINE__);
}

void Velmor::loadStepbyStepSlot(int iStep)
{
    switch (iStep) {
        case 0: initSDK(); break;
        case 1: initParam(); break;
        case 2: checkMonitor(); break;
        case 3: initLanguage(); break;
        case 4: createWindows(); break;
        case 5: initSplit(); break;
        case 6: init(); break;
        case 7: showWindows(); break;
        case 8: runAutoLogin(); return; // done once the sign-in has drawn
        case 9: QNWriteSystemReport(); break;
        case 10: break; // the mouse needs no listener of its own
        default:
            ShowLoggedBox(this, "Velmor::loadStepbyStepSlot", __LINE__, QMessageBox::Critical, tr("Exception"),
                          QStringLiteral("loadStepbyStepSlot"));
            break;
    }
    loader.stepDone();
}

void Velmor::initSDK() { startup::InitSdk(); }

void Velmor::initParam()
{
    mainView = nullptr;
    InitProjectDef();
    programFolder = QString::fromWCharArray(ProjectExePath());
    // Each replaces an unusable folder by the default and writes it back.
    settings::UsableCaptureFolder();
    settings::UsableRecordFolder();
    startup::InstallPlaceholderPictures();
}

void Velmor::checkMonitor()
{
    if (EnumDisplayMonitors() > 0) return;
    failStart(tr("The screen is not detected."));
}

void Velmor::initLanguage()
{
    const int language = settings::LanguageValue();
    if (translator == nullptr) translator = new QTranslator(this);
    if (language == settings::kChinese || language == settings::kKorean) {
        if (language == settings::kChinese) QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        const QString file = language == settings::kChinese ? QStringLiteral("/qm_zh.qm") : QStringLiteral("/qm_kr.qm");
        if (!translator->load(programFolder + file))
            QNLogPrint("%s(%d) %s not loaded\n", "Velmor::initLanguage", __LINE__, qPrintable(programFolder + file));
        QCoreApplication::installTranslator(translator);
    } else {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    QNLogPrint("%s(%d) Lan:%d\n", "Velmor::initLanguage", __LINE__, language);
}

void Velmor::createWindows()
{
    QElapsedTimer took;
    took.start();
    mainView = new (std::nothrow) MainView();
    if (mainView == nullptr) failStart(tr("The widget create failed!"));
    Q_EMIT tickSignal();
    mainView->layout(this, 0);
    connect(mainView, &MainView::exitAppSignal, this, &Velmor::exitProSlot);
    Q_EMIT tickSignal();
    QNLogPrint("%s(%d) dwTime:%d\n", "Velmor::createWindows", __LINE__, static_cast<int>(took.elapsed()));
}

void Velmor::initSplit()
{
    if (mainView == nullptr) return;
    mainView->initSplit();
    QNLogPrint("%s(%d)\n", "Velmor::initSplit", __LINE__);
}

void Velmor::init()
{
    if (mainView) mainView->init();
}

void Velmor::showWindows()
{
    if (mainView == nullptr) return;
    mainView->showPanels();
    QThread::msleep(kShowPauseMs);
    mainView->show();
    QThread::msleep(kShowPauseMs);
}

void Velmor::runAutoLogin()
{
    // The sign-in dialog reads the remember flag itself and decides.
    settings::RememberFlag();
    if (mainView)
        mainView->runAutoLogin([this] { loader.stepDone(); });
    else
        loader.stepDone();
}

void Velmor::failStart(const QString& text)
{
    ShowLoggedBox(this, "Velmor::failStart", __LINE__, QMessageBox::Critical, tr("Exception"), text);
    // From the GUI thread while the loading thread waits for this step: it
    // is stopped first so that no thread runs on into the process's end.
    loader.stop(kStopLoaderMs);
    startup::ReleaseSdk();
    std::exit(0);
}

void Velmor::tickSlot() { QCoreApplication::processEvents(); }

void Velmor::loadOverSlot()
{
    if (loading == nullptr) return;
    loading->close();
    delete loading;
    loading = nullptr;
}

void Velmor::setCurPerSlot(int iCurPer)
{
    if (loading) loading->setStep(iCurPer);
}

void Velmor::exitProSlot() { close(); }

void Velmor::closeEvent(QCloseEvent* event)
{
    QMessageBox question(QMessageBox::Question, tr("Exiting..."),
                         tr("This operation will exit program.\nContinue to quit the program please choice Yes?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    // The text names the button: both in the program's language.
    question.button(QMessageBox::Yes)->setText(tr("Yes"));
    question.button(QMessageBox::No)->setText(tr("No"));
    question.setDefaultButton(QMessageBox::Yes);
    question.setEscapeButton(QMessageBox::No);
    if (ExecLoggedBox(question, "Velmor::closeEvent", __LINE__) != QMessageBox::Yes) {
        if (mainView) mainView->setCloseGuard(true);
        event->ignore();
        return;
    }
    event->accept();
    exitTimer.setSingleShot(true);
    connect(&exitTimer, &QTimer::timeout, this, &Velmor::exitClientSlot, Qt::UniqueConnection);
    exitTimer.start(kExitDelayMs);
}

void Velmor::exitClientSlot()
{
    // A copy started from now on waits for this one to end rather than
    // being refused as a second copy.
    platform::MarkThisProcessEnding();
    // The window goes as soon as the user chose to quit: what the exit still
    // waits for (peers slow to answer the stops and the sign-out, the
    // workers' ends) happens without a window that cannot answer.
    if (mainView) mainView->hide();
    loader.stop(kStopLoaderMs);
    if (mainView) mainView->cleanUP();
    // The SDK's threads end before the controller they report to goes.
    startup::ReleaseSdk();
    if (mainView) {
        // Closing is now the shutdown's, not a question to the user again.
        mainView->setCloseGuard(false);
        mainView->close();
        delete mainView;
        mainView = nullptr;
    }
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    delete loading;
    loading = nullptr;
    std::exit(0);
}

void Velmor::setAppFocus(bool focus)
{
    if (mainView != nullptr) mainView->setAppFocus(focus);
}

void VelmorSetAppFocus(Velmor* window, bool focus)
{
    if (window != nullptr) window->setAppFocus(focus);
}
