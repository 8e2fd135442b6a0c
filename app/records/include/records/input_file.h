// Opening the files the program reads (documents, record files, comparison overlays) so that
// no name can make it wait: a FIFO or a device given where a file belongs is refused at once
// instead of blocking the open or the first read forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace korvex::records {

class InputFile {
public:
    // Opens without blocking, refuses anything but a regular file, then reads normally.
    // Throws LoadError naming the path and the reason.
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int Descriptor() const { return m_fd; }
    std::uint64_t Size() const { return m_size; }
    // Hands the descriptor over; the caller closes it.
    int Release();

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Reads `n` bytes at `at` into `out`, going on after short reads and interruptions. Returns
// how many it read: fewer than `n` when the file ends first or a read fails (`err` is then
// errno, or 0 at the end of the file).
std::size_t ReadAt(int fd, void* out, std::size_t n, std::uint64_t at, int& err);

// True when both names lead to the same existing file (links followed, the device and inode
// compared), so that a command can refuse to write its output over its input.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace korvex::records
