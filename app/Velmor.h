// The program's top-level window. It stays invisible: the window the user sees
// is the controller MainView. Velmor owns the loading screen, the translator
// and the controller, runs the start-up steps that its loading thread asks
// for, and confirms and carries out the program's exit.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include "app/staged_loader.h"

class LoadingWidget;
class MainView;
class QCloseEvent;
class QTranslator;

class Velmor : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kLoaderWidth = 640;
    static constexpr int kLoaderHeight = 617;
    static constexpr int kExitDelayMs = 500;
    static constexpr int kStopLoaderMs = 1000;

    explicit Velmor(QWidget* parent = nullptr);
    ~Velmor() override;

    // Places the window, shows the loading screen and starts the loading thread.
    void startLoading();

    MainView* controller() const { return mainView; }
    // The application's focus, shown by the controller's title bar.
    void setAppFocus(bool focus);

Q_SIGNALS:
    void loadStepbyStepSignal(int iStep);
    void setCurPerSignal(int iCurPer);
    void tickSignal();
    void loadOverSignal();

public Q_SLOTS:
    void exitProSlot();
    void exitClientSlot();
    void loadStepbyStepSlot(int iStep);
    void tickSlot();
    void loadOverSlot();
    void setCurPerSlot(int iCurPer);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void initSDK();
    void initParam();
    void checkMonitor();
    void initLanguage();
    void createWindows();
    void initSplit();
    void init();
    void showWindows();
    void runAutoLogin();
    // A start-up failure the program cannot go on from: tells the user, then ends.
    [[noreturn]] void failStart(const QString& text);

    QTranslator* translator = nullptr;
    MainView* mainView = nullptr;
    QTimer exitTimer;
    LoadingWidget* loading = nullptr;
    QString programFolder;
    StagedLoader loader;
};

// The application's focus for `window`'s title bar; nothing without a window
// or before its controller exists.
void VelmorSetAppFocus(Velmor* window, bool focus);
