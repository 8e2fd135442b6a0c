#include "shell/channel_message.h"

#include <algorithm>
#include <cstdint>

namespace korvex::shell::channel {

std::string EncodeRequest(std::string_view path) {
    const auto n = static_cast<std::uint32_t>(path.size());
    std::string out;
    out.reserve(4 + path.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    out.append(path);
    return out;
}

std::size_t RequestReader::Wanted() const {
    if (state_ != State::Reading) {
        return 0;
    }
    if (prefixHave_ < sizeof prefix_) {
        return sizeof prefix_ - prefixHave_;
    }
    return length_ - body_.size();
}

RequestReader::State RequestReader::Feed(const char* data, std::size_t size) {
    while (size > 0 && state_ == State::Reading) {
        if (prefixHave_ < sizeof prefix_) {
            while (size > 0 && prefixHave_ < sizeof prefix_) {
                prefix_[prefixHave_++] = static_cast<unsigned char>(*data++);
                --size;
            }
            if (prefixHave_ < sizeof prefix_) {
                break;
            }
            length_ = static_cast<std::size_t>(prefix_[0]) |
                      static_cast<std::size_t>(prefix_[1]) << 8 |
                      static_cast<std::size_t>(prefix_[2]) << 16 |
                      static_cast<std::size_t>(prefix_[3]) << 24;
            if (length_ > max_) {
                state_ = State::TooLong;
                break;
            }
            body_.reserve(length_);
        } else {
            const std::size_t n = std::min(size, length_ - body_.size());
            body_.append(data, n);
            data += n;
            size -= n;
        }
        if (prefixHave_ == sizeof prefix_ && body_.size() == length_) {
            state_ = State::Done;
        }
    }
    return state_;
}

}  // namespace korvex::shell::channel
