// The TF-card play module's pack, callbacks, camera lock and stream head.
#include "vqSDK/VlrIPCRcd/vlr_ipc_rcd.h"

#include "streams/montage.h"

namespace {

// The values go by position. The last four are all strings, so two of them swapped would still
// compile and give the wrong texts.
const realplay::NetPlayModule::Traits kTraits{
    RES_PACK_USER_IPCRCD,
    IPCRCD_MARKS,
    {false, false},
    "PlayCtrl",
    "Command operate error(%s)",
    "Unkock a camera error",
    "Not be playing",
};

} // namespace

VlrIPCRcd::VlrIPCRcd(const platform::Clock& clock) : NetPlayModule(kTraits), pacing_(clock) {}

VlrIPCRcd::~VlrIPCRcd()
{
    // The stop comes before the unlock, because SendCtrl refuses it once the pack has no owner.
    if (channel_ && Pack() != nullptr && OwnsPack()) {
        if (Playing()) SendCtrl("stop", nullptr, nullptr);
        UnlockCamera();
    }
    pacing_.Release();
}

// Undoes a claim when locking fails midway. The owner is cleared last, so the pack stays claimed
// until the hub calls are done.
void VlrIPCRcd::ReleaseCamera()
{
    Model<VLR_MODEL_SET_PLAYBACK_DATA>(12)(RES_PACK_USER_IPCRCD, nullptr, nullptr, 0);
    Model<VLR_MODEL_PLAIN>(3)(RES_PACK_USER_IPCRCD);
    Pack()->owner = RES_PACK_USER_NONE;
}

// A failed step leaves the earlier ones in place; LockCamera then calls StopPacing to undo them.
// The callbacks are set before Play, so that no released frame finds them absent.
bool VlrIPCRcd::StartPacing()
{
    if (pacing_.BindQueue(channel_->queue) != 1) return false;
    pacing_.SetMsgCallBack(&OnPacingMessage, Self(), 0);
    if (pacing_.setinfo("need_cache", "y") != 1) return false;
    if (pacing_.SetOutCallBack(&VlrIPCRcd::OnPacingOutput, this, 0) != 1) return false;
    if (pacing_.SetRateCallBack(&VlrIPCRcd::OnRateRequest, this, 0) != 1) return false;
    return pacing_.Play() == 1;
}

bool VlrIPCRcd::StopPacing()
{
    // Each call stands before its "&& done", so a failed step does not skip the later ones. If
    // Stop fails, the cache is still cleared and the controller released, and the method returns
    // false.
    bool done = pacing_.Stop() == 1;
    done = pacing_.setinfo("clear_all", "") == 1 && done;
    return pacing_.Release() == 1 && done;
}

int VlrIPCRcd::LockCamera(const char* camera)
{
    if (!ClaimPack()) return 0;
    Model<VLR_MODEL_SET_RECORD_END>(11)(RES_PACK_USER_IPCRCD, &OnRecordEnd, Self(), 0);
    Model<VLR_MODEL_SET_PLAYBACK_DATA>(12)(RES_PACK_USER_IPCRCD, &VlrIPCRcd::OnPlaybackData, this, 0);
    if (Model<VLR_MODEL_SET_CAMERA>(2)(RES_PACK_USER_IPCRCD, camera) != 1) {
        ReleaseCamera();
        callbacks_.Message("Lock a camera error");
        return 0;
    }
    // Each later failure undoes one step more than the one before it: here the listening and the
    // camera, below the pacing as well.
    if (!ResetPlatform()) {
        StopListening();
        ReleaseCamera();
        callbacks_.Message("Reset montage error");
        return 0;
    }
    if (!StartPacing()) {
        StopPacing();
        StopListening();
        ReleaseCamera();
        callbacks_.Message("Reset stream ctrl error");
        return 0;
    }
    heads_.Reset();
    return 1;
}

int VlrIPCRcd::UnlockCamera()
{
    if (!MayReleasePack()) return 0;
    // A failure is only noted: the remaining steps still run and the pack is given up even when 0
    // is returned.
    int result = 1;
    // No frame of this camera is queued once the hub forgets the callback.
    Model<VLR_MODEL_SET_PLAYBACK_DATA>(12)(RES_PACK_USER_IPCRCD, nullptr, nullptr, 0);
    if (Model<VLR_MODEL_PLAIN>(3)(RES_PACK_USER_IPCRCD) != 1) {
        callbacks_.Message("Unkock a camera error");
        result = 0;
    }
    if (!PauseSource()) result = 0;
    if (!StopPacing()) {
        callbacks_.Message("Stop stream ctrl error");
        result = 0;
    }
    // The source stays with the pack; this module must hear nothing more of
    // it.
    StopListening();
    Pack()->owner = RES_PACK_USER_NONE;
    return result;
}
