/*
 * Converts between UTF-8, wide text and UTF-16LE, and copies text into buffers of fixed size.
 * Decoding and validation of UTF-8 share SequenceLength, so they agree on what is malformed. The
 * converters never fail: what cannot be represented becomes U+FFFD. The bounded copies report by
 * their result whether the whole text arrived.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Surrogates, 0xD800 to 0xDFFF, are code units of UTF-16 and not characters, so they are refused
// along with values past 0x10FFFF.
bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The lead byte tells the length and each later byte carries six bits, highest first. U+20AC takes
// three bytes: 0xE2, 0x82, 0xAC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when malformed.
std::size_t SequenceLength(std::string_view text, std::size_t i, char32_t* decoded)
{
    // The unsigned view matters: where char is signed, bytes from 0x80 up would turn negative and
    // spoil the comparisons.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        *decoded = b0;
        return 1;
    }
    std::size_t len;
    char32_t c, min;
    // `min` is the smallest value that needs this length. It exposes overlong forms: 0xC0 0x80
    // decodes to 0, below 0x80, and is refused further down.
    if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; min = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the text is malformed, and nothing past the end is read.
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // This also refuses encoded surrogates and the values past 0x10FFFF that a four-byte form can
    // hold. `*decoded` is written only on success.
    if (c < min || !IsScalar(c)) return 0;
    *decoded = c;
    return len;
}

} // namespace

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    // Each step consumes at least one byte and adds one element, so this is enough for the whole
    // result.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t len = SequenceLength(text, i, &c);
        if (len == 0) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            // Moving on by a single byte finds the next good sequence soonest. A lone 0xE2 0x82 at
            // the end therefore yields two replacement characters.
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(c));
            i += len;
        }
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::string WideToUtf16Le(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](char16_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (!IsScalar(c)) c = kReplacement;
        if (c < 0x10000) {
            put(static_cast<char16_t>(c));
        } else {
            // The remaining 20 bits are split into two halves of ten. U+1F600 leaves 0xF600, which
            // gives the pair 0xD83D and 0xDE00, stored as the bytes 3D D8 00 DE.
            c -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (c >> 10)));
            put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::wstring Utf16LeToWide(std::string_view bytes)
{
    std::wstring out;
    const std::size_t units = bytes.size() / 2;
    out.reserve(units);
    auto unit = [&](std::size_t k) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
        char16_t u = unit(k);
        // A high surrogate counts only with a low one right behind it. Otherwise it alone is
        // replaced, and the next unit is decoded on its own.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            char16_t low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                // The low half is used up here; without this step it would be decoded again as
                // unpaired.
                ++k;
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>((u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u));
    }
    return out;
}

bool IsValidUtf8(std::string_view text)
{
    char32_t ignored;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = SequenceLength(text, i, &ignored);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) return text.size();
    // text[n] is the first byte left out, and it exists because the text is longer than maxBytes.
    // For 0x61 0xC3 0xA9 and a limit of 2 it is 0xA9, a continuation byte, so the cut moves back
    // to 1.
    std::size_t n = maxBytes;
    // Step back over continuation bytes to the start of the cut sequence.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

bool CopyBounded(char* dst, std::size_t capacity, std::string_view src)
{
    // Capacity 0 must be turned away first, or `capacity - 1` would wrap round to a huge value.
    if (dst == nullptr || capacity == 0) return false;
    std::size_t n = Utf8PrefixLength(src, capacity - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n == src.size();
}

bool CopyBounded(wchar_t* dst, std::size_t capacity, std::wstring_view src)
{
    if (dst == nullptr || capacity == 0) return false;
    // One element holds a whole code point here, so the cut needs no search for a character
    // boundary.
    std::size_t n = std::min(src.size(), capacity - 1);
    std::copy_n(src.data(), n, dst);
    dst[n] = L'\0';
    return n == src.size();
}

bool CopyIfFits(char* dst, std::size_t capacity, std::string_view src)
{
    // Equal sizes are refused too, as the terminator needs a place: five bytes of text need a
    // capacity of 6. Past this test CopyBounded cannot cut anything.
    if (dst == nullptr || capacity <= src.size()) return false;
    return CopyBounded(dst, capacity, src);
}

bool CopyIfFits(wchar_t* dst, std::size_t capacity, std::wstring_view src)
{
    if (dst == nullptr || capacity <= src.size()) return false;
    return CopyBounded(dst, capacity, src);
}

// The bound is tested before each byte is read, so a full field without a zero is not overrun.
// Bytes after the first zero are ignored.
std::string FieldText(const char* field, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && field[length] != 0) ++length;
    return std::string(field, length);
}

} // namespace platform
