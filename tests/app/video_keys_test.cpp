// The video key the controller sends: the automatic attempt for every play
// mode, key kind and stored value, the text the user entered, and the key
// of a binding account.
#include <gtest/gtest.h>

#include <string>

#include "app/video_keys.h"

namespace {

using controller::AutomaticKey;
using Send = AutomaticKey::Send;

const std::string kDevice = "QNDEMO0001001";

TEST(VideoKeys, TheAutomaticAttemptByModeKindAndStoredValues)
{
    struct Case {
        int mode;
        int kind;
        std::string custom;
        std::string account;
        AutomaticKey expected;
    };
    const Case cases[] = {
        // Live play: the stored custom key whatever the kind, else the default keys.
        {0, 1, "", "", {Send::DefaultKeys, 5, ""}},
        {0, 2, "", "owner@mail", {Send::DefaultKeys, 5, ""}},
        {0, 3, "", "", {Send::DefaultKeys, 5, ""}},
        {0, 3, "secret", "", {Send::StoredKey, 6, "secret"}},
        {0, 1, "secret", "owner@mail", {Send::StoredKey, 6, "secret"}},
        // Other play, kind 1: the custom key, else the default keys as type 7.
        {1, 1, "secret", "owner@mail", {Send::StoredKey, 8, "secret"}},
        {1, 1, "", "owner@mail", {Send::DefaultKeys, 7, ""}},
        // Kind 2: the binding account's key, else the default keys.
        {1, 2, "secret", "owner@mail", {Send::StoredKey, 7, "owner@" + kDevice}},
        {2, 2, "secret", "", {Send::DefaultKeys, 7, ""}},
        // Kind 3 and others: the custom key, else nothing.
        {2, 3, "secret", "owner@mail", {Send::StoredKey, 8, "secret"}},
        {1, 3, "", "owner@mail", {}},
        {1, 4, "", "", {}},
        {2, 4, "secret", "", {Send::StoredKey, 8, "secret"}},
    };
    for (const Case& c : cases) {
        const AutomaticKey got = controller::ChooseAutomaticKey(c.mode, c.kind, c.custom, c.account, kDevice);
        EXPECT_TRUE(got == c.expected) << "mode " << c.mode << " kind " << c.kind << " custom '" << c.custom
                                       << "' account '" << c.account << "': type " << got.type << " text '"
                                       << got.text << "'";
    }
}

TEST(VideoKeys, AnEnteredTextBecomesTheKeyOfItsModeAndKind)
{
    struct Case {
        int mode;
        int kind;
        int32_t type;
        std::string text;
    };
    const Case cases[] = {
        {0, 1, 6, "binder@mail"}, {0, 2, 6, "binder@mail"}, {0, 3, 6, "binder@mail"},
        {1, 1, 8, "binder@mail"}, {1, 2, 7, "binder" + kDevice}, {1, 3, 8, "binder@mail"},
    };
    for (const Case& c : cases) {
        const controller::EnteredKey got = controller::EnteredKeyFor(c.mode, c.kind, "binder@mail", kDevice);
        EXPECT_EQ(got.type, c.type) << "mode " << c.mode << " kind " << c.kind;
        EXPECT_EQ(got.text, c.text) << "mode " << c.mode << " kind " << c.kind;
    }
}

TEST(VideoKeys, TheBindingAccountKeyTakesSixCharactersAndEndsWithin63Bytes)
{
    EXPECT_EQ(controller::AccountKey("abc", kDevice), "abc" + kDevice) << "a short account is kept whole";
    EXPECT_EQ(controller::AccountKey("", kDevice), kDevice);
    EXPECT_EQ(controller::AccountKey("abcdefgh", ""), "abcdef");
    // Six characters, not six bytes: "üser" is five bytes of four characters.
    EXPECT_EQ(controller::AccountKey("\xC3\xBCserXYZ", "-D"), "\xC3\xBCserXY-D");

    const std::string longDevice(80, 'D');
    const std::string key = controller::AccountKey("account", longDevice);
    EXPECT_EQ(key, "accoun" + std::string(57, 'D'));
    EXPECT_EQ(key.size(), controller::kAccountKeyLimit);
    // A character that would cross the limit is left out whole.
    std::string device(56, 'D');
    device.append("\xE4\xB8\xAD");
    EXPECT_EQ(controller::AccountKey("accoun", device), "accoun" + std::string(56, 'D'));
}

} // namespace
