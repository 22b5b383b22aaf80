/*
 * Wraps a platform event with a bounded name and turns its results into the SDK's integer codes.
 * Three process-wide instances live here too.
 */
#include "vqSDK/VlrNetSDK/os_event.h"

#include "platform/text.h"

namespace qn_net {

int COSEvent::Create(bool manualReset, bool initiallySet, const char* name)
{
    // Cut by UTF-8 prefix length rather than plain byte count, so that a multi-byte character is
    // not split at the limit.
    name_ = name == nullptr ? std::string() : std::string(name).substr(0, platform::Utf8PrefixLength(name, 31));
    return event_.Create(manualReset, initiallySet, name_) ? 0 : -1;
}

int COSEvent::Set()
{
    if (!event_.IsCreated()) return 0;
    return event_.Set() ? 1 : 0;
}

int COSEvent::Reset()
{
    if (!event_.IsCreated()) return 0;
    return event_.Reset() ? 1 : 0;
}

int COSEvent::Wait(int64_t milliseconds) { return event_.Wait(milliseconds); }

int COSEvent::WaitUnless(const depend::GiveUp& giveUp, int64_t milliseconds)
{
    switch (giveUp.Wait(event_, milliseconds, name_)) {
        case depend::GiveUp::Waited::Ready: return platform::Event::kSignalled;
        case depend::GiveUp::Waited::Failed: return platform::Event::kFailed;
        // Time-out and give-up share this branch, so callers cannot tell them apart.
        default: return platform::Event::kTimedOut;
    }
}

int COSEvent::Close()
{
    if (!event_.IsCreated()) return 0;
    event_.Close();
    return 1;
}

COSEvent& LanTalkEvent()
{
    // Constructed on first use, yet Set returns 0 until someone calls Create.
    static COSEvent event;
    return event;
}

COSEvent& LivePlayEvent()
{
    static COSEvent event;
    return event;
}

COSEvent& VideoTalkEvent()
{
    static COSEvent event;
    return event;
}

} // namespace qn_net
