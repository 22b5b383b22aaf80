/*
 * Keeps a gate per play that a key frame opens and a still scrambled frame shuts.
 */
#include "app/decodable_frames.h"

#include "streams/frame_decrypt.h"

bool DecodableFrames::Admit(int32_t module, uint64_t binding, const MontFrameInfo& info, int32_t length)
{
    // The mask keeps the index within the four slots: 5 lands on slot 1, -1 on slot 3.
    Play& play = plays_[module & 3];
    if (play.binding != binding) play = Play{binding, false};
    const bool scrambled = (info.flags & realplay::kFrameProtected) != 0 &&
                           (info.flags & realplay::kFrameDecrypted) == 0 &&
                           length >= static_cast<int32_t>(streams::kShortestProtectedFrame);
    if (scrambled) {
        play.keyed = false;
        return false;
    }
    if ((info.flags & realplay::kFrameKey) != 0) play.keyed = true;
    return play.keyed;
}
