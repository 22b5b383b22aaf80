// The QML dialogs on the offscreen platform: what the controller sets reaches
// the documents, the documents' rules, and what comes back to the controller.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>

#include "camera_records.h"
#include "device_card.h"
#include "info_dialogs.h"
#include "notice_dialogs.h"
#include "setting_widget.h"
#include "support/file_bytes.h"
#include "support/qt_test_env.h"
#include "support/temp_folder.h"
#include "user_info_widget.h"
#include "video_pwd_widget.h"

namespace {

using qt_test::ProcessUntil;

// Drives the QML dialogs from both sides: values set on the C++ object are read back from document
// items by object name, and texts or functions set off in the document are read back as C++ state
// and signals. Root, Find, SetField and Call are the ways into a document and need initComponent
// to have run first. Text that changes by timer is awaited with ProcessUntil. QuietSettings
// replaces the warning and the folder picker of SettingWidget, so the folder rules can be tested
// unattended on temporary folders.
constexpr QSize kDialogSize(465, 285);

QQuickItem* Root(QmlDialog& dialog) { return dialog.quickView() ? dialog.quickView()->rootObject() : nullptr; }

// An item of the document by object name, through the visual tree.
QQuickItem* Find(QQuickItem* from, const QString& name)
{
    // Lets a lookup start from a missing root or a missing outer item and still end in null
    // instead of a crash.
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    // Depth first, and the first match wins. A name that repeats, like value in the information
    // rows, has to be searched from its own row. childItems follows the visual parents, which need
    // not be the QObject parents that findChild uses.
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = Find(child, name)) return found;
    return nullptr;
}

QString TextOf(QmlDialog& dialog, const QString& name)
{
    QQuickItem* item = Find(Root(dialog), name);
    // A missing item yields a marker text, so the comparison fails with the item's name in its
    // message.
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

TEST(QmlDialogs, SettersNotifyOnlyOnChange)
{
    UserInfoWidget dialog;
    QSignalSpy result(&dialog, SIGNAL(sig_result_changed()));
    QSignalSpy state(&dialog, SIGNAL(sig_loginstate_changed()));
    dialog.setResult("refused");
    dialog.setResult("refused");
    // The dialog starts in the state false, so of these three calls the first true alone is a
    // change.
    dialog.setLoginState(false);
    dialog.setLoginState(true);
    dialog.setLoginState(true);
    EXPECT_EQ(result.count(), 1);
    EXPECT_EQ(state.count(), 1);

    AboutWidget about;
    QSignalSpy version(&about, SIGNAL(sig_ver_changed()));
    QSignalSpy title(&about, SIGNAL(sig_title_changed()));
    about.setInfo("2.1.0", "20261211");
    about.setInfo("2.1.0", "20261211");
    EXPECT_EQ(version.count(), 1);
    EXPECT_EQ(title.count(), 1);
}

TEST(QmlDialogs, AboutShowsTheVersionAndKeepsItsDefaults)
{
    AboutWidget about;
    EXPECT_EQ(about.version(), "1.0.0");
    EXPECT_EQ(about.build(), "Build:11/02/2016");
    about.initComponent(nullptr, kDialogSize);
    ASSERT_NE(Root(about), nullptr);
    EXPECT_EQ(TextOf(about, "version"), "1.0.0");
    about.setInfo("3.2.1", "2026-12-11");
    EXPECT_EQ(about.title(), "About");
    EXPECT_EQ(TextOf(about, "version"), "3.2.1");
    EXPECT_EQ(TextOf(about, "build"), "Build:2026-12-11");
    EXPECT_FALSE(Find(Root(about), "build")->isVisible());
    // The empty link opens nothing.
    about.linkSlot();
    EXPECT_TRUE(about.linkAddress().isEmpty());
}

TEST(QmlDialogs, SecondInitialisationReusesTheViewAndTheDocumentFollowsTheSize)
{
    VideoLimitWidget tip;
    tip.initComponent(nullptr, kDialogSize);
    // Kept to compare after the second initialisation. The message is set between the two calls,
    // so a view built anew or a document reset would show up below as another pointer or a lost
    // text.
    QQuickView* view = tip.quickView();
    ASSERT_NE(Root(tip), nullptr);
    tip.setMsg("The daily limit is reached.");
    tip.initComponent(nullptr, QSize(400, 200));
    EXPECT_EQ(tip.quickView(), view);
    EXPECT_EQ(tip.size(), QSize(400, 200));
    EXPECT_EQ(tip.getComponentSize(), QSize(400, 200));
    EXPECT_EQ(TextOf(tip, "message"), "The daily limit is reached.");
    EXPECT_EQ(tip.title(), "Video Play Limit");
}

struct card_case {
    const char* name;
    const char* model;
    // Copied in order to the start of tfInfo. In the rows below the third and fourth are size and
    // free space, the sixth and seventh the same for the second partition.
    std::vector<int32_t> tf; // the seven card values
    // Goes to tfInfoValid; false gives NULL even when the sizes are filled in.
    bool valid;
    int language;
    const char* text;
};

TEST(IPCInfo, CardTextFollowsTheCardValues)
{
    // With the AB-X1 model both partitions add up: 12000 + 1500 = 13500 free of 30000 + 2000 =
    // 32000. A fifth value of 1 leaves the second one out, and QN-V2-HY ignores its 500 and 50
    // altogether. In language 0 a first value of 1 gives the status sentence, and 0 gives the
    // numbers.
    const card_case cases[] = {
        {"no card values", "QN-V2-HY", {1, 0, 30000, 12000, 0, 0, 0}, false, 1, "NULL"},
        {"total 0", "QN-V2-HY", {1, 0, 0, 0, 0, 0, 0}, true, 1, "NULL"},
        {"size and free", "QN-V2-HY", {1, 0, 30000, 12000, 0, 500, 50}, true, 1, "12000/30000 (MB)"},
        {"size not valid", "QN-V2-HY", {1, 1, 30000, 12000, 1, 0, 0}, true, 1, "NULL"},
        {"other maker adds the second partition",
         "AB-X1",
         {1, 0, 30000, 12000, 0, 2000, 1500},
         true,
         1,
         "13500/32000 (MB)"},
        {"other maker without a second partition",
         "AB-X1",
         {1, 0, 30000, 12000, 1, 2000, 1500},
         true,
         1,
         "12000/30000 (MB)"},
        {"Chinese with a card", "QN-V2-HY", {1, 0, 30000, 12000, 0, 0, 0}, true, 0, "系统分区运行正常"},
        {"Chinese without a card state", "QN-V2-HY", {0, 0, 30000, 12000, 0, 0, 0}, true, 0, "12000/30000 (MB)"},
    };
    for (const card_case& row : cases) {
        SCOPED_TRACE(row.name);
        QnCameraRecord record = device_test::Camera(7, "Hall", row.model);
        record.tfInfoValid = row.valid;
        std::copy(row.tf.begin(), row.tf.end(), record.tfInfo);
        EXPECT_EQ(device_card::CardCapacityText(record, row.language).toStdString(), row.text);
    }
}

TEST(IPCInfo, RowsComeFromTheCameraRecord)
{
    IPCInfoWidget info;
    info.initComponent(nullptr, kDialogSize);
    // The zeros before the model must be gone in the type row. The network name is stored as UTF-8
    // bytes and must be decoded as such, or the umlaut would come out as two characters.
    const QnCameraRecord record = device_test::InformedCamera(7, "00000QN-V2-HY", "X_V3.8.10", "B\u00fcro 5G");
    info.setDevInfo(record, 1);
    EXPECT_EQ(info.title(), "Camera Information");
    // Two steps, because the rows share the item name value; the outer search narrows the inner
    // one to a single row.
    auto value = [&](const char* row) { return Find(Find(Root(info), row), "value")->property("text").toString(); };
    EXPECT_EQ(value("typeRow"), "QN-V2-HY");
    EXPECT_EQ(value("macRow"), "dev7");
    EXPECT_EQ(value("softwareRow"), "X_V3.8.10");
    EXPECT_EQ(value("wifiRow"), QString::fromUtf8("B\u00fcro 5G"));
    EXPECT_EQ(value("cardRow"), "1200/30000 (MB)");

    // Another camera whose information was not read shows none of the first one's.
    QnCameraRecord second = device_test::Camera(8, "Gate", "QN");
    // This record does hold the model QN, but its queries are not done, so the type row stays
    // empty too. Reusing the dialog is what shows whether the old values are cleared.
    info.setDevInfo(second, 1);
    EXPECT_EQ(value("typeRow"), "");
    EXPECT_EQ(value("softwareRow"), "");
    EXPECT_EQ(value("wifiRow"), "");
    EXPECT_EQ(value("cardRow"), "NULL");
}

// Runs a document function by name.
QVariant Call(QmlDialog& dialog, const char* function)
{
    QVariant result;
    // A QML function without declared types returns a QVariant, so the return argument must have
    // that type for the call to match. It runs before invokeMethod returns, so callers can check
    // its effects at once.
    EXPECT_TRUE(QMetaObject::invokeMethod(Root(dialog), function, Q_RETURN_ARG(QVariant, result)));
    return result;
}

void SetField(QmlDialog& dialog, const char* field, const QString& text)
{
    QQuickItem* item = Find(Root(dialog), field);
    ASSERT_NE(item, nullptr) << field;
    item->setProperty("text", text);
}

TEST(UserInfo, TheFormChecksAccountAndPasswordBeforeSigningIn)
{
    UserInfoWidget dialog;
    dialog.initComponent(nullptr, kDialogSize);
    ASSERT_NE(Root(dialog), nullptr);
    dialog.setInfo("saved@example.org", "secret-1", false, false);
    EXPECT_EQ(dialog.title(), "Please Login");
    EXPECT_EQ(dialog.pwd(), ""); // not remembered, not shown
    EXPECT_EQ(Find(Root(dialog), "accountField")->property("text").toString(), "saved@example.org");
    QSignalSpy login(&dialog, SIGNAL(loginSignal(QString, QString, bool)));

    // The login spy counts over all rows, so the row that signs in has to stay last. Five
    // characters are refused and six are the least accepted.
    const struct {
        const char* account;
        const char* password;
        const char* result; // nullptr: signs in
    } rows[] = {
        {"", "secret-1", "Please input account."},
        {"user@example.org", "12345", "Password less than six characters."},
        {"user@example.org", "123456", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.password);
        SetField(dialog, "accountField", row.account);
        SetField(dialog, "passwordField", row.password);
        Call(dialog, "login");
        // Also shows that the message of the row before is gone by the time the last row signs in;
        // a null and an empty QString compare equal.
        EXPECT_EQ(dialog.result(), row.result ? QString(row.result) : QString());
        EXPECT_EQ(login.count(), row.result ? 0 : 1);
    }
    ASSERT_EQ(login.count(), 1);
    EXPECT_EQ(login.at(0).at(0).toString(), "user@example.org");
    EXPECT_EQ(login.at(0).at(1).toString(), "123456");
    EXPECT_EQ(login.at(0).at(2).toBool(), false);

    // A shown result goes when the account text changes.
    dialog.setResult("Sign-in failed");
    EXPECT_EQ(TextOf(dialog, "result"), "Sign-in failed");
    // One letter shorter than before, since assigning the same text would signal no change and the
    // result would stay.
    SetField(dialog, "accountField", "user@example.or");
    EXPECT_EQ(dialog.result(), "");

    // Signed in: "Logout", fields locked, the remembered password shown.
    dialog.setInfo("user@example.org", "123456", true, true);
    EXPECT_EQ(dialog.title(), "User Information");
    EXPECT_EQ(Find(Root(dialog), "loginButton")->property("btnText").toString(), "Logout");
    EXPECT_FALSE(Find(Root(dialog), "accountField")->isEnabled());
    EXPECT_EQ(Find(Root(dialog), "passwordField")->property("text").toString(), "123456");
    QSignalSpy logout(&dialog, SIGNAL(logoutSignal()));
    // Emits the button's own signal in place of a mouse click, so the path runs through the
    // document, where the signed-in state has to lead to logout.
    ASSERT_TRUE(QMetaObject::invokeMethod(Find(Root(dialog), "loginButton"), "imgBtnClick"));
    EXPECT_EQ(logout.count(), 1);
}

TEST(UserInfo, LoggingInHidesTheButtonAndCountsDots)
{
    UserInfoWidget dialog;
    dialog.initComponent(nullptr, kDialogSize);
    dialog.setLoginState(true);
    QQuickItem* working = Find(Root(dialog), "loggingIn");
    ASSERT_NE(working, nullptr);
    EXPECT_FALSE(Find(Root(dialog), "loginButton")->isVisible());
    EXPECT_TRUE(working->isVisible());
    // The dotted text is awaited first: the bare one could be there before the timer has moved at
    // all. Seeing it afterwards shows that the count starts over.
    EXPECT_TRUE(ProcessUntil([&] { return working->property("text").toString() == "Logging in.."; }));
    EXPECT_TRUE(ProcessUntil([&] { return working->property("text").toString() == "Logging in"; }));
}

TEST(VideoPwd, AnEmptyKeyIsRefusedAndClearForgetsEverything)
{
    VideoPwdWidget dialog;
    dialog.initComponent(nullptr, kDialogSize);
    EXPECT_EQ(TextOf(dialog, "prompt"), "Please enter the customized encryption key:");
    QSignalSpy submitted(&dialog, SIGNAL(submitSignal(QString)));
    Call(dialog, "submit");
    EXPECT_EQ(dialog.result(), "Password can not be null");
    EXPECT_EQ(submitted.count(), 0);
    SetField(dialog, "passwordField", "key-2026");
    EXPECT_EQ(dialog.result(), "");
    Call(dialog, "submit");
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), "key-2026");

    // Gives the values that clear() must reset something other than their defaults, so that the
    // checks after it can fail. The submit button is hidden while the check state is true.
    dialog.setCameraId(44);
    dialog.setChkState(true);
    EXPECT_FALSE(Find(Root(dialog), "submitButton")->isVisible());
    dialog.setResult("Wrong key");
    dialog.show();
    dialog.clear();
    EXPECT_FALSE(dialog.isShown());
    EXPECT_EQ(dialog.cameraId(), 0);
    EXPECT_EQ(dialog.getPwd(), "");
    EXPECT_EQ(dialog.result(), "");
    EXPECT_FALSE(dialog.chkState());
    EXPECT_EQ(Find(Root(dialog), "passwordField")->property("text").toString(), "");
}

TEST(NoticeDialogs, ThePlacingDialogsCentreOnTheScreenAndRelayCancel)
{
    const QRect screen(0, 0, 1280, 800);
    ReLoginWidget relogin;
    relogin.initComponent(nullptr, kDialogSize);
    relogin.centerOn(screen);
    // Integer division drops the half: 815 / 2 = 407 and 515 / 2 = 257.
    EXPECT_EQ(relogin.pos(), QPoint((1280 - 465) / 2, (800 - 285) / 2));
    EXPECT_TRUE(relogin.isModal());
    EXPECT_TRUE(relogin.windowFlags() & Qt::FramelessWindowHint);
    relogin.setMsg("Switching to the camera's server");
    EXPECT_EQ(TextOf(relogin, "message"), "Switching to the camera's server");
    QSignalSpy cancel(&relogin, SIGNAL(cancelSignal()));
    ASSERT_TRUE(QMetaObject::invokeMethod(Root(relogin), "cancelSignal"));
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_FALSE(Find(Root(relogin), "closeButton")->isVisible());
}

TEST(NoticeDialogs, WaitingBoxCentresOnThePointAndHidesWhenItsTimeIsUp)
{
    WaittingWidget wait;
    wait.initComponent(nullptr, QSize(WaittingWidget::kWidth, WaittingWidget::kHeight));
    EXPECT_EQ(wait.wait(), "Loading.");
    EXPECT_EQ(TextOf(wait, "waitText"), "Loading.");
    EXPECT_FALSE(wait.isModal()) << "a first picture that never comes would hold every click";
    wait.showWait(400, 300, 50);
    // The box is 100 by 50, and half of that is taken from the point: 400 - 50 = 350 and 300 - 25
    // = 275. The third argument is the time after which it hides by itself.
    EXPECT_EQ(wait.geometry(), QRect(350, 275, 100, 50));
    EXPECT_TRUE(wait.isShown());
    EXPECT_TRUE(ProcessUntil([&] { return !wait.isShown(); }));
    EXPECT_FALSE(wait.timerActive());

    wait.setVisible(true, 200, 100);
    EXPECT_EQ(wait.geometry(), QRect(150, 75, 100, 50));
    // Shown already: a second request moves nothing.
    wait.setVisible(true, 600, 600);
    EXPECT_EQ(wait.geometry(), QRect(150, 75, 100, 50));
    wait.setVisible(false, 0, 0);
    EXPECT_FALSE(wait.isVisible());
}

// The settings dialog with its warnings kept instead of shown.
class QuietSettings : public SettingWidget {
public:
    QStringList warnings;
    // What the folder picker gives back; empty stands for a cancelled one.
    QString picked;

protected:
    void warn(const QString& text) override { warnings << text; }
    QString chooseFolder(const QString&) override { return picked; }
};

TEST(Settings, FoldersAreCheckedBeforeTheyAreTaken)
{
    testing_support::TempFolder temp;
    const QString base = QString::fromStdString(temp.Path());
    const struct {
        const char* name;
        QString capture;
        QString record;
        QString warning; // empty: accepted
    } rows[] = {
        {"relative", "Capture", base + "/r", "Directory invalid.\n'Capture'\t\t\n"},
        {"drive letter", "D:/Capture", base + "/r", "Directory invalid.\n'D:/Capture'\t\t\n"},
        {"vertical bar", base + "/a|b", base + "/r",
         "A filename cannot contain any of the following characters:\n\\/:*?\"<>|\n"},
        {"too long to read back", base + "/" + QString(200, 'x'), base + "/r", "Directory invalid.\n'"},
        {"bad record folder", base + "/c", "rel", "Directory invalid.\n'rel'\t\t\n"},
        // Nothing can be made under /proc.
        {"capture not made", "/proc/nodir/cap", base + "/r", "Capture path does not have write permission."},
        {"record not made", base + "/c", "/proc/nodir/rec",
         "/proc/nodir/rec\nRecord path does not have write permission."},
        {"both made", base + "/c/deep", base + "/r/deep", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QuietSettings dialog;
        dialog.initComponent(nullptr, kDialogSize);
        // The paths are typed into the document and setInfo is not called, so the click has to
        // carry them to the dialog. The getters return them even when the folder is refused.
        SetField(dialog, "captureField", row.capture);
        SetField(dialog, "recordField", row.record);
        ASSERT_TRUE(QMetaObject::invokeMethod(Find(Root(dialog), "settingButton"), "imgBtnClick"));
        EXPECT_EQ(dialog.getCapture(), row.capture);
        EXPECT_EQ(dialog.getRecord(), row.record);
        if (row.warning.isEmpty()) {
            EXPECT_TRUE(dialog.warnings.isEmpty()) << dialog.warnings.join("|").toStdString();
            EXPECT_TRUE(dialog.isAccepted());
            EXPECT_TRUE(QDir(row.capture).exists());
            EXPECT_TRUE(QDir(row.record).exists());
            EXPECT_FALSE(QFile::exists(row.capture + "/test.txt"));
        } else {
            ASSERT_EQ(dialog.warnings.size(), 1);
            // Compared by its start, because the row with the long path gives only the text before
            // the path, which varies with the temporary folder.
            EXPECT_TRUE(dialog.warnings[0].startsWith(row.warning)) << dialog.warnings[0].toStdString();
            EXPECT_FALSE(dialog.isAccepted());
        }
    }
    // A vertical bar is legal in a Linux file name, so the missing folder shows that the character
    // check comes before anything is made.
    EXPECT_FALSE(QDir(base + "/a|b").exists());
}

TEST(Settings, TheWriteProbeLeavesTheUsersFilesAlone)
{
    testing_support::TempFolder temp;
    const QString folder = QString::fromStdString(temp.Path());
    // The same name the accepted row above looks for after its probe; a probe writing to that
    // fixed name would overwrite or delete this file.
    const std::string mine = temp.Path() + "/test.txt";
    const std::string notes = "the user's own notes";
    ASSERT_TRUE(testing_support::WriteFileBytes(mine, notes.data(), notes.size()));
    QuietSettings dialog;
    dialog.initComponent(nullptr, kDialogSize);
    dialog.setInfo("Setting", folder, folder, true);
    dialog.submitSlot();
    EXPECT_TRUE(dialog.isAccepted()) << dialog.warnings.join("|").toStdString();
    EXPECT_EQ(testing_support::ReadFileText(mine), notes);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"test.txt"}) << "the probe is removed";
}

TEST(Settings, UnwritableFoldersAreRefused)
{
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
    testing_support::TempFolder temp;
    const QString locked = QString::fromStdString(temp.Path()) + "/locked";
    ASSERT_TRUE(QDir().mkpath(locked));
    // Read and execute without write: the folder exists and can be entered, so writing is what has
    // to fail.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    QuietSettings dialog;
    dialog.initComponent(nullptr, kDialogSize);
    dialog.setInfo("Setting", locked, locked, true);
    dialog.submitSlot();
    // Both folders are locked, yet there is one warning: checking stops at the capture folder,
    // which comes first.
    ASSERT_EQ(dialog.warnings.size(), 1);
    EXPECT_EQ(dialog.warnings[0], "Capture path does not have write permission.");
    dialog.picked = locked;
    // Picking a folder has an access check of its own, with another message than submitSlot gives.
    dialog.viewRcdSlot();
    EXPECT_EQ(dialog.warnings.last(), "We have no read and write access!");
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(Settings, PickedFoldersAndCancelReachTheController)
{
    testing_support::TempFolder temp;
    QuietSettings dialog;
    dialog.initComponent(nullptr, kDialogSize);
    dialog.setInfo("Setting", "/old/capture", "/old/record", false);
    EXPECT_FALSE(dialog.bmp());
    EXPECT_EQ(Find(Root(dialog), "captureField")->property("text").toString(), "/old/capture");
    dialog.picked = QString::fromStdString(temp.Path());
    // A picked folder has to reach both the dialog and the text field, since the field's text is
    // what a later click on the setting button hands over.
    ASSERT_TRUE(QMetaObject::invokeMethod(Find(Root(dialog), "captureView"), "imgBtnClick"));
    EXPECT_EQ(dialog.getCapture(), dialog.picked);
    EXPECT_EQ(Find(Root(dialog), "captureField")->property("text").toString(), dialog.picked);
    dialog.picked.clear(); // the picker was cancelled
    dialog.viewRcdSlot();
    // The empty pick must not replace the old folder.
    EXPECT_EQ(dialog.getRecord(), "/old/record");
    dialog.show();
    dialog.cancelSlot();
    EXPECT_FALSE(dialog.isAccepted());
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
