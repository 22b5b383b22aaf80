// One NTP request over UDP (mode 3 client, version 1) and its answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Depend/give_up.h"

// Seconds since 1970 from the transmit time of a 48-byte reply (NTP seconds
// below 2^31 are read in the era that starts in 2036); empty for a short
// reply or a zero time.
std::optional<int64_t> NtpReplySeconds(const uint8_t* reply, std::size_t length);

// Sends one request to a dotted IPv4 address from an ephemeral port and waits
// up to `waitMs` for the server's answer; a give-up of `giveUp` ends the wait
// at once, without an answer.
std::optional<int64_t> AskNtpTime(const std::string& address, uint16_t port, int64_t waitMs,
                                  const depend::GiveUp& giveUp = *depend::GiveUp::Never());
