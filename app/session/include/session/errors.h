// What the session and the engine hand their callers as data: errors (something the caller asked
// for did not happen) and notices (something did happen that the user should hear of). The view
// or the command line turns both into words.
#pragma once

#include <string>

namespace korvex::session {

// Each code is one situation, so that a client can word it whole in its own language; `reason`
// holds only the detail the code does not say (a system's or a file format's reason).
enum class ErrorCode {
    DeviceNotAnswering,    // a read or write of an instrument failed or timed out
    DeviceGone,            // an instrument fails at once, read after read: unplugged; recording
                           // ended (`path`: the file the series so far went to, if written)
    DeviceReplyInvalid,    // an instrument answered with what it cannot have measured or stored
    RowsDropped,           // rows left out: `count` of them in the file `path`; or, without a
                           // path, while instrument `device` is not read (or, -1, the disk
                           // does not keep up)
    RecordFolder,          // the record folder `path` cannot be made or used; empty: none known
    RecordBeginFailed,     // a series could not be begun in the folder `path`; recording stopped
    RecordWriteFailed,     // the recorder could not write `path`; recording stopped, and its
                           // rows become a record file at the next start in that folder
    RecordSave,            // a whole series could not be written to `path`; it is kept and
                           // written again
    RecordContinued,       // recording went on with the series that could not be written
    RecordRecoveryFailed,  // the unfinished recordings in folder `path` could not be recovered
    DocumentLoad,          // a document could not be read
    NotADocument,          // a file read as a document is not one
    DocumentSave,          // a document could not be written
    LedWrite,              // the LED source did not take a write
    OutOfMemory,
};

struct Error {
    ErrorCode code = ErrorCode::DeviceNotAnswering;
    int device = -1;   // device index concerned, -1 for none
    std::string path;  // file concerned, empty for none
    std::string reason;
    long long count = 0;  // rows concerned, where the code says so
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
