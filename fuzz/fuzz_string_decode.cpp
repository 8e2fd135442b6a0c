// Archive strings and the code page conversions: any input either decodes or is refused with
// the library's own errors, and conversions are stable: text converted to code page 932 and
// back converts to the same code page 932 bytes again. (Exact round trips from UTF-8 are not a
// property of code page 932: U+00A5 and U+005C both become 0x5C.) Display decoding never
// fails, yields valid UTF-8, and equals the strict conversion whenever the bytes are text.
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

bool IsUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

void Display(const std::string& cp932) {
    const std::string shown = r::Cp932ToDisplay(cp932);
    if (!IsUtf8(shown)) {
        std::abort();
    }
    if (r::IsCp932Text(cp932) && shown != r::Cp932ToUtf8(cp932)) {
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
    Display(raw);
    try {
        r::Utf16LeToCp932(raw);
    } catch (const r::ConversionError&) {
    }
    return 0;
}
