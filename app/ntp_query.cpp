/*
 * Sends one request to the given server and turns its first usable reply into Unix time. The
 * asking function owns the socket and the deadline, and passes each datagram from that server to
 * the parsing function, which rejects an unusable one with an empty result. A failure, time-out or
 * give-up leaves the answer empty.
 */
#include "app/ntp_query.h"

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/net_socket.h"

namespace {

constexpr int64_t kNtpToUnix = 2208988800LL;
constexpr std::size_t kNtpPacket = 48;

} // namespace

std::optional<int64_t> NtpReplySeconds(const uint8_t* reply, std::size_t length)
{
    if (reply == nullptr || length < kNtpPacket) return std::nullopt;
    // The transmit time's whole seconds stand at bytes 40 to 43, highest byte first; the fraction
    // after them is not read.
    const uint32_t seconds = (uint32_t(reply[40]) << 24) | (uint32_t(reply[41]) << 16) | (uint32_t(reply[42]) << 8) |
                             uint32_t(reply[43]);
    if (seconds == 0) return std::nullopt;
    // The 32-bit count wraps in 2036; a value below 2^31 belongs to the next era.
    const int64_t era = seconds < 0x80000000u ? (int64_t(1) << 32) : 0;
    // A count of 1 falls in the later era: 4294967296 + 1 - 2208988800 gives 2085978497.
    return era + int64_t(seconds) - kNtpToUnix;
}

std::optional<int64_t> AskNtpTime(const std::string& address, uint16_t port, int64_t waitMs,
                                  const depend::GiveUp& giveUp)
{
    uint32_t ipv4 = 0;
    if (!platform::TextToIPv4(address, &ipv4)) return std::nullopt;
    const int socket = platform::OpenSocket(platform::NetFamily::IPv4, platform::NetKind::Datagram);
    if (socket == platform::kNoSocket) return std::nullopt;
    std::optional<int64_t> answer;
    uint8_t request[kNtpPacket] = {0x0B, 0x00, 0x00, 0x00};
    if (platform::BindAny(socket, platform::NetFamily::IPv4, 0) == 0 && platform::SetNonBlocking(socket) &&
        platform::SendDatagram(socket, platform::NetFamily::IPv4, ipv4, port, request, sizeof request) ==
            static_cast<long>(sizeof request)) {
        const int64_t deadline = platform::MonotonicMs() + waitMs;
        const std::string what = "the time of " + address + ":" + std::to_string(port);
        // The time left is measured anew against the fixed deadline after each datagram, so
        // strangers' packets or unusable replies cannot stretch the wait past it.
        for (int64_t left = waitMs; left > 0 && !answer; left = deadline - platform::MonotonicMs()) {
            std::vector<platform::PollItem> items(1);
            items[0].socket = socket;
            if (giveUp.PollReadable(items, left, what) != depend::GiveUp::Waited::Ready) break;
            uint8_t reply[512];
            const platform::Datagram got = platform::ReceiveDatagram(socket, reply, sizeof reply);
            // Only the server asked may answer.
            if (got.length < 0 || got.sourceIPv4 != ipv4 || got.sourcePort != port) continue;
            answer = NtpReplySeconds(reply, static_cast<std::size_t>(got.length));
        }
    }
    platform::CloseSocket(socket);
    return answer;
}
