/*
 * Builds the load and save exceptions, keeping path, reason, offset and cause beside the full text
 * so that LoadErrorText can reword a failure for a named format.
 */
#include "records/errors.h"

namespace korvex::records {

// An offset of 0 or more blames the content; a negative one means the file could not be read.
LoadError::LoadError(std::filesystem::path path, std::string reason, std::int64_t offset)
    : LoadError(std::move(path), std::move(reason), offset,
                offset >= 0 ? Cause::NotOfFormat : Cause::Unreadable) {}

// The base is initialised first, so path and reason are still whole when the text is built.
LoadError::LoadError(std::filesystem::path path, std::string reason, std::int64_t offset,
                     Cause cause)
    : std::runtime_error(path.string() + ": " + reason +
                         (offset >= 0 ? " (at byte " + std::to_string(offset) + ")" : "")),
      m_path(std::move(path)),
      m_reason(std::move(reason)),
      m_offset(offset),
      m_cause(cause) {}

std::string LoadErrorText(const LoadError& e, const char* formatName) {
    if (!e.IsNotOfFormat()) {
        return e.what();
    }
    const std::string at =
        e.offset() >= 0 ? " at byte " + std::to_string(e.offset()) : std::string();
    return e.path().string() + " is not " + formatName + " (" + e.reason() + at + ")";
}

SaveError::SaveError(std::filesystem::path path, std::string reason)
    : std::runtime_error("cannot save " + path.string() + ": " + reason),
      m_path(std::move(path)),
      m_reason(std::move(reason)) {}

}  // namespace korvex::records
