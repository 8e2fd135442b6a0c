// Every export of the library called once for one device index, each output buffer a heap block
// of exactly the size the export is documented to fill (a write past one is AddressSanitizer's
// to catch), and every result handed to `check` with the most it may be. Shared by the hostile
// device tests and the fuzz target of the transport.
#pragma once

#include <KorvexUsbIf.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "korvex/family.h"

namespace korvex::testing {

// A heap block of exactly `n` elements, filled with a byte pattern.
template <typename T>
std::unique_ptr<T[]> ExactBlock(int n) {
    auto p = std::make_unique<T[]>(static_cast<std::size_t>(n));
    std::memset(p.get(), 0x5A, sizeof(T) * static_cast<std::size_t>(n));
    return p;
}

// `check(what, result, most)`: `result` of export `what` must not exceed `most`. `round` varies
// the lengths, addresses and channels the caller chooses. The kind the library caches for
// `index` now sizes the LED and load buffers.
template <typename Check>
void CallEveryExport(int index, int round, int kind, Check&& check) {
    namespace fam = korvex::family;
    const fam::LedBlock led = fam::LedBlockOf(kind);
    const auto atLeastOne = [](int n) { return std::max(n, 1); };
    const int n = 1 + round % 70;  // caller-chosen lengths, small and beyond a frame

    {
        auto out = ExactBlock<unsigned char>(n);
        check("WriteData", WriteData(index, out.get(), n), n);
        check("ReadData", ReadData(index, out.get(), n), n);
    }
    {
        auto text = ExactBlock<char>(n);
        check("GetName", GetName(index, text.get(), n), n);
        check("GetVersionStr", GetVersionStr(index, text.get(), n), n);
        check("GetDeviceName", GetDeviceName(index, text.get(), n), n);
        check("GetDeviceVersion", GetDeviceVersion(index, text.get(), n), n);
    }
    const int k = GetDeviceKind(index);
    check("GetDeviceKind", k, fam::kMaxKind);
    check("GetDeviceKind (not negative)", -k, 0);

    auto exposure = ExactBlock<double>(1);
    check("GetDeviceExposure", GetDeviceExposure(index, exposure.get()), 4);
    check("SetDeviceExposure", SetDeviceExposure(index, 1000.0 * round), 4);
    auto frame = ExactBlock<unsigned short>(fam::kPixelSlots);
    check("GetDeviceData", GetDeviceData(index, frame.get()), 2 * fam::kPixelSlots);
    auto real = ExactBlock<float>(fam::kPixelSlots);
    check("GetDeviceRealData", GetDeviceRealData(index, real.get()), fam::kRealFrameBytes);
    {
        auto memory = ExactBlock<unsigned char>(n);
        check("GetDeviceEeprom", GetDeviceEeprom(index, round * 37, memory.get(), n), n);
        check("GetDeviceSerialNo", GetDeviceSerialNo(index, memory.get(), n), n);
        const int written = std::min(n, fam::kMaxFrame - 4);
        check("SetDeviceEeprom", SetDeviceEeprom(index, round, memory.get(), written),
              fam::kMaxFrame);
        check("SetDeviceSerialNo", SetDeviceSerialNo(index, memory.get(), written), fam::kMaxFrame);
        auto record = ExactBlock<unsigned char>(fam::kCalibrationRecordBytes);
        check("GetDeviceComp", GetDeviceComp(index, record.get()), fam::kCalibrationRecordBytes);
        check("SetDeviceComp", SetDeviceComp(index, record.get()), fam::kMaxFrame);
    }
    auto word = ExactBlock<int>(1);
    check("GetDeviceOffset", GetDeviceOffset(index, word.get()), 4);
    check("SetDeviceOffset", SetDeviceOffset(index, round), 4);
    auto temperature = ExactBlock<short>(1);
    check("GetDeviceTemp", GetDeviceTemp(index, temperature.get()), 2);
    check("GetDeviceLEDTemp", GetDeviceLEDTemp(index, temperature.get()), 2);
    {
        auto levels = ExactBlock<unsigned char>(atLeastOne(led.levelBytes));
        check("GetDeviceLED", GetDeviceLED(index, levels.get()), led.levelBytes);
        check("SetDeviceLED", SetDeviceLED(index, levels.get()), 2 * led.banks);
        auto mask = ExactBlock<unsigned char>(atLeastOne(led.maskBytes));
        check("GetDeviceLEDSW", GetDeviceLEDSW(index, mask.get()), led.maskBytes);
        check("SetDeviceLEDSW", SetDeviceLEDSW(index, mask.get()), 2);
        auto v = ExactBlock<unsigned short>(1);
        auto c = ExactBlock<unsigned short>(1);
        check("GetDeviceLEDVC", GetDeviceLEDVC(index, v.get(), c.get()), 4);
        auto names = ExactBlock<char>(fam::kLedNamesBytes);
        check("GetDeviceLEDName", GetDeviceLEDName(index, names.get()), fam::kLedNamesBytes);
        check("SetDeviceLEDName", SetDeviceLEDName(index, names.get()), 2);
    }

    const int channel = round % 300 - 20;  // channels outside a byte's range included
    check("GetDeviceIO", GetDeviceIO(index, channel, word.get()), 4);
    check("SetDeviceIO", SetDeviceIO(index, channel, round), 4);
    check("GetDevicePWM", GetDevicePWM(index, channel, word.get()), 4);
    check("SetDevicePWM", SetDevicePWM(index, channel, round), 4);
    {
        auto load = ExactBlock<unsigned char>(4);
        check("GetDeviceLoad", GetDeviceLoad(index, channel, load.get()), 4);
        const int loadBytes = fam::FactsOf(kind).loadBytes;
        auto data = ExactBlock<unsigned char>(atLeastOne(loadBytes));
        check("GetDeviceLoadData", GetDeviceLoadData(index, data.get()), loadBytes);
    }
    check("SetDeviceLoad", SetDeviceLoad(index, channel, round), 4);
    check("SetDeviceLoadTare", SetDeviceLoadTare(index), 4);
    check("SetDeviceLoadCalib", SetDeviceLoadCalib(index, round), 4);
    check("SetDeviceLoadFix", SetDeviceLoadFix(index), 4);

    check("SetBLDC_PWM", SetBLDC_PWM(index, round), 4);
    check("GetBLDC_PWM", GetBLDC_PWM(index, word.get()), 4);
    check("GetBLDC_RND", GetBLDC_RND(index, word.get()), 4);
    {
        const std::string sent(static_cast<std::size_t>(n), 'r');
        check("SetRS", SetRS(index, sent.c_str()), 4);
        auto text = ExactBlock<char>(65);
        const int count = GetRS(index, text.get());
        check("GetRS", count, 64);
        check("GetRS (not negative)", -count, 0);
        if (kind == fam::kRsDevice && count >= 0 && count <= 64) {
            check("GetRS (terminated)", text[count] == '\0' ? 0 : 1, 0);
        }
    }
    auto gdata = ExactBlock<float>(32);
    check("GetGData", GetGData(index, gdata.get()), 64);
    auto parameters = ExactBlock<unsigned char>(40);
    check("GetSParameter", GetSParameter(index, parameters.get()), 40);
    check("SetSParameter", SetSParameter(index, parameters.get()), 64);
    auto sdata = ExactBlock<float>(3);
    check("GetSData", GetSData(index, sdata.get()), 6);
    auto drone = ExactBlock<unsigned char>(3024);
    check("GetDroneData", GetDroneData(index, drone.get()), 3024);
}

// The motor exports keep their own buffers (device index 0 only); each answers 0 or 1.
template <typename Check>
void CallMotorExports(int round, Check&& check) {
    GetMotor();
    for (const int r : {DoMove(round, -round, 7), DoOriginal(1, 2, 3), SetStartSpeed(round),
                        SetExcitation(round, 1), SetBuzzer(round % 2), StopSoft(), StopNow()}) {
        check("motor command", r, 1);
        check("motor command (not negative)", -r, 0);
    }
    GetSwitch(round % 4);
    GetOpSwitch(round % 4);
    GetStatus(round % 4);
    const int closed = CloseMotor();
    check("CloseMotor", closed, 1);
    check("CloseMotor (answers 1)", -closed, -1);
}

}  // namespace korvex::testing
