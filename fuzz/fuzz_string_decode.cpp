// Archive strings and the code page conversions: any input either decodes or is refused with
// the library's own errors, and conversions are stable: text converted to code page 932 and
// back converts to the same code page 932 bytes again. (Exact round trips from UTF-8 are not a
// property of code page 932: U+00A5 and U+005C both become 0x5C.)
#include <cstdlib>
#include <span>
#include <string>

#include "records/archive.h"
#include "records/cp932.h"
#include "records/errors.h"

namespace r = korvex::records;

namespace {

void RoundTripFromUtf8(const std::string& utf8) {
    std::string cp932;
    try {
        cp932 = r::Utf8ToCp932(utf8);
    } catch (const r::ConversionError&) {
        return;
    }
    if (r::Utf8ToCp932(r::Cp932ToUtf8(cp932)) != cp932) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    const std::string raw(reinterpret_cast<const char*>(data), size);
    try {
        r::ArchiveReader in(bytes, "fuzz");
        while (in.Remaining() > 0) {
            const std::string text = in.GetString("text");
            try {
                RoundTripFromUtf8(r::Cp932ToUtf8(text));
            } catch (const r::ConversionError&) {
            }
        }
    } catch (const r::LoadError&) {
    }
    try {
        RoundTripFromUtf8(r::Cp932ToUtf8(raw));
    } catch (const r::ConversionError&) {
    }
    RoundTripFromUtf8(raw);
    try {
        r::Utf16LeToCp932(raw);
    } catch (const r::ConversionError&) {
    }
    return 0;
}
