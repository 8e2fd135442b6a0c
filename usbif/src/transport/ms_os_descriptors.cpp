/*
 * Decides from raw descriptor bytes whether a USB device announces the instruments' interface
 * GUID, and parses the user's list of admitted ids. The caller does the transfers. For version
 * 2.0, FindMsOs20 yields the vendor code and length needed to fetch the set that MsOs20Announces
 * walks. For version 1.0, MsOs10VendorCode gives the request code, MsOs10PropertiesLength sizes
 * the full read and MsOs10Announces walks the result. Both walks end in the same name and GUID
 * checks. Nothing is kept between calls, and malformed input ends a walk without a match.
 */
#include "ms_os_descriptors.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace korvex::transport::msos {
namespace {

constexpr std::uint8_t kDeviceCapabilityType = 0x10;
constexpr std::uint8_t kPlatformCapability = 0x05;
// {D8DD60DF-4589-4CC7-9CD2-659D9E648A9F} in its little-endian wire layout.
constexpr std::array<std::uint8_t, 16> kMsOs20PlatformUuid = {
    0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C, 0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};
constexpr int kPlatformHeaderSize = 20;  // length, types, reserved byte, uuid
// Version (4 bytes), set length (2), vendor code (1) and one byte that is not read here.
constexpr int kSetInfoSize = 8;

constexpr std::uint16_t kSetHeader = 0x00;
constexpr std::uint16_t kFunctionSubset = 0x02;
constexpr std::uint16_t kRegistryProperty = 0x04;
constexpr int kSetHeaderSize = 10;

// Does no bounds check: the caller must know that at + 1 lies inside the span. Bytes 34 12 give
// 0x1234.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    // Widened before the shift, so that a high half of 0x8000 or more is not shifted into the sign
    // bit of an int.
    return static_cast<std::uint32_t>(le16(b, at)) |
           (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

// UTF-16LE text as ASCII; anything outside ASCII cannot be part of a name or GUID we want.
std::string narrow(std::span<const std::uint8_t> utf16) {
    std::string out;
    out.reserve(utf16.size() / 2);
    // NULs are kept, because the callers split or trim on them; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        const unsigned unit = le16(utf16, i);
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return out;
}

// Folds only A to Z, whatever the locale. The sizes are compared first because std::equal reads as
// many characters of b as a has.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

std::string_view trimmed(std::string_view s, std::string_view junk) {
    const auto first = s.find_first_not_of(junk);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(junk) - first + 1);
}

bool IsInterfaceGuidProperty(std::span<const std::uint8_t> utf16Name) {
    const std::string name = narrow(utf16Name);
    // The explicit length 1 matters: built from the plain literal, the view would be empty, the
    // terminating NUL would stay on the name and the comparison would fail.
    const std::string_view bare = trimmed(name, std::string_view("\0", 1));
    return EqualNoCase(bare, "DeviceInterfaceGUIDs") || EqualNoCase(bare, "DeviceInterfaceGUID");
}

// A REG_SZ or REG_MULTI_SZ value: one or more NUL-separated GUIDs, with or without braces.
bool ListsInstrumentGuid(std::span<const std::uint8_t> utf16Value) {
    const std::string value = narrow(utf16Value);
    std::string_view rest = value;
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        // Without a further NUL, end is npos and substr takes all that remains, so an unterminated
        // last GUID is still compared before the loop ends.
        const std::string_view one = trimmed(rest.substr(0, end), " {}");
        if (EqualNoCase(one, kInstrumentInterfaceGuid)) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return false;
}

// name length, name, value length, value: the registry property feature, after its
// four-byte header and its data-type field.
bool RegistryPropertyAnnounces(std::span<const std::uint8_t> d) {
    if (d.size() < 8) {
        return false;
    }
    const std::size_t nameLength = le16(d, 6);
    // The name must leave room for the two-byte value length after it. A 20-letter name with its
    // NUL takes 42 bytes, so the value length sits at 50 and the value starts at 52.
    if (8 + nameLength + 2 > d.size()) {
        return false;
    }
    const std::size_t valueLength = le16(d, 8 + nameLength);
    const std::size_t valueAt = 10 + nameLength;
    if (valueAt + valueLength > d.size()) {
        return false;
    }
    return IsInterfaceGuidProperty(d.subspan(8, nameLength)) &&
           ListsInstrumentGuid(d.subspan(valueAt, valueLength));
}

}  // namespace

std::optional<MsOs20Location> FindMsOs20(std::span<const std::uint8_t> bos) {
    if (bos.size() < static_cast<std::size_t>(kBosHeaderSize) || bos[1] != kBosDescriptorType) {
        return std::nullopt;
    }
    // A short transfer may deliver less than the header states, and a device may send more; the
    // smaller of the two bounds the walk.
    const std::size_t limit = std::min<std::size_t>(bos.size(), le16(bos, 2));
    std::optional<MsOs20Location> best;
    std::uint32_t bestVersion = 0;
    std::size_t at = bos[0];
    while (at + 3 <= limit) {
        const std::size_t length = bos[at];
        // Type and capability type are read next, so 3 bytes are the least; a zero length would
        // also keep the loop in place for ever.
        if (length < 3 || at + length > limit) {
            break;
        }
        const auto cap = bos.subspan(at, length);
        // The length test has to come before the UUID comparison, which reads bytes 4 to 19 of the
        // capability.
        if (cap[1] == kDeviceCapabilityType && cap[2] == kPlatformCapability &&
            length >= kPlatformHeaderSize &&
            std::equal(kMsOs20PlatformUuid.begin(), kMsOs20PlatformUuid.end(), cap.begin() + 4)) {
            for (std::size_t info = kPlatformHeaderSize; info + kSetInfoSize <= length;
                 info += kSetInfoSize) {
                const std::uint32_t version = le32(cap, info);
                const std::uint16_t total = le16(cap, info + 4);
                // The highest version wins, and on a tie the later entry. A set too short for its
                // own header is passed over.
                if (total >= kSetHeaderSize && (!best || version >= bestVersion)) {
                    best = MsOs20Location{cap[info + 6], total};
                    bestVersion = version;
                }
            }
        }
        at += length;
    }
    return best;
}

bool MsOs20Announces(std::span<const std::uint8_t> set, int interfaceNumber) {
    if (set.size() < static_cast<std::size_t>(kSetHeaderSize) || le16(set, 0) != kSetHeaderSize ||
        le16(set, 2) != kSetHeader) {
        return false;
    }
    const std::size_t limit = std::min<std::size_t>(set.size(), le16(set, 8));
    int function = -1;  // -1: what follows applies to the whole device
    std::size_t functionEnd = 0;
    std::size_t at = kSetHeaderSize;
    // A subset's length field covers only its header, so stepping by it enters the subset and
    // visits the nested descriptors in the same flat loop.
    while (at + 4 <= limit) {
        const std::size_t length = le16(set, at);
        if (length < 4 || at + length > limit) {
            break;
        }
        // Must run before the descriptor is judged, or the first one after a subset would still
        // count as belonging to that function.
        if (function >= 0 && at >= functionEnd) {
            function = -1;
        }
        const auto d = set.subspan(at, length);
        const std::uint16_t type = le16(d, 2);
        if (type == kFunctionSubset && length >= 8) {
            function = d[4];
            // Bytes 6 and 7 hold the size of the whole subset, header included: one at 10 with
            // size 160 ends at 170. The max keeps the end from falling inside the header.
            functionEnd = at + std::max<std::size_t>(le16(d, 6), length);
        } else if (type == kRegistryProperty && RegistryPropertyAnnounces(d) &&
                   (function < 0 || function == interfaceNumber)) {
            return true;
        }
        at += length;
    }
    return false;
}

std::optional<std::uint8_t> MsOs10VendorCode(std::span<const std::uint8_t> osString) {
    // The size test guards the reads after it. Bytes 2 to 15 hold the seven UTF-16 characters of
    // the signature, and the vendor code follows at 16.
    if (osString.size() < static_cast<std::size_t>(kMsOs10StringSize) ||
        osString[0] < kMsOs10StringSize || osString[1] != 0x03 ||
        narrow(osString.subspan(2, 14)) != "MSFT100") {
        return std::nullopt;
    }
    return osString[16];
}

// Used twice: on the header alone to size the second request, then by MsOs10Announces on the full
// reply. A failed transfer arrives as an empty span and yields nullopt.
std::optional<int> MsOs10PropertiesLength(std::span<const std::uint8_t> header) {
    if (header.size() < static_cast<std::size_t>(kMsOs10HeaderSize) || le16(header, 4) != 0x0100 ||
        le16(header, 6) != kMsOs10ExtendedPropertiesIndex) {
        return std::nullopt;
    }
    const std::uint32_t length = le32(header, 0);
    if (length < static_cast<std::uint32_t>(kMsOs10HeaderSize) ||
        length > static_cast<std::uint32_t>(kMaxDescriptorSet)) {
        return std::nullopt;
    }
    return static_cast<int>(length);
}

bool MsOs10Announces(std::span<const std::uint8_t> properties) {
    const auto total = MsOs10PropertiesLength(properties);
    if (!total) {
        return false;
    }
    const std::size_t limit =
        std::min<std::size_t>(properties.size(), static_cast<std::size_t>(*total));
    const unsigned count = le16(properties, 8);
    std::size_t at = kMsOs10HeaderSize;
    // Section: size, data type, name length, name, value length, value.
    for (unsigned i = 0; i < count && at + 14 <= limit; ++i) {
        const std::size_t size = le32(properties, at);
        if (size < 14 || at + size > limit) {
            break;
        }
        const auto s = properties.subspan(at, size);
        const std::size_t nameLength = le16(s, 8);
        // A section whose name or value overruns it is skipped, not fatal, since its size still
        // leads to the next one.
        if (10 + nameLength + 4 <= size) {
            const std::size_t valueLength = le32(s, 10 + nameLength);
            const std::size_t valueAt = 14 + nameLength;
            if (valueAt + valueLength <= size &&
                IsInterfaceGuidProperty(s.subspan(10, nameLength)) &&
                ListsInstrumentGuid(s.subspan(valueAt, valueLength))) {
                return true;
            }
        }
        at += size;
    }
    return false;
}

// Bad entries are appended to errors, one line each, and the rest still count: "1a2b:3c4d, bad"
// gives one id and one message.
std::vector<UsbId> ParseUsbIds(std::string_view text, std::string& errors) {
    std::vector<UsbId> ids;
    auto hex16 = [](std::string_view s, std::uint16_t& out) {
        if (s.empty() || s.size() > 4) {
            return false;
        }
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
        // The whole text must be consumed, so "0x12" fails at the x and a space beside the colon
        // is refused too. Four digits at most always fit 16 bits.
        return ec == std::errc() && end == s.data() + s.size();
    };
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view entry = trimmed(text.substr(0, comma), " \t");
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (entry.empty()) {
            continue;
        }
        const auto colon = entry.find(':');
        UsbId id;
        if (colon == std::string_view::npos || !hex16(entry.substr(0, colon), id.vendor) ||
            !hex16(entry.substr(colon + 1), id.product)) {
            errors += "ignoring \"";
            errors += entry;
            errors += "\" in KORVEX_USB_IDS (want vvvv:pppp in hexadecimal)\n";
            continue;
        }
        ids.push_back(id);
    }
    return ids;
}

}  // namespace korvex::transport::msos
