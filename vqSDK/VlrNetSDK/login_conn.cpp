/*
 * Carries single request-and-answer exchanges with the login server over a TCP connection. The
 * caller's thread opens the connection, arms it with the id it wants answered, sends, and blocks
 * in the wait; the receive thread matches incoming frames, takes in the body and signals an event.
 * Both sides meet at expected_: whoever swaps it from the armed id to zero decides whether the
 * answer counts. The results may be read only after a wait that ended as answered.
 */
#include "vqSDK/VlrNetSDK/login_conn.h"

#include <algorithm>
#include <cstring>

#include "Depend/qn_log.h"
#include "formats/wire_bytes.h"
#include "platform/net_socket.h"
#include "vqSDK/VlrNetSDK/msg_header.h"
#include "vqSDK/VlrNetSDK/net_utils.h"
#include "vqSDK/VlrNetSDK/peer_give_up.h"
#include "vqSDK/VlrNetSDK/process_recv.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"

namespace qn_net {
namespace {

constexpr int kConnectTries = 2;

constexpr uint32_t kSaltRequest = 10030;
constexpr uint32_t kShareSaltRequest = 10047;

struct accepted_answer {
    uint32_t id;
    uint32_t total;  // 0: any length
};

// Totals include the message header. No fixed total may equal kErrorAnswerTotal, because handle
// tests for an error answer before it looks at the id.
constexpr accepted_answer kAnswers[] = {
    {10001, 176}, {10011, 28}, {10012, 0}, {10013, 0}, {10014, 0}, {10016, 0}, {10019, 92},
    {10020, 0},   {10022, 0},  {10023, 0}, {10024, 24}, {10025, 92}, {10027, 88}, {10028, 86},
    {10029, 0},   {10030, 36}, {10031, 24}, {10032, 0}, {10038, 24}, {10039, 172}, {10041, 84},
    {10042, 96},  {10043, 0},  {10044, 32}, {10045, 0}, {10047, 36}, {10048, 0}, {10049, 260},
};

constexpr std::size_t kDeviceRecord = sizeof(QN_NET_DEVICE_INFO);
constexpr std::size_t kDeviceListHead = 12;
constexpr std::size_t kShareRecord = sizeof(QN_NET_SHARE_INFO);

} // namespace

bool login_conn::accepted_total(uint32_t msgId, uint32_t* total)
{
    for (const auto& answer : kAnswers) {
        if (answer.id == msgId) {
            *total = answer.total;
            return true;
        }
    }
    return false;
}

std::unique_ptr<login_conn> login_conn::open()
{
    std::unique_ptr<login_conn> conn(new login_conn());
    conn->session_ = session();
    conn->answerEvent_.Create(true, false, "hRecEvt");
    conn->saltEvent_.Create(true, false, "getsalt");
    conn->shareSaltEvent_.Create(true, false, "getsharesalt");

    const std::string server = login_server_text();
    const uint16_t port = ports().login.load();
    // Stops at the first socket that connects; a second try is made only when the first one fails.
    for (int i = 0; i < kConnectTries && conn->socket_ < 0; ++i) {
        conn->socket_ = utils::instance().connect_with_timeout(server.c_str(), port, kConnectSeconds, kConnectTenths);
    }
    if (conn->socket_ < 0) {
        QNLogPrint("connect login server failed\n");
        SetLastError(QN_NET_ERR_LOGIN_CONNECT);
        return nullptr;
    }
    process_recv& receiver = conn->session_->receiver;
    if (receiver.add_socket(conn->socket_, process_recv::kStream, 0) != 0) {
        platform::CloseSocket(conn->socket_);
        // The destructor would otherwise ask the receiver to remove a socket it never accepted.
        conn->socket_ = -1;
        SetLastError(QN_NET_ERR_SOCKET);
        return nullptr;
    }
    // The receiver keeps a bare pointer to this object, so the destructor has to unregister the
    // socket before the members go away.
    receiver.set_handler(handler_record{&login_conn::on_message, &login_conn::on_disconnect, conn.get()},
                         conn->socket_);
    QNLogPrint(" %s %s(%d)\n", "vqSDK/VlrNetSDK/code/qn_net_sdk", "login_init", __LINE__);
    return conn;
}

login_conn::~login_conn()
{
    // Once removed, the receive thread no longer calls this object.
    if (socket_ >= 0) session_->receiver.remove_socket(socket_);
    answerEvent_.Close();
    saltEvent_.Close();
    shareSaltEvent_.Close();
}

COSEvent& login_conn::event_for(uint32_t msgId)
{
    // The two salt requests each signal an event of their own; other ids share answerEvent_.
    if (msgId == kSaltRequest) return saltEvent_;
    if (msgId == kShareSaltRequest) return shareSaltEvent_;
    return answerEvent_;
}

// Returns true only if header and body went out in full. One exchange can be armed at a time,
// since expected_ holds a single id.
bool login_conn::request(uint32_t msgId, const void* body, std::size_t length)
{
    armedId_ = msgId;
    // Reset while nothing is expected yet, so a signal left from an earlier exchange cannot end
    // the next wait.
    event_for(msgId).Reset();
    // Armed before sending, because the answer can arrive on the receive thread before the send
    // call returns.
    expected_.store(msgId);
    int sent = utils::instance().send_msg_tcp(socket_, msgId, body, length);
    if (sent == static_cast<int>(length + kHeaderSize)) return true;
    // Disarmed after a failed or partial send, so that handle ignores whatever may still come
    // back.
    expected_.store(0);
    return false;
}

login_conn::outcome login_conn::wait(int64_t timeoutMs)
{
    COSEvent& answer = event_for(armedId_);
    int waited = wait_for_peer(*session_->give_up, answer, timeoutMs);
    // Whatever arrives from now on is not taken in.
    uint32_t armed = armedId_;
    // If the swap succeeds, no answer was claimed, even when the event was set: a disconnect
    // signals the event but leaves expected_ armed. Both cases end as timed_out.
    bool stillExpected = expected_.compare_exchange_strong(armed, 0);
    if (waited != 0 || stillExpected) return outcome::timed_out;
    // Tested before malformed_, which an error answer leaves at its earlier value.
    if (!success_) return outcome::error_answer;
    if (malformed_) return outcome::bad_answer;
    return outcome::answered;
}

// Always fills the whole width. With 72 bytes stored, a width of 64 from offset 40 copies 32 bytes
// and leaves the other 32 zero.
void login_conn::copy_answer(void* out, std::size_t width, std::size_t from) const
{
    auto* bytes = static_cast<uint8_t*>(out);
    std::memset(bytes, 0, width);
    // Also keeps the unsigned subtraction below from wrapping.
    if (from >= stored_) return;
    std::memcpy(bytes, store_ + from, std::min(width, stored_ - from));
}

// Entered on the receive thread; user is the pointer that open registered.
int login_conn::on_message(const char* frame, int length, int, void* user)
{
    static_cast<login_conn*>(user)->handle(reinterpret_cast<const uint8_t*>(frame), static_cast<std::size_t>(length));
    return 0;
}

void login_conn::on_disconnect(int, void* user)
{
    auto* conn = static_cast<login_conn*>(user);
    conn->closed_.store(true);
    // A waiting call ends now rather than at its time-out; nothing was taken in.
    uint32_t armed = conn->expected_.load();
    // expected_ is left as it is, which is how wait tells this signal from that of a real answer.
    if (armed != 0) conn->event_for(armed).Set();
}

// Runs on the receive thread. Frames that do not fit the armed request are dropped without a
// signal, so the caller goes on waiting for the right one.
void login_conn::handle(const uint8_t* frame, std::size_t length)
{
    const FrameHeader header = ReadHeader(frame);
    Trace("loginserver  len = %d,msg = %d  ver = %d", static_cast<int>(header.total), static_cast<int>(header.msgId),
          static_cast<int>(header.version));
    uint32_t armed = expected_.load();
    if (armed == 0) return;
    const uint8_t* body = frame + kHeaderSize;
    const std::size_t bodyLength = length - kHeaderSize;

    if (header.total == kErrorAnswerTotal) {
        // Claims the exchange. If wait has given up meanwhile, the swap fails and the error
        // variable stays untouched.
        if (!expected_.compare_exchange_strong(armed, 0)) return;
        SetLastError(static_cast<int32_t>(ReadU32(body)));
        success_ = false;
        event_for(armed).Set();
        return;
    }
    uint32_t accepted = 0;
    if (header.msgId != armed || !accepted_total(header.msgId, &accepted)) return;
    // An answer of the wrong length leaves the exchange armed; unless a fitting one follows, the
    // caller's wait runs out.
    if (accepted != 0 && header.total != accepted) return;
    // Claimed before the store is written, so an answer that comes after wait has withdrawn cannot
    // change the results.
    if (!expected_.compare_exchange_strong(armed, 0)) return;
    std::memset(store_, 0, sizeof store_);
    stored_ = 0;
    result_ = 0;
    malformed_ = !take_in(header.msgId, body, bodyLength);
    success_ = true;
    // Set last: the signal publishes everything written above to the waiting thread.
    event_for(header.msgId).Set();
}

// Stores the smallest of the wanted count, the bytes received and the store's size, so a short
// body yields a smaller stored_ rather than a read past its end.
void login_conn::keep(const uint8_t* body, std::size_t length, std::size_t count)
{
    stored_ = std::min({count, length, sizeof store_});
    std::memcpy(store_, body, stored_);
}

// Ids with a fixed total in kAnswers are read at fixed offsets without a length test here, as
// handle has already compared their total. Those of free length check or clamp for themselves.
bool login_conn::take_in(uint32_t msgId, const uint8_t* body, std::size_t length)
{
    switch (msgId) {
    case 10001:
        keep(body, length, length);
        return true;
    case 10011:
    case 10024:
        result_ = ReadU32(body);
        set_last_id(result_);
        return true;
    case 10019:
    case 10025:
        keep(body, length, 72);
        return true;
    case 10020: {
        if (length < kDeviceListHead) return false;
        // The count sits in the 12-byte head. A page with 3 devices needs 12 + 3 * kDeviceRecord
        // bytes.
        std::size_t count = ReadU16(body + 6);
        std::size_t needed = kDeviceListHead + count * kDeviceRecord;
        // A page that announces more than it may hold, or more than it
        // carries, is refused rather than passed on with devices missing.
        if (count > QN_NET_DEVICE_PAGE || needed > length) return false;
        keep(body, length, needed);
        return true;
    }
    case 10022:
        // The length of this answer is free, so fewer than 288 bytes may be kept; copy_answer
        // fills the rest with zeros.
        keep(body, length, 288);
        return true;
    case 10027:
        result_ = ReadU32(body);
        // The number in front goes to result_, so the stored part starts just after it.
        keep(body + 4, length - 4, 64);
        return true;
    case 10028:
        keep(body, length, 66);
        return true;
    case 10030:
        std::memcpy(salt_, body, sizeof salt_);
        return true;
    case 10047:
        std::memcpy(shareSalt_, body, sizeof shareSalt_);
        return true;
    case 10031:
    case 10038:
        result_ = ReadU32(body);
        return true;
    case 10039:
        keep(body, length, 152);
        return true;
    case 10041:
        keep(body, length, 64);
        return true;
    case 10042:
        result_ = ReadU32(body + 72);
        return true;
    case 10043: {
        if (length < 12) return false;
        std::size_t carried = (length - 12) / kShareRecord;
        // Unlike the device list, an excessive count is cut to the whole records carried: 5
        // announced with room for 3 gives a result of 3.
        std::size_t count = std::min<std::size_t>(ReadU32(body + 8), carried);
        result_ = static_cast<uint32_t>(count);
        keep(body + 12, length - 12, count * kShareRecord);
        return true;
    }
    case 10048: {
        if (length < 8 || ReadU16(body + 6) > QN_NET_DEVICE_PAGE) return false;
        // Computed in 64 bits, because a count of 0x40000000 times 4 would wrap to zero in 32. A
        // count of 10 gives 10 * 4 + 524 = 564 bytes.
        uint64_t announced = uint64_t{ReadU32(body)} * 4 + 524;
        keep(body, length, static_cast<std::size_t>(std::min<uint64_t>(announced, kStoreSize)));
        return true;
    }
    case 10049:
        keep(body, length, kDeviceRecord);
        return true;
    default:
        return true;  // answers that carry nothing the caller needs
    }
}

} // namespace qn_net
