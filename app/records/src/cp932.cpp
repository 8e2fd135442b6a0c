// Code page 932 through iconv, where the C library has it (glibc does).
#include "records/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "records/errors.h"

namespace korvex::records {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            throw ConversionError(std::string("no converter from ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts what is valid; each byte that is not gets U+FFFD in its place.
    std::string RunLenient(std::string_view in) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.resize(in.size() * 3 + 4);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        std::size_t produced = 0;
        while (srcLeft > 0) {
            char* dst = out.data() + produced;
            std::size_t dstLeft = out.size() - produced;
            const std::size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            produced = out.size() - dstLeft;
            if (rc != static_cast<std::size_t>(-1)) {
                break;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or a character cut off at the end: one byte is replaced and skipped, so a
            // valid character that follows a stray lead byte still shows.
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            out.resize(std::max(out.size(), produced + 3));
            out.replace(produced, 3, kReplacement);
            produced += 3;
            ++src;
            --srcLeft;
        }
        out.resize(produced);
        return out;
    }

    std::string Run(std::string_view in, const char* from) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        std::string out;
        out.resize(in.size() * 2 + 4);
        // iconv's interface takes non-const input although it never writes through it.
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        std::size_t produced = 0;
        for (;;) {
            char* dst = out.data() + produced;
            std::size_t dstLeft = out.size() - produced;
            const std::size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            produced = out.size() - dstLeft;
            if (rc != static_cast<std::size_t>(-1)) {
                if (rc != 0) {
                    // Non-reversible conversions are counted here: glibc substituted something.
                    Throw("has a character with no exact counterpart", from, in, src);
                }
                break;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            Throw(errno == EILSEQ ? "has an invalid or unconvertible character"
                                  : "ends inside a character",
                  from, in, src);
        }
        out.resize(produced);
        return out;
    }

private:
    [[noreturn]] static void Throw(const char* what, const char* from, std::string_view in,
                                   const char* at) {
        throw ConversionError(std::string(from) + " text " + what + " at byte " +
                              std::to_string(at - in.data()));
    }
    iconv_t m_cd;
};

// Opening a converter loads and sets up a conversion module, which costs far more than a
// short conversion; each thread keeps one per direction.
Converter& ToUtf8() {
    thread_local Converter c("UTF-8", "CP932");
    return c;
}

Converter& ToCp932() {
    thread_local Converter c("CP932", "UTF-8");
    return c;
}

Converter& Utf16ToCp932() {
    thread_local Converter c("CP932", "UTF-16LE");
    return c;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    return cp932.empty() ? std::string() : ToUtf8().Run(cp932, "CP932");
}

std::string Cp932ToDisplay(std::string_view cp932) {
    return cp932.empty() ? std::string() : ToUtf8().RunLenient(cp932);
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
    return utf8.empty() ? std::string() : ToCp932().Run(utf8, "UTF-8");
}

std::string Utf16LeToCp932(std::string_view utf16le) {
    if (utf16le.size() % 2 != 0) {
        throw ConversionError("UTF-16 text has an odd number of bytes");
    }
    return utf16le.empty() ? std::string() : Utf16ToCp932().Run(utf16le, "UTF-16LE");
}

}  // namespace korvex::records
