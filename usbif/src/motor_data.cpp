// The stepping-motor controller (ASCII commands on slot 0) and the small data devices.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "KorvexUsbIf.h"
#include "core.h"
#include "kinds.h"
#include "motor.h"

using namespace korvex::usbif;
namespace k = korvex::usbif::kinds;

namespace korvex::usbif {

MotorFrame FormatMotorCommand(const char* format, ...) {
    // The frame is sent at its full 50 bytes whatever the text's length, so the zero fill is what
    // follows the command on the wire.
    MotorFrame frame{};
    va_list args;
    va_start(args, format);
    // Text beyond 49 characters would be cut. The longest command here has two letters and three
    // numbers of up to 11 characters, each with a comma: 2 + 3 * 12 = 38.
    std::vsnprintf(frame.data(), frame.size(), format, args);
    va_end(args);
    return frame;
}

int ParseReplyNumber(const char* reply, int available) {
    // Twelve digits overflow 32 bits: accumulate wider, then keep the low 32 bits.
    std::int64_t value = 0;
    std::int64_t sign = 1;
    const int limit = std::min(available, 12);
    for (int i = 0; reply != nullptr && i < limit; ++i) {
        const char ch = reply[i];
        // Blanks and signs are skipped wherever they stand but still use up the 12 characters. "-
        // 42," gives -42, with the comma ending the number.
        if (ch == ' ' || ch == '+') {
            continue;
        }
        if (ch == '-') {
            sign = -1;
            continue;
        }
        if (ch < '0' || ch > '9') {
            break;
        }
        value = value * 10 + (ch - '0');
    }
    // Going through unsigned types keeps the low 32 bits without a signed overflow: 999999999999
    // comes out as -727379969.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sign * value)));
}

}  // namespace korvex::usbif

namespace {

constexpr int kMotorIndex = 0;

// Sends one motor command and reads its reply; false when the motor is not open.
bool MotorExchange(const MotorFrame& frame, char (&reply)[kMotorReplySize], int& count) {
    // The open flag is the only gate for motor commands; the kind was checked once, in GetMotor.
    // When this returns false, `count` is left as it was.
    if (!MotorOpenFlag()) {
        return false;
    }
    std::memset(reply, 0, sizeof reply);
    SlotWriteData(kMotorIndex, frame.data(), kMotorFrameSize);
    count = SlotReadData(kMotorIndex, reply, kMotorReplySize);
    return true;
}

int MotorAction(const MotorFrame& frame) {
    char reply[kMotorReplySize];
    int count = 0;
    // 1 means that the motor was open and the exchange was made. The reply is dropped, so it does
    // not tell whether the controller accepted the command.
    return MotorExchange(frame, reply, count) ? 1 : 0;
}

int MotorQuery(const MotorFrame& frame, int skip, int notOpen) {
    char reply[kMotorReplySize];
    int count = 0;
    if (!MotorExchange(frame, reply, count)) {
        return notOpen;
    }
    // `skip` drops leading reply characters before parsing. A reply no longer than that, including
    // an empty one, gives 0.
    return count > skip ? ParseReplyNumber(reply + skip, count - skip) : 0;
}

constexpr int kAck = 4;

}  // namespace

extern "C" {

int GetMotor(void) {
    // DetectDevice also fills the cached kind that the check at the end relies on, so it has to
    // come first.
    if (DetectDevice(kMotorIndex) == 0) {
        MotorOpenFlag() = false;
        return 0;
    }
    // The controller expects both identity exchanges before its first command.
    char scratch[kMotorFrameSize];
    GetDeviceName(kMotorIndex, scratch, sizeof scratch);
    GetDeviceVersion(kMotorIndex, scratch, sizeof scratch);
    // Any other kind on slot 0 leaves the flag false, which keeps motor text from being sent to
    // it.
    MotorOpenFlag() = CachedKind(kMotorIndex) == k::kMotorController;
    return MotorOpenFlag() ? 1 : 0;
}

int DoMove(int a, int b, int c) {
    // Each argument is followed by a comma, the last one too: DoMove(1, -200, 3) sends
    // "PM1,-200,3,".
    return MotorAction(FormatMotorCommand("PM%d,%d,%d,", a, b, c));
}

int DoOriginal(int a, int b, int c) {
    return MotorAction(FormatMotorCommand("PO%d,%d,%d,", a, b, c));
}

int SetStartSpeed(int speed) {
    return MotorAction(FormatMotorCommand("PV%d,", speed));
}

int SetExcitation(int a, int b) {
    return MotorAction(FormatMotorCommand("PE%d,%d,", a, b));
}

int SetBuzzer(int on) {
    // Only the case of the second letter differs between on and off; any non-zero `on` counts as
    // on.
    return MotorAction(FormatMotorCommand(on != 0 ? "PB," : "Pb,"));
}

int StopSoft(void) {
    // This differs from StopNow only in the case of the second letter, so the case must be kept.
    return MotorAction(FormatMotorCommand("Ps"));
}

int StopNow(void) {
    return MotorAction(FormatMotorCommand("PS"));
}

int GetSwitch(int n) {
    // The command is the same as in GetStatus, but the number is read from the start of the reply.
    // A reply of "1,5" would give 1 here and 5 there. With the motor not open the result is 1,
    // where the other two queries return 0.
    return MotorQuery(FormatMotorCommand("GS%d,", n), 0, 1);
}

int GetOpSwitch(int n) {
    return MotorQuery(FormatMotorCommand("GI%d,", n), 0, 0);
}

int GetStatus(int n) {
    return MotorQuery(FormatMotorCommand("GS%d,", n), 2, 0);
}

int CloseMotor(void) {
    // The flag check keeps this from closing slot 0 when it holds some other instrument. The
    // result is 1 either way.
    if (MotorOpenFlag()) {
        CloseDevice(kMotorIndex);
        MotorOpenFlag() = false;
    }
    return 1;
}

int SetBLDC_PWM(int index, int value) {
    if (!KindIn(index, k::kBldc)) {
        return 0;
    }
    // The value goes low byte first and is padded to four bytes: 300 is sent as 44, 1, 0, 0.
    return command(index, Frame('d', 4).u8(value % 256).u8(value / 256).zeros(2), kAck);
}

static int ReadBldc(int index, char letter, int* value) {
    if (!KindIn(index, k::kBldc) || value == nullptr) {
        return 0;
    }
    // Bytes a short reply leaves out read as zero, and `*value` is written even when nothing came
    // back.
    std::uint8_t reply[4] = {};
    const int count = exchange(index, Frame(letter, 0), reply, sizeof reply);
    *value = Le32At(reply);
    return count;
}

int GetBLDC_PWM(int index, int* value) {
    return ReadBldc(index, 'D', value);
}

int GetBLDC_RND(int index, int* value) {
    return ReadBldc(index, 'F', value);
}

int SetRS(int index, const char* text) {
    if (!KindIn(index, k::kRs) || text == nullptr) {
        return 0;
    }
    // Two bytes of the frame are its header, so longer text is cut to kMaxFrame - 2 characters
    // without an error. The NUL is not sent; the length travels in the header.
    const int n = static_cast<int>(strnlen(text, kMaxFrame - 2));
    return command(index, Frame('d', n).bytes(text, n), kAck);
}

int GetRS(int index, char* text) {
    if (!KindIn(index, k::kRs) || text == nullptr) {
        return 0;
    }
    // A full reply of 64 bytes plus the terminator means `text` must hold 65 bytes. An empty reply
    // leaves an empty string.
    char reply[64];
    const int count = exchange(index, Frame('D', 0), reply, sizeof reply);
    std::memcpy(text, reply, static_cast<std::size_t>(count));
    text[count] = '\0';
    return count;
}

int GetGData(int index, float* values) {
    if (!KindIn(index, k::kGData) || values == nullptr) {
        return 0;
    }
    std::uint8_t reply[64] = {};
    const int count = exchange(index, Frame('D', 0), reply, sizeof reply);
    // Only words that arrived are converted: an odd last byte is dropped and later entries of
    // `values` keep their contents. A full reply fills 32 floats, so the caller needs room for
    // that many.
    for (int i = 0; i < count / 2; ++i) {
        const std::uint16_t word = Le16At(reply + 2 * i);
        const auto s = static_cast<float>(static_cast<std::int16_t>(word));
        // Word 3 must be tested before the i < 8 case, which would otherwise take it. A raw 4100
        // there gives 26.0; in the other words below 8 a signed 16384 gives 1.0; from word 8 on
        // the raw word is unsigned, and 32768 gives 2.048.
        if (i == 3) {
            values[i] = (s - 4000.0f) / 100.0f + 25.0f;
        } else if (i < 8) {
            values[i] = s / 16384.0f;
        } else {
            values[i] = static_cast<float>(word) * 4.096f / 65536.0f;
        }
    }
    return count;
}

int GetSParameter(int index, void* parameters40) {
    if (!KindIn(index, k::kSParameter) || parameters40 == nullptr) {
        return 0;
    }
    return exchange(index, Frame('P', 0), parameters40, 40);
}

int SetSParameter(int index, const void* parameters40) {
    if (!KindIn(index, k::kSParameter) || parameters40 == nullptr) {
        return 0;
    }
    return command(index, Frame('p', 0).bytes(parameters40, 40), 64);
}

int GetSData(int index, float* values3) {
    if (!KindIn(index, k::kSParameter) || values3 == nullptr) {
        return 0;
    }
    std::uint8_t reply[6] = {};
    const int count = exchange(index, Frame('D', 0), reply, sizeof reply);
    // All three values are written whatever the count, so missing words become 0. A raw -1500
    // gives -1.5.
    for (int i = 0; i < 3; ++i) {
        values3[i] = static_cast<float>(static_cast<std::int16_t>(Le16At(reply + 2 * i))) / 1000.0f;
    }
    return count;
}

int GetDroneData(int index, void* data3024) {
    if (!KindIn(index, k::kDroneData) || data3024 == nullptr) {
        return 0;
    }
    // The block is requested as a single read of 3024 bytes straight into `data3024`. A shorter
    // reply shows only in the returned count.
    return exchange(index, Frame('D', 0), data3024, 3024);
}

}  // extern "C"
