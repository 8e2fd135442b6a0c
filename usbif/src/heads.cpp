// Identity, exposure, frames, memory, offset and temperature of the spectrometer heads.
#include <cmath>
#include <cstring>
#include <limits>

#include "KorvexUsbIf.h"
#include "core.h"
#include "kinds.h"

using namespace korvex::usbif;
namespace k = korvex::usbif::kinds;

namespace {

namespace fam = korvex::family;

constexpr int kAckCapacity = 4;
constexpr int kPrepareReplyCapacity = 32;
constexpr int kBlockPixels = fam::kPixelBlock;
constexpr int kMaxEepromWrite = kMaxFrame - 4;
constexpr int kCalibrationAddress = fam::kCalibrationAddress;
constexpr int kCalibrationBytes = fam::kCalibrationRecordBytes;

// Out-of-range and NaN exposures would make the truncating conversion undefined.
std::int32_t TruncateToInt32(double v) {
    // NaN compares false with both limits below, so it has to be caught first; it becomes 0.
    if (std::isnan(v)) {
        return 0;
    }
    // Both limits are exact as doubles, so whatever passes them fits the cast: 3e9 becomes
    // 2147483647, while 1500.9 is merely cut to 1500.
    if (v >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(v);
}

// Address bytes as the remainder and quotient of a signed division by 256.
Frame EepromFrame(char letter, int address, int count) {
    // The low address byte goes first: address 300 is sent as 44, 1, since 1 * 256 + 44 = 300.
    Frame f(letter, count);
    f.u8(address % 256).u8(address / 256);
    return f;
}

// One exchange of a frame read. False when the frame did not go out whole or nothing came
// back: the read then ends there, since every further request to a head that has stopped
// answering would wait out a time-out of its own.
bool FrameStep(int index, const Frame& frame, void* reply, int capacity, int& count) {
    // This does not use exchange(), which reads a reply whatever the write returned. Here a short
    // write returns before the read, and `count` keeps its old value.
    if (SlotWriteData(index, frame.data(), frame.size()) != frame.size()) {
        return false;
    }
    count = SlotReadData(index, reply, capacity);
    return count > 0;
}

// 's' then 'S' start every head frame; their replies carry nothing the caller needs.
bool PrepareFrame(int index) {
    std::uint8_t scratch[kPrepareReplyCapacity];
    int count = 0;
    // The && keeps the order and stops early: 'S' is sent only once 's' has drawn a non-empty
    // reply.
    return FrameStep(index, Frame('s', 0), scratch, kPrepareReplyCapacity, count) &&
           FrameStep(index, Frame('S', 0), scratch, kPrepareReplyCapacity, count);
}

// There is no kind gate here. GetDeviceEeprom passes straight through for whatever kind is cached,
// while the serial number and calibration exports check for a head first.
int ReadEeprom(int index, int address, unsigned char* buffer, int count) {
    if (buffer == nullptr || count <= 0) {
        return 0;
    }
    return exchange(index, EepromFrame('P', address, count), buffer, count);
}

int WriteEeprom(int index, int address, const unsigned char* data, int count) {
    // The frame holds four header bytes and at most 60 data bytes.
    if (count < 0 || count > kMaxEepromWrite || (data == nullptr && count > 0)) {
        return 0;
    }
    Frame f = EepromFrame('p', address, count);
    f.bytes(data, count);
    return command(index, f, kMaxFrame);
}

}  // namespace

extern "C" {

// The name is asked without a kind gate, which lets GetMotor use it on slot 0. The reply is stored
// as received and no terminator is added, so the returned count is what bounds the text.
int GetDeviceName(int index, char* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return 0;
    }
    return exchange(index, Frame('N', 0), buffer, length);
}

int GetDeviceVersion(int index, char* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return 0;
    }
    return exchange(index, Frame('V', 0), buffer, length);
}

// Unlike its neighbours this returns the kind itself, not a byte count. It cannot be gated,
// because DetectDevice fills the kind cache from its result; calling it directly leaves that cache
// as it was.
int GetDeviceKind(int index) {
    std::uint8_t reply[4] = {};  // an empty reply reads as kind 0, which no export accepts
    exchange(index, Frame('K', 0), reply, sizeof reply);
    return reply[0];
}

int GetDeviceExposure(int index, double* exposure) {
    if (!KindIn(index, k::kHeads) || exposure == nullptr) {
        return 0;
    }
    std::uint8_t reply[4] = {};
    const int count = exchange(index, Frame('E', 0), reply, sizeof reply);
    *exposure = static_cast<double>(Le32At(reply));
    // Only a complete four-byte reply may move the time-out. A shorter one leaves zeros in the
    // upper bytes, and the small number that results could make later reads give up too early.
    if (count == 4) {
        NoteExposure(index, *exposure);
    }
    return count;
}

int SetDeviceExposure(int index, double exposure) {
    if (!KindIn(index, k::kHeads)) {
        return 0;
    }
    const std::int32_t us = TruncateToInt32(exposure);
    // The exposure is noted before the command goes out, so waiting for this very acknowledgement
    // already uses the new time-out: 2,500,000 us gives 2500 + 1000 = 3500 ms. A negative value is
    // still sent, but NoteExposure ignores it and the earlier exposure stays in force.
    NoteExposure(index, us);
    return command(index, Frame('e', 0).le32(us), kAckCapacity);
}

int GetDeviceData(int index, unsigned short* frame) {
    if (!KindIn(index, k::kFrameSources) || frame == nullptr) {
        return 0;
    }
    const int kind = CachedKind(index);
    auto* bytes = reinterpret_cast<std::uint8_t*>(frame);
    // Kinds 9 and 12 answer in a single exchange without the 's' and 'S' preparation. They fill at
    // most 12 and 4 bytes, that is six and two words of `frame`.
    if (kind == 9) {
        return exchange(index, Frame('D', 12), bytes, 12);
    }
    if (kind == 12) {
        return exchange(index, Frame('D', 12), bytes, 4);
    }
    const int pixels = fam::HeadPixels(kind);
    if (!PrepareFrame(index)) {
        return 0;
    }
    int count = 0;
    // This head delivers all its pixels, two bytes each, in reply to one request, so no block loop
    // is needed.
    if (kind == k::kRealDataHead) {
        return FrameStep(index, Frame('d', 0), bytes, pixels * 2, count) ? count : 0;
    }
    // Block n lands at byte n * kBlockPixels * 2. Each request asks for a full block, so `frame`
    // needs room for the pixel count rounded up to whole blocks. When a step fails, the blocks
    // already received stay in `frame` although the result is 0.
    for (int block = 0; block * kBlockPixels < pixels; ++block) {
        if (!FrameStep(index, Frame('D', block), bytes + block * kBlockPixels * 2, kBlockPixels * 2,
                       count)) {
            return 0;
        }
    }
    // This is the byte count of the last block, not the sum over all blocks.
    return count;
}

int GetDeviceRealData(int index, float* frame) {
    if (!KindIn(index, std::array{k::kRealDataHead}) || frame == nullptr) {
        return 0;
    }
    int count = 0;
    // The preparation is the same as for GetDeviceData; only the request letter differs. The
    // floats are read directly into `frame`, which must hold kRealFrameBytes bytes.
    if (!PrepareFrame(index) ||
        !FrameStep(index, Frame('R', 0), frame, fam::kRealFrameBytes, count)) {
        return 0;
    }
    return count;
}

int GetDeviceEeprom(int index, int address, unsigned char* buffer, int count) {
    return ReadEeprom(index, address, buffer, count);
}

int SetDeviceEeprom(int index, int address, const unsigned char* data, int count) {
    return WriteEeprom(index, address, data, count);
}

// The serial number is simply the memory from address 0 on, so GetDeviceEeprom and SetDeviceEeprom
// reach the same bytes.
int GetDeviceSerialNo(int index, unsigned char* buffer, int count) {
    return KindIn(index, k::kHeads) ? ReadEeprom(index, 0, buffer, count) : 0;
}

int SetDeviceSerialNo(int index, const unsigned char* data, int count) {
    return KindIn(index, k::kHeads) ? WriteEeprom(index, 0, data, count) : 0;
}

int GetDeviceComp(int index, unsigned char* record48) {
    return KindIn(index, k::kHeads)
               ? ReadEeprom(index, kCalibrationAddress, record48, kCalibrationBytes)
               : 0;
}

int SetDeviceComp(int index, const unsigned char* record48) {
    if (!KindIn(index, k::kHeads) || record48 == nullptr) {
        return 0;
    }
    return WriteEeprom(index, kCalibrationAddress, record48, kCalibrationBytes);
}

int GetDeviceOffset(int index, int* offset) {
    if (!KindIn(index, k::kIoBoard) || offset == nullptr) {
        return 0;
    }
    // The zeroed reply means an empty answer stores 0 in `*offset`. The returned count is what
    // tells that from a real offset of 0.
    std::uint8_t reply[4] = {};
    const int count = exchange(index, Frame('O', 4), reply, sizeof reply);
    *offset = Le32At(reply);
    return count;
}

int SetDeviceOffset(int index, int offset) {
    if (!KindIn(index, k::kIoBoard)) {
        return 0;
    }
    return command(index, Frame('o', 0).le32(offset), kAckCapacity);
}

// GetDeviceLEDTemp forwards here as well, so a change to this gate or request affects the LED
// sources too.
int GetDeviceTemp(int index, short* temperature) {
    if (!KindIn(index, k::kThermometers) || temperature == nullptr) {
        return 0;
    }
    return exchange(index, Frame('T', 2), temperature, 2);
}

}  // extern "C"
