// Where every file the program writes goes (documents, record files, CSV exports).
//
// - "-" is standard output.
// - A name that exists and is not a regular file (a FIFO, a terminal, /dev/null) is written
//   directly: there is nothing to replace, and replacing it would break whoever reads it.
// - A regular file is never half-written in place: the content goes to a temporary file in
//   the same folder, which is renamed over the target only when complete. A symbolic link is
//   followed, so the link stays and the file it names is replaced in that file's own folder.
//   The replacement keeps the old file's permission bits, and its owner and group where the
//   system lets us.
// - Temporary names are short (".<up to 16 bytes of the name>.lvtmp.<pid>.<n>"), so a valid
//   long name stays valid, and recognisable: temporaries of processes that no longer run (a
//   killed save) are removed at the next save into that folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace korvex::records {

class OutputFile {
public:
    // Synced: the data reaches the disk before the rename, so a crash cannot leave an empty
    // file in place of the old one (documents and record files). Unsynced skips that wait, for
    // files that can be made again from what they were made of (CSV exports); a failed write
    // still leaves the old file as it was.
    enum class Durability { Synced, Unsynced };

    // Replace: Commit puts the content at `target` as described above.
    // NewName: the content always goes aside into the folder of `target` (whose name only
    // serves as the temporary's prefix and in messages); CommitAsNew then gives it a name that
    // nothing holds yet.
    enum class Placement { Replace, NewName };

    // Throws SaveError (target path and reason) when the output cannot be opened or the
    // temporary file cannot be created, or when the existing target is a folder or is not
    // writable by us.
    explicit OutputFile(std::filesystem::path target, Durability durability = Durability::Synced,
                        Placement placement = Placement::Replace);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws SaveError on any short or failed write (for example a full disk or a closed pipe).
    void Write(const void* data, std::size_t n);
    // Appends `n` bytes of the open regular file `fd`, from `offset` on, without passing them
    // through this process where the system can (copy_file_range). Throws SaveError like Write,
    // also when `fd` holds fewer bytes.
    void CopyFrom(int fd, std::uint64_t offset, std::uint64_t n);

    // Finishes a Replace output: flushes, syncs and renames over the target (or just closes a
    // direct output). Throws SaveError on failure.
    void Commit();

    // Finishes a NewName output under `name`, which must lie in the same folder, only if no
    // entry of that name exists (a dangling link counts as existing). False when one does: the
    // content stays aside for another try. True once it is in place. Two processes committing
    // to the same name never both succeed. Throws SaveError on other failures.
    bool CommitAsNew(const std::filesystem::path& name);

    const std::filesystem::path& Target() const { return m_target; }
    // True for standard output, FIFOs and devices: no temporary file, no rename.
    bool IsDirect() const { return m_mode != Mode::Aside; }

private:
    enum class Mode { Aside, Direct, StandardStream };
    [[noreturn]] void Fail(const char* step, int err);
    void Finish();  // sync and close the temporary
    void OpenAside(const std::filesystem::path& final);

    std::filesystem::path m_target;
    std::filesystem::path m_final;  // where the content goes: the target with links followed
    std::filesystem::path m_temp;
    Durability m_durability;
    Placement m_placement;
    Mode m_mode = Mode::Aside;
    int m_fd = -1;
    bool m_finished = false;
};

// Removes the temporaries that saves of processes no longer running left in `folder`; returns
// how many. Every save into a folder does this first; errors are ignored (another process may
// be removing the same file).
int RemoveStaleTemporaries(const std::filesystem::path& folder);

// True when `name` (a bare file name) is a temporary of OutputFile; `pid` gets its process.
bool IsTemporaryName(const std::string& name, long* pid = nullptr);

}  // namespace korvex::records
