// Captured bytes to A-law across reads that end inside a sample.
#include "capture_encoder.h"

#include "formats/QnMp4Helper/g711_alaw.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Whatever the read size, the joined output must equal the samples encoded in one call. The 3001
// samples are 6002 bytes, so reads of 4095 end inside a sample, and the last one is shortened to
// 1907.
TEST(CaptureEncoder, ReadsSplitInsideSamplesEncodeAsOneStream)
{
    std::mt19937 random(3);
    std::vector<int16_t> samples(3001);
    for (auto& sample : samples) sample = int16_t(std::uniform_int_distribution<int>(-32768, 32767)(random));
    std::vector<uint8_t> expected(samples.size());
    qn_g711::EncodeAlaw(samples.data(), samples.size(), expected.data());
    const char* bytes = reinterpret_cast<const char*>(samples.data());
    const std::size_t total = samples.size() * 2;

    // Odd and even read sizes, single bytes and empty reads among them.
    for (std::size_t readSize : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(4095)}) {
        talk_audio::CaptureEncoder encoder;
        std::vector<uint8_t> encoded;
        for (std::size_t at = 0; at < total;) {
            std::size_t count = std::min(readSize, total - at);
            // An odd read can complete a sample begun earlier: with one byte held back, 3 more
            // bytes give 2 codes, which is (3 + 1) / 2. The buffer has one element beyond that
            // limit.
            std::vector<uint8_t> out((count + 1) / 2 + 1);
            std::size_t codes = encoder.Encode(bytes + at, count, out.data());
            ASSERT_LE(codes, (count + 1) / 2);
            encoded.insert(encoded.end(), out.begin(), out.begin() + std::ptrdiff_t(codes));
            // After an odd number of bytes this call comes while half a sample is pending, and
            // that half must survive it.
            encoder.Encode(bytes + at, 0, out.data()); // an empty read changes nothing
            at += count;
        }
        EXPECT_EQ(encoded, expected) << "reads of " << readSize;
    }
}

TEST(CaptureEncoder, ResetDropsAHalfSample)
{
    talk_audio::CaptureEncoder encoder;
    const char first[] = {0x10};
    uint8_t out[2] = {};
    EXPECT_EQ(encoder.Encode(first, 1, out), 0u);
    // Without this, the held 0x10 would pair with the 0x00 of the next read, and on a
    // little-endian machine the code would be that of sample 16.
    encoder.Reset();
    const char next[] = {0x00, 0x40}; // 0x4000 = 16384
    ASSERT_EQ(encoder.Encode(next, 2, out), 1u);
    EXPECT_EQ(out[0], qn_g711::EncodeAlawSample(16384));
}

} // namespace
