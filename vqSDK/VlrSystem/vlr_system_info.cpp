// Settings and queries of the hub by name.
#include <algorithm>
#include <cstring>
#include <string>

#include "streams/montage.h"
#include "vqSDK/VlrSystem/vlr_system.h"

namespace {

// Serves both as the smallest buffer accepted and as the length given to the platform.
constexpr int kPanoInfoBytes = 64;

bool IsName(const char* name, const char* wanted)
{
    return std::strcmp(name, wanted) == 0;
}

} // namespace

// Answers 1 when the named step is acceptable in the present state. Only "security" uses item and
// value; the other names store nothing.
int VLR_SYSTEM::SetInfo(const char* name, const char* item, const char* value)
{
    // A null name becomes an empty one, which matches no named branch and is judged like any other
    // unlisted name.
    const char* const operation = name != nullptr ? name : "";
    // Read once, so all tests below judge the same moment even if another thread changes the
    // state.
    const uint32_t state = state_.load();
    const bool ready = (state & VLR_STATE_READY) != 0;
    if (IsName(operation, "pre_init_data")) {
        // Acceptable only before the pack is built; afterwards it falls through to the report.
        if (!(state & VLR_STATE_PACK_BUILT)) return 1;
    } else if (IsName(operation, "pre_init_gl") || IsName(operation, "opengl") || IsName(operation, "play_info_set")) {
        return 1;
    } else if (IsName(operation, "security")) {
        if (ready) {
            // The platform knows no security names today, so this answers 0.
            return platform_->qn_mp_Ctrl(pack_.source, item, value) == 1 ? 1 : 0;
        }
    } else if (ready && (state & VLR_STATE_SIGNED_IN)) {
        return 1;
    }
    // Reached by each branch that did not return: the pack already built, "security" before the
    // hub is ready, or another name before it is both ready and signed in.
    ReportError(VLR_REPORT_STATE, operation);
    return 0;
}

// Unlike SetInfo, this reports nothing: a refusal is just 0. For the names that fill a buffer, the
// result is the platform's own.
int VLR_SYSTEM::GetInfo(const char* name, const char* item, char* buffer, int length)
{
    const char* const operation = name != nullptr ? name : "";
    const uint32_t state = state_.load();
    const bool ready = (state & VLR_STATE_READY) != 0;
    const bool signedIn = (state & VLR_STATE_SIGNED_IN) != 0;
    // Reversed on purpose of the query: 1 means the pack is still to be built, matching when
    // SetInfo accepts the same name.
    if (IsName(operation, "pre_init_data")) return (state & VLR_STATE_PACK_BUILT) ? 0 : 1;
    if (IsName(operation, "pre_init_gl")) return platform_ && (state & VLR_STATE_PACK_BUILT) ? 1 : 0;
    if (IsName(operation, "opengl") || IsName(operation, "ori_mode_get")) return 1;
    if (IsName(operation, "play_info_get")) {
        if (!ready || buffer == nullptr) return 0;
        return platform_->qn_mp_GetInfo(pack_.source, item, buffer, length);
    }
    if (IsName(operation, "pano_info_get")) {
        // A length of 63 is refused, and one of 256 is still passed on as 64.
        if (!platform_ || !ready || buffer == nullptr || length < kPanoInfoBytes) return 0;
        return platform_->qn_mp_GetInfo(pack_.source, item, buffer, kPanoInfoBytes);
    }
    if (IsName(operation, "security")) {
        // Needs the platform but not the ready state, unlike the two queries above.
        if (!platform_ || buffer == nullptr || length < kPanoInfoBytes) return 0;
        return platform_->qn_mp_GetInfo(pack_.source, item, buffer, kPanoInfoBytes);
    }
    // "client" and every other name.
    return ready && signedIn ? 1 : 0;
}

int VLR_SYSTEM::IsSourcePackSet()
{
    if (state_.load() & VLR_STATE_PACK_BUILT) return 1;
    ReportText("Not set source packet");
    return 0;
}

// Checks the pack first, so a missing pack is reported even when the pointers are bad too.
int VLR_SYSTEM::CheckInput(int32_t count, const void* first, const void* second)
{
    if (!(state_.load() & VLR_STATE_PACK_BUILT)) {
        ReportText("Not set source packet");
        return 0;
    }
    // A count of -3 becomes 0 and one of 5 becomes 2. Zero passes with null pointers, while any
    // positive count needs both.
    count = std::clamp(count, 0, 2);
    if (count == 0 || (first != nullptr && second != nullptr)) return 1;
    ReportText("Input parameter error");
    return 0;
}
