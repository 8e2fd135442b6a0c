// Replacing a file without ever leaving a half-written one in its place: the content goes to a
// temporary file in the same folder, which is flushed to the disk and renamed over the target
// only when complete. A failure, or destruction without Commit, removes the temporary file and
// leaves the previous file untouched.
#pragma once

#include <cstddef>
#include <filesystem>

namespace korvex::records {

class AtomicFile {
public:
    // Creates the temporary file; throws SaveError (target path and reason) when it cannot.
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Throws SaveError on any short or failed write (for example a full disk).
    void Write(const void* data, std::size_t n);
    // Flushes, syncs and renames over the target; throws SaveError on failure.
    void Commit();

    const std::filesystem::path& Target() const { return target_; }

private:
    [[noreturn]] void Fail(const char* step, int err);
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
};

}  // namespace korvex::records
