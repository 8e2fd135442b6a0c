// What the program reads from and writes to its instruments, exchange by exchange: identity
// texts, a head's serial and calibration record, frames, the kind-33 on-board tables and the
// LED source's blocks. Every function talks through a DeviceAccess, so the numerics of the
// model never see a device and tests can script every reply.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/device_access.h"
#include "model/calibration.h"
#include "model/model_types.h"

namespace korvex::device {

// Name and version texts: the bytes received (at most 34), up to the first NUL among them.
std::string ReadDeviceName(DeviceAccess& dev, int device);
std::string ReadDeviceVersion(DeviceAccess& dev, int device);

// The head's serial: the text before the first NUL of the 64 bytes at memory address 0, cut to
// its first 9 characters. A head that does not answer reads as an empty serial.
std::string ReadSerial(DeviceAccess& dev, int device);
// Writes `serial` and its terminating NUL to memory address 0. A serial longer than 15 bytes
// would overwrite the calibration record, so it is refused and nothing is sent. Returns the
// library's acknowledgement count, 0 when refused.
int WriteSerial(DeviceAccess& dev, int device, std::string_view serial);
// What reading a head's calibration record gave.
enum class RecordRead {
    Present,  // a whole record, taken into `coef`
    Erased,   // a whole record whose first byte is the erased byte; `coef` unchanged
    Short,    // fewer bytes than a record; `coef` unchanged
};
RecordRead ReadCalibrationRecord(DeviceAccess& dev, int device, model::Coefficients& coef);
int WriteCalibrationRecord(DeviceAccess& dev, int device, const model::Coefficients& coef);

// Why a head's own calibration was not believed at detection.
enum class CalibrationFault {
    None,
    RecordShort,      // the record came back cut short
    RecordNotRising,  // its polynomial does not give rising wavelengths over the pixels
    TableNotRising,   // the on-board wavelength table was cut short or does not rise
};

struct CalibrationOutcome {
    model::CalibrationSource source = model::CalibrationSource::Unchanged;
    CalibrationFault fault = CalibrationFault::None;
};

// The steps run at detection for a head of `kind`: reads the serial, then the record when the
// serial has 8 characters; takes the kind's default row when the record is absent, not read, or
// not believable (a fault, which the caller reports); fills the wavelengths from the
// polynomial, or for a head with on-board tables from its own wavelength table, and from the
// polynomial when that table is not believable.
CalibrationOutcome EstablishCalibration(DeviceAccess& dev, int device, int kind,
                                        std::string& serial, model::Coefficients& coef,
                                        std::span<float, model::kPixelSlots> wavelength);

enum class FrameResult {
    Read,         // a whole averaged frame is in `avg`
    Failed,       // an exchange failed or timed out; `avg` holds nothing to process
    Implausible,  // the head answered, but with no frame: a reply cut short, a count its 12-bit
                  // sensor cannot give, or a real value that is not a finite number
    Interrupted,  // `interrupt` was raised between two reads
};

// One averaged frame of the head at `device`: `averageCount` frames (none when the count is 0
// or less, leaving zeros), or one real-valued frame for a head with on-board tables. The first
// failed or implausible read ends the frame, so a stalled head costs one time-out per tick
// whatever the averaging count. `raw` receives only frames that passed, so what it holds after
// a failure is the last frame the head really sent. `interrupt` (may be null) is looked at
// before every read. `peak` (may be null) receives the largest raw count over the head's pixels
// in every frame read, so a saturated frame shows even when the others average it away.
FrameResult AcquireFrame(DeviceAccess& dev, int device, int kind, int averageCount,
                         std::span<std::int16_t, model::kPixelSlots> raw,
                         std::span<float, model::kPixelSlots> avg,
                         const std::atomic<bool>* interrupt, int* peak = nullptr);

// Kind-33 tables, one raw frame and one reply per pixel. Each transfer stops at the first frame
// that is not sent or not answered (a silent head would otherwise cost 288 time-outs); entries
// not read keep their values. Each returns the pixels transferred.
int ReadOnboardWavelengths(DeviceAccess& dev, int device,
                           std::span<float, model::kPixelSlots> wavelength);
int WriteOnboardWavelengths(DeviceAccess& dev, int device,
                            std::span<const float, model::kPixelSlots> wavelength);
int ReadOnboardDark(DeviceAccess& dev, int device,
                    std::span<std::int16_t, model::kPixelSlots> darkOffset);
// Refused (0, nothing sent) unless `kind` has on-board tables: other heads give 'z' no such
// meaning.
int WriteOnboardDark(DeviceAccess& dev, int device, int kind,
                     std::span<const std::int16_t, model::kPixelSlots> darkOffset);
int WriteOnboardGain(DeviceAccess& dev, int device,
                     std::span<const float, model::kPixelSlots> gain);

// ---- LED sources ------------------------------------------------------------------------------

// The largest blocks any LED kind answers with (96 levels, 12 mask bytes); reads and writes go
// through buffers of this size so a source of a wider kind cannot overrun the caller's fields.
inline constexpr int kLedLevelScratch = 96;
inline constexpr int kLedMaskScratch = 12;
inline constexpr int kLedNameBlock = 48;
inline constexpr int kLedNameField = 6;
inline constexpr int kLedNamedCount = 8;
inline constexpr int kLedNameBytes = 5;

// LEDs of a source of `kind` (16, 32 or 96; 0 for kinds that are no LED source).
int LedCount(int kind);
// Bytes of the on/off mask of a source of `kind`: one bit per LED.
int LedMaskBytes(int kind);

// Levels and on/off mask of a source of any LED kind, sized by its kind (the document keeps only
// the 16 of the sources the form drives).
struct LedBlock {
    int leds = 0;
    int maskBytes = 0;
    std::array<std::uint8_t, kLedLevelScratch> levels{};
    std::array<std::uint8_t, kLedMaskScratch> mask{};
    bool operator==(const LedBlock&) const = default;
};
// Reads both; false when the source sent fewer bytes than its kind has.
bool ReadLedBlock(DeviceAccess& dev, int device, int kind, LedBlock& block);
// Writes both; false when the source did not acknowledge one of them.
bool WriteLedBlock(DeviceAccess& dev, int device, int kind, const LedBlock& block);

// A name cut to five bytes of code page 932 at a character boundary, so no two-byte character
// is split.
std::string CutLedName(std::string_view cp932);
// The 48-byte name block: eight fields of six bytes, each a name cut as above and zero-filled.
void EncodeLedNames(std::span<const std::string> names, std::span<char, kLedNameBlock> block);
// Names from a block of which `received` bytes arrived: only whole fields count, each the text
// up to its first NUL. Returns the names decoded (0..8).
int DecodeLedNames(std::span<const char, kLedNameBlock> block, int received,
                   std::span<std::string> names);

}  // namespace korvex::device
