// What the session and the engine hand their callers as data: errors (something the caller asked
// for did not happen) and notices (something did happen that the user should hear of). The view
// or the command line turns both into words.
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
    RecordRecovery,      // a recording that ended without its file could not be made into one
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

enum class NoticeCode {
    RecordRecovered,  // a recording that ended without its file was made into the file at `path`
};

struct Notice {
    NoticeCode code = NoticeCode::RecordRecovered;
    std::string path;     // file concerned
    long long count = 0;  // RecordRecovered: the rows the file holds
    bool operator==(const Notice&) const = default;
};

// One line of English for logs and the command line: what failed, where, and why.
std::string Describe(const Error& e);
// One line of English: what happened, and where.
std::string Describe(const Notice& n);

}  // namespace korvex::session
