// The hub signed in to the simulated camera service's demo account, with its
// management server connected, as the client does before it plays anything.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "vqSDK/VlrSystem/vlr_system.h"

namespace hub_test {

// `terminal` names the test in the service's log; a step that fails fails
// the test.
inline void SignInAsDemo(VLR_SYSTEM& hub, const char* terminal, uint32_t* user)
{
    QN_NET_LOGIN_INFO info{};
    std::strcpy(info.account, "demo");
    std::strcpy(info.password, "secret");
    std::strncpy(info.terminal, terminal, sizeof(info.terminal) - 1);
    uint32_t address = 0;
    ASSERT_EQ(hub.Login(&info, &address, user), 1);
    ASSERT_EQ(hub.MgrConnect(), 1);
}

} // namespace hub_test
