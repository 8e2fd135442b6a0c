// lvtool udev-rule: a udev rules file that lets the user at the seat open the instruments
// plugged in now, for instruments whose ids the shipped rule does not cover.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "KorvexUsbIf.h"
#include "common.h"
#include "usbif/usb_path.h"

namespace lvtool {
namespace {

constexpr int kDeviceIndices = 10;
constexpr int kPathCapacity = 260;

// The ids of every instrument the library lists. A device it lists but cannot open (no
// permission yet) still leaves its path in the slot, and that is the device that needs the
// rule most.
std::set<std::pair<unsigned, unsigned>> InstrumentIds() {
    std::set<std::pair<unsigned, unsigned>> ids;
    for (int i = 0; i < kDeviceIndices; ++i) {
        const bool opened = DetectDevice(i) == 1;
        char buffer[kPathCapacity] = {};
        const int length = GetName(i, buffer, kPathCapacity - 1);
        std::string path(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
        if (opened) {
            CloseDevice(i);
        }
        // Past the last device the slot keeps the path it held before: none, in a fresh process.
        if (path.empty()) {
            break;
        }
        if (const auto usb = korvex::transport::UsbPathIdsOf(path)) {
            ids.emplace(usb->vendor, usb->product);
        }
    }
    return ids;
}

std::string rules(const std::set<std::pair<unsigned, unsigned>>& ids) {
    std::string text =
        "# Korvex instruments: access for the user logged in at the seat.\n"
        "# Written by \"lvtool udev-rule\" for the instruments plugged in at the time.\n";
    char line[160];
    for (const auto& [vendor, product] : ids) {
        std::snprintf(line, sizeof line,
                      "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", "
                      "ATTR{idProduct}==\"%04x\", TAG+=\"uaccess\"\n",
                      vendor, product);
        text += line;
    }
    return text;
}

// Written beside the target and renamed over it, so an existing rules file is never left
// half written.
void WriteTextFile(const std::string& fileName, const std::string& text) {
    const std::string aside = fileName + ".tmp";
    std::FILE* f = std::fopen(aside.c_str(), "wb");
    if (f == nullptr) {
        throw Failure("cannot write " + aside + ": " + std::strerror(errno));
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(aside.c_str(), fileName.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(aside.c_str());
        throw Failure("cannot write " + fileName + ": " + reason);
    }
}

}  // namespace

void RegisterUdevCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "udev-rule",
        "Write a udev rule giving the user at the seat access to the instruments plugged in "
        "(run it as root, so that devices nobody may open yet can be asked what they are)");
    auto output = std::make_shared<std::string>();
    cmd->add_option("-o,--output", *output,
                    "rules file to write, e.g. /etc/udev/rules.d/70-korvex-instruments.rules "
                    "(default: standard output)");
    cmd->callback([output] {
        if (const char* sim = std::getenv("KORVEX_SIM"); sim != nullptr && *sim != '\0') {
            throw UsageError("virtual instruments (KORVEX_SIM) need no udev rule; unset it");
        }
        const auto ids = InstrumentIds();
        if (ids.empty()) {
            throw Failure(
                "no USB instruments found. A device this user may not open cannot be asked "
                "what it is: run \"sudo lvtool udev-rule\", or name the device's ids in "
                "KORVEX_USB_IDS=vvvv:pppp");
        }
        const std::string text = rules(ids);
        if (output->empty()) {
            std::fputs(text.c_str(), stdout);
            return;
        }
        WriteTextFile(*output, text);
        std::fprintf(stderr,
                     "lvtool: wrote %s; apply it with \"udevadm control --reload && udevadm "
                     "trigger\" and plug the instruments in again\n",
                     output->c_str());
    });
}

}  // namespace lvtool
