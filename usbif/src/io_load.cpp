// Byte-wide I/O and PWM channels, and the load cells.
#include "KorvexUsbIf.h"
#include "core.h"
#include "kinds.h"

using namespace korvex::usbif;
namespace k = korvex::usbif::kinds;

namespace {

constexpr int kAckCapacity = 4;
constexpr int kFillerBytes = 8;

// The byte-channel reads store the first reply byte whatever the count.
int ReadChannel(int index, char letter, int channel, int* value) {
    if (!KindIn(index, k::kIoAndPwm) || value == nullptr) {
        return 0;
    }
    // With the buffer zeroed, an empty reply stores 0. Only the returned count separates a channel
    // that reads 0 from a device that did not answer.
    std::uint8_t reply[4] = {};
    const int count = exchange(index, Frame(letter, 2).u8(channel).u8(0), reply, sizeof reply);
    *value = reply[0];
    return count;
}

int WriteChannel(int index, char letter, int channel, int value) {
    if (!KindIn(index, k::kIoAndPwm)) {
        return 0;
    }
    // The frame has the same shape as in ReadChannel, with the value in place of the zero byte.
    return command(index, Frame(letter, 2).u8(channel).u8(value), kAckCapacity);
}

}  // namespace

extern "C" {

// The upper-case letter reads a channel and its lower-case twin writes it; 'Y' and 'y' do the same
// for PWM.
int GetDeviceIO(int index, int channel, int* value) {
    return ReadChannel(index, 'X', channel, value);
}

int SetDeviceIO(int index, int channel, int value) {
    return WriteChannel(index, 'x', channel, value);
}

int GetDevicePWM(int index, int channel, int* value) {
    return ReadChannel(index, 'Y', channel, value);
}

int SetDevicePWM(int index, int channel, int value) {
    return WriteChannel(index, 'y', channel, value);
}

int GetDeviceLoad(int index, int channel, void* value4) {
    if (!KindIn(index, k::kLoadCell) || value4 == nullptr) {
        return 0;
    }
    return exchange(index, Frame('L', 2).u8(channel).zeros(3), value4, 4);
}

int SetDeviceLoad(int index, int channel, int value) {
    if (!KindIn(index, k::kLoadCell)) {
        return 0;
    }
    // The channel and three zeros fill four bytes, so the value starts on the fifth: 1000 follows
    // as E8 03 00 00.
    return command(index, Frame('l', 2).u8(channel).zeros(3).le32(value), kAckCapacity);
}

int GetDeviceLoadData(int index, void* data) {
    if (!KindIn(index, k::kLoadData) || data == nullptr) {
        return 0;
    }
    // The reply size comes from the family table for the cached kind, so `data` must be sized for
    // the kind in the slot. This is the one load export that both load-cell kinds pass.
    return exchange(index, Frame('D', 2), data,
                    korvex::family::FactsOf(CachedKind(index)).loadBytes);
}

int SetDeviceLoadTare(int index) {
    if (!KindIn(index, k::kLoadCell)) {
        return 0;
    }
    return command(index, Frame('t', 0).zeros(kFillerBytes), kAckCapacity);
}

int SetDeviceLoadCalib(int index, int value) {
    if (!KindIn(index, k::kLoadCell)) {
        return 0;
    }
    return command(index, Frame('c', 2).le32(value), kAckCapacity);
}

int SetDeviceLoadFix(int index) {
    // The gate matters because the letter is shared: 's' also starts a head's frame and sets the
    // switch mask of an LED source.
    if (!KindIn(index, k::kLoadCell)) {
        return 0;
    }
    return command(index, Frame('s', 0).zeros(kFillerBytes), kAckCapacity);
}

}  // extern "C"
