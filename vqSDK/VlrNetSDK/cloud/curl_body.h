// A reply body that a libcurl transfer gathers into memory, bounded by what
// the answer's use justifies: a longer body is refused by the write
// callback, which ends the transfer at once (CURLE_WRITE_ERROR) rather than
// letting a misbehaving server fill the memory until the time-out.
#pragma once

#include <cstddef>
#include <string>

#include <curl/curl.h>

class BoundedBody {
public:
    // `text` is emptied, and receives the body while the transfer runs.
    BoundedBody(std::string& text, std::size_t limit);

    // Makes this body the handle's write target.
    void Attach(CURL* easy);
    // Takes the next piece as libcurl hands it over; false, keeping nothing
    // of it and nothing more after it, when it would pass the limit.
    bool Take(const char* data, std::size_t length);
    // True once the server sent more than the limit.
    bool Overflowed() const { return overflowed_; }
    std::size_t Limit() const { return limit_; }

private:
    static std::size_t Append(char* data, std::size_t size, std::size_t count, void* self);

    std::string& text_;
    std::size_t limit_;
    bool overflowed_ = false;
};
