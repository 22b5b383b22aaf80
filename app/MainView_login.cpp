// Sign-in, sign-out, the saved user and the server switch. The sign-in itself
// runs on the sign-in worker; these slots prepare it and take its result.
#include "MainView.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "Depend/qn_log.h"
#include "app/settings_files.h"
#include "app/text_scramble.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "views/ListBarView.h"
#include "views/logged_box.h"
#include "views/notice_dialogs.h"
#include "views/qml_host.h"
#include "views/status_bar.h"
#include "views/title_bar.h"
#include "views/user_info_widget.h"

namespace {

// Account and password fields keep at most this many bytes.
constexpr std::size_t kAccountTextBytes = 63;

// Gives scrambled text of the same byte length as the input. The buffer has one byte more, for a
// terminator, and the resize drops it: a 5-byte name uses 6 bytes and comes back as 5.
std::string Scrambled(const std::string& plain)
{
    std::string out(plain.size() + 1, '\0');
    scrambleText(plain.c_str(), out.data());
    out.resize(plain.size());
    return out;
}

// The reverse of Scrambled, with the same spare byte. Empty input gives an empty string, which
// showLoginDlgSlot relies on when it tests for a saved password.
std::string Unscrambled(const std::string& stored)
{
    std::string out(stored.size() + 1, '\0');
    unscrambleText(stored.c_str(), out.data());
    out.resize(stored.size());
    return out;
}

// UTF-8 text cut to `bytes` without splitting a character, into a fixed field.
void CopyField(const QString& text, char* field, std::size_t size)
{
    const QByteArray utf8 = text.toUtf8();
    // One byte of the field is held back for the terminator, so size must be at least 1; with 0
    // the subtraction would wrap round.
    const std::size_t keep = platform::Utf8PrefixLength(std::string_view(utf8.constData(), utf8.size()), size - 1);
    // Clearing the whole field first ends the text with a zero and leaves no tail of a longer,
    // earlier text behind a shorter one.
    std::memset(field, 0, size);
    std::memcpy(field, utf8.constData(), keep);
}

} // namespace

// Fills the sign-in dialog from the stored settings, shows it, and submits it at once when a
// remembered password was found and nobody is signed in.
void MainView::showLoginDlgSlot()
{
    const int64_t started = clock_.MonotonicMs();
    const std::string scrambledName = settings::UserName();
    const std::string user = Unscrambled(scrambledName);
    const bool remember = settings::RememberFlag() == 1;
    std::string password;
    if (remember) {
        wchar_t stored[129] = {};
        // The password is filed under the scrambled user name, the same key saveUser writes, so
        // the name is looked up as stored and not in its plain form. The 129 counts wide
        // characters, not bytes.
        if (settings::SavedPassword(platform::Utf8ToWide(scrambledName), stored, 129) == 1) {
            password = Unscrambled(platform::WideToUtf8(stored));
        }
    }
    userDialog_->setInfo(QString::fromStdString(user), QString::fromStdString(password), remember,
                         signedIn_.load());
    showCentred(userDialog_);
    // The exchange empties signInDrawn_ as it hands it over, so it is used for one opening of the
    // dialog and later openings skip this step.
    if (signInDrawn_)
        views::AfterNextFrame(userDialog_->quickView(), this, views::kFirstFrameBoundMs,
                              std::exchange(signInDrawn_, {}));
    // An empty saved password leaves the dialog open for the user instead of
    // signing in with nothing.
    if (remember && !signedIn_.load() && !password.empty()) {
        // Raised before the dialog submits, because MainView::loginSlot takes the flag and clears
        // it to tell this sign-in from one the user typed.
        automaticSignIn_ = true;
        userDialog_->loginSlot();
    }
    QNDebugPrint("%s(%d) %dms\n", "MainView::showLoginDlgSlot", __LINE__,
                 static_cast<int>(clock_.MonotonicMs() - started));
}

void MainView::userSlot() { openUserDialog(); }

// Shows the dialog with the stored name but a blank password, and starts no sign-in. A failed
// server switch ends here too.
void MainView::openUserDialog()
{
    const std::string user = Unscrambled(settings::UserName());
    userDialog_->setInfo(QString::fromStdString(user), QString(), settings::RememberFlag() == 1, signedIn_.load());
    showCentred(userDialog_);
}

// Checks the request, puts the credentials into account_ and raises kSignIn for the worker; the
// outcome arrives in loginOverSlot. The unnamed last argument is ignored: whether to remember the
// user is read from the dialog once the sign-in has succeeded.
void MainView::loginSlot(QString qsUser, QString qsPwd, bool)
{
    // Taken before any early return, so a refused automatic attempt cannot leave the flag up for a
    // later manual one.
    const bool automatic = std::exchange(automaticSignIn_, false);
    if (signedIn_.load() && signResult_.load() > 0) {
        userDialog_->hide();
        QNLogPrint("Server Already Login\n");
        return;
    }
    if (qsUser.isEmpty() || qsPwd.isEmpty()) return;
    userDialog_->setLoginState(true);
    {
        // account_ is read under this same lock in signedInAccount and saveUser. The inner block
        // releases it before anything is queued.
        std::lock_guard<std::mutex> hold(accountLock_);
        // CopyField keeps one byte of the size it is given for the terminator, so 64 leaves the 63
        // bytes of text.
        CopyField(qsUser, account_.account, kAccountTextBytes + 1);
        CopyField(qsPwd, account_.password, kAccountTextBytes + 1);
    }
    // After a sign-out or a server switch still on their way to the servers.
    peerCalls_.require(
        Course::Account, [](const PeerCalls::Ticket&) {},
        [this, automatic] {
            // The job queued on the Account course is empty: it only holds this continuation back
            // until earlier account work is done. The flag is set before the raise, so the sign-in
            // finds the value of its own attempt.
            signInWaitsForStartUp_ = automatic;
            raiseAsync(kSignIn);
        });
}

std::string MainView::signedInAccount()
{
    std::lock_guard<std::mutex> hold(accountLock_);
    return platform::FieldText(account_.account, sizeof account_.account);
}

// Copies the credentials out under the lock and writes the settings after releasing it. Without
// remember, an empty text replaces the password stored under this name, so an earlier one does not
// stay behind.
void MainView::saveUser(bool remember)
{
    std::string account, password;
    {
        std::lock_guard<std::mutex> hold(accountLock_);
        account = platform::FieldText(account_.account, sizeof account_.account);
        password = platform::FieldText(account_.password, sizeof account_.password);
    }
    if (account.empty()) return;
    const std::string name = Scrambled(account);
    // The store refuses some value names; the sign-in still stands, only the
    // password is not kept.
    if (settings::SetUser(name, remember ? 1 : 0) != 1) {
        QNLogPrint("%s(%d) the user name cannot be stored\n", "MainView::saveUser", __LINE__);
    }
    const std::string kept = remember ? Scrambled(password) : std::string();
    if (settings::SetSavedPassword(platform::Utf8ToWide(name), platform::Utf8ToWide(kept)) != 1) {
        QNLogPrint("%s(%d) the password cannot be stored under this user name\n", "MainView::saveUser", __LINE__);
    }
}

// Takes the worker's result on success and failure alike, and in both cases ends the login state
// that loginSlot switched on.
void MainView::loginOverSlot(bool bValue, QString qsMsg)
{
    if (bValue) {
        userDialog_->hide();
        saveUser(userDialog_->getAuto());
        titleBar_->setUser(true, tr("Logout"));
        if (!screenColoursEnough()) Q_EMIT tipMsgBoxSignal(tr("不支持DirectDraw显示"));
        deviceListOwed_ = false;
        // Each sign-in gets a new number, so the third one wants list 3, while logoutSlot sets 0
        // for no list wanted. It is set before kDeviceList is raised.
        listWanted_ = ++signIns_;
        raiseAsync(kDeviceList);
        // Signed in again with the bar still in the local-file mode: the
        // card's day comes back (one the mode shows already stays, with its play).
        if (playMode_.load() == kLocalFileMode) scanCardFolder();
    } else {
        userDialog_->setResult(qsMsg);
    }
    userDialog_->setLoginState(false);
    // Comes last because a failed switch opens the dialog afresh and has to put the message there
    // again.
    if (switchingServer_) finishServerSwitch(bValue, qsMsg);
    QNLogPrint("%s(%d) bValue:%d LoginMsg:%s\n", "MainView::loginOverSlot", __LINE__, bValue ? 1 : 0,
               qsMsg.toUtf8().constData());
}

// Drops the local state at once and tells the servers afterwards through the Account course. The
// list and window are reset even when nobody was signed in.
void MainView::logoutSlot()
{
    const int64_t started = clock_.MonotonicMs();
    if (signedIn_.load()) {
        signedIn_ = false;
        deviceListOwed_ = false;
        listWanted_ = 0;
        // Stays up while the play is stopped and the camera and file records are cleared.
        stopAll_ = true;
        StopPlay(0);
        // The account's records go with it, a search still waiting too.
        peerCalls_.supersede(Course::Records);
        cameras_.Clear();
        forgetRecordFiles();
        stopAll_ = false;
        signResult_ = 0;
        netTime_.ClearUser();
        // The servers hear of it after the play's stop; the dialog and the
        // title follow their answer.
        peerCalls_.require(
            Course::Account, [](const PeerCalls::Ticket&) { return vqSignOut(); },
            [this, started](int result) {
                QNLogPrint("%s(%d) vqSignOut:%d\n", "MainView::logoutSlot", __LINE__, result);
                // The answer may come after a new sign-in, whose title and dialog must then be
                // left alone. A failed sign-out leaves them unchanged as well.
                if (result == 1 && !signedIn_.load()) {
                    userDialog_->hide();
                    titleBar_->setUser(false, tr("Login here"));
                }
                QNLogPrint("%s(%d)_%s Result:%d Time:%dms\n", "MainView::logoutSlot", __LINE__, "logout", result,
                           static_cast<int>(clock_.MonotonicMs() - started));
            });
    }
    listBar_->resetModel();
    if (player_ != nullptr) {
        player_->stop();
        statusBar_->setPlay(false);
        statusBar_->clearFiles();
        forgetCardScan();
        saveUser(userDialog_->getAuto());
        signedIn_ = false;
    }
}

void MainView::userDlgCancelSlot() { userDialog_->hide(); }

void MainView::serverChangeSlot(int iCameraID) { Q_EMIT serverChangeSignal(iCameraID); }

// Signs out, restarts the library for the camera's region on the calls' thread, then raises
// kConnect. switchingServer_ stays set until finishServerSwitch runs.
void MainView::serverSwitchSlot(int iCameraID)
{
    const auto answer =
        ShowLoggedBox(this, "MainView::serverSwitchSlot", __LINE__, QMessageBox::Question, tr("Warning"),
                      tr("The camera is connected to a different sever, please re-login to jump to the same server."),
                      QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    reloginPending_ = true;
    switchingServer_ = true;
    QnCameraRecord record;
    // The extra zeroed byte terminates a region that fills its whole field. The copy is made
    // before logoutSlot, which clears cameras_.
    char region[sizeof record.entry.region + 1] = {};
    if (cameras_.Snapshot(iCameraID, &record)) std::memcpy(region, record.entry.region, sizeof record.entry.region);
    logoutSlot();
    QNLogPrint("%s(%d) Server logoutSlot\n", "MainView::serverSwitchSlot", __LINE__);
    serverConnected_ = false;
    // Captured by value, the array gives each lambda its own copy, still valid after this slot has
    // returned.
    std::array<char, sizeof region> regionText{};
    std::memcpy(regionText.data(), region, sizeof region);
    peerCalls_.require(
        Course::Account,
        [regionText](const PeerCalls::Ticket&) {
            platform::SleepMs(100);
            vqCleanUp();
            QNLogPrint("%s(%d) Server vqCleanUp\n", "MainView::serverSwitchSlot", __LINE__);
            platform::SleepMs(100);
            return vqInit(regionText.data()) == 1;
        },
        [this, regionText](bool initialised) {
            if (initialised) {
                // The region is kept and saved only once vqInit has succeeded, so a failed switch
                // leaves the former one in place.
                std::memcpy(region_, regionText.data(), regionText.size());
                settings::SetRegionCode(regionText.data());
                raiseAsync(kConnect);
            } else {
                // Result 2 leads reLoginSlot to finishServerSwitch, which ends the switch.
                Q_EMIT reLoginSignal(2, tr("Login failed! Please re-login."));
            }
        });
}

// Drives the re-login box by code: 3 shows it with a message, 0 changes the text of a box already
// shown, 1 resets it, and 2 ends a running switch as failed.
void MainView::reLoginSlot(int iResult, QString qsMsg)
{
    if (reLoginDialog_ == nullptr) return;
    QNLogPrint("%s(%d) iResult:%d msg:%s\n", "MainView::reLoginSlot", __LINE__, iResult, qsMsg.toUtf8().constData());
    switch (iResult) {
    case 0:
        if (reLoginDialog_->isShown()) reLoginDialog_->setMsg(qsMsg);
        break;
    case 2:
        // The switch could not reach the new server: nothing signs in.
        if (reLoginDialog_->isShown()) reLoginDialog_->setMsg(qsMsg);
        if (switchingServer_) finishServerSwitch(false, qsMsg);
        break;
    case 1:
        reLoginDialog_->setCode(0);
        reLoginDialog_->setMsg(QString());
        break;
    case 3:
        reLoginDialog_->setCode(1);
        reLoginDialog_->setMsg(qsMsg);
        showCentred(reLoginDialog_);
        break;
    default: break;
    }
}

// Hides the box only. A running switch goes on, and its result still reaches finishServerSwitch.
void MainView::cancelReLoginSlot() { reLoginDialog_->hide(); }

void MainView::finishServerSwitch(bool signedIn, const QString& failure)
{
    // The re-login box has no button of its own: it would hold the whole
    // window. A switch that did not sign in leaves the user at the sign-in.
    switchingServer_ = false;
    reLoginDialog_->hide();
    if (signedIn) return;
    openUserDialog();
    if (!failure.isEmpty()) userDialog_->setResult(failure);
}

// Keeps serverConnected_, which the live start, play button and stream type slots check before
// they ask anything of a camera. Other results are only logged and leave it as it was.
void MainView::serverConnectSlot(int iResult)
{
    if (iResult == VQ_MSG_SERVER_OFFLINE) {
        serverConnected_ = false;
        QNLogPrint("%s(%d) VQ_MSG_SERVER_OFFLINE\n", "MainView::serverConnectSlot", __LINE__);
    } else if (iResult == VQ_MSG_SERVER_ONLINE) {
        serverConnected_ = true;
        vqSetLensToPlayer(player_);
        QNLogPrint("%s(%d) VQ_MSG_SERVER_ONLINE\n", "MainView::serverConnectSlot", __LINE__);
    } else {
        QNLogPrint("%s(%d) iResult:%d\n", "MainView::serverConnectSlot", __LINE__, iResult);
    }
}
