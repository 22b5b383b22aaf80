// The play modules' test stream: the media fixture's video with 4-byte start
// codes and a private SEI before every key frame, clear or protected as a
// camera protects it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "streams/frame_decrypt.h"
#include "streams/stream_fixture.h"
#include "support/protected_clip.h"
#include "support/stream_encryptor.h"
#include "vqSDK/VlrNetSDK/media/media_peer.h"

namespace realplay_test {

using Bytes = std::vector<uint8_t>;

using testing_support::Slice;
using testing_support::Slices;

// The live fixture: the media fixture's video with 4-byte start codes and a
// private SEI before every key frame's slice. With `camera` the SEI carries
// its security flag and every slice is protected as a camera protects it
// (key frames clear for 64 bytes and protected for 1992, other frames clear
// for 32, an interval of 1024). `clear` receives the unprotected stream.
// `seiFields` ("rate1=20 rate2=20") change the SEI's own (a 25-frame stream).
inline bool MakeLiveFixture(media_test::MediaFixture& media, const testing_support::StreamEncryptor* camera,
                            std::string* clear, const std::string& seiFields = {})
{
    const std::string dir = media.folder.Path();
    const std::string sei = dir + "/sei.bin";
    const std::string fields =
        (camera == nullptr ? "sei 2 " + sei : "sei 3 " + sei + " " + testing_support::ProtectedSeiFields(*camera)) +
        " " + seiFields;
    *clear = dir + "/live_sei.264";
    for (const std::string& step : {"four-byte " + media.h264 + " " + dir + "/live4.264", fields,
                                    "inject " + dir + "/live4.264 " + *clear + " " + sei}) {
        const auto made = streams_test::RunFixture(step);
        if (made.exitCode != 0) {
            ADD_FAILURE() << step << ": " << made.output;
            return false;
        }
    }
    media.h264 = *clear;
    if (camera == nullptr) return true;
    Bytes stream = streams_test::ReadFile(*clear);
    testing_support::ProtectSlices(stream, *camera);
    media.h264 = dir + "/live_protected.264";
    streams_test::WriteFile(media.h264, stream);
    return true;
}

} // namespace realplay_test
