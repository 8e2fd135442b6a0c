// Errors the session and the engine hand to their callers as data; the view or the command line
// turns them into words.
#pragma once

#include <string>

namespace korvex::session {

enum class ErrorCode {
    DeviceNotAnswering,  // a read or write of an instrument failed or timed out
    DeviceGone,          // an instrument fails at once, read after read: unplugged
    DeviceReplyInvalid,  // an instrument answered with what it cannot have measured or stored
    RowsDropped,         // recording skipped rows because an instrument was not read
    RecordFolder,        // the record folder cannot be made or used
    RecordSave,          // a record file could not be written
    RecordRecovered,     // a recording that ended without its file was made into one
    DocumentLoad,        // a document could not be read
    DocumentSave,        // a document could not be written
    LedWrite,            // the LED source did not take a write
    OutOfMemory,
};

struct Error {
    ErrorCode code = ErrorCode::DeviceNotAnswering;
    int device = -1;   // device index concerned, -1 for none
    std::string path;  // file concerned, empty for none
    std::string reason;
    bool operator==(const Error&) const = default;
};

// One line of English for logs and the command line: what failed, where, and why.
std::string Describe(const Error& e);

}  // namespace korvex::session
