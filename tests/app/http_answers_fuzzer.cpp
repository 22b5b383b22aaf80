// Arbitrary bytes as the web server's answer to a look-up, handed over in
// arbitrary pieces as libcurl hands them to the bounded body (its limit
// taken from the first two bytes): the body keeps within its limit, holds
// the answer whole when it fits and refuses it when it does not; what was
// kept is then read as each look-up reads its answer (the camera-type and
// lens tables, the region code, the version pair).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/camera_tables.h"
#include "app/facade_rules.h"
#include "vqSDK/VlrNetSDK/cloud/curl_body.h"

namespace {

void Require(bool condition)
{
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t limit = std::size_t{data[0]} << 8 | data[1];
    const std::string_view answer(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::string kept = "before";
    BoundedBody body(kept, limit);
    Require(kept.empty());
    bool taken = true;
    for (std::size_t at = 0; at < answer.size() && taken;) {
        const std::size_t piece = std::min<std::size_t>(answer.size() - at, 1 + static_cast<uint8_t>(answer[at]) * 13u);
        taken = body.Take(answer.data() + at, piece);
        at += piece;
    }
    Require(kept.size() <= limit);
    Require(body.Overflowed() == (answer.size() > limit));
    Require(body.Overflowed() || kept == answer);
    if (body.Overflowed()) return 0;

    CameraTables tables;
    Require(tables.ParseCameraTypes(kept) == static_cast<int>(tables.CameraTypes().size()));
    tables.MergeLens(kept);
    if (const std::optional<std::string> region = facade::RegionCodeOf(kept)) {
        Require(!region->empty() && region->size() <= 15);
    }
    int first = 0, second = 0;
    const int version = ParseVersionAnswer(kept, &first, &second);
    Require(version == -1 || version == first);
    return 0;
}
