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

ArchiveWriter::ArchiveWriter(std::vector<std::byte>& memory) : memory_(&memory) {}

ArchiveWriter::ArchiveWriter(OutputFile& file)
    : file_(&file), buffer_(new std::byte[kFileBuffer]), capacity_(kFileBuffer) {}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::Drain() {
    if (used_ > 0) {
        file_->Write(buffer_.get(), used_);
        used_ = 0;
    }
}

void ArchiveWriter::Flush() {
    if (file_ != nullptr) {
        Drain();
    }
}

void ArchiveWriter::PutBytes(const void* data, std::size_t n) {
    if (n == 0) {
        return;
    }
    const auto* p = static_cast<const std::byte*>(data);
    if (memory_ != nullptr) {
        memory_->insert(memory_->end(), p, p + n);
        return;
    }
    if (n > capacity_ - used_) {
        Drain();
        if (n >= capacity_) {
            file_->Write(p, n);
            return;
        }
    }
    std::memcpy(buffer_.get() + used_, p, n);
    used_ += n;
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
    : name_(std::move(name)),
      size_(bytes.size()),
      window_(bytes.data()),
      windowLeft_(bytes.size()) {}

ArchiveReader::ArchiveReader(const std::filesystem::path& path) : name_(path) {
    InputFile file(path);
    size_ = file.Size();
    buffer_.reset(new std::byte[kFileBuffer]);
    capacity_ = kFileBuffer;
    fd_ = file.Release();
}

ArchiveReader::ArchiveReader(int fd, std::uint64_t size, std::filesystem::path name,
                             std::size_t window)
    : name_(std::move(name)),
      fd_(fd),
      ownsFd_(false),
      capacity_(std::max<std::size_t>(window, 64)),
      size_(size),
      buffer_(new std::byte[capacity_]) {}

ArchiveReader::~ArchiveReader() {
    if (fd_ >= 0 && ownsFd_) {
        sys::Close(fd_);
    }
}

void ArchiveReader::Fail(const std::string& reason, std::uint64_t offset) const {
    throw LoadError(name_, reason, static_cast<std::int64_t>(offset),
                    LoadError::Cause::NotOfFormat);
}

void ArchiveReader::FailRead(const std::string& reason, std::uint64_t offset) const {
    throw LoadError(name_, reason, static_cast<std::int64_t>(offset),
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
    if (n <= windowLeft_) {
        std::memcpy(out, window_, n);
        window_ += n;
        windowLeft_ -= n;
        offset_ += n;
        return;
    }
    if (n > Remaining()) {
        Fail(EndsEarly(what, n, Remaining()), offset_);
    }
    auto* dst = static_cast<std::byte*>(out);
    if (windowLeft_ > 0) {
        std::memcpy(dst, window_, windowLeft_);
    }
    dst += windowLeft_;
    n -= windowLeft_;
    offset_ += windowLeft_;
    windowLeft_ = 0;
    // Memory sources hold everything, so only a file source gets here. A large request goes
    // straight into the caller's memory.
    if (n >= capacity_) {
        int err = 0;
        const std::size_t got = ReadAt(fd_, dst, n, offset_, err);
        offset_ += got;
        if (got < n) {
            FailRead(err != 0 ? std::string("read failed: ") + std::strerror(err)
                              : "file became shorter while it was read",
                     offset_);
        }
        return;
    }
    if (n > 0) {
        Refill(n, what);
        std::memcpy(dst, window_, n);
        window_ += n;
        windowLeft_ -= n;
        offset_ += n;
    }
}

void ArchiveReader::Refill(std::size_t wanted, const char* what) {
    const std::size_t target =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, Remaining()));
    int err = 0;
    const std::size_t have = ReadAt(fd_, buffer_.get(), target, offset_, err);
    if (err != 0) {
        FailRead(std::string("read failed: ") + std::strerror(err), offset_ + have);
    }
    if (have < wanted) {
        FailRead(std::string("file became shorter while it was read (") + what + ")",
                 offset_ + have);
    }
    window_ = buffer_.get();
    windowLeft_ = have;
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
             offset_);
    }
    if (n <= windowLeft_) {
        window_ += n;
        windowLeft_ -= static_cast<std::size_t>(n);
    } else {
        // Only a file source gets here: the next read fetches from the new position.
        windowLeft_ = 0;
    }
    offset_ += n;
}

std::int32_t ArchiveReader::GetCount(const char* what, std::int32_t lo, std::int32_t hi) {
    const std::uint64_t at = offset_;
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
constexpr std::uint64_t kWideMarker = ~std::uint64_t{0};
}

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
    const std::uint64_t start = offset_;
    std::uint64_t length = ReadLength(what);
    const bool wide = length == kWideMarker;
    if (wide) {
        length = ReadLength(what);
        if (length == kWideMarker) {
            Fail(std::string(what) + ": wide-text marker repeated", start);
        }
    }
    const std::uint64_t bytes = wide ? length * 2 : length;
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
