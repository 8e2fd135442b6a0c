/*
 * Converts numbers, arrays and length-prefixed strings to and from the raw bytes of a record. On
 * the writing side the Put methods end in PutBytes, which appends to the caller's vector or
 * gathers the bytes in a buffer for an OutputFile; Flush has to follow the last Put, because the
 * destructor writes nothing. On the reading side the Get methods end in Take, which copies from a
 * window over the bytes and calls Refill when a file's window runs out. m_offset counts the bytes
 * consumed so far, and failures leave as LoadError with an offset into the source.
 */
#include "records/archive.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "korvex/sys/file_io.h"
#include "records/cp932.h"
#include "records/errors.h"
#include "records/input_file.h"
#include "records/output_file.h"

// Fields are copied between the bytes and the values with memcpy, which yields the file's
// little-endian layout only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "records assume a little-endian host");

namespace korvex::records {

namespace {

// Large enough that a 65 MB record file costs a few dozen system calls.
constexpr std::size_t kFileBuffer = std::size_t{1} << 20;

}  // namespace

// ---------------------------------------------------------------------------------------------

ArchiveWriter::ArchiveWriter(std::vector<std::byte>& memory) : m_memory(&memory) {}

// The writer keeps only the address of `file`, so the OutputFile has to outlive it.
ArchiveWriter::ArchiveWriter(OutputFile& file)
    : m_file(&file), m_buffer(new std::byte[kFileBuffer]), m_capacity(kFileBuffer) {}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::Drain() {
    if (m_used > 0) {
        m_file->Write(m_buffer.get(), m_used);
        m_used = 0;
    }
}

// Hands pending bytes to the OutputFile but does not commit it. A memory writer holds nothing
// back, so it has nothing to do here.
void ArchiveWriter::Flush() {
    if (m_file != nullptr) {
        Drain();
    }
}

void ArchiveWriter::PutBytes(const void* data, std::size_t n) {
    if (n == 0) {
        return;
    }
    const auto* p = static_cast<const std::byte*>(data);
    if (m_memory != nullptr) {
        m_memory->insert(m_memory->end(), p, p + n);
        return;
    }
    // m_used never exceeds m_capacity, so the subtraction cannot wrap. With 1,048,570 of 1,048,576
    // bytes used, an 8-byte double does not fit: Drain writes the 1,048,570 bytes and the double
    // then starts the empty buffer.
    if (n > m_capacity - m_used) {
        Drain();
        if (n >= m_capacity) {
            m_file->Write(p, n);
            return;
        }
    }
    std::memcpy(m_buffer.get() + m_used, p, n);
    m_used += n;
}

void ArchiveWriter::PutU8(std::uint8_t v) {
    PutBytes(&v, 1);
}

void ArchiveWriter::PutU16(std::uint16_t v) {
    PutBytes(&v, 2);
}

void ArchiveWriter::PutI32(std::int32_t v) {
    PutBytes(&v, 4);
}

void ArchiveWriter::PutU32(std::uint32_t v) {
    PutBytes(&v, 4);
}

void ArchiveWriter::PutI64(std::int64_t v) {
    PutBytes(&v, 8);
}

void ArchiveWriter::PutF32(float v) {
    PutBytes(&v, 4);
}

void ArchiveWriter::PutF64(double v) {
    PutBytes(&v, 8);
}

void ArchiveWriter::PutF32Array(const float* v, std::size_t n) {
    PutBytes(v, n * sizeof(float));
}

void ArchiveWriter::PutF64Array(const double* v, std::size_t n) {
    PutBytes(v, n * sizeof(double));
}

// The prefix takes 1, 3 or 7 bytes: 5 is stored as 05, 300 as FF 2C 01, and 70,000 as FF FF FF 70
// 11 01 00. The second form stops at 0xFFFD because ReadLength takes 0xFFFE as the wide-text
// marker and 0xFFFF as the sign that 32 bits follow.
void ArchiveWriter::PutString(std::string_view cp932) {
    const std::size_t n = cp932.size();
    if (n < 0xFF) {
        PutU8(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        PutU8(0xFF);
        PutU16(static_cast<std::uint16_t>(n));
    } else {
        if (n > 0xFFFFFFFFu) {
            throw std::length_error("string too long for the archive's 32-bit length");
        }
        PutU8(0xFF);
        PutU16(0xFFFF);
        PutU32(static_cast<std::uint32_t>(n));
    }
    PutBytes(cp932.data(), n);
}

// ---------------------------------------------------------------------------------------------

ArchiveReader::ArchiveReader(std::span<const std::byte> bytes, std::filesystem::path name)
    : m_name(std::move(name)),
      m_size(bytes.size()),
      m_window(bytes.data()),
      m_windowLeft(bytes.size()) {}

ArchiveReader::ArchiveReader(const std::filesystem::path& path) : m_name(path) {
    InputFile file(path);
    m_size = file.Size();
    // Allocated before Release, so the descriptor still belongs to `file` if this throws; no
    // destructor runs for a reader whose constructor failed.
    m_buffer.reset(new std::byte[kFileBuffer]);
    m_capacity = kFileBuffer;
    m_fd = file.Release();
}

// Reads through a descriptor that the caller keeps and closes. m_buffer is sized from m_capacity,
// so the class must declare m_capacity first, whatever the order written here. The 64-byte floor
// keeps single numbers, at most 8 bytes each, going through the buffer.
ArchiveReader::ArchiveReader(int fd, std::uint64_t size, std::filesystem::path name,
                             std::size_t window)
    : m_name(std::move(name)),
      m_fd(fd),
      m_ownsFd(false),
      m_capacity(std::max<std::size_t>(window, 64)),
      m_size(size),
      m_buffer(new std::byte[m_capacity]) {}

ArchiveReader::~ArchiveReader() {
    if (m_fd >= 0 && m_ownsFd) {
        sys::Close(m_fd);
    }
}

// For bytes that were read but do not make sense as a record; FailRead is for bytes that could not
// be fetched.
void ArchiveReader::Fail(const std::string& reason, std::uint64_t offset) const {
    throw LoadError(m_name, reason, static_cast<std::int64_t>(offset),
                    LoadError::Cause::NotOfFormat);
}

void ArchiveReader::FailRead(const std::string& reason, std::uint64_t offset) const {
    throw LoadError(m_name, reason, static_cast<std::int64_t>(offset),
                    LoadError::Cause::Unreadable);
}

namespace {

std::string EndsEarly(const char* what, std::size_t wanted, std::uint64_t left) {
    return std::string("file ends inside ") + what + " (" + std::to_string(wanted) +
           " bytes needed, " + std::to_string(left) + " left)";
}

}  // namespace

// Reads straight into `out` when the request is large; the buffer serves the small fields.
void ArchiveReader::Take(void* out, std::size_t n, const char* what) {
    if (n == 0) {
        return;
    }
    if (n <= m_windowLeft) {
        std::memcpy(out, m_window, n);
        m_window += n;
        m_windowLeft -= n;
        m_offset += n;
        return;
    }
    // Checked before anything is copied, so the position has not moved when this throws.
    if (n > Remaining()) {
        Fail(EndsEarly(what, n, Remaining()), m_offset);
    }
    auto* dst = static_cast<std::byte*>(out);
    if (m_windowLeft > 0) {
        std::memcpy(dst, m_window, m_windowLeft);
    }
    dst += m_windowLeft;
    n -= m_windowLeft;
    m_offset += m_windowLeft;
    // From here the window is empty and m_offset is the file position of the next byte to fetch,
    // which both paths below rely on.
    m_windowLeft = 0;
    // Memory sources hold everything, so only a file source gets here. A large request goes
    // straight into the caller's memory.
    if (n >= m_capacity) {
        int err = 0;
        const std::size_t got = ReadAt(m_fd, dst, n, m_offset, err);
        m_offset += got;
        if (got < n) {
            FailRead(err != 0 ? std::string("read failed: ") + std::strerror(err)
                              : "file became shorter while it was read",
                     m_offset);
        }
        return;
    }
    if (n > 0) {
        Refill(n, what);
        std::memcpy(dst, m_window, n);
        m_window += n;
        m_windowLeft -= n;
        m_offset += n;
    }
}

// Called with an empty window. Take asks for less than m_capacity and no more than what remains,
// so `target` covers `wanted`; any surplus serves the fields that follow without another read.
void ArchiveReader::Refill(std::size_t wanted, const char* what) {
    const std::size_t target =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_capacity, Remaining()));
    int err = 0;
    const std::size_t have = ReadAt(m_fd, m_buffer.get(), target, m_offset, err);
    if (err != 0) {
        FailRead(std::string("read failed: ") + std::strerror(err), m_offset + have);
    }
    if (have < wanted) {
        FailRead(std::string("file became shorter while it was read (") + what + ")",
                 m_offset + have);
    }
    m_window = m_buffer.get();
    m_windowLeft = have;
}

std::uint8_t ArchiveReader::GetU8(const char* what) {
    std::uint8_t v;
    Take(&v, 1, what);
    return v;
}

std::uint16_t ArchiveReader::GetU16(const char* what) {
    std::uint16_t v;
    Take(&v, 2, what);
    return v;
}

std::int32_t ArchiveReader::GetI32(const char* what) {
    std::int32_t v;
    Take(&v, 4, what);
    return v;
}

std::uint32_t ArchiveReader::GetU32(const char* what) {
    std::uint32_t v;
    Take(&v, 4, what);
    return v;
}

std::int64_t ArchiveReader::GetI64(const char* what) {
    std::int64_t v;
    Take(&v, 8, what);
    return v;
}

double ArchiveReader::GetF64(const char* what) {
    double v;
    Take(&v, 8, what);
    return v;
}

void ArchiveReader::GetF32Array(float* out, std::size_t n, const char* what) {
    Take(out, n * sizeof(float), what);
}

void ArchiveReader::GetF64Array(double* out, std::size_t n, const char* what) {
    Take(out, n * sizeof(double), what);
}

void ArchiveReader::Skip(std::uint64_t n, const char* what) {
    if (n > Remaining()) {
        Fail(EndsEarly(what, static_cast<std::size_t>(std::min<std::uint64_t>(n, SIZE_MAX)),
                       Remaining()),
             m_offset);
    }
    if (n <= m_windowLeft) {
        m_window += n;
        m_windowLeft -= static_cast<std::size_t>(n);
    } else {
        // Only a file source gets here: the next read fetches from the new position.
        m_windowLeft = 0;
    }
    // ReadAt is given the offset, so moving m_offset is all the seeking a file needs.
    m_offset += n;
}

std::int32_t ArchiveReader::GetCount(const char* what, std::int32_t lo, std::int32_t hi) {
    // Taken before the read, so that the error points at the field and not past it. Both limits
    // are themselves allowed values.
    const std::uint64_t at = m_offset;
    const std::int32_t v = GetI32(what);
    if (v < lo || v > hi) {
        Fail(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
                 " to " + std::to_string(hi),
             at);
    }
    return v;
}

// One length in the prefix scheme; kWideMarker when the wide form is announced instead.
namespace {
// No real length can equal this, because the longest prefix carries 32 bits.
constexpr std::uint64_t kWideMarker = ~std::uint64_t{0};
}

// Undoes the prefix written by PutString. FF FE FF yields kWideMarker, and the real length follows
// as a second prefix that GetString reads.
std::uint64_t ArchiveReader::ReadLength(const char* what) {
    const std::uint8_t b = GetU8(what);
    if (b < 0xFF) {
        return b;
    }
    const std::uint16_t w = GetU16(what);
    if (w < 0xFFFE) {
        return w;
    }
    if (w == 0xFFFE) {
        return kWideMarker;
    }
    return GetU32(what);
}

std::string ArchiveReader::GetString(const char* what) {
    const std::uint64_t start = m_offset;
    std::uint64_t length = ReadLength(what);
    const bool wide = length == kWideMarker;
    if (wide) {
        length = ReadLength(what);
        if (length == kWideMarker) {
            Fail(std::string(what) + ": wide-text marker repeated", start);
        }
    }
    // A wide length counts 2-byte units: FF FE FF 02 41 00 42 00 holds "AB", with length 2 and 4
    // bytes of text. Lengths have at most 32 bits, so the 64-bit product cannot overflow.
    const std::uint64_t bytes = wide ? length * 2 : length;
    // Tested before the string is created, so a damaged length cannot ask for gigabytes of memory.
    if (bytes > Remaining()) {
        Fail(std::string(what) + ": length " + std::to_string(length) +
                 (wide ? " UTF-16 units" : " bytes") + " exceeds the " +
                 std::to_string(Remaining()) + " bytes left in the file",
             start);
    }
    std::string text(static_cast<std::size_t>(bytes), '\0');
    Take(text.data(), text.size(), what);
    if (!wide) {
        return text;
    }
    try {
        return Utf16LeToCp932(text);
    } catch (const ConversionError& e) {
        Fail(std::string(what) + ": " + e.what(), start);
    }
}

}  // namespace korvex::records
