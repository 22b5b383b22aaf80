// The flat calls: each reaches the one process-wide facade.
#include "app/qn_net_api.h"

#include <atomic>
#include <mutex>

#include "app/facade_rules.h"
#include "app/qnNetAPI.h"

namespace {

// Guards the making and ending of the facade only; the forwarding calls do not take it. As a
// function-local static it is built on first use, so it is ready even for a call made during
// static initialisation.
std::mutex& InstanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Null means there is no facade, either because vqRegisterSDK has not run or because vqDestroy
// has. It is atomic because the forwarding calls read it without the mutex.
std::atomic<qnNetAPI*>& Instance()
{
    static std::atomic<qnNetAPI*> instance{nullptr};
    return instance;
}

// Calls `call(facade)` when there is one, else gives `none`.
template <typename Result, typename Call>
Result With(Result none, Call&& call)
{
    // Read once, so the test and the call use the same pointer. Result is taken from the type of
    // `none`, which is why the 64-bit calls below pass int64_t{0} or uint64_t{0}: a plain 0 would
    // make Result an int and cut the value down.
    qnNetAPI* api = Instance().load();
    return api != nullptr ? call(*api) : none;
}

// The form for calls without a result, chosen by its single argument. Without a facade the call is
// dropped silently, so a callback set before vqRegisterSDK is lost and must be set again.
template <typename Call>
void With(Call&& call)
{
    qnNetAPI* api = Instance().load();
    if (api != nullptr) call(*api);
}

} // namespace

void vqRegisterSDK(int32_t sdkCode, const char* sdkKey)
{
    // Covers the test and the creation together, so two threads registering at once cannot make
    // two facades.
    std::lock_guard<std::mutex> hold(InstanceMutex());
    // A later call keeps the existing facade with its callbacks and plays, and only replaces the
    // code and key.
    if (Instance().load() == nullptr) Instance() = new qnNetAPI();
    Instance().load()->RegisterSDK(sdkCode, sdkKey);
}

int vqDestroy()
{
    // Held until the old facade is gone, so a vqRegisterSDK on another thread waits and then makes
    // a new one.
    std::lock_guard<std::mutex> hold(InstanceMutex());
    // Emptied before the shutdown begins, so calls that start from now on get their fallback
    // result instead of a facade that is closing.
    qnNetAPI* api = Instance().exchange(nullptr);
    if (api != nullptr) {
        // Needed besides the delete: the destructor stops the threads through CleanUp, but only
        // Shutdown also sends the hub its clean_up step.
        api->Shutdown();
        delete api;
    }
    // The result is 0 with or without a facade, so it does not tell whether there was one.
    return 0;
}

// A null path or folder is passed on as empty text.
int vqLoadCameraTypeFile(const char* cachePath, const char* dataFolder)
{
    return With(0, [&](qnNetAPI& api) { return api.LoadCameraTypeFile(cachePath, dataFolder); });
}
int vqLoadLensFile(const char* cachePath, const char* dataFolder)
{
    return With(0, [&](qnNetAPI& api) { return api.LoadLensFile(cachePath, dataFolder); });
}
// 1 means that the start-up threads run, not that the SDK is ready; that is told later by
// VQ_MSG_INIT_FINISH. A null region gives 0, and an empty one makes the daemon ask the web server
// for it.
int vqInit(const char* regionCode)
{
    return With(0, [&](qnNetAPI& api) { return api.Init(regionCode); });
}
int vqIsInit()
{
    return With(0, [](qnNetAPI& api) { return api.IsInit(); });
}
int vqCleanUp()
{
    // Without a facade nothing needs cleaning, so that counts as success. The facade itself stays,
    // with its callbacks: a later vqInit starts the threads again, reconnects through NetInit and
    // raises VQ_MSG_INIT_FINISH once more.
    return With(1, [](qnNetAPI& api) { return api.CleanUp(); });
}

// The facade remains afterwards; vqDestroy is still needed to free it.
void vqGiveUpPeers()
{
    With([](qnNetAPI& api) { api.GiveUpPeers(); });
}

// Set this after vqRegisterSDK and before vqInit, or the start-up messages may be missed. Some
// messages, such as VQ_MSG_SERVER_ONLINE, are raised on the daemon's thread and not on the
// caller's.
void vqSetMessageCallback(vqMessageCallback callback, void* user)
{
    With([&](qnNetAPI& api) { api.SetMessageCallback(callback, user); });
}
void vqSetPlayStateCallback(vqPlayStateCallback callback, void* user)
{
    With([&](qnNetAPI& api) { api.SetPlayStateCallback(callback, user); });
}
void vqSetErrorCallback(vqErrorCallback callback, void* user)
{
    With([&](qnNetAPI& api) { api.SetErrorCallback(callback, user); });
}
void vqSetAudioCallback(vqAudioCallback callback, void* user)
{
    With([&](qnNetAPI& api) { api.SetAudioCallback(callback, user); });
}
// Ticks for each admitted frame that is not audio, even one the decoder did not take, so it tells
// that the stream lives and not that a picture was shown.
void vqSetStreamTickCallback(vqTickCallback callback, void* user)
{
    With([&](qnNetAPI& api) { api.SetStreamTickCallback(callback, user); });
}
void vqSetRefreshCallback(vqTickCallback callback, void* user)
{
    With([&](qnNetAPI& api) { api.SetRefreshCallback(callback, user); });
}
void vqSetFileStateCallback(vqPlayStateCallback callback, void* user)
{
    With([&](qnNetAPI& api) { api.SetFileStateCallback(callback, user); });
}

// The daemon connects to the management server only for a signed-in client, so
// VQ_MSG_SERVER_ONLINE waits for this call to succeed.
int vqSignIn(const vqAccount* account, uint32_t* loginId)
{
    return With(0, [&](qnNetAPI& api) { return api.SignIn(account, loginId); });
}
int vqSignOut()
{
    // Without a facade nobody is signed in, so signing out counts as done.
    return With(1, [](qnNetAPI& api) { return api.SignOut(); });
}
int64_t vqGetLastError()
{
    // The caller splits the value: 4294967598 is 1 * 4294967296 + 302, thus detail 1 and code 302.
    return With(int64_t{0}, [](qnNetAPI& api) { return api.GetLastError(); });
}
// Needs no facade, so it also works before vqRegisterSDK and after vqDestroy.
const char* vqGetErrorText(int32_t code)
{
    return facade::ErrorText(code);
}
int vqGetCameras(vqCameraEntry* entries, int* count)
{
    return With(0, [&](qnNetAPI& api) { return api.GetCameras(entries, count); });
}
int vqGetOnLineState(int32_t camera)
{
    return With(0, [&](qnNetAPI& api) { return api.GetOnLineState(camera); });
}
int vqGetConfig(int32_t camera, int32_t type, vqConfigRecord* record)
{
    return With(0, [&](qnNetAPI& api) { return api.GetConfig(camera, type, record); });
}
int vqSetConfig(int32_t camera, int32_t type, const vqConfigRecord* record)
{
    return With(0, [&](qnNetAPI& api) { return api.SetConfig(camera, type, record); });
}
int vqSetRecordStorageLocation(int32_t camera, int32_t* location)
{
    return With(0, [&](qnNetAPI& api) { return api.SetRecordStorageLocation(camera, location); });
}
int vqCtrlTalk(int32_t camera, int32_t on)
{
    return With(0, [&](qnNetAPI& api) { return api.CtrlTalk(camera, on); });
}
int vqGetTalkState(int32_t camera, int32_t* talking)
{
    return With(0, [&](qnNetAPI& api) { return api.GetTalkState(camera, talking); });
}
int vqSendTalkData(int32_t camera, const char* data, int32_t length)
{
    return With(0, [&](qnNetAPI& api) { return api.SendTalkData(camera, data, length); });
}
int vqSetQuality(int32_t camera, int32_t fluent)
{
    return With(0, [&](qnNetAPI& api) { return api.SetQuality(camera, fluent); });
}
int vqPtzSetPosition(int32_t camera, int32_t mode, int32_t pan, int32_t tilt)
{
    return With(0, [&](qnNetAPI& api) { return api.PtzSetPosition(camera, mode, pan, tilt); });
}

int vqStartRealPlay(int32_t camera, int32_t playUser, QNPlayer* player)
{
    return With(0, [&](qnNetAPI& api) { return api.StartRealPlay(camera, playUser, player); });
}
int vqStopRealPlay(int32_t camera)
{
    return With(0, [&](qnNetAPI& api) { return api.StopRealPlay(camera); });
}
int vqStartPlayBack(int32_t camera, const QN_NET_REMOTE_FILE* start, int32_t playUser, QNPlayer* player)
{
    return With(0, [&](qnNetAPI& api) { return api.StartPlayBack(camera, start, playUser, player); });
}
int vqStopPlayBack(int32_t camera)
{
    return With(0, [&](qnNetAPI& api) { return api.StopPlayBack(camera); });
}
// The number returned names this binding of the window and must be handed to vqOpenRealPlay or
// vqOpenPlayBack. With no facade the result is 0, the same as for a window that could not start.
uint64_t vqAttachPlayer(QNPlayer* player)
{
    return With(uint64_t{0}, [&](qnNetAPI& api) { return api.AttachPlayer(player); });
}
void vqDetachPlayer()
{
    With([&](qnNetAPI& api) { api.DetachPlayer(); });
}
// Frames are relayed only while the binding admitted for their module equals the window's current
// one. A start that carries an older binding therefore cannot put its pictures into a window bound
// anew since.
int vqOpenRealPlay(int32_t camera, int32_t playUser, uint64_t binding)
{
    return With(0, [&](qnNetAPI& api) { return api.OpenRealPlay(camera, playUser, binding); });
}
int vqCloseRealPlay(int32_t camera)
{
    return With(0, [&](qnNetAPI& api) { return api.CloseRealPlay(camera); });
}
int vqOpenPlayBack(int32_t camera, const QN_NET_REMOTE_FILE* start, int32_t playUser, uint64_t binding)
{
    return With(0, [&](qnNetAPI& api) { return api.OpenPlayBack(camera, start, playUser, binding); });
}
int vqClosePlayBack(int32_t camera)
{
    return With(0, [&](qnNetAPI& api) { return api.ClosePlayBack(camera); });
}
int vqRepos(int32_t camera, int32_t position)
{
    return With(0, [&](qnNetAPI& api) { return api.Repos(camera, position); });
}
uint64_t vqAdmittedPlay()
{
    return With(uint64_t{0}, [&](qnNetAPI& api) { return api.AdmittedPlay(); });
}
// The fallback is -1 because 0 is a real answer here: the first picture is up and no time has
// passed since.
int64_t vqGetPlayBackShownMs()
{
    return With(int64_t{-1}, [&](qnNetAPI& api) { return api.PlayBackShownMs(); });
}
int64_t vqGetPlayBackCoveredMs()
{
    return With(int64_t{-1}, [&](qnNetAPI& api) { return api.PlayBackCoveredMs(); });
}
int vqStartPlayFile(const char* path, int32_t playUser, QNPlayer* player)
{
    return With(0, [&](qnNetAPI& api) { return api.StartPlayFile(path, playUser, player); });
}
int vqStopPlayFile(QNPlayer* player)
{
    return With(0, [&](qnNetAPI& api) { return api.StopPlayFile(player); });
}
int vqStartRecordMP4(const char* path)
{
    return With(0, [&](qnNetAPI& api) { return api.StartRecordMP4(path); });
}
// The fallback differs from its neighbours because 0 means success for this call.
int vqStopRecordMP4()
{
    return With(-1, [](qnNetAPI& api) { return api.StopRecordMP4(); });
}
int vqCapture(const char* path)
{
    return With(0, [&](qnNetAPI& api) { return api.Capture(path); });
}
int vqSwitchOriModel()
{
    return With(0, [](qnNetAPI& api) { return api.SwitchOriModel(); });
}

// Shares SetSecurity with vqSetSecurityOld; the last argument alone tells the facade which of the
// two was asked for.
int vqSetSecurity(int32_t type, const char* key)
{
    return With(0, [&](qnNetAPI& api) { return api.SetSecurity(type, key, false); });
}
int vqSetSecurityOld(int32_t type, const char* key)
{
    return With(0, [&](qnNetAPI& api) { return api.SetSecurity(type, key, true); });
}
// The second number is accepted and ignored. The array sizes in the signature are not enforced by
// the language, so the caller must provide 17 and 32 bytes itself.
int vqGetDefaultKey(int32_t camera, int32_t, char name[17], char key[32])
{
    return With(0, [&](qnNetAPI& api) { return api.GetDefaultKey(camera, name, key, false); });
}
int vqGetDefaultKeyOld(int32_t camera, int32_t, char name[17], char key[32])
{
    return With(0, [&](qnNetAPI& api) { return api.GetDefaultKey(camera, name, key, true); });
}

int vqGetPanoInfo(vqPanoInfo* info)
{
    return With(0, [&](qnNetAPI& api) { return api.GetPanoInfo(info); });
}
int vqGetPanoTypeEx(char text[64])
{
    return With(0, [&](qnNetAPI& api) { return api.GetPanoTypeEx(text); });
}
int vqGetLocalParam(vqPanoInfo* info)
{
    return With(0, [&](qnNetAPI& api) { return api.GetLocalParam(info); });
}
void vqSetLensToPlayer(QNPlayer* player)
{
    With([&](qnNetAPI& api) { api.SetLensToPlayer(player); });
}
// The query goes to the web server and is tied to the give-up of the peers: vqGiveUpPeers ends it,
// while vqCleanUp, which gives up only the start-up, does not.
int vqGetVersion(int32_t serial, int32_t version, int32_t* first, int32_t* second)
{
    return With(-1, [&](qnNetAPI& api) { return api.GetVersion(serial, version, first, second); });
}

// The three cloud calls go straight to the hub; the facade only lends it and adds no checks of its
// own.
int vqCloudOrder(int32_t camera, QN_NET_CLOUD_TIME* order)
{
    return With(0, [&](qnNetAPI& api) { return api.Hub().vqCloudOrder(camera, order); });
}
int vqCloudDownIndexEx(int32_t camera, const char* folder)
{
    return With(0, [&](qnNetAPI& api) { return api.Hub().vqCloudDownIndexEx(camera, folder); });
}
int vqCloudTest(int32_t camera)
{
    return With(0, [&](qnNetAPI& api) { return api.Hub().vqCloudTest(camera); });
}

int vqSearchRemoteIndexFile(int32_t camera, const QN_NET_TIME6* day, QN_NET_REMOTE_FILE* files, int* count,
                            int32_t waitMs, const std::shared_ptr<const depend::GiveUp>& request)
{
    // Checked before the facade is reached because the day is dereferenced below. `request` is not
    // checked, since null is its default and means that the caller has no give-up of its own.
    if (day == nullptr || files == nullptr || count == nullptr) return 0;
    return With(0, [&](qnNetAPI& api) {
        // The capacity passed is fixed and not read from `count`, so a shorter array would be
        // overrun.
        return api.Search().SearchRemoteIndexFile(camera, *day, files, kRemoteFileLimit, count, waitMs, request);
    });
}
int vqSearchRemoteFile(int32_t camera, const QN_NET_SEARCH_FILE* request, QN_NET_REMOTE_FILE* files, int* count)
{
    if (request == nullptr || files == nullptr || count == nullptr) return 0;
    return With(0, [&](qnNetAPI& api) {
        // Only the start and end of the request are passed on; the camera comes from the separate
        // argument.
        return api.Search().SearchRemoteFile(camera, request->start, request->end, files, kRemoteFileLimit, count);
    });
}
int vqSearchLocalFile(const char* folder, const QN_NET_TIME6* day, QN_NET_REMOTE_FILE* files, int* count)
{
    if (folder == nullptr || day == nullptr || files == nullptr || count == nullptr) return 0;
    // A static search of a local folder, so it needs no facade and works before vqRegisterSDK. The
    // room needed in `files` is the same as for the remote searches.
    return RecordSearch::SearchLocalFile(folder, *day, files, kRemoteFileLimit, count);
}
