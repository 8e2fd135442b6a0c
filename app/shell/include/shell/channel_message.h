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

    explicit RequestReader(std::size_t maxMessage = kMaxMessage) : m_max(maxMessage) {}

    // How many bytes the request still lacks; never more than its length allows.
    std::size_t Wanted() const;
    // Takes at most Wanted() bytes; the rest of `data` is not looked at.
    State Feed(const char* data, std::size_t size);
    State state() const { return m_state; }
    const std::string& message() const { return m_body; }

private:
    std::size_t m_max;
    State m_state = State::Reading;
    unsigned char m_prefix[4] = {};
    std::size_t m_prefixHave = 0;
    std::size_t m_length = 0;
    std::string m_body;
};

}  // namespace korvex::shell::channel
