// The program OstrelS: prepares the application, the data folder, the
// settings and the language, refuses to run beside another copy of itself and
// hands over to the main window's staged loader.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QString>
#include <QTranslator>

#include <cstdint>
#include <string>

#include "Depend/ini_config.h"
#include "Depend/qn_folders.h"
#include "Depend/qn_process.h"
#include "app/Velmor.h"
#include "app/settings_files.h"
#include "app/startup_sdk.h"
#include "app/startup_settings.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "views/logged_box.h"

namespace {

// A copy closed just before gives its peers up within two seconds of its
// window going; one started meanwhile waits this long for it before it
// counts the copies that run.
constexpr int64_t kEndingCopyWaitMs = 5000;

// The stored language. The second copy has no data folder of its own (start-up
// stops before it is set), so it reads the settings where the running copy keeps them.
int StoredLanguage(bool dataFolderSet)
{
    if (dataFolderSet) return settings::LanguageValue();
    const std::string home = platform::UserDataHome();
    if (home.empty()) return -1;
    IniConfig config;
    config.SetFolder(platform::Utf8ToWide(home + "/OstrelS").c_str());
    return config.ReadIntValue(L"Setting", L"Lan");
}

// Tells the user that the program runs already, in the stored language.
int RefuseSecondCopy(bool dataFolderSet)
{
    const QString program = QCoreApplication::applicationDirPath();
    QTranslator translator;
    const int language = StoredLanguage(dataFolderSet);
    if (language == settings::kChinese) {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        translator.load(program + QStringLiteral("/qm_zh.qm"));
    } else if (language == settings::kKorean) {
        translator.load(program + QStringLiteral("/qm_kr.qm"));
    }
    QCoreApplication::installTranslator(&translator);
    ShowLoggedBox(nullptr, "RefuseSecondCopy", __LINE__, QMessageBox::Critical,
                  QCoreApplication::translate("main", "Warning"),
                  QCoreApplication::translate("main", "The program has been running process."));
    QCoreApplication::removeTranslator(&translator);
    QNDefineExit();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString program = QCoreApplication::applicationDirPath();
    app.setWindowIcon(QIcon(program + QStringLiteral("/Res/qicon")));

    // A copy on its way out (its window gone) is no copy that runs: the
    // person who closed it and starts the program again is not refused.
    platform::AwaitEndingProcessesNamed(self.toStdString(), kEndingCopyWaitMs);
    // 0 when another copy runs or no data folder can be formed: then the
    // settings files have no place and are left alone.
    bool dataFolderSet = QNDefineInit() == 1;
    if (dataFolderSet) startup::PrepareSettings();

    if (QNCountProcess(self.toStdWString().c_str()) >= 2) return RefuseSecondCopy(dataFolderSet);
    // The copy counted at the start has ended since: the folders are made now.
    if (!dataFolderSet && QNDefineInit() == 1) {
        dataFolderSet = true;
        startup::PrepareSettings();
    }
    if (!dataFolderSet) {
        // Without it nothing could be kept: no settings, no log, no recordings.
        // No daily log keeps this one: there is no folder for it.
        ShowLoggedBox(nullptr, "main", __LINE__, QMessageBox::Critical, QStringLiteral("Warning"),
                      QStringLiteral("The data folder cannot be created (APPDATA, XDG_DATA_HOME and HOME name none)."));
        return 1;
    }

    QDir::setCurrent(program);
    QCoreApplication::addLibraryPath(QStringLiteral("./plugins/"));
    QCoreApplication::addLibraryPath(QStringLiteral("./qmls/"));
    QCoreApplication::addLibraryPath(QStringLiteral("./"));

    app.setQuitOnLastWindowClosed(false);
    int result = 0;
    {
        Velmor window;
        window.startLoading();
        result = app.exec();
        // Reached only when the event loop ends on its own; the normal exit
        // leaves through Velmor::exitClientSlot. The window (with the
        // controller and its workers) goes before the SDK it uses.
    }
    startup::ReleaseSdk();
    QNDefineExit();
    return result;
}
