/*
 * Turns the start, rows and end of a series into flat byte messages and reads the start and end
 * back. EncodeBegin and EncodeComplete write their fixed fields, then EncodeHeader appends the
 * series header and channel prefixes to the same buffer. The decoders walk a Cursor over the
 * payload in exactly that order, so a field added or moved on one side must change on the other.
 * SpoolWriter::Row reads rows by offset, relying on the row sizes from the begin message. Decoded
 * header parts are views into the payload, which must outlive them.
 */
#include "recorder_messages.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "records/archive.h"

namespace korvex::records::messages {

namespace fs = std::filesystem;

namespace {

// A little-endian cursor over a message the producer encoded.
class Cursor {
public:
    explicit Cursor(std::span<const std::byte> bytes) : m_bytes(bytes) {}
    template <typename T>
    T Get() {
        T v{};
        Need(sizeof v);
        // Copied rather than cast: after a folder name of arbitrary length the fields are no
        // longer aligned.
        std::memcpy(&v, m_bytes.data() + m_at, sizeof v);
        m_at += sizeof v;
        return v;
    }
    std::span<const std::byte> Take(std::size_t n) {
        Need(n);
        auto s = m_bytes.subspan(m_at, n);
        m_at += n;
        return s;
    }

private:
    void Need(std::size_t n) const {
        // m_at never passes the end, so the subtraction cannot wrap, whereas m_at + n could for a
        // huge n.
        if (n > m_bytes.size() - m_at) {
            throw std::logic_error("recorder message shorter than its fields");
        }
    }
    std::span<const std::byte> m_bytes;
    std::size_t m_at = 0;
};

// The series header, then each channel's prefix behind its length.
void EncodeHeader(const CLogData& log, std::int32_t rows, std::vector<std::byte>& out) {
    ArchiveWriter w(out);
    StoreLogHeader(log, rows, w);
    for (int c = 0; c < log.m_channelCount; ++c) {
        // Kept as an index because PutU32 and the prefix may reallocate `out`. The length is
        // patched in afterwards: a 30-byte prefix begun at 100 ends at 134, and 134 - 100 - 4 =
        // 30.
        const std::size_t at = out.size();
        w.PutU32(0);
        StoreChannelPrefix(log, c, w);
        const auto len = static_cast<std::uint32_t>(out.size() - at - 4);
        std::memcpy(out.data() + at, &len, 4);
    }
}

HeaderParts ReadHeaderParts(Cursor& in, int channels) {
    HeaderParts h;
    h.series = in.Take(kLogHeaderBytes);
    for (int c = 0; c < channels; ++c) {
        h.prefix[static_cast<std::size_t>(c)] = in.Take(in.Get<std::uint32_t>());
    }
    return h;
}

// Must run before the count is used, since it bounds the indexes into arrays of kLogChannels
// entries.
int Channels(int channels) {
    if (channels < 0 || channels > kLogChannels) {
        throw std::logic_error("recorder message with an impossible channel count");
    }
    return channels;
}

}  // namespace

void EncodeBegin(const CLogData& log, const fs::path& folder, int firstNumber, std::uint64_t series,
                 std::vector<std::byte>& out) {
    out.clear();
    ArchiveWriter w(out);
    w.PutI32(firstNumber);
    w.PutI64(static_cast<std::int64_t>(series));
    // UTF-8 whatever the platform's own form of names, so no name is mangled on the way.
    const std::u8string name = folder.u8string();
    w.PutU32(static_cast<std::uint32_t>(name.size()));
    w.PutBytes(name.data(), name.size());
    w.PutI32(log.m_channelCount);
    for (int c = 0; c < log.m_channelCount; ++c) {
        w.PutI32(log.m_pointCount[static_cast<std::size_t>(c)]);
    }
    EncodeHeader(log, 0, out);
}

void EncodeRow(std::int32_t elapsedMs, std::span<const std::span<const double>> values,
               std::span<const std::int32_t> points, std::vector<std::byte>& out) {
    // The elapsed time is sent once for all channels: 3 and 2 points make 4 + 12 + 8 = 24 bytes.
    std::size_t bytes = 4;
    for (const std::int32_t n : points) {
        bytes += 4u * static_cast<std::size_t>(n);
    }
    // No clear first: every byte is overwritten below, and a reused buffer of the same size is
    // neither reallocated nor zeroed.
    out.resize(bytes);
    std::byte* p = out.data();
    std::memcpy(p, &elapsedMs, 4);
    p += 4;
    for (std::size_t c = 0; c < points.size(); ++c) {
        const auto n = static_cast<std::size_t>(points[c]);
        const std::span<const double> v = c < values.size() ? values[c] : std::span<const double>{};
        // Points beyond the values given are 0. Two plain loops, which the compiler turns into
        // vector instructions: a row of ten heads is 5,000 values at every tick.
        const std::size_t given = std::min(n, v.size());
        for (std::size_t k = 0; k < given; ++k) {
            const float f = static_cast<float>(v[k]);
            std::memcpy(p + 4 * k, &f, 4);
        }
        std::memset(p + 4 * given, 0, 4 * (n - given));
        p += 4 * n;
    }
}

void EncodeComplete(const CLogData& log, std::int32_t rows, long long note,
                    std::vector<std::byte>& out) {
    out.clear();
    ArchiveWriter w(out);
    w.PutI32(rows);
    w.PutI64(note);
    w.PutI32(log.m_channelCount);
    EncodeHeader(log, rows, out);
}

Begin DecodeBegin(std::span<const std::byte> payload) {
    Cursor in(payload);
    Begin b;
    b.firstNumber = std::max(in.Get<std::int32_t>(), 0);
    b.series = static_cast<std::uint64_t>(in.Get<std::int64_t>());
    const auto name = in.Take(in.Get<std::uint32_t>());
    b.folder = fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
    b.channels = Channels(in.Get<std::int32_t>());
    for (int c = 0; c < b.channels; ++c) {
        // Size of a row in the spool, where each channel repeats the elapsed time: 511 points give
        // 4 + 2,044 = 2,048 bytes.
        b.rowBytes[static_cast<std::size_t>(c)] =
            4u + 4u * static_cast<std::size_t>(in.Get<std::int32_t>());
    }
    b.parts = ReadHeaderParts(in, b.channels);
    return b;
}

Complete DecodeComplete(std::span<const std::byte> payload) {
    Cursor in(payload);
    Complete m;
    m.rows = in.Get<std::int32_t>();
    m.note = in.Get<std::int64_t>();
    m.channels = Channels(in.Get<std::int32_t>());
    m.parts = ReadHeaderParts(in, m.channels);
    return m;
}

}  // namespace korvex::records::messages
