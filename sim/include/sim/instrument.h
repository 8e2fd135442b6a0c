// One virtual instrument: the device logic behind a pair of bulk pipes. The
// virtual backend puts it behind the library's transport; the USB emulation tests put it behind
// emulated endpoints. It never blocks: a frame in, at most one pending reply out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::sim {

class Bench;  // the light shared by the instruments of one set

class Instrument {
public:
    virtual ~Instrument() = default;

    // Kind code answered to 'K'.
    virtual int kind() const = 0;

    // The 18-byte USB device descriptor.
    virtual void DeviceDescriptor(std::uint8_t (&out)[18]) const = 0;

    // A command frame arrives on bulk OUT; returns the bytes accepted (0 when the device is
    // gone). An unknown command is accepted and leaves no reply.
    virtual int receive(const std::uint8_t* frame, int length) = 0;

    // Bulk IN: moves up to `capacity` bytes of the pending reply into `buffer` and returns
    // the count, or -1 when no reply is pending or the device stalls (the host's read then
    // runs into its time-out). 0 when the device is gone. A garbling device may claim more
    // than `capacity` (it never writes more): the host has to bound what it is told.
    virtual int reply(std::uint8_t* buffer, int capacity) = 0;

    // Real time a reply takes to be ready, in microseconds (0 unless paced in real time).
    virtual long long ReplyDelayUs() const { return 0; }

    // True once an `unplug_after` count has run out.
    virtual bool unplugged() const = 0;
};

// Builds the instruments of a KORVEX_SIM description ("demo", or comma-separated entries
// "KIND[:option...]"). Malformed entries are reported, one line each, on `errors` and left out.
// The LED sources of one call light the heads of the same call; the instruments keep their
// state (exposure, memory, levels...) for as long as they live.
//
// Options of an entry: serial=TEXT, version=TEXT, name=TEXT, erased (heads), seed=N,
// noise=0|1, unplug_after=N, stall_after=N, pace=real|fast (heads), garble=P (a reply is
// random in length and bytes with probability P), cal=NM (heads: A0 of the head's own record
// lies NM off its built-in row; 0.4 unless given).
std::vector<std::unique_ptr<Instrument>> MakeInstruments(std::string_view description,
                                                         std::string& errors);

// The readable, stable path of the virtual device at `index`, such as "sim:0:kind4".
std::string SimDevicePath(int index, int kind);

}  // namespace korvex::sim
