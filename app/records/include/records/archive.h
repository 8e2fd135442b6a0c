// The archive encodings shared by document and record files: little-endian integers and IEEE
// floats, no padding, and length-prefixed code page 932 strings. Every byte of both formats
// goes through these two classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/errors.h"
#include "records/output_file.h"

namespace korvex::records {

// Encodes fields into a buffer that drains into memory or into an OutputFile.
class ArchiveWriter {
public:
    explicit ArchiveWriter(std::vector<std::byte>& memory);
    explicit ArchiveWriter(OutputFile& file);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    void PutU8(std::uint8_t v);
    void PutU16(std::uint16_t v);
    void PutI32(std::int32_t v);
    void PutU32(std::uint32_t v);
    void PutI64(std::int64_t v);
    void PutF32(float v);
    void PutF64(double v);
    void PutF32Array(const float* v, std::size_t n);
    void PutF64Array(const double* v, std::size_t n);
    // The stored form: a one-byte length below 255, else 0xFF and a 16-bit length below
    // 0xFFFE, else 0xFF, 0xFFFF and a 32-bit length; then the bytes, no terminator.
    void PutString(std::string_view cp932);
    void PutBytes(const void* data, std::size_t n);

    // Moves everything buffered to the destination (called by the owner before committing).
    void Flush();

private:
    void Drain();
    std::vector<std::byte>* m_memory = nullptr;
    OutputFile* m_file = nullptr;
    std::unique_ptr<std::byte[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
};

// Decodes fields from memory or from an open file, bounding every read by what the source
// still holds. Any shortfall or bad value throws LoadError naming the source, the field and
// its byte offset.
class ArchiveReader {
public:
    ArchiveReader(std::span<const std::byte> bytes, std::filesystem::path name);
    // Opens `path` for reading; throws LoadError when it cannot be opened.
    explicit ArchiveReader(const std::filesystem::path& path);
    // Reads `size` bytes of an open file the caller keeps (and closes) through a window of
    // `window` bytes, so that reading a few fields costs a few small reads.
    ArchiveReader(int fd, std::uint64_t size, std::filesystem::path name, std::size_t window);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    std::uint8_t GetU8(const char* what);
    std::uint16_t GetU16(const char* what);
    std::int32_t GetI32(const char* what);
    std::uint32_t GetU32(const char* what);
    std::int64_t GetI64(const char* what);
    double GetF64(const char* what);
    void GetF32Array(float* out, std::size_t n, const char* what);
    void GetF64Array(double* out, std::size_t n, const char* what);
    // Raw bytes, read straight into `out` when the request is large.
    void GetBytes(void* out, std::size_t n, const char* what) { Take(out, n, what); }
    // Accepts the stored form and the wide form (0xFF, 0xFFFE, a length in UTF-16 units, the
    // units), returning code page 932 bytes either way.
    std::string GetString(const char* what);
    // Steps over `n` bytes without reading them; fails when fewer remain.
    void Skip(std::uint64_t n, const char* what);

    // An int32 count that must lie in [lo, hi].
    std::int32_t GetCount(const char* what, std::int32_t lo, std::int32_t hi);

    std::uint64_t Offset() const { return m_offset; }
    std::uint64_t Remaining() const { return m_size - m_offset; }
    const std::filesystem::path& Name() const { return m_name; }

    [[noreturn]] void Fail(const std::string& reason, std::uint64_t offset) const;
    // A read that failed or ran short of the size taken at opening: the file, not its format.
    [[noreturn]] void FailRead(const std::string& reason, std::uint64_t offset) const;

private:
    void Take(void* out, std::size_t n, const char* what);
    void Refill(std::size_t wanted, const char* what);
    std::uint64_t ReadLength(const char* what);

    std::filesystem::path m_name;
    int m_fd = -1;
    bool m_ownsFd = true;
    std::size_t m_capacity = 0;           // of m_buffer
    std::uint64_t m_size = 0;             // bytes in the whole source
    std::uint64_t m_offset = 0;           // source position of the next byte handed out
    const std::byte* m_window = nullptr;  // bytes of the source from m_offset on that are at hand
    std::size_t m_windowLeft = 0;
    std::unique_ptr<std::byte[]> m_buffer;  // file sources only
};

// Encodes a whole archive into `file` through `store(ArchiveWriter&)`, leaving the commit to
// the caller; a value the format cannot hold is reported as a SaveError naming the file.
template <typename Store>
void StoreArchive(OutputFile& file, Store&& store) {
    try {
        ArchiveWriter out(file);
        store(out);
        out.Flush();
    } catch (const std::invalid_argument& e) {
        throw SaveError(file.Target(), e.what());
    } catch (const std::length_error& e) {
        throw SaveError(file.Target(), e.what());
    }
}

// Writes a whole archive to `path` (see OutputFile: aside and renamed into place, or directly
// to standard output, a FIFO or a device).
template <typename Store>
void SaveArchive(const std::filesystem::path& path, Store&& store) {
    OutputFile file(path);
    StoreArchive(file, std::forward<Store>(store));
    file.Commit();
}

}  // namespace korvex::records
