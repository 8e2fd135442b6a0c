#include "records/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <string>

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

namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw ConversionError(std::string("no converter from ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string Run(std::string_view in, const char* from) {
        std::string out;
        out.resize(in.size() * 2 + 4);
        // iconv's interface takes non-const input although it never writes through it.
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        std::size_t produced = 0;
        for (;;) {
            char* dst = out.data() + produced;
            std::size_t dstLeft = out.size() - produced;
            const std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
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
    iconv_t cd_;
};

std::string Convert(const char* to, const char* from, std::string_view in) {
    if (in.empty()) {
        return {};
    }
    // A converter per call: these run per file field, never per frame, and a fresh
    // descriptor needs no reset and is safe from any thread.
    Converter c(to, from);
    return c.Run(in, from);
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    return Convert("UTF-8", "CP932", cp932);
}

std::string Utf8ToCp932(std::string_view utf8) {
    return Convert("CP932", "UTF-8", utf8);
}

std::string Utf16LeToCp932(std::string_view utf16le) {
    if (utf16le.size() % 2 != 0) {
        throw ConversionError("UTF-16 text has an odd number of bytes");
    }
    return Convert("CP932", "UTF-16LE", utf16le);
}

}  // namespace korvex::records
