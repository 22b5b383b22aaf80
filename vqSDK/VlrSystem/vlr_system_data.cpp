// The resource pack seen from outside, the platform's panorama events passed
// on to the GL message callback, and the TF-card record index parser.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/day_index.h"
#include "vqSDK/VlrSystem/vlr_system.h"

namespace {

bool IsItem(const char* item, const char* name)
{
    return std::strcmp(item, name) == 0;
}

} // namespace

// The callback is stored last, so a thread that picks up the pointer set here finds its user
// pointer and value already in place.
int VLR_SYSTEM::SetGLMsgCallBack(VLR_GL_MSG_CALLBACK callback, void* user, int32_t userValue)
{
    glUser_.store(user);
    glValue_.store(userValue);
    glCallback_.store(callback);
    return 1;
}

void VLR_SYSTEM::PassOnGlItem(void* record, int32_t value, const char* item)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces it in between.
    const VLR_GL_MSG_CALLBACK callback = glCallback_.load();
    if (callback != nullptr) callback(record, value, item, glUser_.load(), glValue_.load());
}

// The 64-bit argument arrives in two halves: high 1 and low 0x20 make 0x100000020. An event
// without a hub or an item name is dropped.
void VLR_SYSTEM::montEventCBFun(int, int kind, uint32_t low, uint32_t high, const char* item, void* hub, void*)
{
    auto* self = static_cast<VLR_SYSTEM*>(hub);
    if (self == nullptr || item == nullptr) return;
    // A number, or the address of a record valid during the call.
    void* const record = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint64_t>(high) << 32 | low));
    if (IsItem(item, "Local_region")) {
        VLR_LOCAL_REGIONS regions{};
        const auto* given = static_cast<const int32_t*>(record);
        if (given != nullptr) {
            // Word 0 is the count. A negative one becomes 0 and a large one is cut to what the
            // regions array holds.
            regions.count = std::clamp(given[0], 0, static_cast<int32_t>(VLR_LOCAL_REGIONS_MAX));
            for (int32_t i = 0; i < regions.count; ++i) {
                // Four words follow per region, in the order x, y, width, height. Region 2
                // therefore starts at word 9.
                const int32_t* region = given + 1 + 4 * i;
                VLR_LOCAL_REGION& out = regions.regions[i];
                out.width = region[2];
                out.height = region[3];
                // Width and height must be set before this, as they bound the position: x 700 in
                // width 640 becomes 640. A negative width counts as 0 here, which keeps the
                // clamp's limits in order.
                out.x = std::clamp(region[0], 0, std::max(out.width, 0));
                out.y = std::clamp(region[1], 0, std::max(out.height, 0));
            }
        }
        // The block lives on this stack, so the receiver may read it only during the call. A null
        // record arrives as a count of 0.
        self->PassOnGlItem(&regions, kind, item);
    } else if (IsItem(item, "cam_original") || IsItem(item, "cam_middle")) {
        self->PassOnGlItem(nullptr, kind, item);
    } else if (IsItem(item, "cam_perspective")) {
        // The perspective view draws itself; the window needs nothing of it.
    } else if (IsItem(item, "Support ori-model switch") || IsItem(item, "Unsupport ori-model switch")) {
        std::printf("%s\n", item);
        self->PassOnGlItem(record, kind, item);
    } else {
        self->PassOnGlItem(record, kind, item);
    }
}

// Gives the hub's own pack, not a copy, and null with a report until the pack has been built.
const RESPACK* VLR_SYSTEM::GetSourcePackData()
{
    if (state_.load() & VLR_STATE_PACK_BUILT) return &pack_;
    ReportText("Not set source packet");
    return nullptr;
}

int VLR_SYSTEM::ParseRemoteIndex(qn_cloud::MinuteIndexEntry* records, int capacity, int64_t dayTime,
                                 const uint8_t* reply, int32_t length)
{
    // The length is signed here and must be tested before the cast, which would turn -1 into a
    // huge size. Unlike the overload that takes a size_t length, this one reports bad arguments.
    if (records == nullptr || capacity <= 0 || reply == nullptr || length <= 0) {
        ReportError(VLR_REPORT_PARAM, "ParseRemoteIndex");
        return 0;
    }
    return qn_cloud::parse_day_index_minutes(records, capacity, reply, static_cast<std::size_t>(length), dayTime);
}
