// Helpers shared by the records tests: byte builders and scratch folders.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::records::test {

using Bytes = std::vector<std::byte>;

// Little-endian byte builder for hand-made files.
struct Builder {
    Bytes b;
    // Keeps the low 8 bits of v; the wider writers all end up here, so this alone fixes how bytes
    // are appended.
    Builder& u8(unsigned v) {
        b.push_back(static_cast<std::byte>(v));
        return *this;
    }
    // Low byte first: 0x1234 becomes 34 12, and bits above the sixteenth are dropped.
    Builder& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Builder& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // The unsigned cast keeps the two's complement pattern, so -1 becomes FF FF FF FF.
    Builder& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Builder& i64(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        return u32(static_cast<std::uint32_t>(u)).u32(static_cast<std::uint32_t>(u >> 32));
    }
    Builder& f64(double v) {
        std::uint64_t u;
        // Copies the bit pattern instead of converting the number: 1.0 ends in the bytes F0 3F,
        // where a cast would store the integer 1.
        std::memcpy(&u, &v, 8);
        return i64(static_cast<std::int64_t>(u));
    }
    Builder& f32(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    Builder& raw(std::string_view s) {
        for (char c : s) {
            u8(static_cast<unsigned char>(c));
        }
        return *this;
    }
    // The length prefix is a single byte, so s must not exceed 255 bytes or prefix and content
    // disagree.
    Builder& str(std::string_view s) { return u8(static_cast<unsigned>(s.size())).raw(s); }
};

// Passing the size keeps zero bytes inside the data from ending the string.
inline std::string AsString(const Bytes& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// An empty result means an empty file, a failed open or a short read; a missing file already
// throws in file_size.
inline Bytes ReadAll(const std::filesystem::path& p) {
    Bytes b(std::filesystem::file_size(p));
    std::FILE* f = std::fopen(p.string().c_str(), "rb");
    if (f == nullptr || std::fread(b.data(), 1, b.size(), f) != b.size()) {
        b.clear();
    }
    if (f != nullptr) {
        std::fclose(f);
    }
    return b;
}

inline void WriteAll(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A fresh folder removed with its content at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "records-test-XXXXXX").string();
        // mkdtemp overwrites the X's in place, hence the writable string.
        m_path = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        // Gives the owner access again first, so a folder a test made read-only can still be
        // emptied. The error_code overloads keep filesystem errors from throwing out of the
        // destructor.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    // Entries other than `keep`, to prove no temporary file was left behind.
    std::vector<std::string> Others(const std::string& keep) const {
        // Looks at direct entries only, and their order is unspecified.
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_path)) {
            if (e.path().filename() != keep) {
                out.push_back(e.path().filename().string());
            }
        }
        return out;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace korvex::records::test
