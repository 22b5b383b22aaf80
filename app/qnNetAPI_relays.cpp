// What the facade passes on: frames to the bound video window (audio to the
// controller's audio callback), the modules' failures as the last error, and
// hub events, panorama messages and play states under the controller's ids.
#include <cstring>

#include "Depend/qn_log.h"
#include "app/facade_rules.h"
#include "app/qnNetAPI.h"
#include "player/QNPlayer.h"

namespace {

// A null text matches nothing, so the relays can test a kind or item name that a module left out
// without a check of their own.
bool Is(const char* text, const char* wanted)
{
    return text != nullptr && std::strcmp(text, wanted) == 0;
}

// Packs a failure as vqGetLastError hands it out, with the detail in the high word and the code in
// the low one. Code 302 with detail 1 gives 4294967296 + 302 = 4294967598.
int64_t PackError(int32_t code, int32_t detail)
{
    // Both halves go through uint32_t first. A negative code widened directly would fill the high
    // word with ones and wipe out the detail; this way code -1 with detail 0 gives 4294967295.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(detail)) << 32 |
                                static_cast<uint32_t>(code));
}

} // namespace

void qnNetAPI::SetMessageCallback(vqMessageCallback callback, void* user) { Store(message_, callback, user); }

void qnNetAPI::SetPlayStateCallback(vqPlayStateCallback callback, void* user) { Store(playState_, callback, user); }

void qnNetAPI::SetErrorCallback(vqErrorCallback callback, void* user) { Store(error_, callback, user); }

void qnNetAPI::SetAudioCallback(vqAudioCallback callback, void* user) { Store(audio_, callback, user); }

void qnNetAPI::SetStreamTickCallback(vqTickCallback callback, void* user) { Store(streamTick_, callback, user); }

void qnNetAPI::SetRefreshCallback(vqTickCallback callback, void* user) { Store(refresh_, callback, user); }

void qnNetAPI::SetFileStateCallback(vqPlayStateCallback callback, void* user) { Store(fileState_, callback, user); }

// Each thread has its own count, starting at 0, so a callback running on one thread does not
// change what another thread reads.
thread_local int qnNetAPI::callbackDepth_ = 0;

// A record may live on the sender's stack, as the point in OnGlMessage and the region text in
// RaiseInitFinished do. The receiver must copy what it wants to keep before it returns.
void qnNetAPI::Message(void* record, int32_t id)
{
    Call(message_, record, id, 0);
}

// Registered with the live, card and file modules alike. They share one lastError_ with the hub,
// so a later failure replaces an earlier one whichever of them reported it.
void qnNetAPI::OnModuleMessage(int32_t first, int32_t second, const char*, void* user, int32_t)
{
    static_cast<qnNetAPI*>(user)->lastError_ = PackError(first, second);
}

// FirstInit registers this before the hub's first init step, so a failure reported during start-up
// is kept too.
void qnNetAPI::OnHubMessage(int32_t code, int32_t value, const char*, void* user, int32_t)
{
    static_cast<qnNetAPI*>(user)->lastError_ = PackError(code, value);
}

void qnNetAPI::OnNetEvent(int32_t kind, void* data, int32_t, void* user, int32_t)
{
    auto* self = static_cast<qnNetAPI*>(user);
    // This notice feeds the running record search and ends here, with or without data; the
    // controller gets no message for it.
    if (kind == VLR_NET_NOTICE_20374) {
        if (data != nullptr) self->search_.AddFileList(data, VLR_NOTICE_20374_BYTES);
        return;
    }
    // Cleared before the message goes out. The daemon loop reads this flag and, while the client
    // is signed in, tries MgrConnect again on its next turn.
    if (kind == VLR_NET_SERVER_LOST) self->serverConnected_ = 0;
    const std::optional<int32_t> id = facade::MessageOfNetEvent(kind);
    // A kind without a message id is dropped. The loss of the server is reported without a record,
    // whatever data the hub sent along.
    if (id) self->Message(kind == VLR_NET_SERVER_LOST ? nullptr : data, *id);
}

void qnNetAPI::OnGlMessage(void* record, int32_t, const char* item, void* user, int32_t)
{
    auto* self = static_cast<qnNetAPI*>(user);
    // Both items become the same position message, and the record is passed on as it came, null
    // included.
    if (Is(item, "ptz_video") || Is(item, "ptz_move_prepare")) {
        self->Message(record, VQ_MSG_PTZ_POSITION);
    } else if (Is(item, "ptz_move") || Is(item, "ptz_goto")) {
        // The next step reads three floats from the record, so here a null one has to be dropped.
        if (record == nullptr) return;
        float point[3];
        // Works on a copy, so adjusting the pan below leaves the sender's block untouched.
        std::memcpy(point, record, sizeof(point));
        const bool goTo = Is(item, "ptz_goto");
        // Only a goto has its pan adjusted; a move keeps the value it came with. The log line
        // below shows the pan after this step.
        if (goTo) point[0] = facade::GotoPan(point[0]);
        QNLogPrint("%s : dPan=%.2f;dTilt=%.2f;dZoom=%.2f;\n", goTo ? "GOTO" : "MOVE", static_cast<double>(point[0]),
                   static_cast<double>(point[1]), static_cast<double>(point[2]));
        self->Message(point, goTo ? VQ_MSG_PTZ_GOTO : VQ_MSG_PTZ_MOVE);
    } else if (Is(item, "frame_time")) {
        self->Message(record, VQ_MSG_FRAME_TIME);
    }
}

void qnNetAPI::OnPlayEvent(int32_t event, int32_t zero, const char*, void* user, int32_t)
{
    // An event whose second number is not 0 raises no message.
    if (zero != 0) return;
    auto* self = static_cast<qnNetAPI*>(user);
    if (event == PLAY_EVENT_RECORD_END) self->Message(nullptr, VQ_MSG_MP4_FRAME_CHANGED);
    if (event == PLAY_EVENT_RECORD_FRAME) self->Message(nullptr, VQ_MSG_RECORD_FRAME_WRITTEN);
}

// Serves live and card play. File play reports through OnFileEvent to a callback of its own, so
// the two sets of states never mix.
void qnNetAPI::OnPlayState(int32_t state, int32_t second, const uint32_t*, void* user, int32_t)
{
    auto* self = static_cast<qnNetAPI*>(user);
    self->Call(self->playState_, facade::PlayStateOf(state, second));
}

void qnNetAPI::OnFileEvent(int32_t event, int32_t second, int64_t, void* user, int32_t)
{
    auto* self = static_cast<qnNetAPI*>(user);
    self->Call(self->fileState_, facade::FileStateOf(event, second));
}

// The module number given at registration comes back here and tells RelayFrame which play sent the
// frame. Without info or a facade the frame counts as not taken.
int qnNetAPI::OnFrame(uint8_t* data, int32_t length, const MontFrameInfo* info, void* user, int32_t module)
{
    if (info == nullptr || user == nullptr) return 0;
    return static_cast<qnNetAPI*>(user)->RelayFrame(data, length, *info, module);
}

bool qnNetAPI::Admitted(int32_t module)
{
    // binding_ is read under the player lock, which ends with this call. The answer can be out of
    // date by the time it is used, so RelayFrame tests the binding again before it decodes.
    std::lock_guard<std::recursive_mutex> hold(playerMutex_);
    // The mask keeps the index within 0 to 3: module 2 stays 2, while 5 would become 1.
    return admitted_[module & 3].load() == binding_;
}

int qnNetAPI::RelayFrame(uint8_t* data, int32_t length, const MontFrameInfo& info, int32_t module)
{
    // A play left behind by a newer binding of the window (its stop still on
    // the way to the camera) is neither seen nor heard, nor taken for a
    // sign that the stream lives.
    if (!Admitted(module)) return 0;
    // A missing kind becomes empty text, so the decoder is never handed a null one.
    const char* kind = info.kind != nullptr ? info.kind : "";
    if (Is(kind, "g711a") || Is(kind, "linear_PCM")) {
        // Audio ends here: it reaches neither the decoder nor the stream tick, and its result is 0
        // even when the callback took it.
        Call(audio_, Is(kind, "g711a") ? VQ_AUDIO_G711A : VQ_AUDIO_PCM, static_cast<const uint8_t*>(data), length);
        return 0;
    }
    // Zeroed, so a frame that gets no stream head below carries an empty one.
    QNPlayerFrame frame{};
    frame.kind = kind;
    // Counted before the decoder's checks, so a card picture that is then kept from the decoder
    // still counts.
    if (module == VQ_PLAY_RECORD && (Is(kind, "h264_I") || Is(kind, "h264_P")))
        cardPictures_.Picture(info.frameNumber, info.frameRate);
    if (Is(kind, "h264_I")) {
        // Read on the frame's own thread, where the head's addresses hold;
        // the module that sent the frame is the one that plays.
        const MontStreamHead* head = nullptr;
        switch (module) {
        case VQ_PLAY_LIVE: head = realplay_.GetStreamHead(); break;
        case VQ_PLAY_RECORD: head = ipcRcd_.GetStreamHead(); break;
        default: head = filePlay_.GetStreamHead(); break;
        }
        if (head != nullptr) frame.head = *head;
    }
    // Declared outside the block so that the player lock is released before the stream tick calls
    // the controller.
    int result = 0;
    {
        // Held through inputData: the destructor clears player_ under the same lock, so the window
        // cannot be forgotten in the middle of a frame.
        std::lock_guard<std::recursive_mutex> hold(playerMutex_);
        // The order matters: decodable_ is asked only once a window is bound and the binding still
        // matches, so it never judges a frame of a play that was left behind.
        if (player_ != nullptr && admitted_[module & 3].load() == binding_ &&
            decodable_.Admit(module, binding_, info, length))
            result = player_->inputData(data, length, &frame) ? 1 : 0;
    }
    // A frame kept from the decoder still tells that the stream lives.
    Call(streamTick_, 1);
    return result;
}
