/*
 * Builds the set of virtual instruments that a text description asks for and forms the path string
 * for a device. Each parsed entry goes to the factory of its family, in the order of the
 * description, and heads and LED sources also receive the one bench through which light passes
 * between them.
 */
#include <string>

#include "device.h"
#include "optical_bench.h"
#include "sim/config.h"

namespace korvex::sim {

std::vector<std::unique_ptr<Instrument>> MakeInstruments(std::string_view description,
                                                         std::string& errors) {
    std::vector<std::unique_ptr<Instrument>> instruments;
    // One bench per set: every LED source of the set lights every head of it.
    auto bench = std::make_shared<Bench>();
    // The same errors string is handed to the parser; nothing is added to it here.
    for (const DeviceConfig& config : ParseDescription(description, errors)) {
        switch (family::FamilyOf(config.kind)) {
            case Family::Head:
                // The pointer is copied, not moved, since later entries need it too. The
                // instruments that hold it keep the bench alive after this function returns.
                instruments.push_back(MakeHead(config, bench));
                break;
            case Family::LedSource:
                instruments.push_back(MakeLedSource(config, bench));
                break;
            case Family::IoBoard:
                instruments.push_back(MakeIoBoard(config));
                break;
            case Family::LoadCell:
                instruments.push_back(MakeLoadCell(config));
                break;
            case Family::Motor:
                instruments.push_back(MakeMotorController(config));
                break;
            case Family::Bldc:
                instruments.push_back(MakeBldc(config));
                break;
            case Family::Rs:
                instruments.push_back(MakeRsDevice(config));
                break;
            case Family::GData:
                instruments.push_back(MakeGDataDevice(config));
                break;
            case Family::SParameter:
                instruments.push_back(MakeSParameterDevice(config));
                break;
            case Family::Drone:
                instruments.push_back(MakeDroneDevice(config));
                break;
            case Family::None:
                break;  // parseDescription leaves such entries out
        }
    }
    return instruments;
}

// Index 0 and kind 33 give "sim:0:kind33".
std::string SimDevicePath(int index, int kind) {
    return "sim:" + std::to_string(index) + ":kind" + std::to_string(kind);
}

}  // namespace korvex::sim
