/*
 * Collects a reply into the caller's string through libcurl's write callback, up to a fixed limit.
 */
#include "vqSDK/VlrNetSDK/cloud/curl_body.h"

BoundedBody::BoundedBody(std::string& text, std::size_t limit) : text_(text), limit_(limit) { text_.clear(); }

void BoundedBody::Attach(CURL* easy)
{
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BoundedBody::Append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

bool BoundedBody::Take(const char* data, std::size_t length)
{
    // Compared by subtraction so that a huge length cannot overflow a sum; the text stays within
    // the limit while only Take fills it.
    if (overflowed_ || length > limit_ - text_.size()) {
        overflowed_ = true;
        return false;
    }
    text_.append(data, length);
    return true;
}

std::size_t BoundedBody::Append(char* data, std::size_t size, std::size_t count, void* self)
{
    const std::size_t length = size * count;
    return static_cast<BoundedBody*>(self)->Take(data, length) ? length : 0;
}
