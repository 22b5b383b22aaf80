/*
 * Implements the steps a device call is put together from: check, send, wait, copy. checked_conn
 * yields the connection, send_only or exchange uses it, and copy_answer or answer_value reads the
 * record once exchange has returned true. These steps report their own failures, so a caller just
 * stops; send_and_wait reports nothing and leaves codes and trace lines to its caller.
 */
#include "vqSDK/VlrNetSDK/session/device_call.h"

#include <cstring>

#include "formats/wire_bytes.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"
#include "vqSDK/VlrNetSDK/session/sdk_objects.h"

namespace qn_net::device_call {

session_conn checked_conn(CallReport& report, int32_t camera, bool argumentsValid)
{
    if (!argumentsValid) {
        report.Fail(QN_NET_ERR_ILLEGAL_PARAM, "illegal param");
        return {};
    }
    if (!connection_guard(camera)) {
        // Code 0 leaves the error variable as the guard left it.
        report.Fail(0, "parameter error");
        return {};
    }
    // The connection may have dropped since the guard read its state.
    session_conn conn = online_conn();
    if (conn == nullptr) report.Fail(QN_NET_ERR_NO_LINK, "parameter error");
    return conn;
}

int send_only(CallReport& report, base_conn& conn, const encoded_request& request, const char* failTrace)
{
    if (conn.send(request)) return report.Succeed();
    if (failTrace == nullptr) return report.Fail(QN_NET_ERR_SEND, "send data failed");
    SetLastError(QN_NET_ERR_SEND);
    Trace("%s", failTrace);
    return 0;
}

exchange_result send_and_wait(base_conn& conn, const encoded_request& request, pending_request& record,
                              int64_t waitMs)
{
    if (!conn.send(request, &record)) {
        // The record belongs to the caller and usually sits on its stack, so it must not stay
        // listed after a failed send.
        conn.pending().remove(&record);
        return exchange_result::not_sent;
    }
    // kCameraTimeout is 0, so a wait of 0 means the configured time-out, 3000 ms by default, and
    // not an immediate return.
    const int64_t wait = waitMs == kCameraTimeout ? global_set().camera_timeout_ms.load() : waitMs;
    switch (await_reply(conn.pending(), record, wait)) {
    case wait_outcome::timed_out:
    case wait_outcome::closed:  // no answer can come any more: the same failure, without the wait
        return exchange_result::timed_out;
    case wait_outcome::refused:
        return exchange_result::refused;
    default:
        return exchange_result::answered;
    }
}

bool exchange(CallReport& report, base_conn& conn, const encoded_request& request, pending_request& record,
              int64_t waitMs, bool mayBeUnsupported)
{
    switch (send_and_wait(conn, request, record, waitMs)) {
    case exchange_result::not_sent:
        report.Fail(QN_NET_ERR_SEND, "send data failed");
        return false;
    case exchange_result::timed_out:
        report.Fail(QN_NET_ERR_TIMEOUT, "timeout");
        return false;
    case exchange_result::refused:
        // Only a caller that expects it gets a refusal reported as not supported.
        if (mayBeUnsupported) {
            SetLastError(QN_NET_ERR_NOT_SUPPORTED);
            Trace("%s NonSupport", report.Name());
            return false;
        }
        // Only a torn-down connection wakes these waiters without an answer.
        report.Fail(QN_NET_ERR_TIMEOUT, "timeout");
        return false;
    case exchange_result::answered:
        break;
    }
    return true;
}

bool copy_answer(CallReport& report, const pending_request& record, void* out, std::size_t count,
                 std::size_t offset, const char* shortTrace)
{
    // Missing data or a length of zero or less counts as 0 bytes held, so a negative length never
    // turns into a huge size.
    const std::size_t held = record.data != nullptr && record.length > 0 ? static_cast<std::size_t>(record.length) : 0;
    // The offset is tested first so that the subtraction cannot wrap. With 8 bytes held and offset
    // 4, a count of 4 fits and 5 fails.
    if (offset > held || count > held - offset) {
        if (shortTrace == nullptr) {
            report.Fail(QN_NET_ERR_NO_DATA, "no data");
        } else {
            SetLastError(QN_NET_ERR_NO_DATA);
            Trace("%s", shortTrace);
        }
        return false;
    }
    std::memcpy(out, record.data.get() + offset, count);
    return true;
}

// Makes no check of its own: data must be present and hold four bytes from the offset.
int32_t answer_value(const pending_request& record, std::size_t offset)
{
    return static_cast<int32_t>(ReadU32(record.data.get() + offset));
}

} // namespace qn_net::device_call
