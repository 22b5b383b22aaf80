// Video passwords. The facade reports for every frame whether its video
// could be decrypted; a play that cannot first tries what the camera record
// keeps (or the camera's default keys), then asks the user for the custom
// key or the account the camera was first bound to. A key that works is kept
// in the camera record until the next device list.
//
// The security callback runs on an SDK thread: it reads the marks below,
// which are atomics, and only emits queued signals; showing and cancelling
// the dialog are ordered by passwordLock_.
// The stream headers go before Qt's, whose keywords would clash with their names.
#include "streams/qn_tf.h"
#include "streams/vq_cloud.h"
#include "MainView.h"

#include <string>

#include "Depend/qn_log.h"
#include "app/video_keys.h"
#include "platform/text.h"
#include "views/mp4_convert_widget.h"
#include "views/video_pwd_widget.h"

namespace {

constexpr int kSecurityLogEvery = 25;
constexpr int64_t kStopSettleMs = 200;

const char kAccountPrompt[] = QT_TRANSLATE_NOOP("MainView", "Please enter the Original binding account:");
const char kCustomKeyPrompt[] = QT_TRANSLATE_NOOP("MainView", "Please enter the customized encryption key:");
const char kWrongKey[] = QT_TRANSLATE_NOOP("MainView", "Wrong encryption key, Decrytion failed!");
const char kWrongAccount[] = QT_TRANSLATE_NOOP("MainView", "Wrong account, Decrytion failed!");
const char kSettingFailed[] = QT_TRANSLATE_NOOP("MainView", "Setting failed!");

bool AsksForAccount(int kind) { return kind == VQ_PLAY_STATE_NEED_DEFAULT || kind == VQ_PLAY_STATE_DEFAULT_WRONG; }

} // namespace

void MainView::onSecurity(int32_t state, void* user)
{
    if (user != nullptr) static_cast<MainView*>(user)->sendSecurity(state);
}

void MainView::logSecurity(int32_t state)
{
    const char* const where = "MainView::sendSecurity";
    switch (state) {
    case VQ_PLAY_STATE_NONE:
        QNLogPrint("%s(%d) vqSecurityCallback: VQ_RETURN_VALUE_PLAYER_SECURITY_OK(%d)\n", where, __LINE__, state);
        break;
    case VQ_PLAY_STATE_NEED_DEFAULT: break;
    case VQ_PLAY_STATE_DEFAULT_WRONG:
        QNLogPrint("%s(%d) vqSecurityCallback: ERROR_DEF_ERR(%d)\n", where, __LINE__, state);
        break;
    case VQ_PLAY_STATE_NEED_CUSTOM:
        QNLogPrint("%s(%d) vqSecurityCallback: ERROR_CUS_NEED(%d)\n", where, __LINE__, state);
        break;
    case VQ_PLAY_STATE_CUSTOM_WRONG:
        QNLogPrint("%s(%d) vqSecurityCallback: ERROR_CUS_ERR(%d)\n", where, __LINE__, state);
        break;
    default: QNLogPrint("%s(%d) vqSecurityCallback:%d\n", where, __LINE__, state); break;
    }
}

void MainView::sendSecurity(int32_t state)
{
    if (securityCount_.fetch_add(1) % kSecurityLogEvery == 0) logSecurity(state);
    if (state == VQ_PLAY_STATE_NONE) {
        netTime_.SetStart();
        if (player_ != nullptr) player_->hold = false;
        QnCameraRecord record;
        if (cameras_.Snapshot(playingCamera_.load(), &record) && record.hasThumbnail == 0) {
            captureEvents_[kCaptureThumbnail].Set();
        }
    }
    if (pwdDialog_ == nullptr) return;
    securityToDialog(state);
}

void MainView::securityToDialog(int32_t state)
{
    // A wrong key asks for the automatic attempt too: the play module may
    // still hold the key of the camera played before, while this camera's
    // record keeps its own.
    const bool asksForKey = state >= VQ_PLAY_STATE_NEED_DEFAULT && state <= VQ_PLAY_STATE_CUSTOM_WRONG;
    // A failed exchange leaves the attempt's current stage in `attempt`.
    AutoKeyAttempt attempt = autoKeyAttempt_.load();
    if (attempt == AutoKeyAttempt::NotMade && asksForKey &&
        autoKeyAttempt_.compare_exchange_strong(attempt, AutoKeyAttempt::Running)) {
        Q_EMIT autoSendPwdSignal(state);
        return;
    }
    if (attempt == AutoKeyAttempt::Running) return;
    if (attempt == AutoKeyAttempt::JustMade &&
        autoKeyAttempt_.compare_exchange_strong(attempt, AutoKeyAttempt::Done)) {
        return;
    }
    passwordDialogSteps(state);
}

void MainView::passwordDialogSteps(int32_t state)
{
    // The last state is swapped as the signal goes, so that a run of equal
    // reports raises one check, however far the GUI thread lags.
    auto checkOnChange = [this](int32_t reported) {
        if (pwdLastState_.exchange(reported) != reported) Q_EMIT videoPwdCheckSignal(reported);
    };
    switch (state) {
    case VQ_PLAY_STATE_NONE: checkOnChange(state); break;
    case VQ_PLAY_STATE_NEED_DEFAULT:
    case VQ_PLAY_STATE_NEED_CUSTOM: {
        std::lock_guard<std::mutex> hold(passwordLock_);
        if (!pwdDialog_->isShown() && !pwdClosedByUser_.load()) Q_EMIT showVideoPwdSignal(state);
        break;
    }
    case VQ_PLAY_STATE_DEFAULT_WRONG:
    case VQ_PLAY_STATE_CUSTOM_WRONG: {
        std::lock_guard<std::mutex> hold(passwordLock_);
        if (!pwdDialog_->isShown() && !pwdClosedByUser_.load()) Q_EMIT showVideoPwdSignal(state);
        checkOnChange(state);
        break;
    }
    default: break;
    }
}

void MainView::resetPasswordMarks()
{
    std::lock_guard<std::mutex> hold(passwordLock_);
    pwdDialog_->clear();
    securityCount_ = 0;
    pwdClosedByUser_ = false;
    pwdAccepted_ = false;
    pwdLastState_ = VQ_PLAY_STATE_NONE;
    pwdKind_ = 0;
    autoKeyAttempt_ = AutoKeyAttempt::NotMade;
}

bool MainView::sendDefaultKeys(int32_t camera, int32_t type)
{
    char name[17] = {};
    char key[32] = {};
    bool taken = true;
    if (vqGetDefaultKeyOld(camera, type, name, key) == 1) taken = vqSetSecurityOld(type, key) == 1 && taken;
    if (vqGetDefaultKey(camera, type, name, key) == 1) taken = vqSetSecurity(type, key) == 1 && taken;
    return taken;
}

void MainView::autoSendPwdSlot(int eReturn)
{
    pwdDialog_->setChkState(true);
    pwdLastState_ = -1;
    pwdKind_ = eReturn;
    bool result = false;
    const int camera = playingCamera_.load();
    QnCameraRecord record;
    if (cameras_.Snapshot(camera, &record)) {
        const controller::AutomaticKey key = controller::ChooseAutomaticKey(
            playMode_.load(), eReturn, platform::FieldText(record.customKey, sizeof record.customKey),
            platform::FieldText(record.bindAccount, sizeof record.bindAccount),
            platform::FieldText(record.entry.deviceText, sizeof record.entry.deviceText));
        switch (key.send) {
        case controller::AutomaticKey::Send::StoredKey:
            // Cloud playback keeps its keys in the cloud player, not in the facade.
            if (playMode_.load() != controller::kLiveKeyMode && record.cloudFlag == 1) {
                result = vqCloudSetCustomPwd(camera, key.text.c_str()) == 1;
            } else {
                result = vqSetSecurity(key.type, key.text.c_str()) == 1;
            }
            break;
        case controller::AutomaticKey::Send::DefaultKeys: result = sendDefaultKeys(camera, key.type); break;
        case controller::AutomaticKey::Send::Nothing: break;
        }
    }
    pwdDialog_->setChkState(false);
    autoKeyAttempt_ = AutoKeyAttempt::JustMade;
    QNLogPrint("%s(%d) bResult:%d \n", "MainView::autoSendPwdSlot", __LINE__, result ? 1 : 0);
}

void MainView::showVideoPwdSlot(int eReturn)
{
    std::lock_guard<std::mutex> hold(passwordLock_);
    // Reports of one state come in runs: the dialog already up keeps what
    // the user is typing.
    if (pwdDialog_->isShown() || pwdClosedByUser_.load()) return;
    pwdDialog_->setType(tr(AsksForAccount(eReturn) ? kAccountPrompt : kCustomKeyPrompt));
    pwdKind_ = eReturn;
    pwdDialog_->setCameraId(playingCamera_.load());
    pwdDialog_->setPwd(QString());
    pwdDialog_->setResult(QString());
    showCentred(pwdDialog_);
    pwdAccepted_ = false;
}

void MainView::submitPwdSlot(QString qsPwd)
{
    pwdDialog_->setChkState(true);
    pwdLastState_ = -1;
    const std::string text = qsPwd.left(controller::kEnteredKeyLimit).toStdString();
    const int mode = playMode_.load();
    const int kind = pwdKind_.load();
    bool set = true;
    if (mode == controller::kCardKeyMode) {
        vqCamSetTFCustomPwd(text.c_str());
    } else {
        QnCameraRecord record;
        const int camera = playingCamera_.load();
        const bool known = cameras_.Snapshot(camera, &record);
        if (mode != controller::kLiveKeyMode && known && record.cloudFlag == 1) {
            vqCloudSetCustomPwd(camera, text.c_str());
        } else {
            const std::string device = known ? platform::FieldText(record.entry.deviceText, sizeof record.entry.deviceText) : "";
            const controller::EnteredKey key = controller::EnteredKeyFor(mode, kind, text, device);
            set = vqSetSecurity(key.type, key.text.c_str()) == 1;
        }
    }
    if (!set) pwdDialog_->setResult(tr(kSettingFailed));
    pwdDialog_->setChkState(false);
}

void MainView::videoPwdCheckSlot(int eReturn)
{
    const QString entered = pwdDialog_->getPwd();
    const bool shownWithText = pwdDialog_->isShown() && !entered.isEmpty();
    switch (eReturn) {
    case VQ_PLAY_STATE_NONE: {
        const int camera = playingCamera_.load();
        if (!entered.isEmpty() && camera != -1) {
            cameras_.SetAcceptedKey(camera, AsksForAccount(pwdKind_.load()),
                                    entered.left(controller::kEnteredKeyLimit).toStdString());
        }
        if (pwdDialog_->isShown()) {
            pwdDialog_->hide();
            pwdClosedByUser_ = true;
        }
        pwdAccepted_ = true;
        pwdLastState_ = VQ_PLAY_STATE_NONE;
        break;
    }
    case VQ_PLAY_STATE_CUSTOM_WRONG:
        if (shownWithText) pwdDialog_->setResult(tr(kWrongKey));
        pwdLastState_ = eReturn;
        break;
    case VQ_PLAY_STATE_DEFAULT_WRONG:
        if (shownWithText) pwdDialog_->setResult(tr(kWrongAccount));
        pwdLastState_ = eReturn;
        break;
    default: break;
    }
}

void MainView::cancelPwdSlot()
{
    bool accepted = false;
    {
        std::lock_guard<std::mutex> hold(passwordLock_);
        pwdClosedByUser_ = true;
        accepted = pwdAccepted_.load();
    }
    // Stopping waits for the security callbacks under way, which may wait
    // for the lock: it is taken apart from the stop.
    if (!accepted) {
        StopPlay(0);
        pauseCalls(Course::Play, kStopSettleMs);
        // A conversion that wanted the key cannot go on either; the play's
        // stop does not reach it when the card was not played first.
        if (convertDialog != nullptr && convertDialog->isConverting()) stopConversion();
    }
    pwdDialog_->clear();
}
