// Code page 932 through the system's own tables, which are the code page's definition. The
// conversions refuse what iconv's CP932 refuses: undefined bytes, and characters that would
// only map to a look-alike ("best fit").
#include <windows.h>

#include <string>

#include "records/cp932.h"
#include "records/errors.h"

namespace korvex::records {

namespace {

constexpr UINT kCp932 = 932;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

[[noreturn]] void Throw(const char* what, const char* from, std::size_t at) {
    throw ConversionError(std::string(from) + " text " + what + " at byte " + std::to_string(at));
}

// Bytes of the code page 932 character that begins at `p`: 2 for a lead byte, else 1.
std::size_t CharBytes(std::string_view s, std::size_t p) {
    return ::IsDBCSLeadByteEx(kCp932, static_cast<BYTE>(s[p])) ? 2 : 1;
}

// UTF-16 of one code page 932 character, or empty when it is undefined or cut off.
std::wstring DecodeOne(std::string_view s) {
    // Bytes the code page leaves undefined, which the system's table still maps to private
    // or control characters.
    if (const auto b = static_cast<unsigned char>(s[0]);
        s.size() == 1 && (b == 0x80 || b == 0xA0 || b >= 0xFD)) {
        return {};
    }
    wchar_t w[2];
    const int n = ::MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, s.data(),
                                        static_cast<int>(s.size()), w, 2);
    return n > 0 ? std::wstring(w, static_cast<std::size_t>(n)) : std::wstring();
}

std::wstring Cp932ToWide(std::string_view in) {
    std::wstring out;
    out.reserve(in.size());
    for (std::size_t p = 0; p < in.size();) {
        const std::size_t len = CharBytes(in, p);
        if (p + len > in.size()) {
            Throw("ends inside a character", "CP932", p);
        }
        const std::wstring w = DecodeOne(in.substr(p, len));
        if (w.empty()) {
            Throw("has an invalid or unconvertible character", "CP932", p);
        }
        out += w;
        p += len;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view w) {
    if (w.empty()) {
        return {};
    }
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr,
                                        0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

// UTF-8 to UTF-16, or the byte offset of the first invalid sequence.
std::wstring Utf8ToWide(std::string_view in) {
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(),
                                        static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) {
        // Locate the bad sequence: the longest prefix that converts.
        std::size_t good = 0;
        for (std::size_t len = 1; len <= in.size(); ++len) {
            if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(),
                                      static_cast<int>(len), nullptr, 0) > 0) {
                good = len;
            }
        }
        Throw(good + 4 >= in.size() ? "ends inside a character"
                                    : "has an invalid or unconvertible character",
              "UTF-8", good);
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                          out.data(), n);
    return out;
}

// One UTF-16 character (one or two units) to code page 932, exactly or not at all.
bool EncodeOne(std::wstring_view w, std::string& out) {
    char bytes[4];
    BOOL substituted = FALSE;
    const int n =
        ::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                              bytes, sizeof bytes, nullptr, &substituted);
    if (n <= 0 || substituted) {
        return false;
    }
    out.append(bytes, static_cast<std::size_t>(n));
    return true;
}

// `offsetOf(i)` gives the source byte offset of UTF-16 unit i, for the message.
template <typename OffsetOf>
std::string WideToCp932(std::wstring_view w, const char* from, OffsetOf offsetOf) {
    std::string out;
    out.reserve(w.size() * 2);
    for (std::size_t i = 0; i < w.size();) {
        const bool pair = w[i] >= 0xD800 && w[i] <= 0xDBFF && i + 1 < w.size();
        const std::size_t units = pair ? 2 : 1;
        if (!EncodeOne(w.substr(i, units), out)) {
            Throw("has a character with no exact counterpart", from, offsetOf(i));
        }
        i += units;
    }
    return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    return cp932.empty() ? std::string() : WideToUtf8(Cp932ToWide(cp932));
}

std::string Cp932ToDisplay(std::string_view cp932) {
    std::string out;
    for (std::size_t p = 0; p < cp932.size();) {
        const std::size_t len = CharBytes(cp932, p);
        const std::wstring w =
            p + len <= cp932.size() ? DecodeOne(cp932.substr(p, len)) : std::wstring();
        if (w.empty()) {
            // One byte is replaced and skipped, so a valid character that follows a stray lead
            // byte still shows.
            out += kReplacement;
            ++p;
            continue;
        }
        out += WideToUtf8(w);
        p += len;
    }
    return out;
}

bool IsCp932Text(std::string_view cp932) {
    try {
        Cp932ToUtf8(cp932);
        return true;
    } catch (const ConversionError&) {
        return false;
    }
}

std::string Utf8ToCp932(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const std::wstring w = Utf8ToWide(utf8);
    return WideToCp932(w, "UTF-8", [&](std::size_t unit) {
        // The UTF-8 length of the units before `unit`.
        return WideToUtf8(std::wstring_view(w).substr(0, unit)).size();
    });
}

std::string Utf16LeToCp932(std::string_view utf16le) {
    if (utf16le.size() % 2 != 0) {
        throw ConversionError("UTF-16 text has an odd number of bytes");
    }
    std::wstring w(utf16le.size() / 2, L'\0');
    for (std::size_t i = 0; i < w.size(); ++i) {
        w[i] = static_cast<wchar_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                    (static_cast<unsigned char>(utf16le[2 * i + 1]) << 8));
    }
    return WideToCp932(w, "UTF-16LE", [](std::size_t unit) { return unit * 2; });
}

}  // namespace korvex::records
