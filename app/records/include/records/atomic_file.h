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
    // Synced: the data reaches the disk before the rename, so a crash cannot leave an empty
    // file in place of the old one (documents and record files). Unsynced skips that wait, for
    // files that can be made again from what they were made of (CSV exports); a failed write
    // still leaves the old file as it was.
    enum class Durability { Synced, Unsynced };

    // Creates the temporary file; throws SaveError (target path and reason) when it cannot.
    explicit AtomicFile(std::filesystem::path target, Durability durability = Durability::Synced);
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
    Durability durability_;
    int fd_ = -1;
};

}  // namespace korvex::records
