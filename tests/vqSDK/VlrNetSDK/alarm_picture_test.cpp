/*
 * Feeds hand-built picture blocks straight into an alarm_picture_download, with no socket, and
 * checks what comes back through the SDK's message callback. Block makes a body, the fixture's
 * Take hands it to take_block, and Seen records the resulting events in order. The callback is set
 * before each test and cleared after it, because it holds a pointer to the fixture's own Seen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/wire_bytes.h"
#include "vqSDK/VlrNetSDK/alarm_picture.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

namespace {

using qn_net::alarm_picture_download;

struct Seen {
    std::vector<int32_t> codes, values;
    std::vector<uint8_t> picture;
    static void On(void* record, int32_t code, int32_t, int32_t v2, void* user)
    {
        auto* self = static_cast<Seen*>(user);
        self->codes.push_back(code);
        self->values.push_back(v2);
        // For this event v2 is the picture's length in bytes, so it bounds the copy.
        if (code == QN_NET_EVENT_ALARM_PIC_DONE) {
            self->picture.assign(static_cast<uint8_t*>(record), static_cast<uint8_t*>(record) + v2);
        }
    }
};

// The data bytes start at the block's index and count up modulo 256, so neighbouring blocks differ
// and a swapped or repeated one shows when pictures are compared.
std::vector<uint8_t> Block(int index, int count, std::size_t length, uint16_t kind = 61)
{
    std::vector<uint8_t> body(32 + length, 0);
    qn_net::WriteU16(body.data() + 8, kind);
    qn_net::WriteU16(body.data() + 20, static_cast<uint16_t>(index));
    qn_net::WriteU16(body.data() + 22, static_cast<uint16_t>(count));
    qn_net::WriteU32(body.data() + 24, static_cast<uint32_t>(length));
    qn_net::WriteU32(body.data() + 28, 4711);
    for (std::size_t i = 0; i < length; ++i) body[32 + i] = static_cast<uint8_t>(index + i);
    return body;
}

class NetSdkAlarmPicture : public ::testing::Test {
protected:
    void SetUp() override { QN_NET_SetMsgCallBack(&Seen::On, nullptr, &seen_); }
    void TearDown() override { QN_NET_SetMsgCallBack(nullptr, nullptr, nullptr); }
    void Take(const std::vector<uint8_t>& body) { download_.take_block(body.data(), body.size()); }
    Seen seen_;
    alarm_picture_download download_;
};

TEST_F(NetSdkAlarmPicture, TwentyFiveBlocksReportProgressTwiceThenThePicture)
{
    std::vector<uint8_t> expected;
    for (int i = 0; i < 25; ++i) {
        std::size_t length = i == 24 ? 100 : 972;
        std::vector<uint8_t> block = Block(i, 25, length);
        expected.insert(expected.end(), block.begin() + 32, block.end());
        Take(block);
    }
    EXPECT_EQ(seen_.codes, (std::vector<int32_t>{QN_NET_EVENT_ALARM_PIC_PROGRESS, QN_NET_EVENT_ALARM_PIC_PROGRESS,
                                                 QN_NET_EVENT_ALARM_PIC_DONE}));
    // Progress is a percentage of blocks, not bytes: 10 of 25 give 40, 20 of 25 give 80.
    EXPECT_EQ(seen_.values[0], 40);
    EXPECT_EQ(seen_.values[1], 80);
    EXPECT_EQ(seen_.picture, expected);
    EXPECT_FALSE(download_.downloading());
}

TEST_F(NetSdkAlarmPicture, BlocksOutOfOrderOrOutOfBoundsAreIgnored)
{
    Take(Block(0, 3, 972));
    Take(Block(2, 3, 972));          // out of order: the download stalls
    Take(Block(1, 3, 973));          // too long
    Take(Block(1, 3, 972, 60));      // not a picture block
    std::vector<uint8_t> cut = Block(1, 3, 972);
    // Behind the 32-byte header 468 bytes remain, against the 972 announced.
    cut.resize(500);                 // announces more than the frame holds
    Take(cut);
    Take(Block(1, 4, 972));          // another count
    EXPECT_TRUE(seen_.codes.empty());
    EXPECT_TRUE(download_.downloading());
    // The refusal must not disturb the running download: blocks 1 and 2 of the three-block picture
    // still complete it.
    Take(Block(0, 513, 10));         // too many blocks: refused outright
    Take(Block(1, 3, 972));
    Take(Block(2, 3, 5));
    EXPECT_EQ(seen_.codes, std::vector<int32_t>{QN_NET_EVENT_ALARM_PIC_DONE});
    EXPECT_EQ(seen_.values[0], 972 * 2 + 5);
}

} // namespace
