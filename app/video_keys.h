// Which video key the controller sends for a camera whose video asks for
// one: the automatic attempt with what the camera record keeps, and the
// text the user entered. Apart from the controller so that every
// combination of play mode, key kind and stored value can be checked.
#pragma once

#include <cstdint>
#include <string>

namespace controller {

// The status bar's play modes as the key choice tells them apart.
inline constexpr int kLiveKeyMode = 0;
inline constexpr int kRecordKeyMode = 1;
inline constexpr int kCardKeyMode = 2;

// Key kinds as the security states name them: 1 and 2 ask for the account
// the camera was first bound to, 3 for the camera's custom key.
inline constexpr int kAccountKeyKind = 2;
inline constexpr int kCustomKeyKind = 3;

// Key types of vqSetSecurity: live play takes 5 and 6, other play 7 and 8.
enum VideoKeyType : int32_t {
    kLiveDefaultKey = 5,
    kLiveCustomKey = 6,
    kOtherDefaultKey = 7, // also the binding account's key
    kOtherCustomKey = 8,
};

// The longest key text sent for a binding account, in bytes.
inline constexpr std::size_t kAccountKeyLimit = 63;

// What the automatic attempt sends.
struct AutomaticKey {
    enum class Send { Nothing, StoredKey, DefaultKeys };
    Send send = Send::Nothing;
    int32_t type = 0;  // of the stored key or of the default keys
    std::string text;  // the stored key's text
    bool operator==(const AutomaticKey& other) const
    {
        return send == other.send && type == other.type && text == other.text;
    }
};

// The key of a binding account: the account's first six characters followed
// by the camera's device text, cut to kAccountKeyLimit bytes on a
// character boundary.
std::string AccountKey(const std::string& account, const std::string& deviceText);

// The automatic attempt for a camera whose record keeps `customKey` and
// `bindAccount` (empty when none worked yet), for the state `kind`.
AutomaticKey ChooseAutomaticKey(int playMode, int kind, const std::string& customKey, const std::string& bindAccount,
                                const std::string& deviceText);

// What a text the user entered is sent as in live play and in record
// playback from the camera's card (cloud records and TF-card play take the
// text as it stands through their own players).
struct EnteredKey {
    int32_t type = 0;
    std::string text;
};
EnteredKey EnteredKeyFor(int playMode, int kind, const std::string& entered, const std::string& deviceText);

// The longest text the dialog's entry sends, in characters.
inline constexpr int kEnteredKeyLimit = 99;

} // namespace controller
