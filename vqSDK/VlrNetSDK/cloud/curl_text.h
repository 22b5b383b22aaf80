// A text libcurl allocated (curl_url_get and the like), freed with it.
#pragma once

#include <curl/curl.h>

namespace qn_cloud {

struct CurlText {
    CurlText() = default;
    CurlText(const CurlText&) = delete;
    CurlText& operator=(const CurlText&) = delete;
    ~CurlText() { curl_free(text); }

    char* text = nullptr;
};

} // namespace qn_cloud
