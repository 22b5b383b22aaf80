// The facade's life cycle: construction, the daemon thread that retries
// initialisation and the management connection, the thread beside it that
// fetches the web server's tables, and the clean-up before a server switch.
#include <cstring>
#include <memory>
#include <optional>

#include "Depend/give_up.h"
#include "Depend/qn_log.h"
#include "app/facade_rules.h"
#include "app/http_get.h"
#include "app/qnNetAPI.h"
#include "app/service_endpoints.h"
#include "platform/text.h"

namespace {

constexpr int kDaemonStopWaitMs = 15000;
constexpr int64_t kFirstPauseMs = 500;
constexpr int64_t kSecondPauseMs = 499;
// A table without an answer is asked for again at the daemon's pace.
constexpr int64_t kTablesRetryMs = kFirstPauseMs + kSecondPauseMs;

} // namespace

qnNetAPI::qnNetAPI(const platform::Clock& clock) : clock_(clock), search_(hub_, peers_, clock)
{
    QNThreadInit(&daemon_);
    QNThreadInit(&tablesThread_);
}

qnNetAPI::~qnNetAPI()
{
    CleanUp();
    {
        // The window may be gone by now: it is forgotten, not called.
        std::lock_guard<std::recursive_mutex> hold(playerMutex_);
        player_ = nullptr;
    }
    // The modules stop their streams through the hub as they go; nothing may
    // call back into a facade that is half gone.
    realplay_.SetFrameCallBack(nullptr, nullptr, 0);
    ipcRcd_.SetFrameCallBack(nullptr, nullptr, 0);
    filePlay_.SetFrameCallBack(nullptr, nullptr, 0);
}

void qnNetAPI::RegisterSDK(int32_t sdkCode, const char* sdkKey)
{
    sdkCode_ = sdkCode;
    std::lock_guard<std::mutex> hold(camerasMutex_);
    sdkKey_.clear();
    if (sdkKey != nullptr) sdkKey_.assign(sdkKey, platform::Utf8PrefixLength(sdkKey, 63));
}

int qnNetAPI::LoadCameraTypeFile(const char* cachePath, const char* dataFolder)
{
    return tables_.LoadCameraTypeFile(cachePath ? cachePath : "", dataFolder ? dataFolder : "");
}

int qnNetAPI::LoadLensFile(const char* cachePath, const char* dataFolder)
{
    return tables_.LoadLensFile(cachePath ? cachePath : "", dataFolder ? dataFolder : "");
}

int qnNetAPI::Init(const char* regionCode)
{
    if (regionCode == nullptr) return 0;
    std::lock_guard<std::mutex> hold(startMutex_);
    if (initialised_.load()) return 1;
    {
        std::lock_guard<std::mutex> region(regionMutex_);
        platform::CopyBounded(regionCode_, sizeof(regionCode_), regionCode);
    }
    if (daemon_.handle.joinable()) return 1;
    if (startUp_->Given()) startUp_ = depend::GiveUp::Within("the start-up", {peers_});
    QNThreadStart(&daemon_, &qnNetAPI::DaemonThread, this);
    QNThreadStart(&tablesThread_, &qnNetAPI::TablesThread, this);
    return 1;
}

int qnNetAPI::CleanUp()
{
    std::lock_guard<std::mutex> hold(startMutex_);
    // Their pauses, lookups and web look-ups end at once: neither thread is
    // waited for beyond the SDK's own calls.
    startUp_->Give();
    QNThreadStop(&daemon_, kDaemonStopWaitMs);
    QNThreadStop(&tablesThread_, kDaemonStopWaitMs);
    initialised_ = 0;
    reinitWanted_ = 1;
    initReported_ = 0;
    return 1;
}

void qnNetAPI::Shutdown()
{
    CleanUp();
    hub_.Init("clean_up", nullptr);
}

void qnNetAPI::GiveUpPeers()
{
    // The start-up's threads, which have nothing more to bring up, their
    // lookups and web look-ups, the version query and the card index search
    // end at once; then the SDK's calls.
    peers_->Give();
    QN_NET_GiveUpWaits();
}

void qnNetAPI::DaemonThread(void* self)
{
    static_cast<qnNetAPI*>(self)->DaemonLoop();
}

void qnNetAPI::DaemonLoop()
{
    QNLogPrint("%s(%d) In\n", __FUNCTION__, __LINE__);
    const std::shared_ptr<const depend::GiveUp> giveUp = startUp_;
    while (!giveUp->Given() && daemon_.run.load()) {
        if (!initialised_.load()) initialised_ = InitEx() == 1 ? 1 : 0;
        // The management server takes only a signed-in client; a try before
        // that would fail every second and overwrite the controller's last
        // error (a refused sign-in's code among them).
        if (initialised_.load() && !serverConnected_.load() && SignedIn() && !giveUp->Given()) {
            serverConnected_ = hub_.MgrConnect() == 1 ? 1 : 0;
            if (serverConnected_.load()) Message(nullptr, VQ_MSG_SERVER_ONLINE);
        }
        if (!giveUp->Pause(kFirstPauseMs, clock_) || !giveUp->Pause(kSecondPauseMs, clock_)) break;
    }
    QNLogPrint("%s(%d) Exit\n", __FUNCTION__, __LINE__);
}

void qnNetAPI::TablesThread(void* self) { static_cast<qnNetAPI*>(self)->TablesLoop(); }

void qnNetAPI::TablesLoop()
{
    // Beside the daemon, not in its initialisation: a web server that does
    // not answer keeps the sign-in waiting for nothing. What the tables
    // would fill waits for them instead: a fetch that fails leaves the cache
    // standing in, and the next one fills the table when it answers.
    const std::shared_ptr<const depend::GiveUp> giveUp = startUp_;
    const std::string web = ReadServiceEndpoints().webServer;
    bool types = false;
    bool lens = false;
    while (!giveUp->Given() && tablesThread_.run.load()) {
        if (!types) types = tables_.TypeTableLoaded() || tables_.FetchCameraTypes(web, *giveUp);
        if (!lens) lens = tables_.LensTableLoaded() || tables_.FetchLens(web, *giveUp);
        if (types && lens) break;
        if (!giveUp->Pause(kTablesRetryMs, clock_)) break;
    }
}

bool qnNetAPI::FetchRegion()
{
    {
        std::lock_guard<std::mutex> hold(regionMutex_);
        if (regionCode_[0] != '\0') return true;
        std::strcpy(countryCode_, "CN");
    }
    std::string reply;
    const std::string url = ReadServiceEndpoints().webServer + "/Index/GetUrlPrefix?code=CN";
    if (HttpGet(url, &reply, *startUp_) != 1 || reply.empty()) return false;
    const std::optional<std::string> region = facade::RegionCodeOf(reply);
    if (!region) {
        QNLogPrint("%s(%d) region reply refused (%zu bytes)\n", __FUNCTION__, __LINE__, reply.size());
        return false;
    }
    std::lock_guard<std::mutex> hold(regionMutex_);
    platform::CopyBounded(regionCode_, sizeof(regionCode_), *region);
    return true;
}

int qnNetAPI::InitEx()
{
    if (initialised_.load()) return 1;
    if (!FetchRegion()) return 0;
    const ServiceEndpoints endpoints = ReadServiceEndpoints();
    std::string region;
    {
        std::lock_guard<std::mutex> hold(regionMutex_);
        region = regionCode_;
    }
    const std::string address = LoginServerAddress(endpoints, region, *startUp_);
    if (address.empty()) return 0;
    QN_NET_SetServicePorts(endpoints.loginPort, endpoints.udpFirst, endpoints.udpLast);
    if (reinitWanted_.load()) {
        if (hub_.NetInit(address.c_str()) != 1) return 0;
        initialised_ = 1;
        reinitWanted_ = 0;
        RaiseInitFinished();
        return 1;
    }
    if (!FirstInit(address)) return 0;
    initialised_ = 1;
    RaiseInitFinished();
    return 1;
}

bool qnNetAPI::FirstInit(const std::string& address)
{
    hub_.SetMsgCallBack(&qnNetAPI::OnHubMessage, this, 0);
    hub_.SetNetEventCallBack(&qnNetAPI::OnNetEvent, this, 0);
    for (const char* step : {"init_netsdk", "data_base"}) {
        if (hub_.Init(step, address.c_str()) != 1) return false;
    }
    if (hub_.Init("net_event_reg", "") != 1) return false;
    if (filePlay_.SetSourcePack(hub_.GetSourcePack("file_play")) != 1) return false;
    if (realplay_.SetSourcePack(hub_.GetSourcePack("realplay")) != 1) return false;
    if (ipcRcd_.SetSourcePack(hub_.GetSourcePack("ipc_rcd")) != 1) return false;
    RegisterModuleCallbacks();
    hub_.SetGLMsgCallBack(&qnNetAPI::OnGlMessage, this, 0);
    return true;
}

void qnNetAPI::RegisterModuleCallbacks()
{
    realplay_.SetMsgCallBack(&qnNetAPI::OnModuleMessage, this, 0);
    ipcRcd_.SetMsgCallBack(&qnNetAPI::OnModuleMessage, this, 0);
    filePlay_.SetMsgCallBack(&qnNetAPI::OnModuleMessage, this, 0);
    realplay_.SetEventCallBack(&qnNetAPI::OnPlayEvent, this, 0);
    ipcRcd_.SetEventCallBack(&qnNetAPI::OnPlayEvent, this, 0);
    realplay_.SetStateCallBack(&qnNetAPI::OnPlayState, this, 0);
    ipcRcd_.SetStateCallBack(&qnNetAPI::OnPlayState, this, 0);
    filePlay_.SetStateCallBack(&qnNetAPI::OnFileEvent, this, 0);
}

void qnNetAPI::RaiseInitFinished()
{
    if (initReported_.exchange(1)) return;
    char region[16] = {};
    {
        std::lock_guard<std::mutex> hold(regionMutex_);
        std::memcpy(region, regionCode_, sizeof(region));
    }
    Message(region, VQ_MSG_INIT_FINISH);
}

int qnNetAPI::GetVersion(int32_t serial, int32_t version, int32_t* first, int32_t* second)
{
    return tables_.GetVersion(ReadServiceEndpoints().webServer, serial, version, first, second, *peers_);
}
