// What the demo service's peers received, read back for the controller
// tests: the management server's requests (one JSON line each, started with
// --peer-logs) and the talk audio the media peers kept.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/demo_service.h"
#include "support/text_pattern.h"

namespace main_view_test {

// Management requests of the SDK.
constexpr int kTalkCtrlRequest = 20277;
constexpr int kPtzPositionRequest = 20343;
constexpr int kSetVolumeRequest = 20329;

// The bodies of the requests of one message id, in the order received.
inline std::vector<std::vector<uint8_t>> RequestBodies(const testing_support::DemoService& service, int messageId)
{
    std::vector<std::vector<uint8_t>> bodies;
    std::istringstream lines(testing_support::FileText(service.Member("mgr_log")));
    const testing_support::TextPattern entry("\"id\": (\\d+),.*\"body\": \"([0-9a-f]*)\"");
    std::string line;
    while (std::getline(lines, line)) {
        const auto m = entry.Search(line);
        if (m.empty() || std::stoi(m[1]) != messageId) continue;
        const std::string& hex = m[2];
        std::vector<uint8_t> body;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) body.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        bodies.push_back(body);
    }
    return bodies;
}

// The little-endian 32-bit word at `offset` of a body; INT32_MIN past its end.
inline int32_t BodyWord(const std::vector<uint8_t>& body, std::size_t offset)
{
    int32_t word = INT32_MIN;
    if (offset + sizeof word <= body.size()) std::memcpy(&word, body.data() + offset, sizeof word);
    return word;
}

// The talk audio that reached the LAN camera and the video server (the
// route of the stream decides which).
inline std::string TalkReceived(const testing_support::DemoService& service)
{
    return testing_support::FileText(service.Member("camera_talk")) +
           testing_support::FileText(service.Member("video_talk"));
}

} // namespace main_view_test
