#include "streams/tf_segment_feed.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "Depend/qn_log.h"

namespace streams {

namespace {

constexpr std::size_t kReadChunk = 10240;

} // namespace

TfSegmentFeed::TfSegmentFeed(clQnhParse& parser, std::string path)
    : parser_(parser), path_(std::move(path)), file_(platform::OpenRegularFile(path_))
{
    if (file_) chunk_.resize(kReadChunk);
}

TfSegmentFeed::~TfSegmentFeed()
{
    if (!file_) return;
    parser_.EndSegment();
    LogTfLoss(parser_, path_);
}

bool TfSegmentFeed::Step(const TfPacketSink& sink)
{
    if (!file_) return false;
    const std::size_t got = std::fread(chunk_.data(), 1, chunk_.size(), file_.get());
    if (got == 0) return false;
    TfPacket packet;
    // A chunk that does not fit waits for the packets ahead of it.
    while (!parser_.Append(chunk_.data(), got)) {
        if (parser_.Next(&packet)) {
            if (!sink(packet)) return false;
            continue;
        }
        // The parser made room for a large packet; a second refusal cannot
        // follow, but never loop on it.
        parser_.Append(chunk_.data(), got);
        break;
    }
    while (parser_.Next(&packet)) {
        if (!sink(packet)) return false;
    }
    return true;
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
