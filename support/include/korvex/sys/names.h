// Giving a finished file its name, with one form per platform (names_posix.cpp,
// names_windows.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace korvex::sys {

// Gives `from` the name `to` in the same folder only if no entry of that name exists (a
// dangling link counts as existing). Two callers never both get a name. 0 on success, EEXIST
// when the name is taken, another errno on other failures.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts `from` in place of `to` in one step: a reader sees the old file or the new one, never
// neither. 0 or errno.
int ReplaceName(const std::filesystem::path& from, const std::filesystem::path& to);

// The name a chain of symbolic links ends at. `viaDescriptors` is set when the chain passes
// through names of open descriptors (/proc, /dev/fd), which are written in place. Empty and
// `err` set when the chain cannot be followed.
std::filesystem::path FollowLinks(std::filesystem::path p, bool& viaDescriptors, int& err);

// Removes a name; errors are the caller's to ignore. The file of an open descriptor stays
// readable through it.
bool Remove(const std::filesystem::path& path);

}  // namespace korvex::sys

namespace korvex::sys {

// Text of the program's own (command line, JSON, messages) is UTF-8 everywhere; file names are
// the platform's (bytes on POSIX, UTF-16 on Windows). These convert between the two, where a
// plain conversion of a std::string would read it in the C library's locale instead.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace korvex::sys
