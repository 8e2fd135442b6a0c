#include <string>

#include "device.h"
#include "optical_bench.h"
#include "sim/config.h"

namespace korvex::sim {

std::vector<std::unique_ptr<Instrument>> makeInstruments(std::string_view description,
                                                         std::string& errors) {
    std::vector<std::unique_ptr<Instrument>> instruments;
    // One bench per set: every LED source of the set lights every head of it.
    auto bench = std::make_shared<Bench>();
    for (const DeviceConfig& config : parseDescription(description, errors)) {
        switch (family::familyOf(config.kind)) {
            case Family::Head:
                instruments.push_back(makeHead(config, bench));
                break;
            case Family::LedSource:
                instruments.push_back(makeLedSource(config, bench));
                break;
            case Family::IoBoard:
                instruments.push_back(makeIoBoard(config));
                break;
            case Family::LoadCell:
                instruments.push_back(makeLoadCell(config));
                break;
            case Family::Motor:
                instruments.push_back(makeMotorController(config));
                break;
            case Family::Bldc:
                instruments.push_back(makeBldc(config));
                break;
            case Family::Rs:
                instruments.push_back(makeRsDevice(config));
                break;
            case Family::GData:
                instruments.push_back(makeGDataDevice(config));
                break;
            case Family::SParameter:
                instruments.push_back(makeSParameterDevice(config));
                break;
            case Family::Drone:
                instruments.push_back(makeDroneDevice(config));
                break;
            case Family::None:
                break;  // parseDescription leaves such entries out
        }
    }
    return instruments;
}

std::string devicePath(int index, int kind) {
    return "sim:" + std::to_string(index) + ":kind" + std::to_string(kind);
}

}  // namespace korvex::sim
