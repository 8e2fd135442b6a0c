/*
 * Turns raw device replies into checked values for the model, and model values into device writes.
 * Detection runs EstablishCalibration, which chains the serial, the record and the wavelength
 * table and falls back to defaults; acquisition runs AcquireFrame, which validates each frame
 * before it enters the average. The per-pixel tables share one write-then-read loop, while the LED
 * functions move whole blocks sized by the source's kind. Nothing is remembered between calls:
 * results live in the caller's spans, and short replies are recognised by counts or by marker
 * values placed beforehand.
 */
#include "device/head_io.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "korvex/family.h"
#include "korvex/frame.h"
#include "model/kind_table.h"
#include "model/processing.h"
#include "model/sensor_table.h"

namespace korvex::device {
namespace {

using korvex::Frame;
using model::kPixelSlots;

constexpr int kIdentityBuffer = 34;
constexpr int kSerialAddress = 0;
constexpr int kSerialReadBytes = 64;
// The kind whose sensor a head with on-board tables carries.
constexpr int kOnboardSensorKind = 4;

// The clamp turns a negative count into an empty text and keeps an oversized one inside the
// buffer: 40 received with a capacity of 34 searches 34 bytes. Without a NUL in that range the
// whole range is the text, so the buffer needs no terminator.
std::string TextUpToNul(const char* buffer, int received, int capacity) {
    const int n = std::clamp(received, 0, capacity);
    const void* nul = std::memchr(buffer, 0, static_cast<std::size_t>(n));
    const auto len = nul != nullptr
                         ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer)
                         : static_cast<std::size_t>(n);
    return std::string(buffer, len);
}

// ---- kind-33 table frames ----

// Letters of the table frames, and the one parameter byte each carries.
constexpr char kReadWavelength = 'X';
// For wavelengths and dark offsets the upper-case letter reads the table and the lower-case one
// writes it, so a change of case turns a query into a write.
constexpr char kWriteWavelength = 'x';
constexpr char kReadDark = 'Z';
constexpr char kWriteDark = 'z';
constexpr char kWriteGain = 'y';

using Reply = std::array<unsigned char, 4>;

// One frame and one reply per pixel, in pixel order. Stops at the first frame not sent or not
// answered.
template <typename FrameFor, typename Take>
int TransferPixels(DeviceAccess& dev, int device, int replyLength, FrameFor frameFor, Take take) {
    Reply reply{};
    for (int p = 0; p < kPixelSlots; ++p) {
        const Frame frame = frameFor(p);
        if (dev.WriteData(device, frame.data(), frame.size()) <= 0) {
            return p;
        }
        // Clears the previous pixel's bytes, so a short reply cannot be completed with values that
        // belong to its neighbour.
        reply.fill(0);
        const int count = dev.ReadData(device, reply.data(), replyLength);
        if (count <= 0) {
            return p;
        }
        // The count is capped at the requested length because OverlayLittleEndian indexes the
        // four-byte reply with it and shifts by eight bits per byte.
        take(p, reply, std::min(count, replyLength));
    }
    // Reached only when every pixel was answered; a smaller result is also the index of the pixel
    // that stopped the transfer.
    return kPixelSlots;
}

// For table writes the arrival of a reply is the acknowledgement; its content is not examined.
void IgnoreReply(int, const Reply&, int) {}

// Bytes a short reply leaves out keep the entry's previous value.
std::uint32_t OverlayLittleEndian(std::uint32_t old, const Reply& reply, int count) {
    // Replaces the low bytes first. With old 0x3F800000 and the two bytes 34 12, the result is
    // 0x3F801234: the upper half survives. The count must not exceed 4.
    for (int b = 0; b < count; ++b) {
        const int shift = 8 * b;
        old = (old & ~(0xFFu << shift)) |
              (static_cast<std::uint32_t>(reply[static_cast<std::size_t>(b)]) << shift);
    }
    return old;
}

// These are the lead-byte ranges of code page 932. The gap from 0xA0 to 0xDF holds the half-width
// katakana, which take a single byte.
bool LeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace

std::string ReadDeviceName(DeviceAccess& dev, int device) {
    char buffer[kIdentityBuffer] = {};
    const int n = dev.GetDeviceName(device, buffer, kIdentityBuffer);
    return TextUpToNul(buffer, n, kIdentityBuffer);
}

std::string ReadDeviceVersion(DeviceAccess& dev, int device) {
    char buffer[kIdentityBuffer] = {};
    const int n = dev.GetDeviceVersion(device, buffer, kIdentityBuffer);
    return TextUpToNul(buffer, n, kIdentityBuffer);
}

std::string ReadSerial(DeviceAccess& dev, int device) {
    std::array<unsigned char, kSerialReadBytes> buffer{};
    // The returned count is not needed: the buffer starts as zeros, so where the reply ends early
    // the text ends too.
    dev.GetDeviceEeprom(device, kSerialAddress, buffer.data(), kSerialReadBytes);
    const auto end = std::find(buffer.begin(), buffer.end(), 0);
    // Reading up to 9 characters, one more than a calibrated serial has, keeps the two apart: a
    // 12-character serial reads as 9 and does not pass for one of 8.
    const auto length = std::min<std::ptrdiff_t>(end - buffer.begin(), model::kSerialReadLimit);
    return std::string(buffer.begin(), buffer.begin() + length);
}

int WriteSerial(DeviceAccess& dev, int device, std::string_view serial) {
    if (serial.size() > static_cast<std::size_t>(model::kMaxSerialLength)) {
        return 0;
    }
    // The extra zeroed byte supplies the terminator. A serial of 8 characters sends 9 bytes, and
    // the longest accepted one, 15, fills all 16.
    std::array<unsigned char, model::kMaxSerialLength + 1> bytes{};
    std::memcpy(bytes.data(), serial.data(), serial.size());
    return dev.SetDeviceEeprom(device, kSerialAddress, bytes.data(),
                               static_cast<int>(serial.size()) + 1);
}

RecordRead ReadCalibrationRecord(DeviceAccess& dev, int device, model::Coefficients& coef) {
    std::array<unsigned char, model::kCalibrationRecordBytes> record{};
    // The length is tested before the content, since a short reply would leave zeros in the record
    // that could be decoded as coefficients.
    if (dev.GetDeviceComp(device, record.data()) < model::kCalibrationRecordBytes) {
        return RecordRead::Short;
    }
    if (!model::CalibrationRecordPresent(record)) {
        return RecordRead::Erased;
    }
    coef = model::DecodeCalibrationRecord(record);
    return RecordRead::Present;
}

int WriteCalibrationRecord(DeviceAccess& dev, int device, const model::Coefficients& coef) {
    std::array<unsigned char, model::kCalibrationRecordBytes> record{};
    model::EncodeCalibrationRecord(coef, record);
    return dev.SetDeviceComp(device, record.data());
}

// Coefficients and wavelengths are settled separately: `coef` comes from the head's record, a
// default row or its previous value, and only then are the wavelengths read or computed, because
// the polynomial fallback needs the final `coef`.
CalibrationOutcome EstablishCalibration(DeviceAccess& dev, int device, int kind,
                                        std::string& serial, model::Coefficients& coef,
                                        std::span<float, kPixelSlots> wavelength) {
    serial = ReadSerial(dev, device);
    const bool onboard = model::HasOnboardTables(kind);
    const int pixels = family::FactsOf(kind).pixels;
    CalibrationOutcome outcome;
    bool own = false;
    if (serial.size() == static_cast<std::size_t>(model::kCalibratedSerialLength)) {
        // The record is decoded into a copy, so a record that is rejected leaves the caller's
        // coefficients as they were.
        model::Coefficients record = coef;
        switch (ReadCalibrationRecord(dev, device, record)) {
            case RecordRead::Present: {
                std::array<float, kPixelSlots> trial{};
                model::ComputeWavelengths(record, trial);
                // Only the sensor's own pixels have to rise; slots beyond them do not count
                // against the record.
                own = model::WavelengthsRise(trial, pixels);
                if (own) {
                    coef = record;
                } else {
                    outcome.fault = CalibrationFault::RecordNotRising;
                }
                break;
            }
            case RecordRead::Short:
                outcome.fault = CalibrationFault::RecordShort;
                break;
            case RecordRead::Erased:
                break;
        }
    }
    std::optional<int> row;
    if (!own) {
        // A head with on-board tables has no default of its own; its sensor's default gives the
        // editor sensible coefficients instead of an erased record's NaNs, while the wavelengths
        // still come from the head's own table.
        row = model::DefaultSensorRow(onboard ? kOnboardSensorKind : kind);
        if (row) {
            coef = model::AllSensorRows()[static_cast<std::size_t>(*row)].coef;
        }
    }
    if (onboard) {
        // A transfer that stops early leaves a mixture of new and old entries in `wavelength`. The
        // fallback recomputes from the polynomial, so that mixture is not kept.
        if (ReadOnboardWavelengths(dev, device, wavelength) < kPixelSlots ||
            !model::WavelengthsRise(wavelength, pixels)) {
            // The outcome has room for one fault, so this one replaces a record fault noted
            // earlier.
            outcome.fault = CalibrationFault::TableNotRising;
            model::ComputeWavelengths(coef, wavelength);
        }
    } else {
        model::ComputeWavelengths(coef, wavelength);
    }
    // The source describes where the coefficients came from, not the wavelengths: a head whose own
    // table was accepted still reports HeadRecord, KindDefault or Unchanged here.
    if (own) {
        outcome.source = model::CalibrationSource::HeadRecord;
    } else {
        outcome.source =
            row ? model::CalibrationSource::KindDefault : model::CalibrationSource::Unchanged;
    }
    return outcome;
}

namespace {

// No 12-bit sensor sends this word. The frame is filled with it before each read, so a reply
// cut short anywhere (the library reports only the last block's count) leaves it behind.
constexpr std::uint16_t kUnreachedWord = 0xFFFF;
constexpr int kLastBlockBytes = 2 * family::kPixelBlock;

FrameResult ReadCountFrame(DeviceAccess& dev, int device, int pixels,
                           std::span<std::int16_t, kPixelSlots> raw) {
    std::array<unsigned short, kPixelSlots> words{};
    const auto used = static_cast<std::size_t>(std::clamp(pixels, 0, kPixelSlots));
    // Only the words of this sensor are marked. Marking the rest would make every frame of a head
    // with fewer pixels than slots look cut short.
    std::fill_n(words.begin(), used, kUnreachedWord);
    const int count = dev.GetDeviceData(device, words.data());
    if (count <= 0) {
        return FrameResult::Failed;
    }
    // One comparison finds both unreached words, which still hold 0xFFFF, and counts above the
    // sensor's range. The byte count covers the last block alone, so it cannot show a gap in an
    // earlier one.
    if (count < kLastBlockBytes ||
        std::any_of(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(used),
                    [](unsigned short w) { return w > family::kMaxCount; })) {
        return FrameResult::Implausible;
    }
    // Slots past the sensor's pixels are not sent and keep what they held.
    std::transform(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(used), raw.begin(),
                   [](unsigned short w) { return static_cast<std::int16_t>(w); });
    return FrameResult::Read;
}

FrameResult ReadRealFrame(DeviceAccess& dev, int device, std::span<std::int16_t, kPixelSlots> raw,
                          std::span<float, kPixelSlots> avg) {
    // Values the reply does not reach stay NaN and fail the frame like any other.
    std::array<float, kPixelSlots> values{};
    values.fill(std::numeric_limits<float>::quiet_NaN());
    const int count = dev.GetDeviceRealData(device, values.data());
    if (count <= 0) {
        return FrameResult::Failed;
    }
    if (count < family::kRealFrameBytes ||
        !std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) {
        return FrameResult::Implausible;
    }
    std::copy(values.begin(), values.end(), avg.begin());
    // Raw counts are derived from the values just stored in `avg`, so the copy has to come first.
    // Both happen after validation, leaving the previous frame intact on failure.
    model::RealFrameToRaw(avg, raw);
    return FrameResult::Read;
}

}  // namespace

FrameResult AcquireFrame(DeviceAccess& dev, int device, int kind, int averageCount,
                         std::span<std::int16_t, kPixelSlots> raw,
                         std::span<float, kPixelSlots> avg, const std::atomic<bool>* interrupt,
                         int* peak) {
    const auto interrupted = [interrupt] {
        // Relaxed order is enough because only the flag's own value matters; no other data is read
        // on the strength of it.
        return interrupt != nullptr && interrupt->load(std::memory_order_relaxed);
    };
    const auto pixels =
        static_cast<std::ptrdiff_t>(std::clamp(family::FactsOf(kind).pixels, 0, kPixelSlots));
    int top = 0;
    const auto notePeak = [&] {
        // With no pixels max_element would return the end iterator, which must not be
        // dereferenced. The peak then stays at its starting value of 0.
        if (pixels > 0) {
            top = std::max(top,
                           static_cast<int>(*std::max_element(raw.begin(), raw.begin() + pixels)));
        }
    };
    // A head with on-board tables delivers one real-valued frame, so `averageCount` plays no part
    // on this path.
    if (model::HasOnboardTables(kind)) {
        if (interrupted()) {
            return FrameResult::Interrupted;
        }
        const FrameResult result = ReadRealFrame(dev, device, raw, avg);
        if (result == FrameResult::Read) {
            notePeak();
        }
        // Here the peak is stored even when the read failed, as 0; the averaging path below stores
        // it only after all its frames have passed.
        if (peak != nullptr) {
            *peak = top;
        }
        return result;
    }
    // Frames are added to `avg`, so it must start from zero or the previous tick's result would be
    // counted in.
    model::ClearAverage(avg);
    for (int i = 0; i < averageCount; ++i) {
        if (interrupted()) {
            return FrameResult::Interrupted;
        }
        if (const auto result = ReadCountFrame(dev, device, static_cast<int>(pixels), raw);
            result != FrameResult::Read) {
            // Leaves before FinishAverage. If the second of three frames fails, `avg` holds an
            // unfinished accumulation of one frame, which the caller must not process.
            return result;
        }
        notePeak();
        model::AccumulateFrame(raw, avg);
    }
    model::FinishAverage(avg, averageCount);
    if (peak != nullptr) {
        *peak = top;
    }
    return FrameResult::Read;
}

int ReadOnboardWavelengths(DeviceAccess& dev, int device,
                           std::span<float, kPixelSlots> wavelength) {
    return TransferPixels(
        dev, device, 4, [](int p) { return Frame(kReadWavelength, 4).le16(p); },
        [&](int p, const Reply& reply, int count) {
            float& entry = wavelength[static_cast<std::size_t>(p)];
            // The float is handled as its bit pattern, low byte first: the reply 00 00 FA 43 gives
            // 0x43FA0000, which is 500.0. A shorter reply replaces only the low bytes of the old
            // pattern.
            entry = std::bit_cast<float>(
                OverlayLittleEndian(std::bit_cast<std::uint32_t>(entry), reply, count));
        });
}

int WriteOnboardWavelengths(DeviceAccess& dev, int device,
                            std::span<const float, kPixelSlots> wavelength) {
    return TransferPixels(
        dev, device, 1,
        [&](int p) {
            return Frame(kWriteWavelength, 8).le16(p).f32(wavelength[static_cast<std::size_t>(p)]);
        },
        IgnoreReply);
}

int ReadOnboardDark(DeviceAccess& dev, int device,
                    std::span<std::int16_t, kPixelSlots> darkOffset) {
    return TransferPixels(
        dev, device, 2, [](int p) { return Frame(kReadDark, 4).le16(p); },
        [&](int p, const Reply& reply, int count) {
            std::int16_t& entry = darkOffset[static_cast<std::size_t>(p)];
            // Going through the unsigned type avoids sign extension. An old offset of -2 is
            // 0xFFFE; a one-byte reply of 10 hex makes it 0xFF10, stored as -240.
            const auto old = static_cast<std::uint16_t>(entry);
            entry = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(OverlayLittleEndian(old, reply, count)));
        });
}

int WriteOnboardDark(DeviceAccess& dev, int device, int kind,
                     std::span<const std::int16_t, kPixelSlots> darkOffset) {
    if (!model::HasOnboardTables(kind)) {
        return 0;
    }
    // The head reads its dark and gain writes from a full 64-byte buffer.
    return TransferPixels(
        dev, device, 1,
        [&](int p) {
            return Frame(kWriteDark, 6)
                .le16(p)
                .le16(darkOffset[static_cast<std::size_t>(p)])
                .PadTo(Frame::kCapacity);
        },
        IgnoreReply);
}

int WriteOnboardGain(DeviceAccess& dev, int device, std::span<const float, kPixelSlots> gain) {
    return TransferPixels(
        dev, device, 1,
        [&](int p) {
            return Frame(kWriteGain, 8)
                .le16(p)
                .f32(gain[static_cast<std::size_t>(p)])
                .PadTo(Frame::kCapacity);
        },
        IgnoreReply);
}

int LedCount(int kind) {
    return family::LedBlockOf(kind).leds;
}

int LedMaskBytes(int kind) {
    return family::LedBlockOf(kind).maskBytes;
}

bool ReadLedBlock(DeviceAccess& dev, int device, int kind, LedBlock& block) {
    const auto facts = family::LedBlockOf(kind);
    if (facts.leds == 0) {
        return false;
    }
    // Working from a copy of the caller's block lets bytes that do not arrive keep their earlier
    // values. The block is updated even when the result is false, except for a kind without LEDs,
    // where nothing is asked.
    LedBlock read = block;
    read.leds = facts.leds;
    read.maskBytes = facts.maskBytes;
    const int levels = dev.GetDeviceLED(device, read.levels.data());
    const int mask = dev.GetDeviceLEDSW(device, read.mask.data());
    block = read;
    return levels >= facts.levelBytes && mask >= facts.maskBytes;
}

bool WriteLedBlock(DeviceAccess& dev, int device, int kind, const LedBlock& block) {
    if (family::LedBlockOf(kind).leds == 0) {
        return false;
    }
    // Both results are taken before they are combined; putting the calls into one && expression
    // would skip the mask whenever the levels were not acknowledged.
    const bool levels = dev.SetDeviceLED(device, block.levels.data()) > 0;
    const bool mask = dev.SetDeviceLEDSW(device, block.mask.data()) > 0;
    return levels && mask;
}

std::string CutLedName(std::string_view cp932) {
    std::size_t end = 0;
    while (end < cp932.size()) {
        // Width is judged before the limit: four single-byte characters and a double-byte one need
        // 6 bytes, so the cut falls after 4, while one single and two double fit exactly in 5.
        const std::size_t width = LeadByte(static_cast<unsigned char>(cp932[end])) ? 2 : 1;
        if (end + width > static_cast<std::size_t>(kLedNameBytes)) {
            break;
        }
        end += width;
    }
    // If the text ends in a lone lead byte, `end` is one past its size; substr limits the length,
    // so the byte is kept and nothing beyond is read.
    return std::string(cp932.substr(0, end));
}

void EncodeLedNames(std::span<const std::string> names, std::span<char, kLedNameBlock> block) {
    // Zeroing first clears the tail of short names and ends each field with a NUL, since a name
    // takes at most 5 of its 6 bytes. The third name starts at byte 12.
    std::fill(block.begin(), block.end(), '\0');
    const std::size_t n = std::min(names.size(), static_cast<std::size_t>(kLedNamedCount));
    for (std::size_t j = 0; j < n; ++j) {
        const std::string name = CutLedName(names[j]);
        std::copy(name.begin(), name.end(),
                  block.begin() + static_cast<std::ptrdiff_t>(j) * kLedNameField);
    }
}

int DecodeLedNames(std::span<const char, kLedNameBlock> block, int received,
                   std::span<std::string> names) {
    int decoded = 0;
    // The loop counts complete fields: 20 received bytes give three names, because the fourth
    // would need 24. Names after the last whole field keep their text, and a count of zero or less
    // decodes none.
    for (int j = 0; j < kLedNamedCount && (j + 1) * kLedNameField <= received &&
                    static_cast<std::size_t>(j) < names.size();
         ++j) {
        names[static_cast<std::size_t>(j)] =
            TextUpToNul(block.data() + j * kLedNameField, kLedNameField, kLedNameField);
        ++decoded;
    }
    return decoded;
}

}  // namespace korvex::device
