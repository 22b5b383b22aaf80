#include "streams/tf_segment_feed.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "Depend/qn_log.h"
#include "platform/errors.h"

namespace streams {

namespace {

constexpr std::size_t kReadChunk = 10240;

} // namespace

TfSegmentFeed::TfSegmentFeed(clQnhParse& parser, std::string path) : parser_(parser), path_(std::move(path))
{
    std::string refusal;
    file_ = platform::OpenRegularFile(path_, &refusal);
    if (file_)
        chunk_.resize(kReadChunk);
    else
        Fail("cannot be opened", refusal);
}

bool TfSegmentFeed::Fail(const char* what, const std::string& why)
{
    failed_ = true;
    QNLogPrint("TfSegmentFeed: %s %s: %s\n", path_.c_str(), what, why.c_str());
    return false;
}

TfSegmentFeed::~TfSegmentFeed()
{
    if (!file_) return;
    parser_.EndSegment();
    LogTfLoss(parser_, path_);
}

bool TfSegmentFeed::Step(const TfPacketSink& sink)
{
    if (!file_ || failed_) return false;
    errno = 0;
    const std::size_t got = std::fread(chunk_.data(), 1, chunk_.size(), file_.get());
    // A read error is no end of the segment: what follows it is lost. The
    // bytes read before it still go on.
    const bool readFailed = std::ferror(file_.get()) != 0;
    const int readError = errno != 0 ? errno : EIO;
    const auto failedRead = [&] {
        return Fail("cannot be read",
                    "after " + std::to_string(offset_) + " bytes (" + platform::ErrorText(readError) + ")");
    };
    if (got == 0) return readFailed ? failedRead() : false;
    const uint64_t at = offset_;
    offset_ += got;
    TfPacket packet;
    // A chunk that does not fit waits for the packets ahead of it.
    while (!parser_.Append(chunk_.data(), got)) {
        if (parser_.Next(&packet)) {
            if (!sink(packet)) return false;
            continue;
        }
        // The parser made room for a large packet; a second refusal cannot
        // follow, but never loop on it, nor lose the chunk unsaid.
        if (!parser_.Append(chunk_.data(), got))
            return Fail("cannot be parsed", std::to_string(got) + " bytes at " + std::to_string(at) +
                                                " found no room in the packet parser");
        break;
    }
    while (parser_.Next(&packet)) {
        if (!sink(packet)) return false;
    }
    return readFailed ? failedRead() : true;
}

void EndTfSpan(clQnhParse& parser, const TfPacketSink& sink)
{
    static const uint8_t kEnd[clQnhParse::kMinScan] = {0, 0, 1, 0xFD};
    parser.EndSegment();
    parser.Append(kEnd, sizeof kEnd);
    TfPacket packet;
    while (parser.Next(&packet) && sink(packet)) {
    }
    LogTfLoss(parser, "the span's end");
}

void LogTfLoss(clQnhParse& parser, const std::string& where)
{
    const TfParseLoss loss = parser.TakeLoss();
    if (!loss.Any()) return;
    QNLogPrint("%s(%d) %s: %" PRIu32 " packet(s) cut short where a packet of a later segment starts (%" PRIu64
               " bytes dropped), %" PRIu32 " false packet header(s) passed over\n",
               __func__, __LINE__, where.c_str(), loss.cutPackets, loss.cutBytes, loss.falseHeaders);
}

} // namespace streams
