/*
 * Frames a request as a four-byte length, lowest byte first, followed by the path's bytes, and
 * takes such a message apart again from pieces of whatever size. The reader stays in Reading until
 * the body is complete or the length exceeds its limit; after that it consumes nothing more.
 */
#include "shell/channel_message.h"

#include <algorithm>
#include <cstdint>

namespace korvex::shell::channel {

std::string EncodeRequest(std::string_view path) {
    const auto n = static_cast<std::uint32_t>(path.size());
    std::string out;
    out.reserve(4 + path.size());
    // A path of 300 bytes (0x12C) starts with the bytes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    out.append(path);
    return out;
}

std::size_t RequestReader::Wanted() const {
    if (m_state != State::Reading) {
        return 0;
    }
    if (m_prefixHave < sizeof m_prefix) {
        return sizeof m_prefix - m_prefixHave;
    }
    return m_length - m_body.size();
}

RequestReader::State RequestReader::Feed(const char* data, std::size_t size) {
    while (size > 0 && m_state == State::Reading) {
        if (m_prefixHave < sizeof m_prefix) {
            while (size > 0 && m_prefixHave < sizeof m_prefix) {
                m_prefix[m_prefixHave++] = static_cast<unsigned char>(*data++);
                --size;
            }
            if (m_prefixHave < sizeof m_prefix) {
                break;
            }
            m_length = static_cast<std::size_t>(m_prefix[0]) |
                       static_cast<std::size_t>(m_prefix[1]) << 8 |
                       static_cast<std::size_t>(m_prefix[2]) << 16 |
                       static_cast<std::size_t>(m_prefix[3]) << 24;
            // Checked before the reserve below, so a huge announced length costs no memory.
            if (m_length > m_max) {
                m_state = State::TooLong;
                break;
            }
            m_body.reserve(m_length);
        } else {
            const std::size_t n = std::min(size, m_length - m_body.size());
            m_body.append(data, n);
            data += n;
            size -= n;
        }
        // An empty path ends here too: with length 0 the message is done as soon as its prefix is.
        if (m_prefixHave == sizeof m_prefix && m_body.size() == m_length) {
            m_state = State::Done;
        }
    }
    return m_state;
}

}  // namespace korvex::shell::channel
