// The account calls of the login server: sign-in, sign-out, the device list
// and the other account requests.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Depend/qn_log.h"
#include "formats/wire_bytes.h"
#include "platform/net_socket.h"
#include "vqSDK/VlrNetSDK/body_writer.h"
#include "vqSDK/VlrNetSDK/login_conn.h"
#include "vqSDK/VlrNetSDK/md5_text.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"
#include "vqSDK/VlrNetSDK/sdk_state.h"

using namespace qn_net;

namespace {

constexpr std::size_t kTokenSize = 128;

int64_t LoginTimeout() { return global_set().login_timeout_ms.load(); }

// Returned by value: callers pass Token().data() to the body writer, and the temporary lives until
// the end of that expression.
std::array<uint8_t, kTokenSize> Token()
{
    std::array<uint8_t, kTokenSize> token{};
    login_values login = last_login();
    std::memcpy(token.data(), login.token, kTokenSize);
    return token;
}

uint32_t LoginNumber() { return last_login().login_number; }

// The common course of an account call up to its answer: open, send, wait.
// On failure the code is set, the course traced and null returned.
std::unique_ptr<login_conn> Exchange(CallReport& report, uint32_t msgId, const body_writer& body)
{
    // The connection serves this one exchange and is handed to the caller with the answer in it.
    // Callers must copy what they need before they let go of it.
    std::unique_ptr<login_conn> conn = login_conn::open();
    if (!conn) {
        report.FailPlain(0);
        return nullptr;
    }
    if (!conn->request(msgId, body.data(), body.size())) {
        report.Fail(QN_NET_ERR_SEND, "send data failed");
        return nullptr;
    }
    switch (conn->wait(LoginTimeout())) {
    case login_conn::outcome::answered:
        return conn;
    case login_conn::outcome::timed_out:
        report.Fail(QN_NET_ERR_TIMEOUT, "timeout");
        return nullptr;
    case login_conn::outcome::bad_answer:
        report.Fail(QN_NET_ERR_NO_DATA, "no data");
        return nullptr;
    case login_conn::outcome::error_answer:
        break;
    }
    report.FailPlain(0);
    return nullptr;
}

// The common first checks: initialised, then the arguments.
bool Begin(CallReport& report, bool argumentsGood)
{
    // Checked before the arguments, so a call that fails both checks reports that the SDK is not
    // initialised.
    if (!report.RequireInit()) return false;
    if (argumentsGood) return true;
    report.Fail(QN_NET_ERR_ILLEGAL_PARAM, "illegal param");
    return false;
}

// A call whose answer carries nothing but success.
int PlainCall(const char* name, bool argumentsGood, uint32_t msgId, const std::function<void(body_writer&)>& build,
              std::size_t bodySize)
{
    CallReport report(name);
    if (!Begin(report, argumentsGood)) return 0;
    body_writer body(bodySize);
    // Runs only once the arguments have passed, so the build functions read their record without a
    // null check of their own.
    build(body);
    if (!Exchange(report, msgId, body)) return 0;
    return report.Succeed();
}

// A call that copies `width` bytes of its answer to `out`.
int CopyingCall(const char* name, bool argumentsGood, uint32_t msgId, const body_writer& body, void* out,
                std::size_t width)
{
    CallReport report(name);
    // The body was built before this check, so callers that fill it from a pointer test that
    // pointer themselves. When the check fails, the body is not sent and out is left untouched.
    if (!Begin(report, argumentsGood)) return 0;
    auto conn = Exchange(report, msgId, body);
    if (!conn) return 0;
    conn->copy_answer(out, width);
    return report.Succeed();
}

// A call that returns the answer's value, or -1.
int ValueCall(const char* name, bool argumentsGood, uint32_t msgId, const body_writer& body)
{
    CallReport report(name);
    if (!Begin(report, argumentsGood)) return -1;
    auto conn = Exchange(report, msgId, body);
    if (!conn) return -1;
    report.Succeed();
    return static_cast<int>(conn->result());
}

// Reads a field of 64 bytes, so callers pass the start of one, such as record + 64.
std::string UnsaltedDigest(const uint8_t* field) { return md5_pair(field_text(field, 64), {}); }

// Asks for a salt (10030 for the account, 10047 for a sharer) on `conn`.
bool FetchSalt(login_conn& conn, uint32_t msgId, const char* name, const char* failedTrace)
{
    // 64 bytes of name and 2 for the number make 66.
    body_writer body(66);
    body.text_of(name, 64).u16(1);
    if (!conn.request(msgId, body.data(), body.size())) {
        SetLastError(QN_NET_ERR_SEND);
        Trace("%s failed(send data failed)", failedTrace);
        return false;
    }
    login_conn::outcome outcome = conn.wait(LoginTimeout());
    if (outcome == login_conn::outcome::answered) return true;
    if (outcome == login_conn::outcome::timed_out) {
        SetLastError(QN_NET_ERR_TIMEOUT);
        Trace("%s failed(timeout)", failedTrace);
    }
    // A bad or refused answer sets no code and writes no trace here; the caller adds its own
    // trace.
    return false;
}

std::string SaltText(const uint8_t* salt) { return std::string(field_text(salt, 16)); }

} // namespace

// Signs in with two requests on one connection: 10030 fetches the account's salt, and 10001 sends
// the caller's record with the password replaced by its salted digest. The answer's values are
// stored for later calls, and the two outputs are written only on success.
extern "C" int QN_NET_Login(const QN_NET_LOGIN_INFO* info, uint32_t* mgr_address, uint32_t* user_id)
{
    QNLogPrint("%s(%d) QN_NET_Login start\n", "QN_NET_Login", __LINE__);
    if (!IsInitialised()) {
        QNLogPrint("QN_NET_Login failed(CSP_ERROR_NO_INIT)\n");
        SetLastError(QN_NET_ERR_NOT_INIT);
        return 0;
    }
    // The null tests come first, as the last one reads the terminal through info. An empty
    // terminal is refused like a missing argument.
    if (info == nullptr || mgr_address == nullptr || user_id == nullptr ||
        field_text(info->terminal, sizeof info->terminal).empty()) {
        QNLogPrint("QN_NET_Login failed(CSP_ERROR_ILLEGAL_PARAM)\n");
        SetLastError(QN_NET_ERR_ILLEGAL_PARAM);
        return 0;
    }
    std::unique_ptr<login_conn> conn = login_conn::open();
    if (!conn) {
        QNLogPrint("%s(%d) QN_NET_Login failed\n", "QN_NET_Login", __LINE__);
        return 0;
    }
    // Code 0 leaves the last error as it stands. The result is 0, so that each failing step can
    // return it directly.
    auto fail = [&](int32_t code, const char* text) {
        if (code != 0) SetLastError(code);
        QNLogPrint("%s(%d) %s\n", "QN_NET_Login", __LINE__, text);
        QNLogPrint("%s(%d) QN_NET_Login failed \n", "QN_NET_Login", __LINE__);
        return 0;
    };

    body_writer saltRequest(66);
    saltRequest.bytes(info->account, 64).u16(1);
    if (!conn->request(10030, saltRequest.data(), saltRequest.size())) {
        return fail(QN_NET_ERR_SEND, "QN_NET_MD5 failed(send data failed)");
    }
    switch (conn->wait(LoginTimeout())) {
    case login_conn::outcome::answered:
        break;
    case login_conn::outcome::timed_out:
        return fail(QN_NET_ERR_TIMEOUT, " QN_NET_MD5 failed(timeout) ");
    default:
        // The salt was refused: the sign-in reports it as not answered.
        return fail(QN_NET_ERR_TIMEOUT, "bLoginRet false ");
    }

    // A copy, as the caller's record is const and must keep its plain password.
    QN_NET_LOGIN_INFO signIn = *info;
    std::string digest = salted_password(field_text(info->password, sizeof info->password), SaltText(conn->salt()));
    // Cleared first, so that no part of the plain password is sent behind a digest shorter than
    // the field.
    std::memset(signIn.password, 0, sizeof signIn.password);
    std::memcpy(signIn.password, digest.data(), std::min(digest.size(), sizeof signIn.password));
    if (!conn->request(10001, &signIn, sizeof signIn)) {
        return fail(QN_NET_ERR_SEND, "QN_NET_Login failed(send data failed) ");
    }
    switch (conn->wait(LoginTimeout())) {
    case login_conn::outcome::answered:
        break;
    case login_conn::outcome::timed_out:
        return fail(QN_NET_ERR_TIMEOUT, "QN_NET_Login failed(timeout) ");
    default:
        return fail(0, "bLoginRet false ");
    }

    // Points into the connection's storage, so every value has to be copied out before conn is
    // reset below.
    const uint8_t* body = conn->store();
    login_values values;
    values.user_id = ReadU32(body);
    // Copied without a byte swap, unlike the numbers around it: mgr_address and IPv4ToText are
    // both given the address in this form.
    std::memcpy(&values.mgr_ipv4, body + 4, 4);  // raw, network order
    values.mgr_port = ReadU16(body + 8);
    values.login_number = ReadU32(body + 12);
    std::memcpy(values.token, body + 24, sizeof values.token);
    // From here on Token and LoginNumber give this sign-in's values to the other calls.
    store_login_values(values);
    conn.reset();

    *user_id = values.user_id;
    *mgr_address = values.mgr_ipv4;
    QNLogPrint("%s(%d) QN_NET_Login success user_id:%u mgr_ip:%s\n", "QN_NET_Login", __LINE__, values.user_id,
               platform::IPv4ToText(values.mgr_ipv4).c_str());
    return 1;
}

// Fetches the account's salt and computes no digest. The 16 bytes are written only when the server
// has answered.
extern "C" int QN_NET_MD5(const char* account, uint8_t salt[16])
{
    CallReport report("QN_NET_MD5");
    if (!Begin(report, account != nullptr && salt != nullptr)) return 0;
    auto conn = login_conn::open();
    if (!conn) return report.FailPlain(0);
    if (!FetchSalt(*conn, 10030, account, "QN_NET_MD5")) {
        Trace("QN_NET_MD5 failed");
        return 0;
    }
    std::memcpy(salt, conn->salt(), 16);
    return report.Succeed();
}

extern "C" int QN_NET_GetDeviceList(const QN_NET_DEVICE_LIST_REQUEST* request, QN_NET_DEVICE_LIST* list)
{
    body_writer body(148);
    // Built before CopyingCall checks the arguments, so a null request has to be passed over here.
    // The user id takes 4 bytes and the token 128, which leaves 16 of the 148 for the request.
    if (request != nullptr) body.u32(UserId()).bytes(request, sizeof *request).bytes(Token().data(), kTokenSize);
    return CopyingCall("QN_NET_GetDeviceList", request != nullptr && list != nullptr, 10020, body, list,
                       sizeof *list);
}

extern "C" int QN_NET_SignUp(const uint8_t record[256], uint16_t value)
{
    return PlainCall("QN_NET_SignUp", record != nullptr, 10011,
                     [&](body_writer& body) {
                         // The field at 64 is sent as a digest and the rest of the record as it
                         // is: 64 + 64 + 128 + 2 = 258.
                         body.bytes(record, 64).text(UnsaltedDigest(record + 64), 64).bytes(record + 128, 128).u16(value);
                     },
                     258);
}

extern "C" int QN_NET_GetVerifyCode(const uint8_t record[64])
{
    return PlainCall("QN_NET_GetVerifyCode", record != nullptr, 10012,
                     [&](body_writer& body) { body.bytes(record, 64); }, 64);
}

extern "C" int QN_NET_ResetPassword(const uint8_t record[192])
{
    return PlainCall("QN_NET_ResetPassword", record != nullptr, 10013,
                     [&](body_writer& body) {
                         // Both fields after the first are sent as digests, so neither leaves as
                         // plain text. Three fields of 64 make 192.
                         body.bytes(record, 64).text(UnsaltedDigest(record + 64), 64).text(UnsaltedDigest(record + 128), 64);
                     },
                     192);
}

extern "C" int QN_NET_ResetPasswordEx(const uint8_t record[192])
{
    // Only the last field is digested here. The first 128 bytes go as they are, unlike in
    // QN_NET_ResetPassword, where the field at 64 is digested too.
    return PlainCall("QN_NET_ResetPasswordEx", record != nullptr, 10014,
                     [&](body_writer& body) { body.bytes(record, 128).text(UnsaltedDigest(record + 128), 64); }, 192);
}

extern "C" int QN_NET_AddTerminal(const uint8_t record[772])
{
    // The record's first 4 bytes are not read: the signed-in user's id is sent in their place, and
    // 4 + 768 = 772.
    return PlainCall("QN_NET_AddTerminal", record != nullptr, 10016,
                     [&](body_writer& body) { body.u32(UserId()).bytes(record + 4, 768); }, 772);
}

namespace {

// Serves both ways of adding a device, which differ only in message id and name. It does the
// exchange itself, because an answer that is neither good nor late is traced here with the last
// error's number.
int AddDeviceCall(const char* name, uint32_t msgId, const uint8_t* record, uint8_t* answer)
{
    CallReport report(name);
    if (!Begin(report, record != nullptr && answer != nullptr)) return 0;
    body_writer body(324);
    // 4 + 192 + 128 = 324.
    body.u32(LoginNumber()).bytes(record, 192).bytes(Token().data(), kTokenSize);
    auto conn = login_conn::open();
    if (!conn) return report.FailPlain(0);
    if (!conn->request(msgId, body.data(), body.size())) return report.Fail(QN_NET_ERR_SEND, "send data failed");
    switch (conn->wait(LoginTimeout())) {
    case login_conn::outcome::answered:
        conn->copy_answer(answer, 72);
        return report.Succeed();
    case login_conn::outcome::timed_out:
        return report.Fail(QN_NET_ERR_TIMEOUT, "timeout");
    default:
        // Sets no code of its own; it traces the one that stands after the wait.
        Trace("%s failed:%lu", name, static_cast<unsigned long>(static_cast<uint32_t>(LastError())));
        return 0;
    }
}

} // namespace

extern "C" int QN_NET_AddDevice(const uint8_t record[192], uint8_t answer[72])
{
    return AddDeviceCall("QN_NET_AddDevice", 10019, record, answer);
}

extern "C" int QN_NET_AddDeviceEx(const uint8_t record[192], uint8_t answer[72])
{
    return AddDeviceCall("QN_NET_AddDeviceEx", 10025, record, answer);
}

extern "C" int QN_NET_DeleteDevice(const uint8_t record[64])
{
    // The login number and token say who asks, with the record between them: 4 + 64 + 128 = 196.
    return PlainCall("QN_NET_DeleteDevice", record != nullptr, 10023,
                     [&](body_writer& body) { body.u32(LoginNumber()).bytes(record, 64).bytes(Token().data(), kTokenSize); }, 196);
}

extern "C" int QN_NET_GetAppVersion(uint16_t device_type, uint8_t answer[288])
{
    body_writer body(2);
    body.u16(device_type);
    return CopyingCall("QN_NET_GetAppVersion", answer != nullptr, 10022, body, answer, 288);
}

extern "C" int QN_NET_GetDeviceid(const uint8_t record[64])
{
    body_writer body(64);
    // A null record leaves the body empty; ValueCall then refuses the call before anything is
    // sent.
    if (record != nullptr) body.bytes(record, 64);
    return ValueCall("QN_NET_GetDeviceid", record != nullptr, 10024, body);
}

// Gives back both parts of an answer, the 64 bytes through the pointer and the value as the
// result. Failure is therefore -1, as in ValueCall, and not 0.
extern "C" int QN_NET_BindState(const char text[64], uint8_t answer[64])
{
    CallReport report("QN_NET_BindState");
    if (!Begin(report, text != nullptr && answer != nullptr)) return -1;
    body_writer body(68);
    body.u32(LoginNumber()).text_of(text, 64);
    auto conn = Exchange(report, 10027, body);
    if (!conn) return -1;
    conn->copy_answer(answer, 64);
    report.Succeed();
    return static_cast<int>(conn->result());
}

extern "C" int QN_NET_VerityAccount(const uint8_t record[64])
{
    body_writer body(258);
    if (record != nullptr) body.bytes(record, 64);
    return ValueCall("QN_NET_VerityAccount", record != nullptr, 10031, body);
}

extern "C" int QN_NET_CheckVerifyCode(const char first[64], const char second[64])
{
    body_writer body(160);
    // Both texts are needed, so with either one null nothing is written and ValueCall refuses the
    // call.
    if (first != nullptr && second != nullptr) body.text_of(first, 64).text_of(second, 64);
    return ValueCall("QN_NET_CheckVerifyCode", first != nullptr && second != nullptr, 10038, body);
}

extern "C" int QN_NET_ApplyTestAccount(uint16_t device_type, uint8_t answer[66])
{
    body_writer body(2);
    body.u16(device_type);
    return CopyingCall("QN_NET_ApplyTestAccount", answer != nullptr, 10028, body, answer, 66);
}

// Takes a record of 66 bytes, the size of the answer that QN_NET_ApplyTestAccount gives.
extern "C" int QN_NET_DeleteApplyAccount(const uint8_t record[66])
{
    return PlainCall("QN_NET_DeleteApplyAccount", record != nullptr, 10029,
                     [&](body_writer& body) { body.bytes(record, 66); }, 66);
}

extern "C" int QN_NET_ModifyDevName(uint32_t device_id, const char name[32])
{
    // Two numbers of 4 bytes and the name's 32 make 40.
    return PlainCall("QN_NET_ModifyDevName", name != nullptr, 10032,
                     [&](body_writer& body) { body.u32(UserId()).u32(device_id).text_of(name, 32); }, 40);
}

extern "C" int QN_NET_GetDeviceVersion(uint32_t device_id, uint8_t answer[152])
{
    body_writer body(4);
    body.u32(device_id);
    return CopyingCall("QN_NET_GetDeviceVersion", answer != nullptr, 10039, body, answer, 152);
}

extern "C" int QN_NET_GetSSID(const uint8_t record[128], uint8_t answer[64])
{
    body_writer body(128);
    if (record != nullptr) body.bytes(record, 128);
    return CopyingCall("QN_NET_GetSSID", record != nullptr && answer != nullptr, 10041, body, answer, 64);
}

// Works like the sign-in, with two requests on one connection: 10047 fetches the salt for the name
// at record + 64, and 10042 sends the share with the text at record + 192 salted and digested. The
// name at record + 64 goes out only in the first request.
extern "C" int QN_NET_ShareDevice(uint32_t device_id, const uint8_t record[256], int32_t* result)
{
    CallReport report("QN_NET_ShareDevice");
    if (!Begin(report, record != nullptr && result != nullptr)) return 0;
    auto conn = login_conn::open();
    if (!conn) return report.FailPlain(0);
    if (!FetchSalt(*conn, 10047, reinterpret_cast<const char*>(record + 64), "QN_NET_MD5")) {
        Trace("QN_NET_ShareDevice failed");
        return 0;
    }
    // The salt of a 10047 answer is read with share_salt, that of a 10030 answer with salt.
    std::string digest = salted_password(field_text(record + 192, 64), SaltText(conn->share_salt()));
    body_writer body(328);
    // 4 + 4 + 64 + 64 + 64 + 128 = 328.
    body.u32(LoginNumber()).u32(device_id).bytes(record, 64).bytes(record + 128, 64).text(digest, 64).bytes(Token().data(), kTokenSize);
    if (!conn->request(10042, body.data(), body.size())) return report.Fail(QN_NET_ERR_SEND, "send data failed");
    switch (conn->wait(LoginTimeout())) {
    case login_conn::outcome::answered:
        *result = static_cast<int32_t>(conn->result());
        return report.Succeed();
    case login_conn::outcome::timed_out:
        return report.Fail(QN_NET_ERR_TIMEOUT, "timeout");
    default:
        return report.FailPlain(0);
    }
}

extern "C" int QN_NET_GetShareDeviceInfo(uint32_t device_id, QN_NET_SHARE_INFO* records, int32_t capacity,
                                         int32_t* count)
{
    CallReport report("QN_NET_GetShareDeviceInfo");
    // A negative capacity must be refused here: cast to unsigned below, -1 would become 4294967295
    // and no longer limit the copy. A capacity of 0 is accepted and gives a count of 0.
    if (!Begin(report, records != nullptr && count != nullptr && capacity >= 0)) return 0;
    body_writer body(136);
    body.u32(LoginNumber()).u32(device_id).bytes(Token().data(), kTokenSize);
    auto conn = Exchange(report, 10043, body);
    if (!conn) return 0;
    // The server's count is cut to the room the caller has: 10 records announced with a capacity
    // of 4 give a count of 4, and only those 4 are copied. The caller is not told that there were
    // more.
    int32_t kept = static_cast<int32_t>(std::min<uint32_t>(conn->result(), static_cast<uint32_t>(capacity)));
    conn->copy_answer(records, static_cast<std::size_t>(kept) * sizeof(QN_NET_SHARE_INFO));
    *count = kept;
    return report.Succeed();
}

extern "C" int QN_NET_DelShareDevice(uint32_t device_id, uint32_t value)
{
    // There is no pointer to check, so the arguments count as good. Three numbers and the token
    // make 12 + 128 = 140.
    return PlainCall("QN_NET_DelShareDevice", true, 10044,
                     [&](body_writer& body) { body.u32(LoginNumber()).u32(device_id).u32(value).bytes(Token().data(), kTokenSize); }, 140);
}

extern "C" int QN_NET_ApplySendNotification(const uint8_t record[92])
{
    return PlainCall("QN_NET_ApplySendNotification", record != nullptr, 10045,
                     [&](body_writer& body) { body.bytes(record, 92); }, 92);
}

extern "C" int QN_NET_GetMainDeviceList(const uint8_t record[80], uint8_t answer[212])
{
    body_writer body(212);
    // 4 + 80 + 128 = 212, which happens to be the answer's size as well.
    if (record != nullptr) body.u32(UserId()).bytes(record, 80).bytes(Token().data(), kTokenSize);
    return CopyingCall("QN_NET_GetMainDeviceList", record != nullptr && answer != nullptr, 10048, body, answer, 212);
}

extern "C" int QN_NET_GetDeviceMsgById(uint32_t value1, uint32_t value2, uint32_t value3, QN_NET_DEVICE_INFO* device)
{
    body_writer body(144);
    // Needs no null test, as nothing is read through device. CopyingCall checks that pointer
    // before it sends the 16 + 128 = 144 bytes.
    body.u32(UserId()).u32(value1).u32(value2).u32(value3).bytes(Token().data(), kTokenSize);
    return CopyingCall("QN_NET_GetDeviceMsgById", device != nullptr, 10049, body, device, sizeof *device);
}
