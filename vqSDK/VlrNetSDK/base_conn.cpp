/*
 * Opens, uses and closes the sockets that carry requests, for the management server and for a
 * device on the local network. A request's record joins the pending list before its frame is sent,
 * and the receive thread brings the replies. Opening publishes the socket number last and closing
 * takes it away first, so senders, who read it under the send lock, see either a ready connection
 * or -1. The two derived classes add their own address, timing and exit event, and mgr_conn also
 * keeps a sign-in state.
 */
#include "vqSDK/VlrNetSDK/base_conn.h"

#include <algorithm>
#include <cstring>

#include "Depend/qn_log.h"
#include "platform/net_socket.h"
#include "vqSDK/VlrNetSDK/mgr_messages.h"
#include "vqSDK/VlrNetSDK/msg_header.h"
#include "vqSDK/VlrNetSDK/net_utils.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"

namespace qn_net {
namespace {

constexpr int kMgrTries = 2;

// A short count, -1 or an error code all differ from header plus body, so one comparison covers
// each kind of failure.
bool SentWhole(int result, const encoded_request& request)
{
    return result == static_cast<int>(request.body.size() + kHeaderSize);
}

} // namespace

bool connection_guard(int32_t camera)
{
    if (!IsInitialised()) {
        QNConsoleTrace("use QN_NET_Init first\n");
        SetLastError(QN_NET_ERR_NOT_INIT);
        return false;
    }
    // The state is read once, so both checks below judge the same value even if another thread
    // changes it meanwhile.
    const conn_state state = connection_state().load();
    if (state == conn_state::mgr_online && camera < 0) {
        QNConsoleTrace("illegal param\n");
        SetLastError(QN_NET_ERR_ILLEGAL_PARAM);
        return false;
    }
    if (state == conn_state::mgr_online || state == conn_state::local_online) return true;
    QNConsoleTrace("base_connect no link\n");
    SetLastError(QN_NET_ERR_NO_LINK);
    return false;
}

base_conn::~base_conn() { close_socket(); }

int base_conn::send_raw(const encoded_request& request)
{
    std::lock_guard<std::mutex> lock(sendMutex_);
    const int socket = socket_.load();
    if (socket < 0) return -1;
    return utils::instance().send_msg_tcp(socket, request.msg_id, request.body.data(), request.body.size());
}

bool base_conn::send(const encoded_request& request, pending_request* record)
{
    // The record goes in before the frame goes out, because the receive thread may have the reply
    // before send_raw returns. It stays listed after a failed send, until the caller removes it.
    if (request.kind >= 0 && record != nullptr) pending_.add(request.key_camera, request.kind, record);
    // A connection aborted by the peer is a failed send, not a sent request.
    return SentWhole(send_raw(request), request);
}

bool base_conn::send_twice(const encoded_request& request, pending_request* record)
{
    // The record is filed under the kind of the online query's row, not under request.kind as in
    // send().
    if (record != nullptr) pending_.add(request.key_camera, kind_value(mgr_row(mgr_msg::online_query).kind), record);
    // The lock is held across both frames so that no other request comes between them. send_raw
    // cannot be used here, as it takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(sendMutex_);
    const int socket = socket_.load();
    if (socket < 0) return false;
    bool sent = false;
    for (int i = 0; i < 2; ++i) {
        int result = utils::instance().send_msg_tcp(socket, request.msg_id, request.body.data(), request.body.size());
        // The second frame is sent even when the first went out whole; the result only remembers
        // that one of them did.
        sent = SentWhole(result, request) || sent;
    }
    return sent;
}

void base_conn::peer_closed()
{
    // The flag is set before the waiters are released, so a woken thread already finds the
    // connection marked as gone.
    peer_gone.store(true);
    pending_.connection_closed();
}

int base_conn::attach(const handler_record& handlers) { return receiver_.set_handler(handlers, socket()); }

void base_conn::set_address_area(const uint8_t* bytes, std::size_t length)
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    // Clearing first keeps the tail of a longer, earlier address from showing behind a shorter
    // one; input beyond 40 bytes is cut.
    address_.fill(0);
    std::memcpy(address_.data(), bytes, std::min(length, address_.size()));
}

std::array<uint8_t, base_conn::kAddressArea> base_conn::address_area() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return address_;
}

void base_conn::set_playback(const playback_record& record, int32_t value)
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    playback_ = record;
    playbackValue_ = value;
}

playback_record base_conn::playback() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return playback_;
}

int32_t base_conn::playback_value() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return playbackValue_;
}

bool base_conn::open_socket(const std::string& address, uint16_t port, int tries, int seconds, int tenths, int variant)
{
    if (is_open()) return false;  // its socket must be closed first, never lost
    int socket = -1;
    for (int i = 0; i < tries && socket < 0; ++i) {
        socket = utils::instance().connect_with_timeout(address.c_str(), port, seconds, tenths);
    }
    if (socket < 0) return false;
    // Without a receive slot no reply could arrive, and socket_ does not hold the number yet, so
    // it has to be closed here.
    if (receiver_.add_socket(socket, process_recv::kStream, variant) != 0) {
        platform::CloseSocket(socket);
        SetLastError(QN_NET_ERR_SOCKET);
        return false;
    }
    // Senders get -1 until the store of socket_, so the list is reopened and the flag cleared
    // before a request can go out.
    pending_.reopen();
    peer_gone.store(false);
    socket_.store(socket);
    return true;
}

int base_conn::close_socket()
{
    int socket = -1;
    {
        // Senders read the number under the send lock: once it is taken away
        // here none still holds it, so a new socket that gets the number never
        // carries a frame meant for this one. The receive lock is not taken
        // under the send lock (reply handlers send while holding it).
        std::lock_guard<std::mutex> lock(sendMutex_);
        socket = socket_.exchange(-1);
    }
    // Runs after the send lock is released. A second close finds -1 and skips this step, which
    // makes repeated calls harmless, as when the destructor follows an explicit delete.
    if (socket >= 0) receiver_.remove_socket(socket);
    pending_.abandon_all();
    // A picture half downloaded on this socket never completes on the next.
    picture_.reset();
    // reset() leaves the download flag and the block time alone, so they are cleared separately.
    picture_.set_idle();
    return socket;
}

mgr_conn::mgr_conn(process_recv& receiver) : base_conn(receiver) { exit_.Create(true, false, "mgrExit"); }

mgr_conn::~mgr_conn()
{
    // The base destructor closes the socket only after this body and the members are gone, so
    // waiting requests are ended here, before the exit event is closed.
    pending().abandon_all();
    exit_.Close();
}

bool mgr_conn::connect()
{
    if (connected_.load() != kClosed) return false;
    login_values login = last_login();
    if (!open_socket(platform::IPv4ToText(login.mgr_ipv4), login.mgr_port, kMgrTries, kConnectSeconds,
                     kConnectTenths, 1)) {
        return false;
    }
    connected_.store(kConnected);
    return true;
}

void mgr_conn::mark_signed_in()
{
    int32_t expected = kConnected;
    // Moves only from connected to signed in; a connection that was closed in the meantime stays
    // closed.
    connected_.compare_exchange_strong(expected, kSignedIn);
}

void mgr_conn::mgr_delete()
{
    // Marked closed before the socket goes, so a late mark_signed_in has no effect.
    connected_.store(kClosed);
    live_count.store(0);
    int closed = close_socket();
    QNLogPrint("%s(%d) base_tcp:%d\n", "mgr_conn::mgr_delete", 70, closed < 0 ? 0 : closed);
}

local_conn::local_conn(process_recv& receiver) : base_conn(receiver) { exit_.Create(true, false, "localExit"); }

local_conn::~local_conn()
{
    pending().abandon_all();
    exit_.Close();
}

void local_conn::set_peer(uint32_t ipv4, uint16_t port)
{
    peerIPv4_.store(ipv4);
    peerPort_.store(port);
}

bool local_conn::connect(int seconds, int tenths)
{
    // A single attempt with the caller's timeout, where the management connection makes two with
    // fixed times.
    return open_socket(platform::IPv4ToText(peerIPv4_.load()), peerPort_.load(), 1, seconds, tenths, 0);
}

void local_conn::local_delete()
{
    QNLogPrint("%s(%d) livecount:%d\n", "local_conn::local_delete", 65, live_count.load());
    live_count.store(0);
    close_socket();
}

} // namespace qn_net
