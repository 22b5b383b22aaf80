/*
 * Runs single HTTP requests to the object store over libcurl. Create makes a handle with the
 * settings that the operations share; one aws_ function then adds its method, body source and body
 * target and calls Perform, which runs the transfer under a time-out, a stall limit and a give-up.
 * ResultOf folds the outcome into one int, 0 for success and a negative value otherwise. The
 * files, windows and bounded bodies that the callbacks use are locals of that aws_ function, so
 * the handle must not be performed again once it has returned.
 */
#include "vqSDK/VlrNetSDK/cloud/curl_transfer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <curl/curl.h>

#include "Depend/qn_log.h"
#include "vqSDK/VlrNetSDK/cloud/curl_body.h"
#include "vqSDK/VlrNetSDK/cloud/curl_global.h"
#include "vqSDK/VlrNetSDK/cloud/s3_text.h"
#include "vqSDK/VlrNetSDK/cloud/watched_perform.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"

namespace qn_cloud {
namespace {

// The store's answers read into memory, at most: a multi-delete reply lists
// each of up to 1000 keys (of at most 1024 bytes) once; a tagging reply holds
// at most 10 tags of 128 and 256 characters.
constexpr std::size_t kMaxDeleteReplyBytes = 2 << 20;
// Ten tags of 128 + 256 characters are 3840 characters, so 64 KiB leaves ample room for multi-byte
// text and the XML around them.
constexpr std::size_t kMaxTaggingReplyBytes = 64 << 10;

CURL* Easy(const CurlTransfer& transfer)
{
    return static_cast<CURL*>(transfer.Handle());
}

void TraceCurlFailure(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        QNConsoleTrace("The URL you passed to libcurl used a protocol that this libcurl does not support.\n");
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        QNConsoleTrace("Couldn't resolve proxy. The given proxy host could not be resolved.\n");
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        QNConsoleTrace("Couldn't resolve host. The given remote host was not resolved.\n");
        break;
    case CURLE_COULDNT_CONNECT: QNConsoleTrace("Failed to connect() to host or proxy.\n"); break;
    case CURLE_WRITE_ERROR:
        QNConsoleTrace("An error occurred when writing received data to a local file, or an error was returned "
                       "to libcurl from a write callback.\n");
        break;
    case CURLE_UPLOAD_FAILED:
        QNConsoleTrace("Failed starting the upload. For FTP, the server typically denied the STOR command.\n");
        break;
    case CURLE_READ_ERROR:
        QNConsoleTrace("There was a problem reading a local file or an error returned by the read callback.\n");
        break;
    case CURLE_OUT_OF_MEMORY: QNConsoleTrace("A memory allocation request failed.\n"); break;
    case CURLE_OPERATION_TIMEDOUT: QNConsoleTrace("Operation timeout.\n"); break;
    default: QNConsoleTrace("return code:%d\n", static_cast<int>(code)); break;
    }
}

struct Outcome {
    CURLcode code = CURLE_OK;
    TransferEnd end = TransferEnd::Finished;
    long status = 0;
};

Outcome Perform(CurlTransfer& transfer)
{
    // Both limits are handed over in milliseconds, 30 seconds becoming 30000. The int64_t factor
    // widens the product, so a large number of seconds does not overflow an int.
    const WatchedOutcome watched =
        PerformWatched({Easy(transfer), transfer.Url(), "the object store's " + transfer.Url(), transfer.Lookup(),
                        transfer.TimeoutSeconds() * int64_t{1000}, kStallSeconds * int64_t{1000}},
                       transfer.Abort());
    Outcome outcome{watched.code, watched.end};
    // libcurl reports 0 here when no HTTP reply arrived, and ResultOf relies on that.
    curl_easy_getinfo(Easy(transfer), CURLINFO_RESPONSE_CODE, &outcome.status);
    return outcome;
}

// Maps a transfer to the result code. `traceCurlCode` adds the generic line
// that most operations print after the libcurl text.
int ResultOf(const Outcome& outcome, bool statusAccepted, bool traceCurlCode)
{
    if (outcome.code != CURLE_OK) {
        TraceCurlFailure(outcome.code);
        if (traceCurlCode) QNConsoleTrace("Curl execute failed, Code %d!\n", static_cast<int>(outcome.code));
        // A stall or a give-up has a result of its own, so both are looked at before the libcurl
        // code is turned into one.
        if (outcome.end == TransferEnd::Stalled) return kTransferStalled;
        if (outcome.end == TransferEnd::Aborted) return kTransferAborted;
        // The offset keeps libcurl failures apart from -1 and -2, which are used for other
        // failures: the lowest failing code, 1, gives -3, and a time-out, code 28, gives -30.
        return -(static_cast<int>(outcome.code) + 2);
    }
    if (statusAccepted) return 0;
    // No status at all means no HTTP reply: never a success.
    if (outcome.status <= 0 || outcome.status > 600) return -2;
    // A 403 comes back as -403. The same goes for a 2xx status that the operation does not accept:
    // a 206 to a download gives -206.
    return -static_cast<int>(outcome.status);
}

bool StatusIs(const Outcome& outcome, long wanted)
{
    // The libcurl code counts too, since the status arrives before the body: a 200 whose body was
    // cut short is not a success.
    return outcome.code == CURLE_OK && outcome.status == wanted;
}

// Claims every byte as taken, so the transfer goes on while the body is dropped. Without a write
// function libcurl would print the body to standard output.
size_t DiscardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    // fwrite counts whole items, so the product is the number of bytes stored. A short write, as
    // on a full disk, returns less than was offered, and libcurl then ends the transfer with its
    // write error.
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

size_t ReadFromFile(char* into, size_t size, size_t count, void* file)
{
    // At the end of the file this gives 0, which tells libcurl that the body is complete.
    return std::fread(into, size, count, static_cast<std::FILE*>(file)) * size;
}

// A cursor over the caller's buffer, used in both directions. position counts the bytes already
// sent or stored and must not exceed capacity, or the subtractions in the callbacks would wrap.
struct MemoryWindow {
    uint8_t* bytes;
    size_t capacity;
    size_t position;
};

size_t ReadFromMemory(char* into, size_t size, size_t count, void* window)
{
    auto* memory = static_cast<MemoryWindow*>(window);
    // With 10 bytes in the window and 8 already sent, a request for 16384 gives the last 2; the
    // next call gives 0 and so ends the body.
    const size_t take = std::min(size * count, memory->capacity - memory->position);
    std::memcpy(into, memory->bytes + memory->position, take);
    memory->position += take;
    return take;
}

// A body longer than the buffer makes libcurl fail with its write error.
size_t WriteToMemory(char* data, size_t size, size_t count, void* window)
{
    auto* memory = static_cast<MemoryWindow*>(window);
    const size_t length = size * count;
    // A piece that does not fit is refused whole: with a capacity of 100 and 90 bytes stored, a
    // piece of 20 leaves position at 90.
    if (length > memory->capacity - memory->position) return 0;
    std::memcpy(memory->bytes + memory->position, data, length);
    memory->position += length;
    return length;
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen does not reach
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A name beside the target that no other download of this process uses.
std::string TemporaryNameFor(const std::string& path)
{
    // Atomic, so that downloads on several threads draw different numbers. The first one for
    // "a.mp4" writes to "a.mp4.part0".
    static std::atomic<unsigned> sequence{0};
    return path + ".part" + std::to_string(sequence.fetch_add(1));
}

} // namespace

std::unique_ptr<CurlTransfer> CurlTransfer::Create(std::string url, const std::vector<std::string>& headers,
                                                   int timeoutSeconds, std::shared_ptr<const depend::GiveUp> giveUp,
                                                   std::shared_ptr<const platform::HostLookup> lookup)
{
    InitialiseCurlOnce();
    // Owned from the start, so that the early returns below free the handle and the part of the
    // list built so far through the destructor.
    std::unique_ptr<CurlTransfer> transfer(new CurlTransfer);
    transfer->handle_ = curl_easy_init();
    if (transfer->handle_ == nullptr) return nullptr;
    for (const std::string& line : headers) {
        // On failure curl_slist_append returns null and leaves the old list alone. The member is
        // therefore replaced only after the check, or the old list would leak.
        curl_slist* extended = curl_slist_append(static_cast<curl_slist*>(transfer->headerList_), line.c_str());
        if (extended == nullptr) return nullptr;
        transfer->headerList_ = extended;
    }
    transfer->url_ = std::move(url);
    transfer->timeoutSeconds_ = timeoutSeconds;
    // A null give-up or lookup is replaced by its default, so later code need not test for one.
    transfer->giveUp_ = giveUp ? std::move(giveUp) : depend::GiveUp::Never();
    transfer->lookup_ = lookup ? std::move(lookup) : platform::HostLookup::System();
    CURL* easy = Easy(*transfer);
    curl_easy_setopt(easy, CURLOPT_URL, transfer->url_.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    // libcurl keeps only the pointer to the list, so the transfer has to own it for as long as the
    // handle is in use.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList_);
    // Keeps libcurl from using signals for its time-outs, which would not work well in a program
    // with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    // Other schemes that libcurl knows, such as file, fail with CURLE_UNSUPPORTED_PROTOCOL.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Requests carry a temporary session token: peer and host checks stay
    // on, and nothing is printed by libcurl itself.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host being connected to.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBody);
    return transfer;
}

CurlTransfer::~CurlTransfer()
{
    curl_slist_free_all(static_cast<curl_slist*>(headerList_));
    if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

int aws_upload_server_file(CurlTransfer& transfer, const std::string& localPath)
{
    FilePtr file(std::fopen(localPath.c_str(), "rb"));
    if (!file) return -1;
    // The size is found by seeking to the end and is given to libcurl below as the length of the
    // body. The second seek goes back to the first byte, without which nothing would be left to
    // read.
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return -1;
    CURL* easy = Easy(transfer);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadFromFile);
    curl_easy_setopt(easy, CURLOPT_READDATA, file.get());
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    const Outcome outcome = Perform(transfer);
    return ResultOf(outcome, StatusIs(outcome, 200), false);
}

int aws_download_server_file(CurlTransfer& transfer, const std::string& localPath)
{
    // The body goes to a file beside the target and is renamed only after a complete 200, so a
    // broken transfer or an error page leaves whatever stood at localPath untouched.
    const std::string partial = TemporaryNameFor(localPath);
    FilePtr file(std::fopen(partial.c_str(), "wb"));
    if (!file) return -1;
    CURL* easy = Easy(transfer);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, file.get());
    const Outcome outcome = Perform(transfer);
    // Closed by hand before the rename, because fclose flushes the last bytes and can fail in
    // doing so. release() keeps the FilePtr from closing the file a second time.
    const bool written = std::fclose(file.release()) == 0;
    int result = ResultOf(outcome, StatusIs(outcome, 200), false);
    // Only a successful transfer is turned into -1 by a failed close or rename; a failed one keeps
    // its more telling code.
    if (result == 0 && !written) result = -1;
    if (result == 0 && std::rename(partial.c_str(), localPath.c_str()) != 0) result = -1;
    // A partial file that cannot be removed does replace the transfer's code with -1.
    if (result != 0 && std::remove(partial.c_str()) != 0) result = -1;
    return result;
}

int aws_delete_server_file(CurlTransfer& transfer)
{
    QNConsoleTrace("Delete file start!\n");
    // This changes only the method word; libcurl otherwise handles the request like a GET, and the
    // reply body goes to DiscardBody.
    curl_easy_setopt(Easy(transfer), CURLOPT_CUSTOMREQUEST, "DELETE");
    const Outcome outcome = Perform(transfer);
    // Only 204 counts as deleted; a 200 here ends as -200.
    if (StatusIs(outcome, 204)) {
        QNConsoleTrace("Delete file success!\n");
    } else if (outcome.code == CURLE_OK) {
        QNConsoleTrace("Delete file failed, httpCode %ld!\n", outcome.status);
    }
    return ResultOf(outcome, StatusIs(outcome, 204), true);
}

int aws_delete_single_server_file(CurlTransfer& transfer, const std::string& payload)
{
    QNConsoleTrace("Delete file start!\n");
    QNConsoleTrace("Pyload:%s,size:%d\n", qn_net::TraceText(payload).c_str(), static_cast<int>(payload.size()));
    std::string reply;
    BoundedBody body(reply, kMaxDeleteReplyBytes);
    CURL* easy = Easy(transfer);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl does not copy this text, so payload has to stay unchanged until Perform returns. The
    // size is given below, so libcurl does not have to measure the text.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    body.Attach(easy);
    const Outcome outcome = Perform(transfer);
    const bool statusAccepted = StatusIs(outcome, 200) || StatusIs(outcome, 204);
    if (statusAccepted) {
        QNConsoleTrace("Upload file success!\n");
        // The store answers 200 also when single keys could not be deleted.
        if (ReplyReportsError(reply)) return -2;
    } else if (outcome.code == CURLE_OK) {
        QNConsoleTrace("Upload file failed, httpCode %ld!\n", outcome.status);
    }
    return ResultOf(outcome, statusAccepted, true);
}

int aws_get_object_tagging_server_file(CurlTransfer& transfer, std::string& body)
{
    QNConsoleTrace("Get object tagging file start!\n");
    BoundedBody bounded(body, kMaxTaggingReplyBytes);
    curl_easy_setopt(Easy(transfer), CURLOPT_CUSTOMREQUEST, "GET");
    bounded.Attach(Easy(transfer));
    const Outcome outcome = Perform(transfer);
    // A reply that passed the limit is dropped whole, so the caller cannot take its first part for
    // the full answer. The body of an ordinary error reply, such as a 404, stays in place.
    if (bounded.Overflowed()) body.clear();
    if (StatusIs(outcome, 200)) {
        QNConsoleTrace("Get object tagging file success!\n");
    } else if (outcome.code == CURLE_OK) {
        QNConsoleTrace("Get object tagging file failed, httpCode %ld!\n", outcome.status);
    }
    return ResultOf(outcome, StatusIs(outcome, 200), true);
}

int aws_upload_server(CurlTransfer& transfer, const uint8_t* buffer, std::size_t length)
{
    if (buffer == nullptr) {
        QNConsoleTrace("The headers parameter of buf is NULL!\n");
        return -1;
    }
    // The window type serves both directions. ReadFromMemory only reads through the pointer, which
    // is why const can be cast away here.
    MemoryWindow window{const_cast<uint8_t*>(buffer), length, 0};
    CURL* easy = Easy(transfer);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadFromMemory);
    curl_easy_setopt(easy, CURLOPT_READDATA, &window);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
    const Outcome outcome = Perform(transfer);
    if (StatusIs(outcome, 200)) {
        QNConsoleTrace("Upload file success!\n");
    } else if (outcome.code == CURLE_OK) {
        QNConsoleTrace("Upload file failed, httpCode %ld!\n", outcome.status);
    }
    return ResultOf(outcome, StatusIs(outcome, 200), true);
}

int aws_download_server(CurlTransfer& transfer, uint8_t* buffer, std::size_t capacity, std::size_t& received)
{
    // Reset before the checks, so that an early return does not leave the count of an earlier
    // download.
    received = 0;
    if (buffer == nullptr) {
        QNConsoleTrace("The headers parameter of buf is NULL!\n");
        return -1;
    }
    MemoryWindow window{buffer, capacity, 0};
    CURL* easy = Easy(transfer);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToMemory);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &window);
    const Outcome outcome = Perform(transfer);
    // Set after a failure as well. The bytes may then be the start of a broken body or the text of
    // an error reply, so the result has to be checked before the buffer is used.
    received = window.position;
    if (StatusIs(outcome, 200)) {
        QNConsoleTrace("Download file success!\n");
    } else if (outcome.code == CURLE_OK) {
        QNConsoleTrace("Download file failed, httpCode %ld!\n", outcome.status);
    }
    return ResultOf(outcome, StatusIs(outcome, 200), true);
}

} // namespace qn_cloud
