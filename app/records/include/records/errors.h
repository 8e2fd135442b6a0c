// The two ways a file operation of this library fails. Both carry the path so that a caller
// can show one message without adding context of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace korvex::records {

// A file that cannot be read or is not what it claims to be. Thrown before anything in memory
// has changed: every loader reads into a fresh object and swaps only on success.
class LoadError : public std::runtime_error {
public:
    // Whether the file could not be read (not opened, a read failed, it shrank meanwhile) or
    // was read and its bytes are not of the format: the user is told "not a document" only
    // for the second.
    enum class Cause { Unreadable, NotOfFormat };

    // `offset` is the byte position of the offending field, or -1 when no position applies
    // (for example a file that cannot be opened). Without a cause, a position means the bytes
    // there were refused.
    LoadError(std::filesystem::path path, std::string reason, std::int64_t offset);
    LoadError(std::filesystem::path path, std::string reason, std::int64_t offset, Cause cause);

    const std::filesystem::path& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }
    std::int64_t offset() const { return m_offset; }
    Cause cause() const { return m_cause; }
    bool IsNotOfFormat() const { return m_cause == Cause::NotOfFormat; }

private:
    std::filesystem::path m_path;
    std::string m_reason;
    std::int64_t m_offset;
    Cause m_cause;
};

// Names of the two file formats, as a command line's messages call them.
inline constexpr const char* kDocumentFormatName = "a lvtdata document";
inline constexpr const char* kRecordFileFormatName = "a lvlog record file";

// One line of English for a command line: a file that is not of `formatName` says so first,
// with the reason after; any other failure is the error's own text.
std::string LoadErrorText(const LoadError& e, const char* formatName);

// A file that could not be written completely. The previous file at the path, if any, is
// left exactly as it was.
class SaveError : public std::runtime_error {
public:
    SaveError(std::filesystem::path path, std::string reason);

    const std::filesystem::path& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    std::filesystem::path m_path;
    std::string m_reason;
};

// Text that has no representation in the target encoding (or is not valid in its source
// encoding). Never replaced by a substitute character.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace korvex::records
