// Which frames of a play reach the video window's decoder: never one that
// could not be decrypted, nor the frames that build on it before the next
// key frame comes whole; a new play starts at its first key frame.
#include "app/decodable_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The facade's play types.
constexpr int32_t kLive = 0, kRecord = 1, kFile = 3;

// Frames as the play modules mark them.
constexpr uint32_t kClearKey = realplay::kFrameVideo | realplay::kFrameKey | realplay::kFrameDecrypted;
constexpr uint32_t kClearP = realplay::kFrameVideo | realplay::kFrameDecrypted;
// Decryption leaves the protected mark in place, so a decrypted frame differs from a clear one
// only by kFrameProtected, and both may be decoded.
constexpr uint32_t kDecryptedKey = kClearKey | realplay::kFrameProtected;
constexpr uint32_t kDecryptedP = kClearP | realplay::kFrameProtected;
// Protected without the decrypted mark stands for a frame that is still scrambled; whether it is
// refused then turns on its length.
constexpr uint32_t kScrambledKey = realplay::kFrameVideo | realplay::kFrameKey | realplay::kFrameProtected;
constexpr uint32_t kScrambledP = realplay::kFrameVideo | realplay::kFrameProtected;
// The file play decrypts nothing: its frames carry neither mark.
constexpr uint32_t kFileKey = realplay::kFrameVideo | realplay::kFrameKey;
constexpr uint32_t kFileP = realplay::kFrameVideo;

constexpr int32_t kLong = 4000;
constexpr int32_t kShort = 32; // too short to hold an encrypted block

// One call to Admit and the answer it must give. The module and the binding together name a play:
// the same module with a new binding has to wait for a key frame again.
struct Frame {
    int32_t module;
    uint64_t binding;
    uint32_t flags;
    int32_t length;
    bool decoded;
};

// The frames pass in order through one filter, so an expected answer depends on the frames before
// it; moving or dropping a row can change the later ones.
struct PlayCase {
    const char* name;
    std::vector<Frame> frames;
};

TEST(DecodableFrames, KeepsScrambledFramesAndTheFramesBuiltOnThemFromTheDecoder)
{
    // Where the key comes late, the third frame is decrypted yet refused, because the frames it
    // builds on never reached the decoder; the fourth, a key frame, opens the stream. A scrambled
    // P frame of 32 bytes leaves an open stream open, while one of 4000 bytes closes it.
    const PlayCase cases[] = {
        {"a clear stream",
         {{kLive, 1, kClearKey, kLong, true}, {kLive, 1, kClearP, kLong, true}, {kLive, 1, kClearP, kShort, true}}},
        {"a play starts at its first key frame",
         {{kLive, 1, kClearP, kLong, false}, {kLive, 1, kClearKey, kLong, true}, {kLive, 1, kClearP, kLong, true}}},
        {"no key: nothing is decoded",
         {{kLive, 1, kScrambledKey, kLong, false},
          {kLive, 1, kScrambledP, kLong, false},
          {kLive, 1, kScrambledP, kLong, false}}},
        {"the key comes between two key frames: the pictures start at the next",
         {{kLive, 1, kScrambledKey, kLong, false},
          {kLive, 1, kScrambledP, kLong, false},
          {kLive, 1, kDecryptedP, kLong, false},
          {kLive, 1, kDecryptedKey, kLong, true},
          {kLive, 1, kDecryptedP, kLong, true}}},
        {"a frame that fails within a play stops the pictures up to the next key frame",
         {{kRecord, 1, kDecryptedKey, kLong, true},
          {kRecord, 1, kScrambledP, kLong, false},
          {kRecord, 1, kDecryptedP, kLong, false},
          {kRecord, 1, kDecryptedKey, kLong, true}}},
        {"a frame too short to be encrypted is clear whatever the key",
         {{kLive, 1, kDecryptedKey, kLong, true},
          {kLive, 1, kScrambledP, kShort, true},
          {kLive, 1, kDecryptedP, kLong, true}}},
        {"a file's frames carry no protection",
         {{kFile, 1, kFileKey, kLong, true}, {kFile, 1, kFileP, kLong, true}}},
        {"a new play waits for its own key frame",
         {{kLive, 1, kClearKey, kLong, true}, {kLive, 2, kClearP, kLong, false}, {kLive, 2, kClearKey, kLong, true}}},
        {"each play type keeps its own",
         {{kLive, 1, kClearKey, kLong, true},
          {kRecord, 1, kScrambledP, kLong, false},
          {kLive, 1, kClearP, kLong, true},
          {kRecord, 1, kDecryptedP, kLong, false}}},
    };
    for (const PlayCase& c : cases) {
        // Made anew for each case, so a stream left open by one cannot let through the first
        // frames of the next.
        DecodableFrames decodable;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& frame = c.frames[i];
            // The type text follows the key mark, so the two agree in every frame.
            const MontFrameInfo info{frame.flags, 0, 0, static_cast<uint32_t>(i), 0, 25,
                                     (frame.flags & realplay::kFrameKey) != 0 ? "h264_I" : "h264_P"};
            EXPECT_EQ(decodable.Admit(frame.module, frame.binding, info, frame.length), frame.decoded)
                << c.name << ", frame " << i;
        }
    }
}

} // namespace
