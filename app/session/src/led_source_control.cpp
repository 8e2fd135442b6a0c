/*
 * Reads and sets the LED levels, switches and names of one current LED source. Levels, names and
 * the wanted switch mask live in the shared document, while m_ledSwitchState holds the mask last
 * read or meant to be sent. Level and switch requests go through RequestLed, which carries them
 * out at once or, during an acquisition run, leaves a code that RunPending executes later. Names,
 * temperature and the LED block go to the device directly.
 */
#include "session/led_source_control.h"

#include <algorithm>
#include <array>

#include "session/snapshot.h"

namespace korvex::session {

namespace {

// The low byte goes first. Converting to unsigned before the shift keeps the sign out of it: -2 is
// 0xFFFE and gives 0xFE, 0xFF.
void MaskToBytes(std::int16_t mask, unsigned char* out) {
    const auto u = static_cast<std::uint16_t>(mask);
    out[0] = static_cast<unsigned char>(u & 0xFF);
    out[1] = static_cast<unsigned char>(u >> 8);
}

// Reverses MaskToBytes: bytes 0x01, 0x80 give 0x8001, which reads as -32767 in the signed type.
// Bit 15 is thus an ordinary switch bit, not a sign.
std::int16_t MaskFromBytes(const unsigned char* in) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[0] | (in[1] << 8)));
}

}  // namespace

LedSourceControl::LedSourceControl(device::DeviceAccess& dev, records::CDocumentData& doc,
                                   const InstrumentBench& bench, const AcquisitionLoop& acquisition,
                                   ErrorLog& errors)
    : m_dev(dev), m_doc(doc), m_bench(bench), m_acquisition(acquisition), m_errors(errors) {}

// Makes the device current first, since ExecuteLed addresses m_ledDevice and reports failures only
// once m_ledFound is set. With several sources, the last one taken up stays current.
void LedSourceControl::TakeUp(int device) {
    m_ledFound = true;
    m_ledDevice = device;

    ExecuteLed(kLedReadLevels);
    unsigned char mask[device::kLedMaskScratch] = {};
    // The buffer starts with the document's mask, so bytes the device does not fill keep their old
    // value instead of becoming zero.
    MaskToBytes(static_cast<std::int16_t>(m_doc.m_ledSwitch), mask);
    m_dev.GetDeviceLEDSW(device, mask);
    m_doc.m_ledSwitch = static_cast<std::uint16_t>(MaskFromBytes(mask));
    m_ledSwitchState = static_cast<std::int16_t>(m_doc.m_ledSwitch);

    if (m_bench.Caps(device).ledNames) {
        ReadLedNames();
    }
}

// Without a run going, the order is: read the switches, write the levels, write the switches. A
// document mask of zero ends it after the read, and nothing is written.
void LedSourceControl::InitialUpdate() {
    if (m_acquisition.Running()) {
        m_pendingLed = kLedReadSwitches;
    } else {
        ExecuteLed(kLedReadSwitches);
    }
    if (m_doc.m_ledSwitch != 0) {
        RequestLed(kLedWriteLevels);
        // Both the immediate and the deferred write send the document's mask, and the LED check
        // box shows what was sent rather than what was read before.
        m_ledSwitchState = static_cast<std::int16_t>(m_doc.m_ledSwitch);
        RequestLed(kLedWriteSwitches);
    }
}

void LedSourceControl::ExecuteLed(LedRequest code) {
    // Without an LED source the library refuses these calls and nothing is lost; with one, a
    // call it did not answer must not pass for done (a read would leave the old values showing).
    const int kind = m_bench.Kind(m_ledDevice);
    const int levelBytes = device::LedCount(kind);
    const int maskBytes = device::LedMaskBytes(kind);
    const auto check = [&](bool ok, ErrorCode error, const char* what) {
        if (m_ledFound && !ok) {
            m_errors.Report(error, m_ledDevice, {}, what);
        }
    };
    switch (code) {
        case kLedReadLevels: {
            unsigned char levels[device::kLedLevelScratch] = {};
            // Loaded with the present levels first, so entries the reply does not fill come back
            // unchanged. The scratch buffer must hold at least as many entries as m_ledLevel.
            std::copy(m_doc.m_ledLevel.begin(), m_doc.m_ledLevel.end(), levels);
            const int n = m_dev.GetDeviceLED(m_ledDevice, levels);
            std::copy_n(levels, m_doc.m_ledLevel.size(), m_doc.m_ledLevel.begin());
            // Reads are judged by length against what this kind should send, whereas writes only
            // need a positive result.
            check(n >= levelBytes, ErrorCode::DeviceNotAnswering,
                  "the LED levels could not be read");
            break;
        }
        case kLedWriteLevels: {
            unsigned char levels[device::kLedLevelScratch] = {};
            std::copy(m_doc.m_ledLevel.begin(), m_doc.m_ledLevel.end(), levels);
            check(m_dev.SetDeviceLED(m_ledDevice, levels) > 0, ErrorCode::LedWrite,
                  "the LED levels were not taken");
            break;
        }
        case kLedReadSwitches: {
            unsigned char mask[device::kLedMaskScratch] = {};
            MaskToBytes(m_ledSwitchState, mask);
            const int n = m_dev.GetDeviceLEDSW(m_ledDevice, mask);
            // Only the switch state takes the reply; the document's mask stays, so it can still be
            // sent when the LEDs are switched on again.
            m_ledSwitchState = MaskFromBytes(mask);
            check(n >= maskBytes, ErrorCode::DeviceNotAnswering,
                  "the LED switches could not be read");
            break;
        }
        case kLedWriteSwitches: {
            unsigned char mask[device::kLedMaskScratch] = {};
            MaskToBytes(m_ledSwitchState, mask);
            check(m_dev.SetDeviceLEDSW(m_ledDevice, mask) > 0, ErrorCode::LedWrite,
                  "the LED switches were not taken");
            break;
        }
        case kLedNone:
            break;
    }
}

// There is room for one waiting code, so a newer request takes the place of an older one. The
// values themselves are not stored with it: ExecuteLed takes levels and mask as they stand when it
// runs.
void LedSourceControl::RequestLed(LedRequest code) {
    if (m_acquisition.Running()) {
        m_pendingLed = code;
    } else {
        ExecuteLed(code);
    }
}

// Called from the acquisition tick after the spectra are in. The code is cleared whether or not
// the device took the call, so a failed request is reported but not repeated.
void LedSourceControl::RunPending() {
    if (m_pendingLed != kLedNone) {
        ExecuteLed(static_cast<LedRequest>(m_pendingLed));
        m_pendingLed = kLedNone;
    }
}

// Switching off sends 0 but leaves the document's mask alone. With mask 5, off sends 0 and on
// sends 5 again.
void LedSourceControl::SetLedSwitch(bool checked) {
    m_ledSwitchState = checked ? static_cast<std::int16_t>(m_doc.m_ledSwitch) : std::int16_t{0};
    RequestLed(kLedWriteSwitches);
}

// A list shorter than the document's replaces only the leading levels, and surplus entries are
// ignored. The full set is sent in either case.
void LedSourceControl::SetLedLevels(std::span<const std::uint8_t> levels) {
    const std::size_t n = std::min(levels.size(), m_doc.m_ledLevel.size());
    std::copy_n(levels.begin(), n, m_doc.m_ledLevel.begin());
    RequestLed(kLedWriteLevels);
}

void LedSourceControl::SetLedMask(std::uint16_t mask) {
    m_doc.m_ledSwitch = mask;
    m_ledSwitchState = static_cast<std::int16_t>(mask);
    RequestLed(kLedWriteSwitches);
}

// The device takes all names as one block, so names beyond those given are sent again from the
// document. The document keeps the new names even if the write fails.
bool LedSourceControl::SetLedNames(std::span<const std::string> names) {
    const std::size_t n = std::min(names.size(), static_cast<std::size_t>(device::kLedNamedCount));
    for (std::size_t j = 0; j < n; ++j) {
        m_doc.m_ledName[j] = device::CutLedName(names[j]);
    }
    std::array<char, device::kLedNameBlock> block{};
    device::EncodeLedNames(
        std::span<const std::string>(m_doc.m_ledName.data(), device::kLedNamedCount), block);
    if (m_dev.SetDeviceLEDName(m_ledDevice, block.data()) <= 0) {
        m_errors.Report(ErrorCode::LedWrite, m_ledDevice, {},
                        "the LED names were not acknowledged");
        return false;
    }
    return true;
}

bool LedSourceControl::ReadLedNames() {
    std::array<char, device::kLedNameBlock> block{};
    const int n = m_dev.GetDeviceLEDName(m_ledDevice, block.data());
    // Only fields the source actually sent are names; the others are not known, and showing
    // the names they had before would pass them off as the source's.
    const int decoded = device::DecodeLedNames(
        block, n, std::span<std::string>(m_doc.m_ledName.data(), device::kLedNamedCount));
    for (int j = decoded; j < device::kLedNamedCount; ++j) {
        m_doc.m_ledName[static_cast<std::size_t>(j)].clear();
    }
    if (decoded < device::kLedNamedCount) {
        m_errors.Report(ErrorCode::DeviceNotAnswering, m_ledDevice, {},
                        "the LED names could not be read");
    }
    return decoded == device::kLedNamedCount;
}

// The device counts in tenths, so 253 becomes 25.3. A result below 2, the size of the short, gives
// no value, which keeps a failed read apart from a true 0.0.
std::optional<double> LedSourceControl::ReadBoardTemperature() {
    short t = 0;
    if (m_dev.GetDeviceLEDTemp(m_ledDevice, &t) < 2) {
        return std::nullopt;
    }
    return t / 10.0;
}

// Accepts only an open device whose kind has LEDs; otherwise the current source stays. Nothing is
// read here, so the document's levels and mask are still those from before.
bool LedSourceControl::SelectLedSource(int device) {
    if (device < 0 || device >= kDeviceSlots || !m_bench.DeviceOpen(device) ||
        device::LedCount(m_bench.Kind(device)) == 0) {
        return false;
    }
    m_ledDevice = device;
    m_ledFound = true;
    return true;
}

// On success the block is left in m_ledBlock, where Fill picks it up. The document's levels and
// mask are not touched.
bool LedSourceControl::ReadLedBlock() {
    if (!device::ReadLedBlock(m_dev, m_ledDevice, m_bench.Kind(m_ledDevice), m_ledBlock)) {
        m_errors.Report(ErrorCode::DeviceNotAnswering, m_ledDevice, {},
                        "the LED levels and switches could not be read");
        return false;
    }
    return true;
}

bool LedSourceControl::WriteLedBlock(const device::LedBlock& block) {
    if (!device::WriteLedBlock(m_dev, m_ledDevice, m_bench.Kind(m_ledDevice), block)) {
        m_errors.Report(ErrorCode::LedWrite, m_ledDevice, {},
                        "the LED levels or switches were not taken");
        return false;
    }
    return true;
}

void LedSourceControl::Fill(Snapshot& out) const {
    out.ledFound = m_ledFound;
    out.ledDevice = m_ledDevice;
    out.pendingLed = m_pendingLed;
    out.ledSwitchState = m_ledSwitchState;
    out.ledLevel = m_doc.m_ledLevel;
    for (std::size_t i = 0; i < out.ledName.size(); ++i) {
        out.ledName[i] = m_doc.m_ledName[i];
    }
    // This is the wanted mask; ledSwitchState above may differ from it, for example 0 while the
    // LEDs are switched off.
    out.ledSwitch = m_doc.m_ledSwitch;
    out.ledBlock = m_ledBlock;
}

}  // namespace korvex::session
