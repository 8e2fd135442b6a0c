// The devices the desktop program never connects: I/O board, load cells, motor controller,
// BLDC controller, RS device, G-data, S-parameter and drone-data devices.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "device.h"

namespace korvex::sim {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Clamps before the cast so that a value out of range sticks at the limit instead of wrapping:
// 40000 becomes 32767.
std::int16_t saturate16(double v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// Takes an int so that signed words and unsigned ones up to 65535 both fit: -2 goes out as FE FF,
// 52800 as 40 CE.
void PutLe16(std::uint8_t* out, int v) {
    out[0] = static_cast<std::uint8_t>(v & 0xFF);
    out[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void PutLe32(std::uint8_t* out, std::int32_t v) {
    // Shifting the unsigned copy sends a negative number as its two's complement bytes, lowest
    // first.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
    }
}

// Kind 9: six analog inputs less an offset, byte-wide digital channels and PWM outputs.
class IoBoard final : public Device {
public:
    explicit IoBoard(const DeviceConfig& config) : Device(config, "KVX-IO") {}

protected:
    void handle(const FrameView& f) override {
        switch (f.letter()) {
            case 'D': {
                std::uint8_t* out = answer(12);
                // Read once, so that all six channels describe the same instant.
                const double t = UptimeSeconds();
                for (int ch = 0; ch < 6; ++ch) {
                    // Each channel swings around 2048 with its own period, from 20 s on channel 0
                    // to 55 s on channel 5. A PWM value of 100 lifts its channel by 400, which
                    // lets a host see its output come back on an input.
                    double v = 2048.0 + 800.0 * std::sin(kTwoPi * t / (20.0 + 7.0 * ch)) +
                               m_channels.pwm[static_cast<std::size_t>(ch)] * 4.0 - m_offset;
                    if (noisy()) {
                        v += 2.0 * noise().gaussian();
                    }
                    PutLe16(out + 2 * ch, saturate16(v));
                }
                break;
            }
            case 'O':
                AnswerLe32(m_offset);
                break;
            case 'o':
                // The offset fills bytes 2 to 5; a shorter frame changes nothing and is not
                // acknowledged here.
                if (f.has(6)) {
                    m_offset = f.le32(2);
                    acknowledge(f, 2);
                }
                break;
            default:
                // Other letters go to the shared byte-channel handling, which works on the same
                // m_channels whose PWM values feed the inputs above.
                ServeByteChannels(f, m_channels);
                break;
        }
    }

private:
    std::int32_t m_offset = 0;
    ByteChannels m_channels;
};

// Kinds 12 and 24: a force that drifts slowly around a resting load, tared, scaled and held on
// command (kind 24 only streams sixteen samples at a time).
class LoadCell final : public Device {
public:
    explicit LoadCell(const DeviceConfig& config) : Device(config, "KVX-LOAD") {}

protected:
    void handle(const FrameView& f) override {
        // Settings, tare, calibration and hold are gated on this flag, so the streaming kind
        // answers only 'D' here.
        const bool settings = kind() == family::kLoadCell;
        const int dataBytes = family::FactsOf(kind()).loadBytes;
        switch (f.letter()) {
            case 'D':
                if (dataBytes > 4) {
                    std::uint8_t* out = answer(dataBytes);
                    // Each sample is computed afresh, so with noise on the samples of one block
                    // differ unless a value is held.
                    for (int i = 0; i < dataBytes / 4; ++i) {
                        PutLe32(out + 4 * i, value());
                    }
                } else {
                    AnswerLe32(value());
                }
                break;
            case 'L':
                if (settings && f.has(3)) {
                    AnswerLe32(m_settings[f.u8(2)]);
                }
                break;
            case 'l':
                // The index is byte 2 and the value starts at byte 6, so the frame must reach byte
                // 9.
                if (settings && f.has(10)) {
                    m_settings[f.u8(2)] = f.le32(6);
                    acknowledge(f, 2);
                }
                break;
            case 't':
                if (settings) {
                    // The tare is kept in grams before scaling, so a later calibration change
                    // leaves the zero point alone. Dropping the hold lets the next read show the
                    // tared value instead of the frozen one.
                    m_tare = raw();
                    m_held.reset();
                    acknowledge(f, 2);
                }
                break;
            case 'c':
                if (settings && f.has(6)) {
                    m_calibration = f.le32(2);
                    acknowledge(f, 2);
                }
                break;
            case 's':
                if (settings) {
                    // Toggles: the first command freezes the current reading, the next returns to
                    // live values. A calibration sent while a value is held shows only after
                    // release.
                    m_held = m_held ? std::nullopt : std::optional<std::int32_t>(value());
                    acknowledge(f, 2);
                }
                break;
            default:
                break;
        }
    }

private:
    // The load before tare and scale: 250 g, swinging by 3 g every 7 s. Each call draws new noise
    // when noise is on.
    double raw() {
        double grams = 250.0 + 3.0 * std::sin(kTwoPi * UptimeSeconds() / 7.0);
        if (noisy()) {
            grams += 0.05 * noise().gaussian();
        }
        return grams;
    }
    std::int32_t value() {
        if (m_held) {
            return *m_held;
        }
        // With no tare and the initial calibration of 1000, 250 g reads 250000. The clamp keeps
        // the product within 32 bits before the cast, whatever calibration the host sent.
        const double v = (raw() - m_tare) * m_calibration;
        return static_cast<std::int32_t>(std::lround(std::clamp(v, -2.0e9, 2.0e9)));
    }

    double m_tare = 0.0;
    std::int32_t m_calibration = 1000;
    std::optional<std::int32_t> m_held;
    // One entry for each value of the one-byte index, so no range check is needed.
    std::array<std::int32_t, 256> m_settings{};
};

// Kind 15: four axes driven by short ASCII commands; replies are ASCII too.
class MotorController final : public Device {
public:
    explicit MotorController(const DeviceConfig& config) : Device(config, "KVX-MOTOR") {}

protected:
    void handle(const FrameView& f) override {
        // The command is the text before the first NUL of the frame.
        const auto* begin = reinterpret_cast<const char*>(f.bytes());
        const auto* nul = static_cast<const char*>(std::memchr(begin, 0, f.length()));
        const std::string text(begin, nul != nullptr ? nul : begin + f.length());
        // Both substr calls and the op[0] test below rely on at least two characters; anything
        // shorter gets no reply.
        if (text.size() < 2) {
            return;
        }
        int args[3] = {0, 0, 0};
        // The arguments follow the two-letter code directly, so "PM0,100,5," gives n = 3.
        const int n = numbers(text.substr(2), args);
        const std::string op = text.substr(0, 2);
        auto axis = [&](int a) { return a >= 0 && a < kAxes; };
        char out[32];
        if (op == "PM" && n == 3 && axis(args[0])) {
            // Moves are relative and finish at once: two moves of 100 from the origin leave the
            // axis at 200, and the next GS reports it.
            m_position[args[0]] += args[1];
            say("OK,");
        } else if (op == "PO" && n == 3 && axis(args[0])) {
            m_position[args[0]] = 0;
            say("OK,");
        } else if (op == "PV" && n == 1) {
            m_startSpeed = args[0];
            say("OK,");
        } else if (op == "PE" && n == 2) {
            m_excitation = {args[0], args[1]};
            say("OK,");
        } else if (op == "PB" || op == "Pb") {
            m_buzzer = op == "PB";
            say("OK,");
        } else if (op == "Ps" || op == "PS") {
            say("OK,");
        } else if (op == "GS" && n == 1 && axis(args[0])) {
            std::snprintf(out, sizeof out, "GS%d,", m_position[args[0]]);
            say(out);
        } else if (op == "GI" && n == 1 && axis(args[0])) {
            // Operation switch n closes while its axis rests at the origin.
            std::snprintf(out, sizeof out, "%d,", m_position[args[0]] == 0 ? 1 : 0);
            say(out);
        } else if (op[0] == 'P' || op[0] == 'G') {
            // A known code with a wrong argument count or an axis outside 0 to 3 also ends here,
            // since its branch above did not match. Texts that start with another letter get no
            // reply.
            say("NG,");
        }
    }

private:
    static constexpr int kAxes = 4;

    void say(std::string_view text) { AnswerText(text); }

    // Reads up to three comma-separated integers; returns how many.
    static int numbers(const std::string& s, int (&out)[3]) {
        int count = 0;
        const char* p = s.c_str();
        while (count < 3 && *p != '\0') {
            char* end = nullptr;
            const long v = std::strtol(p, &end, 10);
            // A number counts only with a comma after it, so "0,100" yields one argument and
            // "0,100," two. The first malformed one ends the list.
            if (end == p || *end != ',') {
                break;
            }
            // long can be wider than int, so the value is limited before it is narrowed.
            out[count++] = static_cast<int>(std::clamp<long>(v, -2147483647L, 2147483647L));
            p = end + 1;
        }
        return count;
    }

    std::array<int, kAxes> m_position{};
    int m_startSpeed = 100;
    std::array<int, 2> m_excitation{};
    bool m_buzzer = false;
};

// Kind 17: a brushless motor whose speed follows its PWM value.
class Bldc final : public Device {
public:
    explicit Bldc(const DeviceConfig& config) : Device(config, "KVX-BLDC") {}

protected:
    void handle(const FrameView& f) override {
        switch (f.letter()) {
            case 'd':
                if (f.has(4)) {
                    // The host sends remainder and quotient of a division by 256. A negative
                    // quotient tells a negative value; from -255 to -1 the quotient is 0 and
                    // the bytes read as the positive value, which is what the wire carries.
                    const int quotient = static_cast<std::int8_t>(f.u8(3));
                    // For -300 the host sends quotient -1 and remainder -44, which arrives as byte
                    // 212. Taking off 256 restores -44, and -256 - 44 gives -300. A remainder of 0
                    // needs no correction, so -512 stays -2 * 256.
                    int remainder = f.u8(2);
                    if (quotient < 0 && remainder != 0) {
                        remainder -= 256;
                    }
                    m_pwm = quotient * 256 + remainder;
                    acknowledge(f, 2);
                }
                break;
            case 'D':
                AnswerLe32(m_pwm);
                break;
            case 'F': {
                double rpm = 12.0 * m_pwm;
                // A stopped motor reads exactly 0 even with noise on; a value of 100 turns at
                // about 1200 rpm.
                if (noisy() && m_pwm != 0) {
                    rpm += 4.0 * noise().gaussian();
                }
                AnswerLe32(static_cast<std::int32_t>(std::lround(rpm)));
                break;
            }
            default:
                break;
        }
    }

private:
    std::int32_t m_pwm = 0;
};

// Kind 18: a serial line looped back: what is sent comes back on the next read.
class RsDevice final : public Device {
public:
    explicit RsDevice(const DeviceConfig& config) : Device(config, "KVX-RS") {}

protected:
    void handle(const FrameView& f) override {
        switch (f.letter()) {
            case 'd': {
                // The count is limited by what the frame holds after its two leading bytes and by
                // 62. A frame shorter than that makes the difference negative, which the clamp
                // turns into 0.
                const int n = std::clamp(std::min(f.parameter(), f.length() - 2), 0, 62);
                // Replaces text that was not read yet; writes do not add up.
                m_received.assign(reinterpret_cast<const char*>(f.bytes()) + 2,
                                  static_cast<std::size_t>(n));
                acknowledge(f, 2);
                break;
            }
            case 'D':
                AnswerText(m_received);
                // A read uses the text up, so the next one finds it empty until something is sent
                // again.
                m_received.clear();
                break;
            default:
                break;
        }
    }

private:
    std::string m_received;
};

// Kind 20: an inertial unit at rest, slowly turning, with its temperature and analog inputs.
class GDataDevice final : public Device {
public:
    explicit GDataDevice(const DeviceConfig& config) : Device(config, "KVX-GDATA") {}

protected:
    void handle(const FrameView& f) override {
        if (f.letter() != 'D') {
            return;
        }
        const double t = UptimeSeconds();
        const double half = 0.5 * kTwoPi * t / 120.0 / 2.0;
        // Entry 3 only fills its place, since word 3 carries the temperature. The last four keep
        // unit length, as the squares of cosine and sine add up to 1.
        const double values[8] = {0.01, -0.02, 1.0, 0.0, std::cos(half), 0.0, 0.0, std::sin(half)};
        std::uint8_t* out = answer(64);
        for (int i = 0; i < 32; ++i) {
            const double jitter = noisy() ? noise().gaussian() : 0.0;
            int word;
            if (i == 3) {
                const double celsius = 26.0 + 0.5 * std::sin(kTwoPi * t / 600.0);
                // Hundredths of a degree around 25 degrees, which reads 4000; 26 degrees gives
                // 4100.
                word = saturate16((celsius - 25.0) * 100.0 + 4000.0 + 2.0 * jitter);
            } else if (i < 8) {
                // 1.0 is sent as 16384, so the third word of a unit at rest reads about 16384.
                word = saturate16(values[i] * 16384.0 + 4.0 * jitter);
            } else {
                const double volts = 1.0 + 0.1 * (i - 8) + 0.002 * jitter;
                // These words are unsigned, so they bypass saturate16, which would cut them at
                // 32767. The last input, at 3.3 V, gives 52800; PutLe16 sends it unchanged.
                word = static_cast<int>(std::clamp(volts * 65536.0 / 4.096, 0.0, 65535.0));
            }
            PutLe16(out + 2 * i, word);
        }
    }
};

// Kind 25: a 40-byte parameter block and three readings in thousandths.
class SParameterDevice final : public Device {
public:
    explicit SParameterDevice(const DeviceConfig& config) : Device(config, "KVX-SPARAM") {
        // Byte i starts as i, a pattern that shows a host at once whether the block arrives in
        // order. Byte 0 is therefore 0 and the gain below starts at 1.
        for (int i = 0; i < 40; ++i) {
            m_parameters[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        }
    }

protected:
    void handle(const FrameView& f) override {
        switch (f.letter()) {
            case 'P':
                AnswerBytes(m_parameters.data(), 40);
                break;
            case 'p':
                // Two leading bytes and the 40 of the block: a shorter frame leaves the old
                // parameters whole.
                if (f.has(42)) {
                    std::memcpy(m_parameters.data(), f.bytes() + 2, 40);
                    acknowledge(f, 2);
                }
                break;
            case 'D': {
                const double t = UptimeSeconds();
                // The first parameter byte is a percentage on top of 1: a value of 50 gives 1.5,
                // so the first reading then peaks at 2250 instead of 1500.
                const double gain = 1.0 + m_parameters[0] / 100.0;
                const double v[3] = {1.5 * gain * std::cos(kTwoPi * t / 30.0),
                                     -0.25 * gain * std::sin(kTwoPi * t / 30.0), 0.0};
                std::uint8_t* out = answer(6);
                for (int i = 0; i < 3; ++i) {
                    const double jitter = noisy() ? 2.0 * noise().gaussian() : 0.0;
                    PutLe16(out + 2 * i, saturate16(v[i] * 1000.0 + jitter));
                }
                break;
            }
            default:
                break;
        }
    }

private:
    std::array<std::uint8_t, 40> m_parameters{};
};

// Kind 26: one block of a flight log: a sequence number, then 1510 signed samples.
class DroneDevice final : public Device {
public:
    explicit DroneDevice(const DeviceConfig& config) : Device(config, "KVX-DRONE") {}

protected:
    void handle(const FrameView& f) override {
        if (f.letter() != 'D') {
            return;
        }
        // 4 bytes of sequence number and 1510 samples of 2 bytes make 3024.
        std::uint8_t* out = answer(3024);
        PutLe32(out, static_cast<std::int32_t>(m_sequence++));
        for (int i = 0; i < 1510; ++i) {
            const double jitter = noisy() ? 20.0 * noise().gaussian() : 0.0;
            // The sample index counts on from block to block, so the sine, 377 samples long,
            // continues across the boundary. The sequence number has already moved on here, so
            // block 0 starts at index 1510.
            PutLe16(
                out + 4 + 2 * i,
                saturate16(8000.0 * std::sin(kTwoPi * (m_sequence * 1510 + i) / 377.0) + jitter));
        }
    }

private:
    std::uint32_t m_sequence = 0;
};

}  // namespace

// The device classes are local to this source, so these factories are the way to create them; the
// caller owns the result and sees only an Instrument.
std::unique_ptr<Instrument> MakeIoBoard(const DeviceConfig& c) {
    return std::make_unique<IoBoard>(c);
}
std::unique_ptr<Instrument> MakeLoadCell(const DeviceConfig& c) {
    return std::make_unique<LoadCell>(c);
}
std::unique_ptr<Instrument> MakeMotorController(const DeviceConfig& c) {
    return std::make_unique<MotorController>(c);
}
std::unique_ptr<Instrument> MakeBldc(const DeviceConfig& c) {
    return std::make_unique<Bldc>(c);
}
std::unique_ptr<Instrument> MakeRsDevice(const DeviceConfig& c) {
    return std::make_unique<RsDevice>(c);
}
std::unique_ptr<Instrument> MakeGDataDevice(const DeviceConfig& c) {
    return std::make_unique<GDataDevice>(c);
}
std::unique_ptr<Instrument> MakeSParameterDevice(const DeviceConfig& c) {
    return std::make_unique<SParameterDevice>(c);
}
std::unique_ptr<Instrument> MakeDroneDevice(const DeviceConfig& c) {
    return std::make_unique<DroneDevice>(c);
}

}  // namespace korvex::sim
