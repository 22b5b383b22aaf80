// The QN_NET_Clond_Storage_* transfers: each call makes one object-store
// client, signs one request with the camera's temporary credentials, performs
// it and returns a small result code. They leave the SDK error variable alone.
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Depend/give_up.h"
#include "Depend/qn_log.h"
#include "vqSDK/VlrNetSDK/cloud/cloud_endpoint.h"
#include "vqSDK/VlrNetSDK/cloud/corvul_cs_server.h"
#include "vqSDK/VlrNetSDK/cloud/curl_transfer.h"
#include "vqSDK/VlrNetSDK/cloud/storage_download.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"

namespace qn_cloud {
namespace {

// A function-local static is built on first use, so the lock is ready even when another file's
// static initialiser sets the endpoint.
std::mutex& EndpointLock()
{
    static std::mutex lock;
    return lock;
}

// Returns a reference to the shared record itself, so callers must hold EndpointLock for as long
// as they use it.
DefaultEndpoint& StoredEndpoint()
{
    static DefaultEndpoint endpoint;
    return endpoint;
}

// Used by QN_NET_Clond_Storage_Download alone, which has no time-out argument; the other calls
// pass on the caller's value.
constexpr int kDownloadTimeoutSeconds = 5;

// Field sizes of the shared records: a longer text would not fit the record
// the caller keeps, so it is refused rather than cut.
constexpr std::size_t kObjectPathSize = 64;
// The sizes include the terminator, so an object name may have at most 263 bytes.
constexpr std::size_t kObjectNameSize = 264;
constexpr std::size_t kLocalPathSize = 256;
constexpr std::size_t kAccessKeySize = 32;
constexpr std::size_t kSecretKeySize = 64;
constexpr std::size_t kTokenSize = 2048;

// A text argument that must fit a record field of `size` bytes with its
// terminator; null reads as empty.
std::optional<std::string> Text(const char* text, std::size_t size)
{
    if (text == nullptr) return std::string();
    // strnlen looks at no more than size bytes, so an array without a terminator is not read past
    // its end.
    const std::size_t length = strnlen(text, size);
    // A length equal to size means no terminator was found within the field. With size 32, a text
    // of 31 bytes passes and one of 32 is refused.
    if (length >= size) return std::nullopt;
    return std::string(text, length);
}

// A text field of a record passed by value, which must be terminated.
template <std::size_t N>
std::optional<std::string> Field(const char (&field)[N])
{
    // N is deduced from the array type, so the bound follows the record's declaration. A plain
    // pointer does not match this template.
    return Text(field, N);
}

// Borrowed pointers, which must stay valid until the call they are passed to returns.
// FillOperation copies the texts and turns null into an empty text.
struct Credentials {
    const char* accessKeyId;
    const char* secretKey;
    const char* sessionToken;
};

// Borrowed pointers as well, any of which may be null; Perform replaces null with an empty text.
struct Endpoint {
    const char* host;
    const char* region;
    const char* service;
};

// Fills the operation's texts; false when one is too long for its field.
bool FillOperation(CloudOperation& operation, const char* objectPath, const char* objectName, const char* localPath,
                   const Credentials& credentials)
{
    // The texts are all converted and checked before the first one is stored, so a refusal leaves
    // the operation's texts as they were. The positions here must match the indexes used below.
    const std::optional<std::string> texts[] = {
        Text(objectPath, kObjectPathSize),          Text(objectName, kObjectNameSize),
        Text(localPath, kLocalPathSize),            Text(credentials.accessKeyId, kAccessKeySize),
        Text(credentials.secretKey, kSecretKeySize), Text(credentials.sessionToken, kTokenSize)};
    for (const std::optional<std::string>& text : texts) {
        if (!text) return false;
    }
    operation.objectPath = *texts[0];
    operation.objectName = *texts[1];
    operation.localPath = *texts[2];
    operation.accessKeyId = *texts[3];
    operation.secretKey = *texts[4];
    operation.sessionToken = *texts[5];
    return true;
}

// Kept apart from the result number because the upload and delete calls return different codes for
// a request that was not signed and for a transfer that failed.
enum class Stage { Signed, SignFailed };

struct Outcome {
    Stage stage;
    int result; // the transfer's result once signed
};

// What may end a transfer early, and what looks its host name up.
struct TransferControl {
    // These defaults serve callers that pass {} for the whole struct. DownloadFile gives both
    // members, so its arguments take their place.
    std::shared_ptr<const depend::GiveUp> abort = depend::GiveUp::Never();
    std::shared_ptr<const platform::HostLookup> lookup = platform::HostLookup::System();
};

// Runs one operation from start to end on a client of its own, so no endpoint, key list or
// signature carries over between calls. Settings and delete keys go in first, then the request is
// signed, and only a signed request is transferred.
Outcome Perform(const Endpoint& endpoint, int timeoutSeconds, const CloudOperation& operation,
                const std::vector<std::string>* deleteKeys = nullptr, const TransferControl& control = {})
{
    corvul_cs_server client;
    client.SetEndpoint(endpoint.host ? endpoint.host : "", endpoint.region ? endpoint.region : "",
                       endpoint.service ? endpoint.service : "");
    // A time-out of 0 would let a transfer hang for ever.
    client.SetTimeout(timeoutSeconds > 0 ? timeoutSeconds : corvul_cs_server::kDefaultTimeoutSeconds);
    client.SetAbort(control.abort);
    client.SetHostLookup(control.lookup);
    // A refused key list is reported as a signing failure, since nothing has been sent yet. The -1
    // is only a filler: callers look at the stage first and read the result only when it is
    // Signed.
    if (deleteKeys != nullptr && !client.SetDeleteKeys(*deleteKeys)) return {Stage::SignFailed, -1};
    if (client.GET_CLOND_STORAGE_SIGN(&operation) != 0) return {Stage::SignFailed, -1};
    return {Stage::Signed, client.CORVUL_AWS_UDSever(&operation, nullptr, 0, true)};
}

int DownloadResult(int transfer)
{
    // HTTP errors arrive as the negated status: -404 becomes -3, -400 becomes -2, and a -500 falls
    // to the default -1. Stalled and aborted transfers pass through unchanged so that the player
    // can tell them apart; the flat calls fold them later.
    switch (transfer) {
    case 0: return 0;
    case -403:
    case -404: return -3;
    case -400: return -2;
    case kTransferStalled:
    case kTransferAborted: return transfer;
    default: return -1;
    }
}

// The flat calls keep their four codes: a store that hangs and an aborted
// transfer are failures there.
int FlatDownloadResult(int download)
{
    return download == kTransferStalled || download == kTransferAborted ? -1 : download;
}

// The common path of the player's download and of two flat calls. It returns the finer codes,
// including stalled and aborted, so a flat call has to pass the result through FlatDownloadResult.
int DownloadAws(int32_t camera, const Endpoint& endpoint, const char* local_path, const char* object_path,
                const char* object_name, const Credentials& credentials, int32_t clock_offset, int32_t timeout_seconds,
                const TransferControl& control)
{
    qn_net::CallReport report("QN_NET_Clond_Storage_Download_Aws", "cameraid = %d", camera);
    CloudOperation operation;
    operation.code = kCloudDownloadFile;
    operation.clockOffset = clock_offset;
    // The local path comes first in this function's parameters but third in FillOperation's. All
    // of them are const char*, so the compiler would not notice a swap.
    if (!FillOperation(operation, object_path, object_name, local_path, credentials)) {
        report.Fail(0, "illegal param");
        return -1;
    }
    const Outcome outcome = Perform(endpoint, timeout_seconds, operation, nullptr, control);
    if (outcome.stage == Stage::SignFailed) {
        report.Fail(0, "sign failed");
        return -1;
    }
    const int result = DownloadResult(outcome.result);
    if (result != 0) {
        report.Fail(0, "download failed");
        // The mapped code is returned rather than a value from the report, because callers
        // distinguish -2 and -3 from -1.
        return result;
    }
    report.Succeed();
    return 0;
}

// 0, -1 when the request could not be signed, -2 when the transfer failed.
int SignedTransferResult(const Outcome& outcome, const char* resultFormat)
{
    if (outcome.stage == Stage::SignFailed) return -1;
    if (outcome.result == 0) return 0;
    // The format must hold exactly one int conversion. The log is the only place where the
    // transfer's own number appears: a result of -403 is logged as such, while the caller gets -2.
    QNConsoleTrace(resultFormat, outcome.result);
    return -2;
}

} // namespace

void SetDefaultEndpoint(DefaultEndpoint endpoint)
{
    std::lock_guard<std::mutex> hold(EndpointLock());
    StoredEndpoint() = std::move(endpoint);
}

// Returns a copy made while the lock is held, so the caller can use its texts without the lock
// while another thread sets a new endpoint.
DefaultEndpoint GetDefaultEndpoint()
{
    std::lock_guard<std::mutex> hold(EndpointLock());
    return StoredEndpoint();
}

int DownloadFile(int32_t camera, const QN_NET_CLOUD_DOWNLOAD& request, std::shared_ptr<const depend::GiveUp> abort,
                 std::shared_ptr<const platform::HostLookup> lookup)
{
    // These strings own the texts whose c_str() pointers are passed on below, so they must live
    // until DownloadAws returns. Field checks each array against its own size; FillOperation then
    // applies the operation's limits.
    const std::optional<std::string> texts[] = {
        Field(request.host),          Field(request.region),      Field(request.service),
        Field(request.bucket),        Field(request.object_name), Field(request.local_path),
        Field(request.access_key_id), Field(request.secret_key),  Field(request.session_token)};
    for (const std::optional<std::string>& text : texts) {
        // An unterminated field is refused before DownloadAws creates its call report, so this
        // case returns -1 without one.
        if (!text) return -1;
    }
    // The record's bucket serves as the object path. The indexes follow the order of the array
    // above, not that of the parameters, so a change to one needs a change to the other.
    return DownloadAws(camera, {texts[0]->c_str(), texts[1]->c_str(), texts[2]->c_str()}, texts[5]->c_str(),
                       texts[3]->c_str(), texts[4]->c_str(), {texts[6]->c_str(), texts[7]->c_str(), texts[8]->c_str()},
                       request.clock_offset, request.timeout_seconds, {std::move(abort), std::move(lookup)});
}

} // namespace qn_cloud

using namespace qn_cloud;

extern "C" int QN_NET_Clond_Storage_Download_Aws(int32_t camera, const char* host, const char* region,
                                                 const char* service, const char* local_path,
                                                 const char* object_path, const char* object_name,
                                                 const char* access_key_id, const char* secret_key,
                                                 const char* session_token, int32_t clock_offset,
                                                 int32_t timeout_seconds)
{
    return FlatDownloadResult(DownloadAws(camera, {host, region, service}, local_path, object_path, object_name,
                                          {access_key_id, secret_key, session_token}, clock_offset, timeout_seconds,
                                          {}));
}

extern "C" int QN_NET_Clond_Storage_DownloadFile(int32_t camera, QN_NET_CLOUD_DOWNLOAD request)
{
    // The record's texts are checked for terminators in DownloadFile, and the host lookup is the
    // default one from its declaration.
    return FlatDownloadResult(DownloadFile(camera, request, {}));
}

extern "C" int QN_NET_Clond_Storage_Download(const char* object_path, const char* object_name,
                                             const char* local_path, const char* access_key_id,
                                             const char* secret_key, const char* session_token)
{
    // A private copy keeps the host, region and service pointers valid during the whole transfer,
    // even if SetDefaultEndpoint runs meanwhile.
    const DefaultEndpoint endpoint = GetDefaultEndpoint();
    qn_net::CallReport report("QN_NET_Clond_Storage_Download");
    CloudOperation operation;
    operation.code = kCloudDownloadFile;
    // The clock offset keeps the operation's default here, as this call has no argument for it.
    // Failures return what the report gives, without the separate codes for HTTP 400, 403 and 404.
    if (!FillOperation(operation, object_path, object_name, local_path,
                       {access_key_id, secret_key, session_token}))
        return report.Fail(0, "illegal param");
    const Outcome outcome = Perform({endpoint.host.c_str(), endpoint.region.c_str(), endpoint.service.c_str()},
                                    kDownloadTimeoutSeconds, operation);
    if (outcome.stage == Stage::SignFailed) return report.Fail(0, "sign failed");
    if (outcome.result != 0) return report.Fail(0, "download failed");
    return report.Succeed();
}

extern "C" int QN_NET_Clond_Storage_Upload_Aws(const char* host, const char* region, const char* service,
                                               const char* local_path, const char* object_path,
                                               const char* object_name, const char* access_key_id,
                                               const char* secret_key, const char* session_token,
                                               int32_t clock_offset, int32_t timeout_seconds)
{
    CloudOperation operation;
    operation.code = kCloudUploadFile;
    operation.clockOffset = clock_offset;
    // A text that is too long gives -1, the same code as a failed signing; -2 is left for a
    // transfer that was signed and then failed.
    if (!FillOperation(operation, object_path, object_name, local_path,
                       {access_key_id, secret_key, session_token}))
        return -1;
    return SignedTransferResult(Perform({host, region, service}, timeout_seconds, operation),
                                "Upload result_code:%d\n");
}

extern "C" int QN_NET_Clond_Storage_DeleteFile_Aws(const char* host, const char* region, const char* service,
                                                   const char* object_path, const char* object_name,
                                                   const char* access_key_id, const char* secret_key,
                                                   const char* session_token, int32_t clock_offset,
                                                   int32_t timeout_seconds)
{
    CloudOperation operation;
    operation.code = kCloudDeleteObject;
    operation.clockOffset = clock_offset;
    // A delete involves no local file; the null becomes an empty local path.
    if (!FillOperation(operation, object_path, object_name, nullptr, {access_key_id, secret_key, session_token}))
        return -1;
    return SignedTransferResult(Perform({host, region, service}, timeout_seconds, operation),
                                "delete result_code:%d\n");
}

extern "C" int QN_NET_Clond_Storage_DeleteMultipleFile_Aws(const char* host, const char* region,
                                                           const char* service, const char* object_path,
                                                           const char* access_key_id, const char* secret_key,
                                                           const char* session_token, const char* const* keys,
                                                           int32_t count, int32_t clock_offset,
                                                           int32_t timeout_seconds)
{
    QNConsoleTrace("QN_NET_Clond_Storage_DeleteMultipleFile_Aws start \n");
    // The count is checked before any key is read, so an oversized request fails as a whole and is
    // not split into several.
    if (count > kMaxDeleteKeys) {
        QNConsoleTrace("array len max 1000!\n");
        return -1;
    }
    // Must come before the reserve below, where a negative count cast to size_t would ask for an
    // enormous vector. A count of 0 is let through, even with null keys, and gives an empty list.
    if (count < 0 || (count > 0 && keys == nullptr)) return -1;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // One null entry refuses the whole request before anything is sent, so no part of the list
        // is deleted. Building a std::string from null would be undefined behaviour.
        if (keys[i] == nullptr) return -1;
        names.emplace_back(keys[i]);
    }
    CloudOperation operation;
    operation.code = kCloudDeleteObjects;
    operation.clockOffset = clock_offset;
    // The object name stays empty because the objects are named by the key list, which goes to
    // Perform separately. The field size limits do not apply to those keys.
    if (!FillOperation(operation, object_path, nullptr, nullptr, {access_key_id, secret_key, session_token}))
        return -1;
    // The address of names is never null, so the client is given the key list even when it is
    // empty. The vector outlives the call, as Perform only borrows it.
    return SignedTransferResult(Perform({host, region, service}, timeout_seconds, operation, &names),
                                "Delete result_code:%d\n");
}
