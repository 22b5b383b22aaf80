// The live play module's camera lock.
#include "vqSDK/VlrRealplay/vlr_realplay.h"

#include "streams/montage.h"

namespace {

// Filled by position, so the entries must stay in the order of the fields of Traits.
const realplay::NetPlayModule::Traits kTraits{
    RES_PACK_USER_REALPLAY,
    REALPLAY_MARKS,
    {true, true},
    "RealCtrl",
    "Command operate error:%s",
    "Not be realplaying",
    nullptr,
};

} // namespace

VLR_REALPLAY::VLR_REALPLAY() : NetPlayModule(kTraits) {}

// Without a channel, a pack or its ownership there is nothing to give back. A running stream is
// stopped first, while this module still owns the pack, because SendCtrl refuses "stop" from a
// non-owner.
VLR_REALPLAY::~VLR_REALPLAY()
{
    if (!channel_ || Pack() == nullptr || !OwnsPack()) return;
    if (Playing()) SendCtrl("stop", nullptr, nullptr);
    UnlockCamera();
}

void VLR_REALPLAY::ReleaseCamera()
{
    Model<VLR_MODEL_PLAIN>(35)(RES_PACK_USER_REALPLAY);
    Pack()->owner = RES_PACK_USER_NONE;
}

// Each failure undoes the steps taken so far, the latest first, and frees the pack for another
// user.
int VLR_REALPLAY::LockCamera(const char* camera)
{
    if (!ClaimPack()) return 0;
    Model<VLR_MODEL_SET_RECORD_END>(41)(RES_PACK_USER_REALPLAY, &OnRecordEnd, Self(), 0);
    if (Model<VLR_MODEL_SET_CAMERA>(34)(RES_PACK_USER_REALPLAY, camera) != 1) {
        ReleaseCamera();
        callbacks_.Message("Lock a camera error");
        return 0;
    }
    if (!StartPacing()) {
        // Also run when the start failed, so that a half-finished start leaves nothing behind.
        StopPacing();
        ReleaseCamera();
        callbacks_.Message("Reset stream ctrl error");
        return 0;
    }
    if (!ResetPlatform()) {
        StopListening();
        StopPacing();
        ReleaseCamera();
        callbacks_.Message("Reset montage error");
        return 0;
    }
    heads_.Reset();
    return 1;
}

// Once release is allowed, a failing step only turns the result to 0; the later steps still run
// and the pack is given up regardless.
int VLR_REALPLAY::UnlockCamera()
{
    if (!MayReleasePack()) return 0;
    int result = 1;
    if (Model<VLR_MODEL_PLAIN>(35)(RES_PACK_USER_REALPLAY) != 1) {
        callbacks_.Message("UnlockCamera Unkock a camera error");
        result = 0;
    }
    if (!StopPacing()) {
        callbacks_.Message("Stop stream ctrl error");
        result = 0;
    }
    if (!PauseSource()) result = 0;
    // The source stays with the pack; this module must hear nothing more of
    // it.
    StopListening();
    Pack()->owner = RES_PACK_USER_NONE;
    return result;
}
