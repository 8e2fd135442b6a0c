/*
 * Plays the device side of the transport from a byte stream, and can record a run over another
 * backend in the same byte format. Connections of one stream backend share a ReplyStream cursor,
 * so replies go out in the order the host reads, whichever device it asks. The recording wrappers
 * forward each call to the inner backend and append what a later replay will have to take: one
 * byte per descriptor read, a three-byte header plus data per bulk read. Reader and recorder must
 * therefore change together. ReplyStream holds only a span, so the bytes behind it must outlive
 * every connection.
 */
#include "fuzz_transport.h"

#include <algorithm>
#include <cstring>

namespace korvex::fuzz {

// The result is an int so that the end, -1, stays distinct from a data byte 0xFF, which comes back
// as 255.
int ReplyStream::takeByte() {
    return empty() ? -1 : m_bytes[m_at++];
}

// With capacity 64, the header 0x2C 0x01 claims 300 bytes and 64 are moved. An even mode fills
// those 64 and returns 300. An odd mode copies 64 from the stream and also returns 300, or returns
// 10 if only 10 bytes were left. A header cut short by the end of the stream yields 0.
int ReplyStream::takeReply(std::uint8_t* buffer, int capacity) {
    const int lo = takeByte();
    const int hi = takeByte();
    const int mode = takeByte();
    if (lo < 0 || hi < 0 || mode < 0) {
        return 0;
    }
    const int claimed = lo | (hi << 8);
    // A negative capacity is raised to 0 first, because std::clamp needs its lower bound not to
    // exceed its upper one.
    const int moved = std::clamp(claimed, 0, std::max(capacity, 0));
    if ((mode & 1) == 0) {
        std::memset(buffer, mode, static_cast<std::size_t>(moved));
        // Like a device, the transport may report more than it moved; the library must not
        // believe it.
        return claimed;
    }
    // The subtraction cannot wrap: m_at advances by no more than what remains, so it never passes
    // the size.
    const auto available = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(moved), m_bytes.size() - m_at));
    std::memcpy(buffer, m_bytes.data() + m_at, static_cast<std::size_t>(available));
    // Only the bytes moved are consumed, not the bytes claimed, so the next record starts right
    // after them.
    m_at += static_cast<std::size_t>(available);
    return available < moved ? available : claimed;
}

namespace {

class StreamConnection final : public transport::Connection {
public:
    explicit StreamConnection(std::shared_ptr<ReplyStream> stream) : m_stream(std::move(stream)) {}

    int ReadDeviceDescriptor(std::uint8_t* out) override {
        // The end of the stream gives -1, which is not 0xFF, so the read then still succeeds with
        // a zeroed descriptor.
        if (m_stream->takeByte() == 0xFF) {
            return -1;
        }
        std::memset(out, 0, transport::kDeviceDescriptorSize);
        return transport::kDeviceDescriptorSize;
    }
    // Writes are accepted whole and take nothing from the stream; only reads move the cursor.
    int BulkWrite(const std::uint8_t*, int length, unsigned) override { return length; }
    int BulkRead(std::uint8_t* buffer, int length, unsigned) override {
        return m_stream->takeReply(buffer, length);
    }

private:
    std::shared_ptr<ReplyStream> m_stream;
};

class StreamBackend final : public transport::Backend {
public:
    StreamBackend(std::shared_ptr<ReplyStream> stream, int devices) : m_stream(std::move(stream)) {
        for (int i = 0; i < devices; ++i) {
            m_paths.push_back("fuzz:" + std::to_string(i));
        }
    }

    // Asked at every detection of every index: made once.
    std::vector<std::string> ListDevices() override { return m_paths; }
    std::unique_ptr<transport::Connection> open(const std::string&) override {
        return std::make_unique<StreamConnection>(m_stream);
    }

private:
    std::shared_ptr<ReplyStream> m_stream;
    std::vector<std::string> m_paths;
};

class RecordingConnection final : public transport::Connection {
public:
    RecordingConnection(std::unique_ptr<transport::Connection> inner,
                        std::shared_ptr<std::vector<std::uint8_t>> out)
        : m_inner(std::move(inner)), m_out(std::move(out)) {}

    int ReadDeviceDescriptor(std::uint8_t* out) override {
        const int n = m_inner->ReadDeviceDescriptor(out);
        // Only success or failure is kept, not the descriptor's contents, since replay answers
        // with zeros. Any length other than the full one is recorded as a failure.
        m_out->push_back(n == transport::kDeviceDescriptorSize ? 0 : 0xFF);
        return n;
    }
    int BulkWrite(const std::uint8_t* data, int length, unsigned timeoutMs) override {
        return m_inner->BulkWrite(data, length, timeoutMs);
    }
    int BulkRead(std::uint8_t* buffer, int length, unsigned timeoutMs) override {
        // The count is bounded before it is used as a copy length, and the host gets the bounded
        // count too, so an inner -1 becomes 0.
        const int n = std::clamp(m_inner->BulkRead(buffer, length, timeoutMs), 0, length);
        // A 300-byte reply is written as 0x2C, 0x01, then mode 1 and the 300 bytes. The odd mode
        // makes takeReply copy the data instead of repeating a byte.
        m_out->push_back(static_cast<std::uint8_t>(n & 0xFF));
        m_out->push_back(static_cast<std::uint8_t>(n >> 8));
        m_out->push_back(1);
        m_out->insert(m_out->end(), buffer, buffer + n);
        return n;
    }

private:
    std::unique_ptr<transport::Connection> m_inner;
    std::shared_ptr<std::vector<std::uint8_t>> m_out;
};

class RecordingBackend final : public transport::Backend {
public:
    RecordingBackend(std::unique_ptr<transport::Backend> inner,
                     std::shared_ptr<std::vector<std::uint8_t>> out)
        : m_inner(std::move(inner)), m_out(std::move(out)) {}

    std::vector<std::string> ListDevices() override { return m_inner->ListDevices(); }
    std::unique_ptr<transport::Connection> open(const std::string& path) override {
        auto inner = m_inner->open(path);
        // A failed open is passed on as null, so a RecordingConnection always has an inner
        // connection to call.
        if (!inner) {
            return nullptr;
        }
        return std::make_unique<RecordingConnection>(std::move(inner), m_out);
    }

private:
    std::unique_ptr<transport::Backend> m_inner;
    std::shared_ptr<std::vector<std::uint8_t>> m_out;
};

}  // namespace

std::unique_ptr<transport::Backend> makeStreamBackend(std::shared_ptr<ReplyStream> stream,
                                                      int devices) {
    return std::make_unique<StreamBackend>(std::move(stream), devices);
}

std::unique_ptr<transport::Backend> makeRecordingBackend(
    std::unique_ptr<transport::Backend> inner, std::shared_ptr<std::vector<std::uint8_t>> out) {
    return std::make_unique<RecordingBackend>(std::move(inner), std::move(out));
}

}  // namespace korvex::fuzz
