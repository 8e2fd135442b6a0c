// What a second start sends to the running copy: a 4-byte little-endian length, then that many
// bytes of the document's path in UTF-8 (none: just come to the front). The running copy answers
// one byte once it has taken the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::shell::channel {

// Far beyond any path, far below what could hurt the window to hold.
inline constexpr std::size_t kMaxMessage = 64 * 1024;
inline constexpr char kAck = 'A';

std::string EncodeRequest(std::string_view path);

// Collects one request from the bytes as they arrive. Each byte is looked at once, the length
// is judged before any of the body is kept, and the reader never asks for more than the
// request holds.
class RequestReader {
public:
    enum class State { Reading, Done, TooLong };

    explicit RequestReader(std::size_t maxMessage = kMaxMessage) : max_(maxMessage) {}

    // How many bytes the request still lacks; never more than its length allows.
    std::size_t Wanted() const;
    // Takes at most Wanted() bytes; the rest of `data` is not looked at.
    State Feed(const char* data, std::size_t size);
    State state() const { return state_; }
    const std::string& message() const { return body_; }

private:
    std::size_t max_;
    State state_ = State::Reading;
    unsigned char prefix_[4] = {};
    std::size_t prefixHave_ = 0;
    std::size_t length_ = 0;
    std::string body_;
};

}  // namespace korvex::shell::channel
