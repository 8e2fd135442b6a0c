#include "records/errors.h"

namespace korvex::records {

LoadError::LoadError(std::filesystem::path path, std::string reason, std::int64_t offset)
    : LoadError(std::move(path), std::move(reason), offset,
                offset >= 0 ? Cause::NotOfFormat : Cause::Unreadable) {}

LoadError::LoadError(std::filesystem::path path, std::string reason, std::int64_t offset,
                     Cause cause)
    : std::runtime_error(path.string() + ": " + reason +
                         (offset >= 0 ? " (at byte " + std::to_string(offset) + ")" : "")),
      path_(std::move(path)),
      reason_(std::move(reason)),
      offset_(offset),
      cause_(cause) {}

std::string LoadErrorText(const LoadError& e, const char* formatName) {
    if (!e.notOfFormat()) {
        return e.what();
    }
    const std::string at =
        e.offset() >= 0 ? " at byte " + std::to_string(e.offset()) : std::string();
    return e.path().string() + " is not " + formatName + " (" + e.reason() + at + ")";
}

SaveError::SaveError(std::filesystem::path path, std::string reason)
    : std::runtime_error("cannot save " + path.string() + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

}  // namespace korvex::records
