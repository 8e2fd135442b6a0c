// Conversion between the code page 932 text kept in documents, record files and CSV files and
// the UTF-8 / UTF-16 text of the rest of the system.
//
// Text fields of CDocumentData and CLogData hold code page 932 bytes exactly as stored in the
// files (so a file saved again is byte for byte the file loaded); convert at the edges (display,
// JSON, file names) with these functions.
#pragma once

#include <string>
#include <string_view>

namespace korvex::records {

// Each throws ConversionError naming the byte offset of the first character that is invalid in
// the source or has no representation in the target.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
// `utf16le` holds little-endian UTF-16 code units as bytes (an odd length is an error).
std::string Utf16LeToCp932(std::string_view utf16le);

// For display only (terminal, JSON, window texts): never throws. Every byte that does not
// start a valid code page 932 character becomes U+FFFD, so an erased head's serial (0xFF
// bytes) shows as replacement characters instead of failing the whole file. What is stored
// stays the original bytes.
std::string Cp932ToDisplay(std::string_view cp932);
// True when `cp932` is valid code page 932 text throughout (Cp932ToUtf8 would succeed).
bool IsCp932Text(std::string_view cp932);

}  // namespace korvex::records
