// What every virtual instrument shares: identity replies, the pending reply, the fault
// options and the noise source. Each family adds only its own command table.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "korvex/frame.h"
#include "sim/config.h"
#include "sim/instrument.h"

namespace korvex::sim {

// The largest reply any device sends (a drone-data block).
inline constexpr int kMaxReply = 3024;

// Frames are read with the codec the library builds them with.
using korvex::FrameView;

// xorshift64*: a few cycles per draw and the same sequence for the same seed.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : m_state(seed == 0 ? 0x9E3779B97F4A7C15ULL : seed) {}
    std::uint64_t next() {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1DULL;
    }
    // Close to a standard normal draw: the sum of four uniform 16-bit lanes of one draw.
    float gaussian() {
        const std::uint64_t r = next();
        const auto sum = static_cast<float>((r & 0xFFFF) + ((r >> 16) & 0xFFFF) +
                                            ((r >> 32) & 0xFFFF) + (r >> 48));
        constexpr float kMean = 2.0f * 65535.0f;
        constexpr float kSigma = 37837.2f;  // 65536 * sqrt(4 / 12)
        return (sum - kMean) / kSigma;
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    std::uint64_t m_state;
};

// Byte-wide digital I/O and PWM channels, kept alike by the I/O board and the LED sources.
struct ByteChannels {
    std::array<std::uint8_t, 256> io{};
    std::array<std::uint8_t, 256> pwm{};
};

class Device : public Instrument {
public:
    Device(const DeviceConfig& config, std::string_view defaultName);

    int kind() const override { return m_kind; }
    void DeviceDescriptor(std::uint8_t (&out)[18]) const override;
    int receive(const std::uint8_t* frame, int length) override final;
    int reply(std::uint8_t* buffer, int capacity) override final;
    long long ReplyDelayUs() const override;
    bool unplugged() const override { return m_gone; }

protected:
    using Clock = std::chrono::steady_clock;

    // One command frame of this device's family ('K', 'N' and 'V' are answered before it).
    // Leaving it without calling an answer function means the command gets no reply.
    virtual void handle(const FrameView& frame) = 0;
    // Called once when the device goes away.
    virtual void OnUnplug() {}

    // Starts a reply of `count` bytes (bounded to the reply buffer) and returns where to
    // write them.
    std::uint8_t* answer(int count);
    void AnswerBytes(const void* bytes, int count);
    void AnswerText(std::string_view text);
    void AnswerLe16(int value);
    void AnswerLe32(std::int32_t value);
    // An acknowledgement: the command letter, then zeros, `count` bytes in all.
    void acknowledge(const FrameView& frame, int count);
    // 'X'/'Y' read a channel of `channels`, 'x'/'y' write one; false for any other letter.
    bool ServeByteChannels(const FrameView& frame, ByteChannels& channels);
    // The pending reply becomes readable only at `when`.
    void AnswerNotBefore(Clock::time_point when) { m_readyAt = when; }

    const DeviceConfig& config() const { return m_config; }
    Noise& noise() { return m_noise; }
    bool noisy() const { return m_config.noise; }
    // Seconds since the device was created, for slow drifts.
    double UptimeSeconds() const;

private:
    // A reply of random length and bytes in place of whatever was due; returns the length it
    // claims, which may exceed `capacity` (only `capacity` bytes are written).
    int GarbledReply(std::uint8_t* buffer, int capacity);

private:
    DeviceConfig m_config;
    int m_kind;
    std::string m_name;
    std::string m_version;
    Noise m_noise;
    Noise m_garbler;  // apart from m_noise, so garbling leaves a seed's frames as they were
    Clock::time_point m_created;
    std::uint64_t m_exchanges = 0;
    bool m_gone = false;
    bool m_stalled = false;
    int m_replyLength = -1;  // -1: nothing pending
    Clock::time_point m_readyAt{};
    std::array<std::uint8_t, kMaxReply> m_reply{};
};

// One factory per family; each lights or reads the shared bench as its kind does.
class Bench;
std::unique_ptr<Instrument> MakeHead(const DeviceConfig& config, std::shared_ptr<Bench> bench);
std::unique_ptr<Instrument> MakeLedSource(const DeviceConfig& config, std::shared_ptr<Bench> bench);
std::unique_ptr<Instrument> MakeIoBoard(const DeviceConfig& config);
std::unique_ptr<Instrument> MakeLoadCell(const DeviceConfig& config);
std::unique_ptr<Instrument> MakeMotorController(const DeviceConfig& config);
std::unique_ptr<Instrument> MakeBldc(const DeviceConfig& config);
std::unique_ptr<Instrument> MakeRsDevice(const DeviceConfig& config);
std::unique_ptr<Instrument> MakeGDataDevice(const DeviceConfig& config);
std::unique_ptr<Instrument> MakeSParameterDevice(const DeviceConfig& config);
std::unique_ptr<Instrument> MakeDroneDevice(const DeviceConfig& config);

}  // namespace korvex::sim
