// The TF-card play module's text commands.
#include <cstring>

#include "vqSDK/VlrIPCRcd/vlr_ipc_rcd.h"

namespace {

// Matches the whole text, case included. Neither text may be null, which is why SendCtrl turns a
// null command into an empty one.
bool IsCommand(const char* command, const char* name)
{
    return std::strcmp(command, name) == 0;
}

// Keep this list in step with OwnerCommand: a name added here without a branch there would do
// nothing and still return 1.
bool IsOwnerCommand(const char* command)
{
    for (const char* name : {"set_quality", "start", "repos", "stop", "start_record", "stop_record", "out_speed"}) {
        if (IsCommand(command, name)) return true;
    }
    return false;
}

} // namespace

int VlrIPCRcd::SendCtrl(const char* command, const char* value, void* argument)
{
    if (command == nullptr) command = "";
    if (Pack() == nullptr || !channel_) {
        callbacks_.MessageF("Not set source packet(%s)", command);
        return 0;
    }
    // These commands act on the hub's camera or the pacing and need the pack to be owned by this
    // module. The switches and passwords below need only a pack and a channel, so they can be set
    // before a camera is locked.
    if (IsOwnerCommand(command)) {
        if (Pack()->owner != RES_PACK_USER_IPCRCD) {
            callbacks_.MessageF("eUserID != RES_PACK_USER_IPCRCD(%s)", command);
            return 0;
        }
        return OwnerCommand(command, value, argument);
    }
    if (IsSwitchCommand(command)) return SwitchCommand(command, value);
    if (IsCommand(command, "security_default") || IsCommand(command, "security_default_old") || IsCommand(command, "security_custom")) {
        return KeyCommand(command, value);
    }
    callbacks_.MessageF("Non-support command(%s)", command);
    return 0;
}

int VlrIPCRcd::OwnerCommand(const char* command, const char* value, void* argument)
{
    bool done = true;
    if (IsCommand(command, "set_quality")) {
        done = Model<VLR_MODEL_SET_QUALITY>(5)(RES_PACK_USER_IPCRCD, value) == 1;
    } else if (IsCommand(command, "start")) {
        // The new recording's frames may be released before the start
        // returns: the heads and the output step are made ready first, and a
        // failed start puts the state back.
        {
            // Released frames go through the output step under this lock, so the reset cannot fall
            // in the middle of one.
            std::lock_guard<std::mutex> hold(released_);
            heads_.Reset();
            output_.Reset();
        }
        // The marks are bits 1 to 5: a state of 0x7E keeps 0x40 and gains the playing bit. The
        // whole earlier word is kept for a failed start.
        const uint32_t before =
            state_.exchange((state_.load() & ~static_cast<uint32_t>(IPCRCD_MARKS)) | IPCRCD_PLAYING);
        done = Model<VLR_MODEL_PLAYBACK>(4)(RES_PACK_USER_IPCRCD, static_cast<const QN_NET_REMOTE_FILE*>(argument)) == 1;
        if (!done) state_.store(before);
    } else if (IsCommand(command, "repos")) {
        done = Model<VLR_MODEL_SEEK>(10)(RES_PACK_USER_IPCRCD, value != nullptr ? value : "0") == 1;
    } else if (IsCommand(command, "stop")) {
        done = Model<VLR_MODEL_PLAIN>(6)(RES_PACK_USER_IPCRCD) == 1;
        // After a refused stop the playing bit stays set, so the state still says that the
        // recording runs.
        if (done) {
            state_.fetch_and(~static_cast<uint32_t>(IPCRCD_PLAYING));
            output_.ClearSeiSeen();
        }
    } else if (IsCommand(command, "start_record")) {
        done = Model<VLR_MODEL_RECORD_CONTROL>(8)(RES_PACK_USER_IPCRCD, value, 1, nullptr) == 1;
        // The bit is set only once the recorder has accepted the path, so no frame is handed over
        // before that.
        if (done) state_.fetch_or(IPCRCD_RECORDING);
    } else if (IsCommand(command, "stop_record")) {
        // No frame is handed to the recorder once it is told to stop.
        state_.fetch_and(~static_cast<uint32_t>(IPCRCD_RECORDING));
        // The recording bit stays cleared even if this call fails.
        done = Model<VLR_MODEL_RECORD_CONTROL>(8)(RES_PACK_USER_IPCRCD, nullptr, 0, static_cast<int64_t*>(argument)) == 1;
    } else if (IsCommand(command, "out_speed")) {
        done = pacing_.setinfo("out_speed", value) == 1;
    }
    return done ? 1 : CommandFailed(command);
}


int VlrIPCRcd::KeyCommand(const char* command, const char* value)
{
    // The slot name is the command without its first nine characters: "security_default_old" gives
    // "default_old". The command must therefore begin with "security_", which SendCtrl ensures by
    // comparing full names.
    const char* slot = command + std::strlen("security_");
    return streams::qnSetSecurityKey(keys_, value, slot) == 1 ? 1 : CommandFailed(command);
}
