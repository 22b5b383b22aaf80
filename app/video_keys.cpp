/*
 * Picks the type and text of a camera's video key from the play mode, the key kind and the text at
 * hand, stored or typed. Live play is settled first and ignores the kind; other play branches on
 * it. The automatic choice and the typed entry both build an account's key through AccountKey, so
 * the same account and device text give the same key either way.
 */
#include "app/video_keys.h"

#include "platform/text.h"

namespace controller {

namespace {

constexpr std::size_t kAccountPrefixCharacters = 6;

// Bytes of the first `count` UTF-8 characters of `text`.
std::size_t CharactersPrefix(const std::string& text, std::size_t count)
{
    // With "é12" and a count of 2, the bytes are C3 A9 31 32; the walk stops at the third
    // character, so 3 bytes are returned. A shorter text gives its whole size.
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        // UTF-8 continuation bytes have the form 10xxxxxx and don't begin a character, so they are
        // stepped over without being counted.
        const bool starts = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts && seen++ == count) break;
    }
    return at;
}

} // namespace

std::string AccountKey(const std::string& account, const std::string& deviceText)
{
    const std::string key = account.substr(0, CharactersPrefix(account, kAccountPrefixCharacters)) + deviceText;
    return key.substr(0, platform::Utf8PrefixLength(key, kAccountKeyLimit));
}

AutomaticKey ChooseAutomaticKey(int playMode, int kind, const std::string& customKey, const std::string& bindAccount,
                                const std::string& deviceText)
{
    using Send = AutomaticKey::Send;
    if (playMode == kLiveKeyMode) {
        if (!customKey.empty()) return {Send::StoredKey, kLiveCustomKey, customKey};
        return {Send::DefaultKeys, kLiveDefaultKey, {}};
    }
    if (kind == kAccountKeyKind) {
        if (!bindAccount.empty()) return {Send::StoredKey, kOtherDefaultKey, AccountKey(bindAccount, deviceText)};
        return {Send::DefaultKeys, kOtherDefaultKey, {}};
    }
    if (!customKey.empty()) return {Send::StoredKey, kOtherCustomKey, customKey};
    // Kind 1 has default keys to try even with nothing stored; a kind left over here without a
    // custom key sends nothing.
    if (kind == 1) return {Send::DefaultKeys, kOtherDefaultKey, {}};
    return {};
}

EnteredKey EnteredKeyFor(int playMode, int kind, const std::string& entered, const std::string& deviceText)
{
    if (playMode == kLiveKeyMode) return {kLiveCustomKey, entered};
    if (kind == kAccountKeyKind) return {kOtherDefaultKey, AccountKey(entered, deviceText)};
    return {kOtherCustomKey, entered};
}

} // namespace controller
