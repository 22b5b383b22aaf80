// The plain HTTP GET of the service's web server: the camera-type, lens,
// region and version look-ups.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Depend/give_up.h"
#include "platform/hosts.h"

struct HttpGetLimits {
    long connectTimeoutMs = 5000;
    // Covers the look-up, the request and the whole reply.
    long totalTimeoutMs = 10000;
    // A longer body is no answer: the transfer ends when it passes this. The
    // short look-ups (a region code, a version pair) keep the default.
    std::size_t maxBodyBytes = 4096;
};

// 1 when a reply with a 2xx status arrived, with its whole body in `body`
// (empty when the reply had none); else 0 with `body` empty. Any other
// status counts as no reply, so an error page is never read as an answer;
// nor is a body longer than the limit, which is logged.
// A give-up of `giveUp` ends the transfer at once (0), its host's lookup
// included, so that whoever waits for the caller's thread does not wait out
// the time-outs. The host's name is looked up through `lookup`.
int HttpGet(const std::string& url, std::string* body, const depend::GiveUp& giveUp = *depend::GiveUp::Never(),
            const HttpGetLimits& limits = {},
            const std::shared_ptr<const platform::HostLookup>& lookup = platform::HostLookup::System());
