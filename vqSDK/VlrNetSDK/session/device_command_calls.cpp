// Settings that travel as camera commands (one message id with a
// sub-command): guard, lens model, alarm switches, recording schedule and
// storage, tracking, and the TF-card index search.
#include <cstdint>

#include "vqSDK/VlrNetSDK/mgr_requests.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"
#include "vqSDK/VlrNetSDK/sdk_report.h"
#include "vqSDK/VlrNetSDK/session/device_call.h"

using namespace qn_net;
using namespace qn_net::device_call;
namespace request = qn_net::mgr_request;

namespace {

} // namespace

// Reads the guard settings with one request and one answer: the lambda builds the message, and the
// answer is copied into the caller's record, sized by QN_NET_GUARD. This read spells out its wait,
// kCameraTimeout; the later reads here give only the answer's name and take the defaults.
extern "C" int QN_NET_GetIpcGuard(int32_t camera, QN_NET_GUARD* guard)
{
    return read_call("QN_NET_GetIpcGuard", {"get guard", kCameraTimeout, true}, camera, guard, sizeof *guard,
                     [&](const request_values& v) { return request::get_guard(v, camera); });
}

// The null test travels as a plain condition, since the lambda turns the record into bytes and may
// run only once that condition holds. No answer is named here, so a success tells that the request
// went out, not that the camera applied it.
extern "C" int QN_NET_SetIpcGuard(int32_t camera, const QN_NET_GUARD* guard)
{
    return send_call("QN_NET_SetIpcGuard", camera, guard != nullptr,
                     [&](const request_values& v) { return request::set_guard(v, camera, Bytes(guard)); });
}

extern "C" int QN_NET_SetLmParam(int32_t camera, const QN_NET_LENS_MODEL* lens)
{
    return send_call("QN_NET_SetLmParam", camera, lens != nullptr,
                     [&](const request_values& v) { return request::set_lens_model(v, camera, Bytes(lens)); });
}

// Uses read_record with a report of its own instead of read_call, because the success trace
// differs from the usual one.
extern "C" int QN_NET_GetLmParam(int32_t camera, QN_NET_LENS_MODEL* lens)
{
    CallReport report("QN_NET_GetLmParam", "cameraid = %d", camera);
    if (!read_record(report, {"get lmparam"}, camera, lens, sizeof *lens,
                     [&](const request_values& v) { return request::get_lens_model(v, camera); })) {
        return 0;
    }
    // This text stands in for report.Succeed(), so the 1 is returned directly. Searches of the
    // trace must look for this shorter name.
    Trace("QN_NET_GetLmp Success!");
    return 1;
}

extern "C" int QN_NET_SetSwitchAlarm(int32_t camera, const QN_NET_ALARM_SWITCH* alarm)
{
    return send_call("QN_NET_SetSwitchAlarm", camera, alarm != nullptr,
                     [&](const request_values& v) { return request::set_alarm_switch(v, camera, Bytes(alarm)); });
}

// The size comes from the pointed-to type. sizeof does not evaluate its operand, so a null pointer
// does no harm in that argument.
extern "C" int QN_NET_GetSwitchAlarm(int32_t camera, QN_NET_ALARM_SWITCH* alarm)
{
    return read_call("QN_NET_GetSwitchAlarm", {"get swalarm"}, camera, alarm, sizeof *alarm,
                     [&](const request_values& v) { return request::get_alarm_switch(v, camera); });
}

extern "C" int QN_NET_SetRecrrdTime(int32_t camera, const QN_NET_RECORD_SCHEDULE* schedule)
{
    return send_call("QN_NET_SetRecrrdTime", camera, schedule != nullptr, [&](const request_values& v) {
        return request::set_record_schedule(v, camera, Bytes(schedule));
    });
}

extern "C" int QN_NET_GetRecrrdTime(int32_t camera, QN_NET_RECORD_SCHEDULE* schedule)
{
    return read_call("QN_NET_GetRecrrdTime", {"get retime"}, camera, schedule, sizeof *schedule,
                     [&](const request_values& v) { return request::get_record_schedule(v, camera); });
}

extern "C" int QN_NET_SetRecordStorageLocation(int32_t camera, const QN_NET_STORAGE_LOCATION* location)
{
    return send_call("QN_NET_SetRecordStorageLocation", camera, location != nullptr, [&](const request_values& v) {
        return request::set_storage_location(v, camera, Bytes(location));
    });
}

extern "C" int QN_NET_GetRecordStorageLocation(int32_t camera, QN_NET_STORAGE_LOCATION* location)
{
    return read_call("QN_NET_GetRecordStorageLocation", {"get restorage"}, camera, location, sizeof *location,
                     [&](const request_values& v) { return request::get_storage_location(v, camera); });
}

// The state goes by value, so there is no pointer to test, and the constant true means that no
// range is checked here: every int32_t is passed on to the request.
extern "C" int QN_NET_SetTrackState(int32_t camera, int32_t state)
{
    return send_call("QN_NET_SetTrackState", camera, true,
                     [&](const request_values& v) { return request::set_track_state(v, camera, state); });
}

// Reads into a local record first and then hands over two of its values, so a failed read leaves
// the caller's record as it was.
extern "C" int QN_NET_GetTrackState(int32_t camera, QN_NET_TRACK_STATE* state)
{
    CallReport report("QN_NET_GetTrackState", "cameraid = %d", camera);
    // The answer's first and third values land in the same places of the
    // record; its second is the user id the request carried.
    QN_NET_TRACK_STATE answer{};
    // The caller's null has to be passed on as null: the address of the local record would hide
    // it, and the copies below would then write through a null pointer.
    if (!read_record(report, {"get trackstate"}, camera, state == nullptr ? nullptr : &answer, sizeof answer,
                     [&](const request_values& v) { return request::get_track_state(v, camera); })) {
        return 0;
    }
    // Only values 0 and 2 are written. If the caller's record held 7, 8, 9 and the answer is 1,
    // 55, 3, the caller ends with 1, 8, 3.
    state->values[0] = answer.values[0];
    state->values[2] = answer.values[2];
    return report.Succeed();
}

// Only starts the search. There is no out parameter, so what the camera finds cannot come back
// through this call.
extern "C" int QN_NET_SearchRemote(int32_t camera, const QN_NET_SEARCH_FILE* search)
{
    return send_call("QN_NET_SearchRemote", camera, search != nullptr,
                     [&](const request_values& v) { return request::search_remote(v, camera, Bytes(search)); });
}
