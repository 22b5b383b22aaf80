/*
 * Turns one cloud operation into a signed HTTP request and runs it. The sign step checks the
 * inputs, has the signer build a header block for the operation's method, path and query, and cuts
 * that block into one stored line per header. The dispatch step then builds the URL from the
 * operation it is given, adds the stored lines and hands the transfer to the function for the
 * code. Delete keys have to be set before a multi-object delete is signed, since signing reads
 * that payload.
 */
#include "vqSDK/VlrNetSDK/cloud/corvul_cs_server.h"

#include <optional>
#include <string_view>

#include "Depend/qn_log.h"
#include "vqSDK/VlrNetSDK/cloud/aws_v4_signer.h"
#include "vqSDK/VlrNetSDK/cloud/curl_transfer.h"
#include "vqSDK/VlrNetSDK/cloud/s3_text.h"

namespace qn_cloud {
namespace {

// What signing needs to know about an operation code. RequestUrl spells the queries out for
// itself, so a change here has to be made there too: "delete=" is signed while "?delete" is sent.
struct RequestForm {
    const char* method;
    const char* query; // canonical form; the URL carries it without "="
    bool contentMd5;
    bool needsObjectName;
};

std::optional<RequestForm> FormOf(int32_t code)
{
    switch (code) {
    case kCloudUploadFile: return RequestForm{"PUT", "", false, true};
    case kCloudDownloadFile: return RequestForm{"GET", "", false, true};
    case kCloudDeleteObject: return RequestForm{"DELETE", "", false, true};
    case kCloudDeleteObjects: return RequestForm{"POST", "delete=", true, false};
    case kCloudGetObjectTagging: return RequestForm{"GET", "tagging=", false, true};
    default: return std::nullopt;
    }
}

struct MissingInputTexts {
    const char* object;
    const char* credentials;
};

// The default texts serve the upload and the multi-object delete as well as the download.
MissingInputTexts MissingInputTextsOf(int32_t code)
{
    switch (code) {
    case kCloudDeleteObject:
        return {"Delete sign aws_path or filename parmeter is NULL!\n",
                "Delete sign access_key or securet_key or session_token parmeter is NULL!\n"};
    case kCloudGetObjectTagging:
        return {"Get object tagging sign aws_path or filename parmeter is NULL!\n",
                "Get object tagging sign access_key or securet_key or session_token parmeter is NULL!\n"};
    default:
        return {"Download sign aws_path or filename parmeter is NULL!\n",
                "Download sign access_key or securet_key or session_token parmeter is NULL!\n"};
    }
}

// "/<path>[/<name>]", each part percent-encoded the S3 way.
std::string ObjectUri(const CloudOperation& operation, bool withName)
{
    std::string uri = "/" + EncodeS3Path(operation.objectPath);
    if (withName) uri += "/" + EncodeS3Path(operation.objectName);
    return uri;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr cuts the count to the text's length, so a text shorter than the prefix simply
    // compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

corvul_cs_server::corvul_cs_server(const platform::Clock& clock) : clock_(clock) {}

void corvul_cs_server::SetEndpoint(std::string host, std::string region, std::string service)
{
    host_ = std::move(host);
    region_ = std::move(region);
    service_ = std::move(service);
}

bool corvul_cs_server::SetDeleteKeys(const std::vector<std::string>& keys)
{
    // Too many keys leave the earlier payload as it was. An empty list clears it, after which
    // signing a multi-object delete fails.
    if (keys.size() > static_cast<std::size_t>(kMaxDeleteKeys)) return false;
    deletePayload_ = keys.empty() ? std::string() : MultiDeletePayload(keys);
    return true;
}

bool corvul_cs_server::InputsPresent(const CloudOperation& operation) const
{
    const MissingInputTexts texts = MissingInputTextsOf(operation.code);
    // The optional is read without a check because the sign step has already turned away codes
    // that FormOf does not know.
    const bool needsName = FormOf(operation.code)->needsObjectName;
    if (operation.objectPath.empty() || (needsName && operation.objectName.empty())) {
        QNConsoleTrace("%s", texts.object);
        return false;
    }
    // All three are required: a permanent key pair without a session token is refused.
    if (operation.accessKeyId.empty() || operation.secretKey.empty() || operation.sessionToken.empty()) {
        QNConsoleTrace("%s", texts.credentials);
        return false;
    }
    return true;
}

int corvul_cs_server::GET_CLOND_STORAGE_SIGN(const CloudOperation* operation)
{
    if (operation == nullptr) {
        QNConsoleTrace("Clond_Storage_Server: parameter error\n");
        return -1;
    }
    // Dropped before the checks below, so that a failed attempt cannot be followed by a dispatch
    // that uses the header lines of an earlier signing.
    signed_ = false;
    signedCode_ = operation->code;
    const std::optional<RequestForm> form = FormOf(operation->code);
    if (!form) return -1;
    if (operation->code == kCloudDeleteObjects && deletePayload_.empty()) {
        QNConsoleTrace("m_delete_multiple_payload_ is NULL!\n");
        return -1;
    }
    if (!InputsPresent(*operation)) return -1;
    // Such a name is refused rather than sent: the request would leave the
    // object's path once the dot segments were removed on the way.
    if (HasDotSegment(operation->objectPath) || (form->needsObjectName && HasDotSegment(operation->objectName))) {
        QNConsoleTrace("Clond_Storage_Server: object path error\n");
        return -1;
    }
    const std::optional<Endpoint> endpoint = SplitEndpoint(host_);
    if (!endpoint || region_.empty() || service_.empty()) {
        QNConsoleTrace("Clond_Storage_Server: endpoint error\n");
        return -1;
    }

    aws_v4_signer signer(service_, endpoint->authority, region_, operation->accessKeyId, operation->secretKey,
                         false, form->contentMd5, operation->sessionToken, clock_);
    signer.SetClockOffset(operation->clockOffset);
    // Only the multi-object delete hands its body to the signer, which needs it for the
    // Content-MD5 line. For the other codes, uploads included, the payload given here is empty.
    const std::string_view payload =
        operation->code == kCloudDeleteObjects ? std::string_view(deletePayload_) : std::string_view();
    const std::string block =
        signer.Sign(form->method, ObjectUri(*operation, form->needsObjectName), form->query, payload);
    if (block.empty()) {
        QNConsoleTrace("Clond_Storage_Server: sign error\n");
        return -1;
    }

    // Cleared first because a block need not hold every line: a Content-MD5 line left from a
    // multi-object delete would otherwise go out with the next request.
    contentMd5Line_.clear();
    dateLine_.clear();
    tokenLine_.clear();
    authorizationLine_.clear();
    payloadHashLine_.clear();
    // Must stay in the same order as the names below, since one index serves both arrays.
    std::string* const slots[] = {&contentMd5Line_, &dateLine_, &tokenLine_, &authorizationLine_,
                                  &payloadHashLine_};
    static constexpr std::string_view kSlotNames[] = {"Content-MD5:", "X-Amz-Date:", "X-Amz-Security-Token:",
                                                      "Authorization:", "X-Amz-Content-SHA256:"};
    // Cuts the block at each bar. For "X-Amz-Date: D|Authorization: A" the first pass takes the
    // date line and leaves the rest; the second finds no bar, takes everything left and empties
    // rest, which ends the loop. The views point into block, so the slots take copies.
    std::string_view rest = block;
    while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        const std::string_view line = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        for (std::size_t i = 0; i < std::size(kSlotNames); ++i) {
            if (StartsWith(line, kSlotNames[i])) {
                slots[i]->assign(line);
                break;
            }
        }
    }
    // Kept for RequestUrl and RequestHeaders, so that the URL and the Host line name the same
    // authority that was signed.
    scheme_ = endpoint->scheme;
    authority_ = endpoint->authority;
    signed_ = true;
    return 0;
}

std::vector<std::string> corvul_cs_server::RequestHeaders() const
{
    // The Host header is given so that it is exactly the signed host, port
    // included.
    std::vector<std::string> headers{"Host: " + authority_};
    for (const std::string* line : {&contentMd5Line_, &dateLine_, &tokenLine_, &authorizationLine_,
                                    &payloadHashLine_}) {
        if (!line->empty()) headers.push_back(*line);
    }
    // Not one of the signed headers, so it can be added after signing.
    if (signedCode_ == kCloudDeleteObjects) headers.push_back("Content-Type: text/xml");
    // No "Expect: 100-continue" round trip before uploads.
    headers.push_back("Expect:");
    return headers;
}

// The path comes from the same ObjectUri that signing used. The caller must pass the same path and
// name as at signing, because the store checks the signature against the path it receives.
std::string corvul_cs_server::RequestUrl(const CloudOperation& operation) const
{
    const std::string base = scheme_ + "://" + authority_;
    switch (operation.code) {
    case kCloudDeleteObjects: return base + ObjectUri(operation, false) + "?delete";
    case kCloudGetObjectTagging: return base + ObjectUri(operation, true) + "?tagging";
    default: return base + ObjectUri(operation, true);
    }
}

int corvul_cs_server::CORVUL_AWS_UDSever(const CloudOperation* operation, uint8_t* buffer, std::size_t length,
                                         bool toFile)
{
    if (operation == nullptr || !signed_ || operation->code != signedCode_) {
        QNDebugPrint("%s(%d) Please Get sign first\n", "corvul_cs_server::CORVUL_AWS_UDSever", __LINE__);
        return -1;
    }
    return Perform(*operation, buffer, length, toFile);
}

int corvul_cs_server::Perform(const CloudOperation& operation, uint8_t* buffer, std::size_t length, bool toFile)
{
    // Each dispatch gets a handle of its own, so options set for one operation cannot carry over
    // to the next.
    std::unique_ptr<CurlTransfer> transfer =
        CurlTransfer::Create(RequestUrl(operation), RequestHeaders(), timeoutSeconds_, abort_, lookup_);
    if (!transfer) return -1;
    // toFile chooses between file and memory for uploads and downloads only; the other operations
    // ignore it, along with buffer and length.
    switch (operation.code) {
    case kCloudUploadFile:
        return toFile ? aws_upload_server_file(*transfer, operation.localPath)
                      : aws_upload_server(*transfer, buffer, length);
    case kCloudDownloadFile:
        if (toFile) return aws_download_server_file(*transfer, operation.localPath);
        return aws_download_server(*transfer, buffer, length, receivedLength_);
    case kCloudDeleteObject: return aws_delete_server_file(*transfer);
    case kCloudDeleteObjects: return aws_delete_single_server_file(*transfer, deletePayload_);
    case kCloudGetObjectTagging: return aws_get_object_tagging_server_file(*transfer, taggingReply_);
    default: return -1;
    }
}

} // namespace qn_cloud
