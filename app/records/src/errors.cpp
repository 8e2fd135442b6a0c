#include "records/errors.h"

namespace korvex::records {

LoadError::LoadError(std::filesystem::path path, std::string reason, std::int64_t offset)
    : std::runtime_error(path.string() + ": " + reason +
                         (offset >= 0 ? " (at byte " + std::to_string(offset) + ")" : "")),
      path_(std::move(path)),
      reason_(std::move(reason)),
      offset_(offset) {}

SaveError::SaveError(std::filesystem::path path, std::string reason)
    : std::runtime_error("cannot save " + path.string() + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

}  // namespace korvex::records
