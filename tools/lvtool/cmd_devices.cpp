// lvtool devices: the instruments detection would find, one line or one JSON object each.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KorvexUsbIf.h"
#include "common.h"
#include "device/head_io.h"
#include "model/kind_table.h"

namespace lvtool {
namespace {

// Indices 0 to 9 are probed, the range the subcommand's help text promises, so the two change
// together.
constexpr int kDeviceIndices = 10;
constexpr int kPathCapacity = 260;

// One detected instrument with its strings as the device gave them. The serial stays empty for a
// kind that is not a head.
struct FoundDevice {
    int index = 0;
    int kind = 0;
    std::string model;
    std::string name;
    std::string version;
    std::string serial;
    std::string path;
};

// Device replies go to a terminal: control characters and stray bytes (an erased head's memory
// reads 0xFF) would garble it.
std::string printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The cast matters where char is signed: 0xFF would otherwise compare as -1. Each byte of
        // a multi-byte character becomes its own question mark.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            c = '?';
        }
    }
    return out;
}

// Tries each index in turn and gathers what the instrument there reports, so the result is in
// index order. An index where DetectDevice returns anything but 1 is skipped, and gaps between
// instruments are fine.
std::vector<FoundDevice> ProbeDevices() {
    std::vector<FoundDevice> found;
    korvex::device::LibraryDeviceAccess dev;
    for (int i = 0; i < kDeviceIndices; ++i) {
        if (DetectDevice(i) != 1) {
            continue;
        }
        FoundDevice d;
        d.index = i;
        char buffer[kPathCapacity] = {};
        d.name = korvex::device::ReadDeviceName(dev, i);
        d.version = korvex::device::ReadDeviceVersion(dev, i);
        d.kind = GetDeviceKind(i);
        d.model = std::string(korvex::model::ModelName(d.kind));
        if (korvex::model::IsHead(d.kind)) {
            d.serial = korvex::device::ReadSerial(dev, i);
        }
        const int pathLength = GetName(i, buffer, kPathCapacity - 1);
        d.path.assign(buffer, static_cast<std::size_t>(pathLength));
        found.push_back(std::move(d));
        // Closed only after the last read from this index, since the name, version, serial and
        // path above are all asked of it first.
        CloseDevice(i);
    }
    return found;
}

// Only the table filters its strings through printable; PrintJson passes them on and leaves the
// escaping to the JSON library.
void PrintTable(const std::vector<FoundDevice>& devices) {
    if (devices.empty()) {
        std::printf("No instruments found.\n");
        return;
    }
    std::printf("%-5s  %-4s  %-9s  %-16s  %-8s  %-9s  %s\n", "index", "kind", "model", "name",
                "version", "serial", "path");
    for (const FoundDevice& d : devices) {
        std::printf("%-5d  %-4d  %-9s  %-16s  %-8s  %-9s  %s\n", d.index, d.kind, d.model.c_str(),
                    printable(d.name).c_str(), printable(d.version).c_str(),
                    printable(d.serial).c_str(), printable(d.path).c_str());
    }
}

void PrintJson(const std::vector<FoundDevice>& devices) {
    // Keys in the order a reader expects them, not sorted.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const FoundDevice& d : devices) {
        // The library turns a list of pairs that each begin with a string into an object, so this
        // adds one object per device.
        list.push_back({{"index", d.index},
                        {"kind", d.kind},
                        {"model", d.model},
                        {"name", d.name},
                        {"version", d.version},
                        {"serial", d.serial},
                        {"path", d.path}});
    }
    // A device may send bytes that are not UTF-8; they must not abort the listing.
    std::printf("%s\n",
                list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

void RegisterDevicesCommand(CLI::App& app) {
    auto* cmd =
        app.add_subcommand("devices", "List the instruments found at device indices 0 to 9");
    // The flag is bound by reference and filled during parsing, after this function has returned.
    // The callback's copy of the pointer keeps it alive until then.
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json,
                  "Print a JSON array of {index, kind, model, name, version, "
                  "serial, path}");
    cmd->callback([json] {
        const std::vector<FoundDevice> devices = ProbeDevices();
        if (*json) {
            PrintJson(devices);
        } else {
            PrintTable(devices);
        }
    });
}

}  // namespace lvtool
