// The OS descriptors that decide whether a USB device is an instrument. `lvtool udev-rule` runs
// as root and asks every device on the bus for them, so any bytes a device sends must be read
// within their bounds. Input: the interface number, then what the device answers. Every parser
// reads the whole answer (a device may answer any request with anything), and the answer is
// also read as the backend reads it: a BOS whose own length says where it ends, followed by the
// MS OS 2.0 set it points at; or an OS string followed by the extended properties.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "transport/ms_os_descriptors.h"

namespace msos = korvex::transport::msos;

namespace {

void ReadAsBosThenSet(std::span<const std::uint8_t> answer, int interfaceNumber) {
    if (answer.size() < static_cast<std::size_t>(msos::kBosHeaderSize)) {
        return;
    }
    const std::size_t claimed = static_cast<std::size_t>(answer[2] | (answer[3] << 8));
    const std::size_t bosLength =
        std::min({claimed, answer.size(), static_cast<std::size_t>(msos::kMaxDescriptorSet)});
    const auto location = msos::FindMsOs20(answer.first(bosLength));
    if (!location) {
        return;
    }
    const auto rest = answer.subspan(bosLength);
    const std::size_t setLength =
        std::min({static_cast<std::size_t>(location->totalLength), rest.size(),
                  static_cast<std::size_t>(msos::kMaxDescriptorSet)});
    msos::MsOs20Announces(rest.first(setLength), interfaceNumber);
}

void ReadAsStringThenProperties(std::span<const std::uint8_t> answer) {
    if (answer.size() < static_cast<std::size_t>(msos::kMsOs10StringSize) ||
        !msos::MsOs10VendorCode(answer.first(msos::kMsOs10StringSize))) {
        return;
    }
    const auto properties = answer.subspan(msos::kMsOs10StringSize);
    const auto length = msos::MsOs10PropertiesLength(properties);
    if (length && (*length < msos::kMsOs10HeaderSize || *length > msos::kMaxDescriptorSet)) {
        std::abort();  // the length the backend allocates by is bounded
    }
    msos::MsOs10Announces(properties);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const int interfaceNumber = data[0];
    const std::span<const std::uint8_t> answer(data + 1, size - 1);

    msos::FindMsOs20(answer);
    msos::MsOs20Announces(answer, interfaceNumber);
    msos::MsOs10VendorCode(answer);
    msos::MsOs10PropertiesLength(answer);
    msos::MsOs10Announces(answer);
    ReadAsBosThenSet(answer, interfaceNumber);
    ReadAsStringThenProperties(answer);

    std::string errors;
    const std::string_view text(reinterpret_cast<const char*>(answer.data()), answer.size());
    const auto ids = msos::ParseUsbIds(text, errors);
    if (ids.size() > text.size() / 3 + 1) {
        std::abort();  // every id takes at least "v:p" of the text
    }
    return 0;
}
