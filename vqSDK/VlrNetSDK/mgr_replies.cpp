/*
 * Turns one received management frame into its effect: the request waiting for it is completed, or
 * an event is raised. mgr_reply_handler checks its raw arguments and passes the frame to
 * handle_mgr_reply, which resets the connection's live count and branches on the message id.
 * Replies that need their own layout or state go to a dedicated function; the rest are completed
 * straight from their row in the message table. Cloud credentials and the camera's local address
 * are kept in the session, each under its own mutex, and are stored before the waiting request is
 * completed.
 */
#include "vqSDK/VlrNetSDK/mgr_replies.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Depend/qn_log.h"
#include "formats/wire_bytes.h"
#include "vqSDK/VlrNetSDK/base_conn.h"
#include "vqSDK/VlrNetSDK/camera_command.h"
#include "vqSDK/VlrNetSDK/md5_text.h"
#include "vqSDK/VlrNetSDK/mgr_messages.h"
#include "vqSDK/VlrNetSDK/mgr_requests.h"
#include "vqSDK/VlrNetSDK/msg_header.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"
#include "vqSDK/VlrNetSDK/sdk_session.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"

namespace qn_net {
namespace {

constexpr std::size_t kRemoteFileEntry = 164;
constexpr std::size_t kCompactFileEntry = 12;
constexpr std::size_t kTokenPiece = 200;
constexpr std::size_t kTokenPieces = 10;
constexpr std::size_t kInnerOffset = 16;  // camera-command replies: the payload starts here
constexpr std::size_t kCardState = 28;

// One received frame: its id, total and body, with bounded reads.
struct reply {
    // `total` is the size the header states and counts the header too; `length` is the number of
    // body bytes received. Layouts are recognised by `total`, reads are bounded by `length`.
    uint32_t id;
    uint32_t total;
    const uint8_t* body;
    std::size_t length;

    // A word that does not lie wholly inside the body reads as 0, so callers cannot tell a short
    // body from a real zero; where that matters they ask has() first.
    uint32_t u32(std::size_t offset) const { return offset + 4 <= length ? ReadU32(body + offset) : 0; }
    // Compares by subtraction so that a large `count` cannot wrap around and pass.
    bool has(std::size_t offset, std::size_t count) const { return offset <= length && count <= length - offset; }
};

// Copies what the reply holds of [offset, offset + count) into a zeroed
// buffer of `count` bytes: never past the reply nor past the record.
std::vector<uint8_t> Slice(const reply& r, std::size_t offset, std::size_t count)
{
    // Example: with a 10-byte body, offset 8 and count 28, two bytes are copied and the other 26
    // stay zero.
    std::vector<uint8_t> out(count, 0);
    // A section declared empty leaves `out` without storage: nothing to copy.
    const std::size_t held = offset < r.length ? std::min(count, r.length - offset) : 0;
    if (held > 0) std::memcpy(out.data(), r.body + offset, held);
    return out;
}

using m = mgr_msg;

void Complete(base_conn& conn, uint32_t camera, int32_t result, pending_kind kind,
              const std::vector<uint8_t>& data = {})
{
    // The waiter is found by camera and kind together. An empty record is passed as a null pointer
    // with size 0.
    conn.pending().complete(static_cast<int32_t>(camera), result, kind_value(kind),
                            data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
}

// The waiting request of `reply`'s row, keyed by the message it answers
// rather than by a camera.
void CompleteKeyed(base_conn& conn, mgr_msg reply, const std::vector<uint8_t>& data = {}, int32_t result = 1)
{
    // The answer must have a row without a carrier, as the lookup is not tested for null. The key
    // is the request's id, not the answer's: local_address_answer (20312) completes the request
    // filed under 20311.
    const mgr_message& row = *mgr_row_answered_by(reply);
    Complete(conn, wire_id(row.id), result, row.kind, data);
}

bool HasRowTotal(mgr_msg answer, const reply& r) { return r.total == mgr_row_answered_by(answer)->reply_total; }

// 20 bytes of header, 16 before the inner payload and 220 of payload make 256.
constexpr uint32_t kCameraCommandTotal = 256;
constexpr uint32_t kErrorStatusTotal = 152;
constexpr uint32_t kConfigTotalMax = 256;

// A reply that hands its row's slice of the body, with its result.
void CompleteFromRow(base_conn& conn, const mgr_message& row, const reply& r)
{
    // A row total of 0 means any size is accepted; otherwise a reply of another size is dropped
    // and the request goes on waiting.
    if (row.reply_total != 0 && row.reply_total != r.total) return;
    // Example: for alarm_state the word at body offset 24 is the result, and the 16 bytes from the
    // same offset are also handed over as data. The volume row has -1 there, so its result is 1.
    const int32_t result = row.result_at < 0 ? 1 : static_cast<int32_t>(r.u32(static_cast<std::size_t>(row.result_at)));
    Complete(conn, r.u32(0), result, row.kind,
             row.data_length == 0 ? std::vector<uint8_t>{} : Slice(r, row.data_at, row.data_length));
}

void ConfigRecord(base_conn& conn, const reply& r)
{
    // Starts zeroed, so sections the reply does not declare reach the caller as zeros.
    QN_NET_CONFIG config{};
    // Seven pairs of 16-bit type and 16-bit length, 4 bytes each, fill these 28 bytes.
    std::vector<uint8_t> pairs = Slice(r, 8, 28);
    std::memcpy(&config.sections, pairs.data(), 28);
    struct place {
        uint16_t type;
        uint8_t* at;
        std::size_t size;
        std::size_t bodyAt;
    };
    // Each section has a fixed place in the body whatever the order of the pairs, and the places
    // adjoin: 36 + 28 = 64, 64 + 44 = 108, and so on up to 212. A pair whose type is not listed is
    // skipped.
    const place places[] = {{1, config.section1, 28, 36},  {3, config.section3, 44, 64},
                            {4, config.section4, 8, 108},  {5, config.section5, 68, 116},
                            {6, config.section6, 16, 184}, {7, config.section7, 12, 200}};
    for (int i = 0; i < 7; ++i) {
        uint16_t type = ReadU16(pairs.data() + 4 * i);
        uint16_t declared = ReadU16(pairs.data() + 4 * i + 2);
        for (const place& p : places) {
            if (p.type != type) continue;
            // The declared length is capped by the section's size, so the copy below stays inside
            // its field. Section 4 declared as 20 bytes still copies only the 8 at offset 108.
            std::vector<uint8_t> section = Slice(r, p.bodyAt, std::min<std::size_t>(p.size, declared));
            // A section declared with length 0 copies nothing (and has no storage to copy from).
            if (!section.empty()) std::memcpy(p.at, section.data(), section.size());
        }
    }
    QNConsoleTrace("get config xxx:%d\n", static_cast<int>(r.total));
    std::vector<uint8_t> data(sizeof config);
    std::memcpy(data.data(), &config, sizeof config);
    Complete(conn, r.u32(0), 1, mgr_row(m::get_config).kind, data);
}

// Assembles the credentials by byte offset into the session's sign record, so the offsets here
// must match the layout of QN_NET_CLOUD_SIGN. Head and token parts are only stored; the tail
// completes the request with whatever has been stored by then, so it has to come last.
void CloudSignPart(base_conn& conn, const reply& r, mgr_msg part, const uint8_t* inner)
{
    const session_ref current = session();
    std::lock_guard<std::mutex> lock(current->sign_mutex);
    auto* sign = reinterpret_cast<uint8_t*>(&current->sign);
    if (part == m::cloud_sign_head) {
        // The head is rearranged: its bytes 12 to 23 belong near the end of the record, at 2220,
        // and its bytes from 24 on move up to 12.
        std::memcpy(sign, inner, 12);
        std::memcpy(sign + 12, inner + 24, 160);
        std::memcpy(sign + 2220, inner + 12, 12);
        return;
    }
    if (part == m::cloud_sign_token) {
        uint32_t entry = ReadU32(inner + 12);
        // The piece index comes from the wire and sets the write position. Piece 3 lands at 172 +
        // 600 = 772; the last one allowed, 9, ends at 2172, before the field at 2220.
        if (entry >= kTokenPieces) return;  // outside the token area: refused
        std::memcpy(sign + 172 + entry * kTokenPiece, inner + 20, kTokenPiece);
        return;
    }
    std::memcpy(sign + 2232, inner + 12, 112);
    // The copy is taken under the lock, so the caller gets one consistent record.
    std::vector<uint8_t> whole(sizeof current->sign);
    std::memcpy(whole.data(), sign, sizeof current->sign);
    Complete(conn, r.u32(0), 1, mgr_row(m::cloud_get_sign).kind, whole);
}

void CameraReply(base_conn& conn, const reply& r)
{
    if (r.total != kCameraCommandTotal) return;
    const auto sub = static_cast<mgr_msg>(r.u32(12));
    const uint8_t* inner = r.body + kInnerOffset;  // 220 bytes: the total was checked
    // The same sub-command number is looked up per carrier, so an answer can only complete a
    // request sent through the matching carrier.
    const mgr_msg carrier = r.id == wire_id(m::camera_answer) ? m::camera_command : m::cloud_command;
    if (carrier == m::camera_command && sub == m::camera_notice) {
        RaiseEvent(const_cast<uint8_t*>(inner), QN_NET_EVENT_NOTICE_20374, 0, 204);
        return;
    }
    // Must come before the table lookup: the tail has a row of its own with data length 0, and the
    // lookup would complete the request with no data and without storing the tail.
    if (carrier == m::cloud_command &&
        (sub == m::cloud_sign_head || sub == m::cloud_sign_token || sub == m::cloud_sign_tail)) {
        CloudSignPart(conn, r, sub, inner);
        return;
    }
    if (const mgr_message* row = mgr_row_answered_by(sub, carrier)) {
        // The row's offset counts from the inner payload. For guard, 16 + 8 gives body offset 24,
        // from which 156 bytes are taken.
        Complete(conn, r.u32(0), 1, row->kind, Slice(r, kInnerOffset + row->data_at, row->data_length));
    }
}

void OnlineState(base_conn& conn, const reply& r)
{
    // The same message id also carries an error text, told apart by its total alone. It is only
    // traced and completes nothing.
    if (r.total == kErrorStatusTotal) {
        const std::string text = TraceText(field_text(r.body + 4, r.length - std::min<std::size_t>(4, r.length)));
        Trace("msg_status errno[%d]   %s", static_cast<int>(r.u32(0)), text.c_str());
        return;
    }
    if (!r.has(0, 12)) return;
    // The camera is the second word here, whereas most replies have it first.
    const uint32_t camera = r.u32(4);
    const pending_kind kind = mgr_row(m::online_query).kind;
    uint8_t record[8];
    WriteU32(record, last_login().login_number);
    WriteU32(record + 4, camera);
    const uint32_t entries = r.u32(8);
    // A count above 0 without a full first entry matches neither branch: no event is raised and
    // the request keeps waiting.
    if (entries > 0 && r.has(12, 12)) {
        // Stored before the request is completed, so the woken caller already finds the new value.
        global_set().connection_value.store(static_cast<int32_t>(r.u32(12)));
        Complete(conn, camera, 1, kind);
        RaiseEvent(record, QN_NET_EVENT_CAMERA_ONLINE, static_cast<int32_t>(camera), 8);
    } else if (entries == 0) {
        Complete(conn, camera, 0, kind);
        RaiseEvent(record, QN_NET_EVENT_CAMERA_OFFLINE, static_cast<int32_t>(camera), 8);
    }
}

void UpgradeProgress(base_conn& conn, const reply& r)
{
    const uint32_t camera = r.u32(0);
    const uint32_t stage = r.u32(24);
    // Stage 0 is answered with an upgrade request for the same camera, and the caller gets the
    // whole 32-byte body as the event.
    if (stage == 0) {
        conn.send(mgr_request::upgrade(current_request_values(), 1, static_cast<int32_t>(camera), nullptr));
        RaiseEvent(const_cast<uint8_t*>(r.body), QN_NET_EVENT_UPGRADE_PROGRESS, 0, 32);
        return;
    }
    // Only 4 (failed) and 8 (succeeded) end the upgrade; other stages are ignored. The end is
    // acknowledged to the peer first, then reported as 1001 or 1002.
    if (stage != 4 && stage != 8) return;
    conn.send(mgr_request::upgrade_notice(r.body));
    uint8_t record[16];
    WriteU32(record, camera);
    WriteU32(record + 4, stage == 4 ? 1001 : 1002);
    WriteU32(record + 8, 0);
    WriteU32(record + 12, r.u32(28));
    RaiseEvent(record, QN_NET_EVENT_UPGRADE_STATE, 0, 16);
    Trace("%s", stage == 4 ? "update failed" : "update success");
}

void Refusal(base_conn& conn, const reply& r)
{
    // The requests a refusal may name; the server names a guard query by
    // its answer's id.
    struct refusable {
        mgr_msg named;
        mgr_msg request;
    };
    // Example: a refusal naming 20372 is matched to get_guard, and that camera's requests waiting
    // under the guard kind fail with result 0. A message not listed here is ignored.
    constexpr refusable kRefusable[] = {{m::set_config, m::set_config},       {m::get_config, m::get_config},
                                        {m::get_fw_params, m::get_fw_params}, {m::set_ap_password, m::set_ap_password},
                                        {m::set_guard, m::set_guard},         {m::guard, m::get_guard}};
    for (const refusable& row : kRefusable) {
        if (wire_id(row.named) == r.u32(8)) {
            conn.pending().fail_all(static_cast<int32_t>(r.u32(0)), 0, kind_value(mgr_row(row.request).kind));
        }
    }
}

void RemoteFiles(base_conn& conn, const reply& r)
{
    const pending_kind kind = mgr_row(m::search_remote_file).kind;
    const uint32_t count = r.u32(16);
    // The total tells the two entry formats apart: 20 + 20 + 16 * 164 = 2664 and 20 + 20 + 208 *
    // 12 = 2536. The count is checked before it sizes a buffer, and it is also the result the
    // caller receives.
    if (r.total == 2664 && count <= 16) {
        Complete(conn, r.u32(0), static_cast<int32_t>(count), kind, Slice(r, 20, count * kRemoteFileEntry));
    } else if (r.total == 2536 && count <= 208) {
        Complete(conn, r.u32(0), static_cast<int32_t>(count), kind, Slice(r, 20, count * kCompactFileEntry));
    }
}

void PicturePart(base_conn& conn, const reply& r)
{
    // ptz_set_position waits under this same kind, so one completion serves both requests.
    const pending_kind kind = mgr_row(m::get_alarm_pic).kind;
    const int32_t status = static_cast<int32_t>(r.u32(24));
    // Both cases end the download: result 0 for no picture, 2 for no card. The download is set
    // idle before the waiter wakes.
    if (status == 0 || status == -1) {
        Trace("%s", status == 0 ? "no pic" : "no tf card");
        conn.picture().set_idle();
        Complete(conn, r.u32(0), status == 0 ? 0 : 2, kind);
        return;
    }
    // The first block (index 0) tells the waiting request that the picture
    // comes. The download takes it first, so that a request made as soon
    // as the waiter wakes finds the download running and does not restart it.
    conn.picture().take_block(r.body, r.length);
    // Later blocks only feed the download. The has() test keeps a body too short to hold an index
    // from passing as block 0.
    if (r.has(20, 2) && ReadU16(r.body + 20) == 0) Complete(conn, r.u32(0), 1, kind);
}

void UpgradeState(const reply& r)
{
    // Same 16-byte record as at the end of an upgrade, but with code 1000 and the value from body
    // offset 20 in the third word.
    if (r.total != 48 || r.u32(12) != 16) return;
    uint8_t record[16];
    WriteU32(record, r.u32(0));
    WriteU32(record + 4, 1000);
    WriteU32(record + 8, r.u32(20));
    WriteU32(record + 12, 0);
    RaiseEvent(record, QN_NET_EVENT_UPGRADE_STATE, 0, 16);
}

} // namespace

void handle_mgr_reply(base_conn& conn, const uint8_t* frame, std::size_t length)
{
    // Checked before the header is read, and it keeps the body length below from wrapping around.
    if (length < kHeaderSize) return;
    const FrameHeader header = ReadHeader(frame);
    const reply r{header.msgId, header.total, frame + kHeaderSize, length - kHeaderSize};
    // Any message shows the peer is alive.
    conn.live_count.store(0);

    const auto id = static_cast<mgr_msg>(r.id);
    switch (id) {
    case m::sign_in:
        // Body 0 is the server's status: anything but 0 refuses the sign-in.
        if (HasRowTotal(id, r)) CompleteKeyed(conn, id, {}, r.u32(0) == 0 ? 1 : 0);
        return;
    case m::video_address_answer:
        if (!HasRowTotal(id, r)) return;
        // The address is stored before the request is completed, because the woken caller may read
        // it at once. The 40 bytes are the whole body, 60 less the header.
        conn.set_address_area(r.body, 40);
        CompleteKeyed(conn, id);
        return;
    case m::local_address_answer: {
        if (!HasRowTotal(id, r)) return;
        {
            // The inner block releases the mutex before the waiter is woken.
            const session_ref current = session();
            std::lock_guard<std::mutex> lock(current->local_mutex);
            current->local = local_camera_address{r.u32(24), r.u32(28)};
        }
        TraceShort("local ip address receive success");
        CompleteKeyed(conn, id);
        return;
    }
    case m::remote_files:
        RemoteFiles(conn, r);
        return;
    case m::tf_info: {
        // The card state is of any length: hand over what the body holds of
        // it, so that a cut state reaches the caller as short, not as zeros.
        std::vector<uint8_t> data(kCardState, 0);
        // A zero word at body offset 8 gives 28 zero bytes. Otherwise a 20-byte body yields a
        // 12-byte record.
        if (r.u32(8) != 0) data = Slice(r, 8, std::min(kCardState, r.length - std::min<std::size_t>(8, r.length)));
        Complete(conn, r.u32(0), 1, mgr_row(m::get_tf_info).kind, data);
        return;
    }
    case m::config:
        if (r.total <= kConfigTotalMax) ConfigRecord(conn, r);
        return;
    case m::ap_password: {
        const mgr_message& row = *mgr_row_answered_by(id);
        if (r.total != row.reply_total) return;
        std::vector<uint8_t> data = Slice(r, row.data_at, row.data_length);
        // Blanks the first word in the copy only; the camera is still read from the frame on the
        // next line.
        WriteU32(data.data(), 0);
        Complete(conn, r.u32(0), 1, row.kind, data);
        return;
    }
    case m::camera_answer:
    case m::cloud_answer:
        CameraReply(conn, r);
        return;
    case m::online_query:
        OnlineState(conn, r);
        return;
    case m::camera_offline:
    case m::camera_online:
        if (r.total == 28) {
            // The message id itself serves as the event code, and the 8-byte body goes out
            // unchanged.
            RaiseEvent(const_cast<uint8_t*>(r.body), static_cast<int32_t>(r.id), static_cast<int32_t>(r.u32(4)), 8);
        }
        return;
    case m::pushed_message:
        RaiseEvent(const_cast<uint8_t*>(r.body), QN_NET_EVENT_PUSHED_MESSAGE, static_cast<int32_t>(r.u32(0)),
                   static_cast<int32_t>(r.length));
        return;
    case m::upgrade_progress:
        if (r.total == 52) UpgradeProgress(conn, r);
        return;
    case m::upgrade_state:
        UpgradeState(r);
        return;
    case m::notice:
        if (r.total != 64) return;
        // The acknowledgement carries the word at body offset 4 and is sent before the callback
        // runs.
        conn.send(mgr_request::acknowledge(r.u32(4)));
        RaiseEvent(const_cast<uint8_t*>(r.body), QN_NET_EVENT_NOTICE_20320, static_cast<int32_t>(r.u32(12)), 44);
        return;
    case m::alarm_pic_block:
        PicturePart(conn, r);
        return;
    case m::refusal:
        if (r.total == 36) Refusal(conn, r);
        return;
    default:
        // Ids without a row are ignored.
        if (const mgr_message* row = mgr_row_answered_by(id)) CompleteFromRow(conn, *row, r);
        return;
    }
}

int mgr_reply_handler(const char* frame, int length, int, void* user)
{
    // A negative length would turn into a huge size in the cast below. The return value is 0 in
    // every case.
    if (user == nullptr || frame == nullptr || length < 0) return 0;
    handle_mgr_reply(*static_cast<base_conn*>(user), reinterpret_cast<const uint8_t*>(frame),
                     static_cast<std::size_t>(length));
    return 0;
}

QN_NET_CLOUD_SIGN current_cloud_sign()
{
    const session_ref current = session();
    std::lock_guard<std::mutex> lock(current->sign_mutex);
    // Returns a copy made under the lock, so a part arriving meanwhile cannot mix into it.
    return current->sign;
}

void clear_cloud_sign_token()
{
    const session_ref current = session();
    std::lock_guard<std::mutex> lock(current->sign_mutex);
    // Only the token is cleared; the other fields keep their values until the next head and tail
    // overwrite them.
    std::memset(current->sign.session_token, 0, sizeof current->sign.session_token);
}

local_camera_address last_local_camera_address()
{
    const session_ref current = session();
    std::lock_guard<std::mutex> lock(current->local_mutex);
    return current->local;
}

} // namespace qn_net
