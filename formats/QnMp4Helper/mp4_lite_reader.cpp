// The own variant's reader of mp4_lite_api.h: a video and an audio thread
// pace the samples out, and a third thread reports the end of the video.
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Depend/qn_log.h"
#include "formats/QnMp4Helper/annexb.h"
#include "formats/QnMp4Helper/mp4_box_builder.h"
#include "formats/QnMp4Helper/mp4_byte_reader.h"
#include "formats/QnMp4Helper/mp4_file_reader.h"
#include "formats/QnMp4Helper/mp4_lite_api.h"
#include "formats/QnMp4Helper/mp4_read_clock.h"
#include "formats/QnMp4Helper/sample_read_log.h"
#include "platform/event.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qn_mp4::FourCC;

// What a file of the variant holds beyond the standard tables.
struct LiteLayout {
    int32_t totalMs = 0;
    // Both point into the track list of the file reader's Movie() and own nothing, so the layout
    // is of use only while that reader keeps the same file open.
    const qn_mp4::TrackInfo* video = nullptr;
    const qn_mp4::TrackInfo* audio = nullptr;
    bool everyFrameKey = false; // a file without sync samples
    // Chooses which of the next members count: true for one size and offset per video sample,
    // false for the single keySide. ParseLayout only raises it, so each open has to begin with a
    // fresh LiteLayout.
    bool sideTables = false;
    std::vector<uint32_t> sideSizes, sideOffsets;
    Bytes keySide; // without side tables: the side piece of every key frame
};

// One 32-bit entry per video sample; false (and a problem) otherwise.
bool ReadSideTable(const qn_mp4::BoxView& box, const char* name, std::size_t count, std::vector<uint32_t>& table,
                   std::string& problem)
{
    // The body has to match exactly: 250 video samples need 1000 bytes, no more and no fewer. With
    // that settled, the loop below cannot run past the body, and callers may index the table by
    // sample number.
    if (box.bodySize != count * 4) {
        problem = qn_mp4::ReportText("moov/skip/%s: %zu bytes for %zu video samples", name, box.bodySize, count);
        return false;
    }
    qn_mp4::ByteReader in(box.body, box.bodySize);
    table.resize(count);
    for (uint32_t& value : table) in.U32(value);
    return true;
}

// Each sample's frame, its side piece in front, must lie in the file and be
// no larger than a frame can be: both are checked before a frame is read.
bool CheckSidePieces(const LiteLayout& layout, uint64_t fileSize, std::string& problem)
{
    const auto& samples = layout.video->samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Held in 64 bits so that the sum with the sample's size below does not wrap at 32.
        const uint64_t side = layout.sideTables ? layout.sideSizes[i] : layout.keySide.size();
        // The offset is compared first, so the subtraction cannot wrap below zero. In a file of
        // 1000 bytes, a piece of 20 bytes at 990 is refused because only 10 bytes are left.
        if (layout.sideTables && (layout.sideOffsets[i] > fileSize || side > fileSize - layout.sideOffsets[i])) {
            problem = qn_mp4::ReportText("moov/skip/offs: the side piece of video sample %zu (%" PRIu64
                                         " bytes at %" PRIu32 ") lies outside the file of %" PRIu64 " bytes",
                                         i + 1, side, layout.sideOffsets[i], fileSize);
            return false;
        }
        if (side + samples[i].size > qn_media::kLargestFrameBytes) {
            problem = qn_mp4::ReportText("moov/skip: video sample %zu with its side piece is %" PRIu64
                                         " bytes, above the largest frame (%zu bytes)",
                                         i + 1, side + samples[i].size, qn_media::kLargestFrameBytes);
            return false;
        }
    }
    return true;
}

// Goes from the outside in: top-level boxes, tracks, then the "skip" box inside the movie box. On
// false the layout may be half filled, and the caller must not use it.
bool ParseLayout(const qn_mp4::Mp4FileReader& file, LiteLayout& layout, std::string& problem)
{
    const auto& top = file.TopLevelBoxes();
    const uint32_t order[] = {FourCC("ftyp"), FourCC("free"), FourCC("mdat"), FourCC("moov")};
    for (std::size_t i = 0; i < 4; ++i) {
        // Only the first four boxes are held to this order; whatever follows "moov" is not looked
        // at.
        if (i >= top.size() || top[i].type != order[i]) {
            problem = "the top-level boxes are not \"ftyp\", \"free\", \"mdat\", \"moov\": box " +
                      std::to_string(i + 1) + " is " +
                      (i < top.size() ? "\"" + qn_mp4::TypeText(top[i].type) + "\"" : "missing");
            return false;
        }
    }
    const qn_mp4::MovieInfo& movie = file.Movie();
    if (movie.tracks.size() != 2 || movie.tracks[0].handler != FourCC("vide") ||
        movie.tracks[1].handler != FourCC("soun")) {
        problem =
            qn_mp4::ReportText("moov: %zu track(s), not a video track followed by a sound track", movie.tracks.size());
        return false;
    }
    layout.video = &movie.tracks[0];
    layout.audio = &movie.tracks[1];
    // Taken without conversion, because the variant's movie header counts 1000 units to the
    // second.
    layout.totalMs = int32_t(movie.duration);
    layout.everyFrameKey = layout.video->FirstSyncSample() < 0;

    const Bytes& body = file.MovieBody();
    qn_mp4::BoxView skip;
    if (!qn_mp4::BoxWalker::Find(body.data(), body.size(), FourCC("skip"), skip)) {
        problem = "moov/skip: missing";
        return false;
    }
    qn_mp4::BoxWalker inner(skip.body, skip.bodySize);
    qn_mp4::BoxView sizes, offsets;
    // The first inner box tells the two forms apart. If it is "size", the tables follow; otherwise
    // the whole body of "skip" is itself the side piece that VideoThread puts in front of every
    // key frame. An empty body then simply means no side piece.
    if (inner.Next(sizes) && sizes.type == FourCC("size")) {
        std::size_t count = layout.video->samples.size();
        layout.sideTables = true;
        if (!ReadSideTable(sizes, "size", count, layout.sideSizes, problem)) return false;
        if (!inner.Next(offsets)) {
            problem = "moov/skip/offs: missing";
            return false;
        }
        if (!ReadSideTable(offsets, "offs", count, layout.sideOffsets, problem)) return false;
    } else {
        layout.keySide.assign(skip.body, skip.body + skip.bodySize);
    }
    // Comes last because it needs the video track and whichever side form was found above.
    return CheckSidePieces(layout, file.FileSize(), problem);
}

// State shared by the calling thread and the three reader threads. The file, layout and callbacks
// are set before the threads start and released only after they are joined, so the threads use
// them without a lock; only the pause flag changes under pauseLock meanwhile.
struct LiteReader {
    std::string path;
    qn_mp4::Mp4FileReader file;
    LiteLayout layout;
    // Has to stay set once raised, since all three threads watch it and each must see it.
    // videoEnded, in contrast, must fall back after one wait, or EventThread would report the same
    // end over and over.
    platform::Event stop{true, false};
    platform::Event videoEnded{false, false};
    std::mutex pauseLock;
    std::condition_variable pauseWake;
    bool paused = false;
    std::thread videoThread, audioThread, eventThread;
    QnMp4FrameCallback frameCallback = nullptr;
    void* frameUser = nullptr;
    QnMp4EventCallback eventCallback = nullptr;
    void* eventUser = nullptr;
    // True from a successful start until qn_MP4LiteStopRead, even after the last sample was
    // delivered, so a finished file must still be stopped before the next start. No lock covers
    // it: start and stop calls must not overlap.
    bool active = false;
};

// Built on first use and destroyed at process exit. A read must be stopped before then, because
// destroying a std::thread that was not joined ends the process.
LiteReader& Reader()
{
    static LiteReader reader;
    return reader;
}

// False when the reader is stopped.
bool WaitWhilePaused(LiteReader& r)
{
    std::unique_lock<std::mutex> hold(r.pauseLock);
    // The stop event is part of the condition so that a paused reader can be stopped without being
    // resumed first.
    r.pauseWake.wait(hold, [&r] { return !r.paused || r.stop.IsSet(); });
    return !r.stop.IsSet();
}

// Keeps the samples on their interval: a late sample is made up for by
// shorter waits after it.
class Pacer {
public:
    Pacer(const platform::Clock& clock, int64_t intervalMs) : clock_(clock), interval_(intervalMs) {}
    void Start() { start_ = clock_.MonotonicMs(); }
    // With an interval of 40 ms, a sample that took 55 leaves a lateness of 15. If the next takes
    // 10, 30 ms remain, of which 15 are waited: 55 + 10 + 15 is again two intervals. When the time
    // left is smaller than the lateness, there is no wait and the lateness only shrinks by it.
    // Waiting on the stop event lets a stop cut the pause short.
    void Wait(platform::Event& stop)
    {
        int64_t spent = clock_.MonotonicMs() - start_;
        if (interval_ - spent >= lateness_) {
            clock_.WaitFor(stop, interval_ - spent - lateness_);
            lateness_ = 0;
        } else {
            lateness_ += spent - interval_;
        }
    }

private:
    const platform::Clock& clock_;
    int64_t interval_;
    int64_t start_ = 0;
    int64_t lateness_ = 0;
};

// The first sample's duration stands for the whole track, which fits the writer's tables, where
// durations differ by at most 1 ms. At 25 frames per second it is 40. An empty track gives 0, and
// its loop never runs.
int64_t Interval(const qn_mp4::TrackInfo& track)
{
    return track.samples.empty() ? 0 : int64_t(track.samples[0].duration);
}

void VideoThread(LiteReader& r)
{
    const qn_mp4::TrackInfo& track = *r.layout.video;
    Pacer pacer(qn_mp4::ReadClock(), Interval(track));
    QnMp4ReadTime time{r.layout.totalMs, 0};
    Bytes sample, frame;
    std::string unread;
    // A sample that cannot be read is passed over, and the log says why; a
    // frame whose side piece cannot be read goes without it.
    qn_mp4::SampleReadLog unreadSamples(__func__, __LINE__, r.path, "video sample");
    qn_mp4::SampleReadLog unreadSides(__func__, __LINE__, r.path, "side piece");
    for (std::size_t index = 0; index < track.samples.size(); ++index) {
        if (!WaitWhilePaused(r)) return;
        // Taken after the pause check, so that time spent paused does not count as lateness.
        pacer.Start();
        bool key = track.samples[index].sync || r.layout.everyFrameKey;
        frame.clear();
        if (r.layout.sideTables) {
            uint32_t size = r.layout.sideSizes[index];
            // A size of 0 marks a sample without a side piece; its offset means nothing and is not
            // read.
            if (size != 0) {
                frame.resize(size);
                // The offset points behind the piece's 4-byte length field, so the bytes read are
                // the units with their start codes and can go in front of the frame as they are.
                if (!r.file.ReadAt(r.layout.sideOffsets[index], size, frame.data(), &unread)) {
                    unreadSides.Failed(index, unread);
                    // The buffer was already sized for the piece, so it must be emptied or its
                    // useless bytes would be delivered in front of the sample.
                    frame.clear();
                }
            }
        } else if (key) {
            frame = r.layout.keySide;
        }
        // Advanced before the read, so a sample that cannot be read still takes up its time and
        // later frames keep their position.
        time.elapsedMs += int32_t(Interval(track));
        const bool read = r.file.ReadSample(track, index, sample, &unread);
        if (!read) unreadSamples.Failed(index, unread);
        // Fewer than 4 bytes cannot hold even one unit length, so nothing is delivered for such a
        // sample.
        if (read && sample.size() >= 4) {
            // Older files hold the sample's units under one length.
            qn_mp4::LengthPrefixedToAnnexB(sample);
            frame.insert(frame.end(), sample.begin(), sample.end());
            if (r.frameCallback != nullptr) {
                r.frameCallback(frame.data(), int(frame.size()),
                                key ? QN_MP4_STREAM_FRAME_TYPE_I : QN_MP4_STREAM_FRAME_TYPE_P, &time, r.frameUser);
            }
        }
        // Reached for passed-over samples too; without the wait the video would run ahead of the
        // audio.
        pacer.Wait(r.stop);
    }
    // Set only when the loop ran through; a return because of a stop leaves it unset. A track
    // without samples gets here at once.
    r.videoEnded.Set();
}

// Paced on its own interval, independently of the video. Samples go out as stored, ADTS header
// included, and the end of the audio is not reported.
void AudioThread(LiteReader& r)
{
    const qn_mp4::TrackInfo& track = *r.layout.audio;
    Pacer pacer(qn_mp4::ReadClock(), Interval(track));
    QnMp4ReadTime time{0, 0};
    Bytes sample;
    std::string unread;
    qn_mp4::SampleReadLog unreadSamples(__func__, __LINE__, r.path, "audio sample");
    for (std::size_t index = 0; index < track.samples.size(); ++index) {
        if (!WaitWhilePaused(r)) return;
        pacer.Start();
        const bool read = r.file.ReadSample(track, index, sample, &unread);
        if (!read) unreadSamples.Failed(index, unread);
        if (read && !sample.empty() && r.frameCallback != nullptr) {
            r.frameCallback(sample.data(), int(sample.size()), QN_MP4_STREAM_FRAME_TYPE_AAC, &time, r.frameUser);
        }
        pacer.Wait(r.stop);
    }
}

// Reports the end of the video as soon as it comes. The callback runs on a
// reader thread: it must not stop the reader itself.
void EventThread(LiteReader& r)
{
    platform::EventSet events;
    events.Add(r.stop);
    events.Add(r.videoEnded);
    // The index follows the order of the Add calls: 0 is the stop, which ends the loop, and 1 the
    // end of the video. After reporting, the thread waits on until the stop. qn_MP4LiteStopRead
    // joins this thread, which is why a callback running on it cannot call that function.
    while (events.WaitAny(platform::Event::kInfinite) == 1) {
        if (r.eventCallback != nullptr) r.eventCallback(MP4_EVENT_READ_END, 0, r.eventUser);
    }
}

// 0, -1 the file cannot be opened, -2 it is not of the variant; a refusal
// is logged with what was wrong.
int OpenLayout(const char* path, qn_mp4::Mp4FileReader& file, LiteLayout& layout)
{
    // Leaves before the log call below, which needs a path to print.
    if (path == nullptr) return -1;
    int result = 0;
    std::string problem;
    switch (file.Open(path)) {
    case qn_mp4::Mp4FileReader::OpenResult::kCannotOpen:
        result = -1;
        problem = file.Problem();
        break;
    case qn_mp4::Mp4FileReader::OpenResult::kDamaged:
        result = -2;
        problem = file.Problem();
        break;
    case qn_mp4::Mp4FileReader::OpenResult::kOpened:
        if (!ParseLayout(file, layout, problem)) result = -2;
        break;
    }
    if (result != 0) QNLogPrint("%s(%d) %s refused: %s\n", __func__, __LINE__, path, problem.c_str());
    return result;
}

} // namespace

// Works on a reader of its own and does not touch the shared one, so a file can be tested while
// another is being played.
int qn_MP4LiteTest(const char* path)
{
    qn_mp4::Mp4FileReader file;
    LiteLayout layout;
    return OpenLayout(path, file, layout);
}

bool qn_MP4LiteStartRead(const char* path, QnMp4FrameCallback frameCallback, void* frameUser,
                         QnMp4EventCallback eventCallback, void* eventUser)
{
    LiteReader& r = Reader();
    if (r.active) return false;
    r.layout = LiteLayout{};
    int opened = OpenLayout(path, r.file, r.layout);
    // A file that cannot be opened is told by the return value alone; only a file that is not of
    // the variant raises the event.
    if (opened == -1) return false;
    if (opened != 0) {
        r.file.Close();
        // Uses the arguments, as the reader's own callback members are not set yet. The call comes
        // on the caller's thread, before this function returns.
        if (eventCallback != nullptr) eventCallback(MP4_EVENT_OPEN_FAILED, 0, eventUser);
        return false;
    }
    r.path = path;
    r.stop.Reset();
    r.videoEnded.Reset();
    r.paused = false;
    r.frameCallback = frameCallback;
    r.frameUser = frameUser;
    r.eventCallback = eventCallback;
    r.eventUser = eventUser;
    // Everything the threads use has to be in place by now. std::ref is needed because std::thread
    // copies its arguments, and a LiteReader with its mutex cannot be copied.
    r.videoThread = std::thread(VideoThread, std::ref(r));
    r.audioThread = std::thread(AudioThread, std::ref(r));
    r.eventThread = std::thread(EventThread, std::ref(r));
    r.active = true;
    return true;
}

// Takes hold at the next sample: one that is being read, delivered or waited out is finished
// first.
void qn_MP4LitePauseRead()
{
    LiteReader& r = Reader();
    std::lock_guard<std::mutex> hold(r.pauseLock);
    r.paused = true;
}

void qn_MP4LiteResumeRead()
{
    LiteReader& r = Reader();
    {
        std::lock_guard<std::mutex> hold(r.pauseLock);
        r.paused = false;
    }
    // Both the video and the audio thread may be asleep here, so one wake-up would not do.
    r.pauseWake.notify_all();
}

void qn_MP4LiteStopRead()
{
    LiteReader& r = Reader();
    {
        std::lock_guard<std::mutex> hold(r.pauseLock);
        // Set under pauseLock, because a thread that had just found the condition false but was
        // not yet asleep would otherwise miss the wake-up and make the join below wait forever.
        r.stop.Set();
    }
    r.pauseWake.notify_all();
    for (std::thread* thread : {&r.videoThread, &r.audioThread, &r.eventThread}) {
        // The check lets a stop without a start pass through.
        if (thread->joinable()) thread->join();
    }
    r.frameCallback = nullptr;
    // Only after the joins, since the threads read from the file and hold references into the
    // layout until they end.
    r.file.Close();
    r.layout = LiteLayout{};
    r.active = false;
}
