/*
 * Holds the connection to one camera: make_ipc_conn connects a socket and registers it with the
 * receiver, which passes incoming frames through on_message to handle_message. Requests put a
 * record in pending_ and then send; the matching answer completes that record by camera and kind.
 * Media blocks are filtered by stream and camera before they reach reassembly_. lifeMutex_
 * serialises connecting and closing, while sendMutex_ covers each send and each change of socket_;
 * where both are needed, lifeMutex_ is taken first.
 */
#include "vqSDK/VlrNetSDK/media/ipc_conn.h"

#include "Depend/qn_log.h"
#include "formats/wire_bytes.h"
#include "platform/net_socket.h"
#include "vqSDK/VlrNetSDK/media/camera_messages.h"
#include "vqSDK/VlrNetSDK/media/media_block.h"
#include "vqSDK/VlrNetSDK/msg_header.h"
#include "vqSDK/VlrNetSDK/net_utils.h"
#include "vqSDK/VlrNetSDK/peer_give_up.h"
#include "vqSDK/VlrNetSDK/process_recv.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"

namespace qn_net {

// talk_ sends through send(), so its messages share the socket and sendMutex_ with the requests.
// The lambda captures this, so talk_ has to be stopped before the object goes.
ipc_conn::ipc_conn(process_recv& receiver)
    : receiver_(receiver),
      talk_(
          [this](uint32_t, const uint8_t* body, std::size_t length) { send(kMsgTalk, body, length); }, debug_,
          "ipc_send_proc  exited")
{
    exitEvent_.Create(true, false, "ipcExit");
    firstDataEvent_.Create(true, false, "localdatamsg");
}

ipc_conn::~ipc_conn()
{
    // Comes before the events are closed: it stops talk_ and takes the socket from the receiver,
    // whose handler sets firstDataEvent_.
    close();
    exitEvent_.Close();
    firstDataEvent_.Close();
}

// Takes effect at the next make_ipc_conn; a socket already open stays as it is.
void ipc_conn::set_camera_address(uint32_t ipv4, uint16_t port)
{
    address_.store(ipv4);
    port_.store(port);
}

void ipc_conn::reset_first_data()
{
    firstData_.store(false);
    firstDataEvent_.Reset();
}

bool ipc_conn::make_ipc_conn(int seconds, int tenths) { return make_ipc_conn(seconds, tenths, *current_give_up()); }

// The old socket is released first, so a failed attempt leaves the object disconnected rather than
// on its previous connection.
bool ipc_conn::make_ipc_conn(int seconds, int tenths, const depend::GiveUp& give_up)
{
    std::lock_guard<std::mutex> life(lifeMutex_);
    release_socket();
    const std::string text = platform::IPv4ToText(address_.load());
    int socket = utils::instance().connect_with_timeout(text.c_str(), port_.load(), seconds, tenths, give_up);
    if (socket < 0) return false;
    // Done before the receiver knows the new socket, so its first blocks and answers meet a
    // restarted sequence and a reopened pending_.
    reassembly_.restart_sequence();
    pending_.reopen();
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        socket_.store(socket);
    }
    process_recv& receiver = receiver_;
    // The handler is set only if add_socket succeeded; when either step fails, socket_ goes back
    // to -1.
    if (receiver.add_socket(socket, process_recv::kStream, 0) != 0 ||
        receiver.set_handler(handler_record{&ipc_conn::on_message, nullptr, this}, socket) != 0) {
        QNLogPrint("%s(%d) no receive slot for the camera socket\n", "ipc_conn::make_ipc_conn", __LINE__);
        release_socket();
        return false;
    }
    return true;
}

// make_ipc_conn and close() call this with lifeMutex_ held. The exchange leaves -1 behind, so a
// second call does nothing. remove_socket runs after sendMutex_ is released, because a receive
// handler may need that lock in send().
void ipc_conn::release_socket()
{
    int socket = -1;
    {
        // Cleared under the send lock: no sender can still be using the
        // descriptor when it is closed and reused.
        std::lock_guard<std::mutex> lock(sendMutex_);
        socket = socket_.exchange(-1);
    }
    if (socket >= 0) receiver_.remove_socket(socket);
}

// Address and port are kept, so make_ipc_conn can connect again without a new set_camera_address.
void ipc_conn::close()
{
    std::lock_guard<std::mutex> life(lifeMutex_);
    talk_.stop();
    camera_.store(0);
    stream_.store(0);
    noStream_.store(0);
    handshakeSent_.store(false);
    release_socket();
    pending_.abandon_all();
    pending_.reopen();
    reassembly_.clear();
}

// The lock is held for the whole message, so messages from different threads cannot mix on the
// socket. Returns -1 without a socket.
int ipc_conn::send(uint32_t msgId, const void* body, std::size_t length)
{
    std::lock_guard<std::mutex> lock(sendMutex_);
    const int socket = socket_.load();
    if (socket < 0) return -1;
    return utils::instance().send_msg_tcp(socket, msgId, body, length);
}

// A 100-byte body counts as sent only when the result is 100 + kHeaderSize; -1 or a shorter count
// does not.
bool ipc_conn::sent_whole(int result, std::size_t bodyLength) const
{
    return result == static_cast<int>(bodyLength + kHeaderSize);
}

bool ipc_conn::open_stream(uint32_t camera, pending_request* record)
{
    // Added before sending, so even an immediate answer finds the record. It stays in pending_
    // when sending fails, until remove_pending or an answer.
    if (record != nullptr) pending_.add(static_cast<int32_t>(camera), kPendingOpen, record);
    const auto body = stun_request_body(camera, UserId(), ConnectionValue());
    bool any = false;
    // send() stands left of the ||, so all three copies go out even after a success; one whole
    // send is enough for true.
    for (int i = 0; i < 3; ++i) any = sent_whole(send(kMsgStunRequest, body.data(), body.size()), body.size()) || any;
    return any;
}

bool ipc_conn::connect_video(uint32_t camera, pending_request* record)
{
    if (record != nullptr) pending_.add(static_cast<int32_t>(camera), kPendingConnect, record);
    const auto body = connect_video_body(UserId(), ConnectionValue(), camera);
    return sent_whole(send(kMsgConnectVideo, body.data(), body.size()), body.size());
}

bool ipc_conn::close_channel(uint32_t camera)
{
    const auto body = close_channel_body(UserId(), ConnectionValue(), camera);
    return sent_whole(send(kMsgCloseChannel, body.data(), body.size()), body.size());
}

// The body must hold at least kStunBodySize bytes; handle_message checks this before calling.
bool ipc_conn::answer_stream(const uint8_t* body)
{
    if (body == nullptr) return false;
    return sent_whole(send(kMsgStunAnswer, body, kStunBodySize), kStunBodySize);
}

// Returns true even without a socket or after a failed send, so the result says nothing about the
// connection.
bool ipc_conn::keep_alive()
{
    if (connected()) send(kMsgKeepAlive, nullptr, 0);
    return true;
}

bool ipc_conn::complete_pending(uint32_t camera, int32_t value, int32_t kind, const void* data, int32_t length)
{
    return pending_.complete(static_cast<int32_t>(camera), value, kind, data, length);
}

void ipc_conn::remove_pending(pending_request* record) { pending_.remove(record); }

void ipc_conn::set_data_callback(QN_NET_REAL_DATA_CALLBACK callback, int32_t value)
{
    reassembly_.set_callback(callback, value);
}

void ipc_conn::set_debug_callback(QN_NET_DEBUG_CALLBACK callback) { debug_.set_callback(callback); }

bool ipc_conn::start_talk(uint32_t camera)
{
    talk_.start(camera);
    return talk_.running();
}

bool ipc_conn::talk_data(const void* bytes, std::size_t length) { return talk_.data(bytes, length); }

void ipc_conn::stop_talk() { talk_.stop(); }

int ipc_conn::on_message(const char* frame, int length, int, void* user)
{
    // The signed comparison also rejects negative lengths, which would turn huge as size_t.
    if (user == nullptr || frame == nullptr || length < static_cast<int>(kHeaderSize)) return 0;
    static_cast<ipc_conn*>(user)->handle_message(reinterpret_cast<const uint8_t*>(frame),
                                                 static_cast<std::size_t>(length));
    return 0;
}

void ipc_conn::handle_message(const uint8_t* frame, std::size_t length)
{
    if (!connected() || length < kHeaderSize) return;
    const FrameHeader header = ReadHeader(frame);
    const uint8_t* body = frame + kHeaderSize;
    const std::size_t bodyLength = length - kHeaderSize;
    if (header.msgId != kMsgKeepAlive && header.msgId != kMsgIgnored && header.msgId != kMsgMediaBlock) {
        debug_.write("ipc  len = %d,msg = %d,ver = %d", static_cast<int>(length), static_cast<int>(header.msgId),
                     static_cast<int>(header.version));
    }
    switch (header.msgId) {
    case kMsgStunAnswer:
        if (bodyLength < kStunBodySize) return;
        // The body is sent back before the record completes, so whoever waits on it continues only
        // after the answer was attempted.
        answer_stream(body);
        complete_pending(ReadU32(body), 1, kPendingOpen, nullptr, 0);
        return;
    case kMsgMediaBlock:
        handle_block(body, bodyLength, length);
        return;
    case kMsgConnectVideoAnswer:
        // This length includes the header, unlike bodyLength. The camera is read from body bytes
        // 12 to 15, not from the start as in kMsgStunAnswer.
        if (length == kFixedAnswerTotal) complete_pending(ReadU32(body + 12), 1, kPendingConnect, nullptr, 0);
        return;
    default:
        return;
    }
}

void ipc_conn::handle_block(const uint8_t* body, std::size_t bodyLength, std::size_t messageLength)
{
    // Counted before parsing, header included, so blocks dropped below count too.
    ReportByteCount(static_cast<int32_t>(messageLength));
    media_block block;
    if (!parse_media_block(body, bodyLength, &block)) return;
    const uint32_t stream = stream_.load();
    // Only streams 1 and 2 must match: with stream_ at 1, a block of stream 2 is dropped, while
    // one of stream 0 goes on.
    if ((block.stream == 1 || block.stream == 2) && block.stream != stream) return;
    const uint32_t camera = camera_.load();
    if (block.camera == camera) {
        // Blocks arriving before the handshake was sent are still inserted but do not signal first
        // data. The flag is set before the event, so a woken waiter sees it.
        if (handshakeSent_.load()) {
            firstData_.store(true);
            firstDataEvent_.Set();
        }
        noStream_.store(0);
        reassembly_.insert(block);
        return;
    }
    const bool secondForm = handshakeSent_.load() || block.stream == 1 || block.stream == 2;
    debug_.write(secondForm ? "stream2 cameraid = %d, play cameraid = %d" : "stream1 cameraid = %d, play cameraid = %d",
                 static_cast<int>(block.camera), static_cast<int>(camera));
    // A block of another camera is not inserted: with camera_ at 7, a block of camera 9 asks for
    // channel 9 to be closed, again for each such block.
    close_channel(block.camera);
}

} // namespace qn_net
