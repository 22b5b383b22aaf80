// The cloud player's download of a day index or a segment: the transfer of
// QN_NET_Clond_Storage_DownloadFile, which the player can abort when it is
// stopped or asked for another play, and which tells a store that hangs
// apart from other failures, so that such a download is not tried again.
#pragma once

#include <cstdint>
#include <memory>

#include "Depend/give_up.h"
#include "platform/hosts.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

namespace qn_cloud {

// QN_NET_Clond_Storage_DownloadFile's codes (0; -1 failure; -2 HTTP 400; -3
// HTTP 403 or 404), or kTransferStalled when the store went quiet,
// kTransferAborted when `abort` was given up (curl_transfer.h). `lookup`
// looks the store's host name up.
int DownloadFile(int32_t camera, const QN_NET_CLOUD_DOWNLOAD& request, std::shared_ptr<const depend::GiveUp> abort,
                 std::shared_ptr<const platform::HostLookup> lookup = platform::HostLookup::System());

} // namespace qn_cloud
