// Recordings on a camera's memory card: the search for the files of a time
// span, and their playback over the route the running live play took, with
// its controls and its stop.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "vqSDK/VlrNetSDK/media/frame_deck.h"
#include "vqSDK/VlrNetSDK/mgr_requests.h"
#include "vqSDK/VlrNetSDK/peer_give_up.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"
#include "vqSDK/VlrNetSDK/session/live_play_race.h"
#include "vqSDK/VlrNetSDK/session/play_keys.h"
#include "vqSDK/VlrNetSDK/session/play_state.h"
#include "vqSDK/VlrNetSDK/session/play_teardown.h"
#include "vqSDK/VlrNetSDK/session/play_video_server.h"
#include "vqSDK/VlrNetSDK/session/sdk_objects.h"

using namespace qn_net;
using namespace qn_net::play;

namespace {

// Limit for the wait in PlayBackPublic between asking for the video server's address and its
// answer.
constexpr int64_t kVideoAddressWaitMs = 1000;
constexpr int kCameraConnectSeconds = 1;

// Only this all-fields test is made: a span that starts later in the year
// but earlier in the day still goes out.
bool StartsBeforeEnd(const QN_NET_TIME6& start, const QN_NET_TIME6& end)
{
    // The span is refused when no field of the start is below its counterpart in the end, so equal
    // times are refused too. A start of 2024-05-02 10:00:00 with an end of 2024-05-01 09:00:00 is
    // refused; with an end hour of 11 it passes, because 10 is below 11.
    return !(start.year >= end.year && start.month >= end.month && start.day >= end.day && start.hour >= end.hour &&
             start.minute >= end.minute && start.second >= end.second);
}

playback_record RecordOf(const QN_NET_REMOTE_FILE& file)
{
    // Zeroed first, so an element the file's values do not reach is never left undefined.
    playback_record record{};
    std::copy(std::begin(file.values), std::end(file.values), record.begin());
    return record;
}

int Failed(int32_t code)
{
    // Code 0 keeps the last error as it is. The fixed return of 0 lets a caller fail and leave in
    // one statement.
    if (code != 0) SetLastError(code);
    return 0;
}

// What a playback is asked for: the file and the value that go with every
// playback message, and where its frames go.
struct card_playback {
    playback_record file;
    int32_t playbackValue = 0;
    QN_NET_REAL_DATA_CALLBACK callback = nullptr;
    int32_t callbackValue = 0;
};

// The playback start; from here on the connection's playback messages
// concern this file (a playback it replaced was stopped with its own).
bool SendStart(base_conn& conn, uint32_t camera, const card_playback& request)
{
    // Stored before the send, so the pair is replaced even when the send fails.
    // QN_NET_PlayBackControl and send_playback_stop read it back from the connection.
    conn.set_playback(request.file, request.playbackValue);
    return conn.send(mgr_request::playback(current_request_values(), static_cast<int32_t>(camera), request.file,
                                           kPlaybackStart, request.playbackValue, 0));
}

// Plays over the camera connection: ends its old stream, connects, sets the callback, opens the
// stream, then sends the start over `conn`, which is a different connection. Once connecting has
// begun, each failure closes the camera connection again. Returns 1, or 0 with the error set.
int PlayBackLocal(play_session_part& sdk, base_conn& conn, uint32_t camera, const card_playback& request)
{
    ipc_conn& ipc = sdk.ipc;
    // Must come before set_stream: the old stream type decides which stop message goes out, and a
    // live stream already marked as playback would get the wrong one.
    end_local_stream(sdk);
    // No address is looked up here; it has to be on the connection from earlier. The old stream
    // has already ended when this fails.
    if (ipc.camera_address() == 0 || ipc.camera_port() == 0) return Failed(QN_NET_ERR_LOCAL_NO_ADDRESS);
    ipc.set_stream(kStreamPlayback);
    ipc.set_camera(camera);
    if (!ipc.make_ipc_conn(kCameraConnectSeconds, 0)) {
        ipc.close();
        return Failed(QN_NET_ERR_LOCAL_CONNECT);
    }
    // The first frames may follow the start at once.
    ipc.set_data_callback(request.callback, request.callbackValue);
    if (!ipc.open_stream(camera, nullptr)) {
        ipc.close();
        return Failed(QN_NET_ERR_SEND);
    }
    ipc.set_handshake_sent(true);
    if (!SendStart(conn, camera, request)) {
        ipc.close();
        return Failed(QN_NET_ERR_SEND);
    }
    return 1;
}

// Plays through the video server in four steps, each needing the one before: ask `conn` for the
// server's address, open the stream to it, wait for the peer to accept, then send the playback
// start over `conn`. The caller holds the play calls mutex, so no other play call touches the
// video connection or the deck meanwhile.
int PlayBackPublic(play_session_part& sdk, base_conn& conn, uint32_t camera, const card_playback& request)
{
    video_conn& video = sdk.video;
    frame_deck& deck = sdk.deck;
    // Ends the old stream while its own type and camera are still on the connection; the setters
    // below overwrite both.
    end_public_stream(sdk);
    // Undoes everything from the address request on: the connection closes first, then the deck
    // drops its state, so the next start finds both unused.
    auto fail = [&video, &deck](int32_t code) {
        video.close();
        deck.reset();
        return Failed(code);
    };
    video.set_stream(kStreamPlayback);
    video.set_camera(camera);
    if (!video.make_bind_udp()) {
        video.close();
        return 0;
    }
    const auto cam = static_cast<int32_t>(camera);
    {
        pending_request address("remotep2p");
        if (!conn.send(mgr_request::video_address(current_request_values(), cam,
                                                  global_set().connection_value.load()),
                       &address)) {
            // The list may still point at this local record, which is gone once the block ends.
            conn.pending().remove(&address);
            return fail(QN_NET_ERR_SEND);
        }
        const wait_outcome outcome = await_reply(conn.pending(), address, kVideoAddressWaitMs);
        if (unanswered(outcome)) return fail(QN_NET_ERR_TIMEOUT);
    }
    // The answer writes into the connection's address area, so it is read after the wait has
    // succeeded. Port bytes 0x1F 0x90 there give 0x1F90, which is 8080.
    const video_server server = video_server_in(conn.address_area());
    if (!video.open_stream(server.ipv4, server.port, camera, nullptr)) return fail(QN_NET_ERR_SEND);
    video.set_accepting(true);
    // The first frames may follow the start at once.
    deck.set_camera(camera);
    deck.set_data_callback(request.callback, request.callbackValue);
    {
        pending_request play("remoteplay");
        if (!video.connect_video(camera, &play)) {
            // As with the address request, the record is local and must leave the list before the
            // block ends, here and on the path below.
            video.remove_pending(&play);
            return fail(QN_NET_ERR_SEND);
        }
        const bool answered = wait_for_peer(play.event, global_set().camera_timeout_ms.load()) == 0;
        video.remove_pending(&play);
        // Being woken is not enough: the peer has accepted when the result is 1. Any other result
        // is reported with the timeout code as well.
        if (!answered || play.result != 1) return fail(QN_NET_ERR_TIMEOUT);
    }
    // Sent last, since the camera's frames need the accepted video path to arrive on.
    if (!SendStart(conn, camera, request)) return fail(QN_NET_ERR_SEND);
    return 1;
}

} // namespace

// Sends the search over the online connection and blocks until the answer comes or the wait ends.
// `files` and `count` are written on success alone; a search that finds nothing succeeds with a
// count of 0.
extern "C" int QN_NET_SearchRemoteFile(int32_t camera, const QN_NET_SEARCH_FILE* search, QN_NET_REMOTE_FILE* files,
                                       int32_t* count)
{
    Trace("QN_NET_SearchRemoteFile start cameraid = %d", static_cast<int>(camera));
    if (!connection_guard(camera)) {
        Trace("QN_NET_Brightness failed(parameter error)");
        return 0;
    }
    if (search == nullptr || files == nullptr || count == nullptr) {
        SetLastError(QN_NET_ERR_ILLEGAL_PARAM);
        Trace("QN_NET_SearchRemoteFile failed(illegal param)");
        return 0;
    }
    if (!StartsBeforeEnd(search->start, search->end)) {
        SetLastError(QN_NET_ERR_ILLEGAL_PARAM);
        Trace("QN_NET_SearchRemoteFile failed(illegal param2)");
        return 0;
    }
    // Holds the session as well as the connection, so neither can go away during the wait below.
    const session_conn conn = online_conn();
    if (conn == nullptr) return Failed(QN_NET_ERR_NO_LINK);
    uint8_t record[sizeof(QN_NET_SEARCH_FILE)];
    std::memcpy(record, search, sizeof record);
    pending_request request("remotefile");
    if (!conn->send(mgr_request::search_remote_file(current_request_values(), camera, record), &request)) {
        conn->pending().remove(&request);
        SetLastError(QN_NET_ERR_SEND);
        Trace("public QN_NET_SearchRemoteFile  failed(send data failed)");
        return 0;
    }
    // Twice the usual camera timeout, doubled in 64 bits so that a large setting cannot overflow:
    // 5000 ms gives 10000 ms.
    const wait_outcome outcome = await_reply(conn->pending(), request, 2 * int64_t{global_set().camera_timeout_ms.load()});
    if (unanswered(outcome)) {
        Trace("public QN_NET_SearchRemoteFile failed(timeout)");
        SetLastError(QN_NET_ERR_TIMEOUT);
        return 0;
    }
    // The camera's count is only a claim: never more records than arrived,
    // nor than the caller's page holds.
    const int32_t arrived = request.length / static_cast<int32_t>(sizeof(QN_NET_REMOTE_FILE));
    // The division above drops a partial last record. With 9 claimed and 5 whole records received,
    // at most 5 are copied; a negative claim becomes 0.
    const int32_t copied = std::max(0, std::min({request.result, arrived, int32_t{QN_NET_REMOTE_FILES_PER_PAGE}}));
    // With nothing to copy, the answer's data pointer is not touched.
    if (copied > 0) std::memcpy(files, request.data.get(), static_cast<std::size_t>(copied) * sizeof(QN_NET_REMOTE_FILE));
    *count = copied;
    Trace("public QN_NET_SearchRemoteFile  success  count = %d", static_cast<int>(copied));
    return 1;
}

// Starts a recording on the route that live play last took, replacing what that route's connection
// was carrying. The call blocks through the connects and waits of the chosen route and holds the
// play calls mutex meanwhile.
extern "C" int QN_NET_PlayBack(int32_t camera, const QN_NET_REMOTE_FILE* file, QN_NET_REAL_DATA_CALLBACK callback,
                               int32_t playback_value, int32_t callback_value)
{
    CallReport report("QN_NET_PlayBack", " start cameraid = %d", static_cast<int>(camera));
    if (!connection_guard(camera)) return report.Fail(0, "parameter error");
    if (file == nullptr) return report.Fail(QN_NET_ERR_ILLEGAL_PARAM, "illegal param");
    const session_hold sdk;
    // Points into the session, so it is valid for as long as `sdk` is held.
    base_conn* conn = online_conn(*sdk);
    if (conn == nullptr) return report.Fail(QN_NET_ERR_NO_LINK, "no link");
    const card_playback request{RecordOf(*file), playback_value, callback, callback_value};

    // A unique_lock rather than a lock_guard, because finish_race takes the lock object itself and
    // this mutex must not be held while route threads are joined.
    std::unique_lock<std::mutex> calls(sdk->play_calls_mutex);
    // A live-play race still under way would fight over the connections.
    finish_race(*sdk, calls);
    const auto cameraId = static_cast<uint32_t>(camera);
    int result = 1;
    // Read after the race has finished, when its outcome is settled. The play mutex is released
    // again before either route starts its long waits.
    switch (current_route(*sdk)) {
    case kLocalRoute:
        result = PlayBackLocal(*sdk, *conn, cameraId, request);
        break;
    case kPublicRoute:
        result = PlayBackPublic(*sdk, *conn, cameraId, request);
        break;
    default:
        break;
    }
    // The route helpers have already set the specific error, so code 0 is passed here.
    return result == 1 ? report.Succeed() : report.Fail(0, "stream not opened");
}

// Applies a control to the playback whose file and value the online connection remembers from its
// start. It takes no play lock, so it does not wait for a play call in progress.
extern "C" int QN_NET_PlayBackControl(int32_t camera, int32_t control, int32_t value)
{
    Trace("QN_NET_PlayBackControl start cameraid = %d ctrl = %d ctrlvalue = %d", static_cast<int>(camera),
          static_cast<int>(control), static_cast<int>(value));
    if (!connection_guard(camera)) {
        Trace("QN_NET_Brightness failed(parameter error)");
        return 0;
    }
    const session_conn conn = online_conn();
    int result = 0;
    if (conn != nullptr) {
        const auto request = mgr_request::playback_control(current_request_values(), camera, conn->playback(),
                                                           conn->playback_value(), control, value);
        // When the builder yields no request, nothing is sent and the call returns 0.
        if (request) result = conn->send(*request) ? 1 : 0;
    }
    Trace("QN_NET_PlayBackControl end = %d", result);
    return result;
}

extern "C" int QN_NET_StopPlayBack(int32_t camera)
{
    Trace("QN_NET_StopPlayBack start cameraid = %d", static_cast<int>(camera));
    if (!connection_guard(camera)) {
        Trace("QN_NET_StopPlayBack failed(parameter error)");
        return 0;
    }
    const session_hold sdk;
    std::lock_guard<std::mutex> calls(sdk->play_calls_mutex);
    // The message goes out before anything is closed, and its outcome is kept for the return value
    // while the teardown goes on.
    const bool sent = send_playback_stop(*sdk, static_cast<uint32_t>(camera));
    if (!sent) {
        SetLastError(QN_NET_ERR_SEND);
        Trace("QN_NET_StopPlayBack failed(send data failed)");
    }
    // The stream ends here even when the camera could not be told: the
    // caller may free what its callback uses once this returns.
    const int32_t route = current_route(*sdk);
    // The routes are closed directly here: end_local_stream and end_public_stream would send the
    // playback stop a second time.
    if (route == kLocalRoute) {
        ipc_conn& ipc = sdk->ipc;
        // The channel close needs a connected peer; the close after it runs in either case.
        if (ipc.connected()) ipc.close_channel(ipc.camera());
        ipc.close();
        if (sent) Trace("ipc QN_NET_StopPlayBack  success");
    } else if (route == kPublicRoute) {
        video_conn& video = sdk->video;
        if (video.playing()) video.close_channel(video.camera());
        video.close();
        sdk->deck.reset();
        if (sent) Trace("public QN_NET_StopPlayBack  success");
    }
    // A 0 means that the stop could not be sent, not that the stream is still running.
    return sent ? 1 : 0;
}
