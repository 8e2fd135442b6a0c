// LED light sources: levels, switch masks, names, board temperature, V/C readings and the byte
// channels; their lit LEDs light every head of the set.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "device.h"
#include "optical_bench.h"

namespace korvex::sim {
namespace {

constexpr int kMaxLeds = 96;
constexpr int kBankSize = family::kLedBankSize;
constexpr int kNamesSize = family::kLedNamesBytes;
// A name that fills its field has no terminating zero: "White" leaves one spare byte, while a
// four-digit wavelength such as "1050nm" takes all six.
constexpr int kNameField = 6;
constexpr int kFullLevel = 127;
constexpr std::uint8_t kDefaultLevel = 64;

// Levels and mask bits together decide the light, which emission() computes from the current state
// on every call. Each command that changes them must call changed() on the bench, or heads would
// go on using tables built for the old light.
class LedSource final : public Device, public LightSource {
public:
    LedSource(const DeviceConfig& config, std::shared_ptr<Bench> bench)
        : Device(config, "KVX-LED"),
          m_bench(std::move(bench)),
          m_block(family::LedBlockOf(config.kind)),
          m_leds(m_block.leds),
          m_maskBytes(m_block.maskBytes) {
        m_levels.fill(0);
        std::fill_n(m_levels.begin(), m_leds, kDefaultLevel);
        m_names.fill(0);
        for (int i = 0; i < kNamesSize / kNameField; ++i) {
            const int nm = LedNominal(i);
            const std::string name = nm == 0 ? "White" : std::to_string(nm) + "nm";
            std::memcpy(m_names.data() + i * kNameField, name.data(),
                        std::min<std::size_t>(name.size(), kNameField));
        }
        // Comes last, when levels and names are filled in, because the bench may ask for
        // emission() from here on.
        m_bench->attach(this);
    }
    // The bench was given a plain pointer to this object, so it has to be withdrawn before the
    // object goes. After an unplug this is the second detach() for the same source.
    ~LedSource() override { m_bench->detach(this); }

    double emission(double nm) const override {
        double total = 0.0;
        for (int i = 0; i < m_leds; ++i) {
            if (lit(i)) {
                // A level counts in proportion to 127, so the default of 64 gives about half of an
                // LED's full light.
                total += m_levels[i] / static_cast<double>(kFullLevel) * LedEmission(i, nm);
            }
        }
        return total;
    }

protected:
    void handle(const FrameView& f) override {
        const char c = f.letter();
        switch (c) {
            case 'D':
            case 'E':
            case 'F': {
                // The letter selects the bank: 'D' is bank 0, 'E' bank 1 and 'F' bank 2. A bank
                // the source lacks gets no reply.
                const int bank = c - 'D';
                if (bank < m_block.banks) {
                    const int first = bank * kBankSize;
                    AnswerBytes(m_levels.data() + first, std::min(LevelReply(), m_leds - first));
                }
                break;
            }
            case 'd':
            case 'e':
            case 'f': {
                const int bank = c - 'd';
                if (bank < m_block.banks) {
                    const int first = bank * kBankSize;
                    // The smallest of four bounds: the announced count, the bytes after the 2-byte
                    // header, the LEDs left from this bank on, and the bank's size. A short frame
                    // changes fewer levels and is acknowledged all the same.
                    const int n =
                        std::min({f.parameter(), f.length() - 2, m_leds - first, LevelReply()});
                    for (int i = 0; i < n; ++i) {
                        m_levels[first + i] = f.u8(2 + i);
                    }
                    m_bench->changed();
                    acknowledge(f, 2);
                }
                break;
            }
            case 'S':
                AnswerBytes(m_mask.data(), m_maskBytes);
                break;
            case 's': {
                // Mask bytes the frame does not carry keep their old value, so their LEDs stay as
                // they were.
                const int n = std::min({f.parameter(), f.length() - 2, m_maskBytes});
                for (int i = 0; i < n; ++i) {
                    m_mask[i] = f.u8(2 + i);
                }
                m_bench->changed();
                acknowledge(f, 2);
                break;
            }
            case 'W':
                if (m_block.nameBytes == kNamesSize) {
                    AnswerBytes(m_names.data(), kNamesSize);
                }
                break;
            case 'w':
                // The name table is replaced whole or not at all; a shorter frame gets no
                // acknowledgement. Names are only stored for the host and have no effect on the
                // light.
                if (m_block.nameBytes == kNamesSize && f.has(2 + kNamesSize)) {
                    std::memcpy(m_names.data(), f.bytes() + 2, kNamesSize);
                    acknowledge(f, 2);
                }
                break;
            case 'T':
                if (family::IsThermometer(kind())) {
                    AnswerLe16(TemperatureTenths());
                }
                break;
            case 'C':
                if (m_block.voltageCurrent) {
                    AnswerVc();
                }
                break;
            default:
                // The result can be ignored: a letter unknown there too has set no reply, and the
                // host gets none.
                ServeByteChannels(f, m_channels);
                break;
        }
    }

    // A source pulled from the bus goes dark.
    void OnUnplug() override { m_bench->detach(this); }

private:
    // Also caps how many levels one write may set, so reads and writes cover the same LEDs.
    int LevelReply() const { return m_block.banks > 1 ? kBankSize : m_block.levelBytes; }

    // LED 10 is bit 2 of mask byte 1. The unplugged() test also keeps a source dark that was gone
    // from the start, for which OnUnplug() is not called.
    bool lit(int led) const { return !unplugged() && ((m_mask[led / 8] >> (led % 8)) & 1) != 0; }

    // The load in units of one LED at full level: ten lit LEDs at level 64 give about 5.04.
    double drive() const {
        double sum = 0.0;
        for (int i = 0; i < m_leds; ++i) {
            if (lit(i)) {
                sum += m_levels[i] / static_cast<double>(kFullLevel);
            }
        }
        return sum;
    }

    // The board warms with the power its lit LEDs draw.
    int TemperatureTenths() {
        // The load acts at once, and only the last half degree builds up over time. A load of 5.04
        // right after creation gives about 31.6 degrees, sent as 316.
        double celsius = 24.0 + 1.5 * drive() + 0.5 * (1.0 - std::exp(-UptimeSeconds() / 600.0));
        if (noisy()) {
            celsius += 0.05 * noise().gaussian();
        }
        return static_cast<int>(std::lround(celsius * 10.0));
    }

    // Supply voltage in millivolts, sagging a little under load, and the current in milliamps.
    void AnswerVc() {
        const double load = drive();
        // Despite their names these hold millivolts and milliamps: a load of 10 gives 11850 and
        // 200, sent as 0x4A, 0x2E, 0xC8, 0x00.
        double volts = 12000.0 - 15.0 * load;
        double amps = 20.0 + 18.0 * load;
        if (noisy()) {
            volts += 3.0 * noise().gaussian();
            amps += 0.5 * noise().gaussian();
        }
        std::uint8_t* out = answer(4);
        // The clamp keeps the value within 16 bits, as converting a double outside that range is
        // undefined.
        const auto v = static_cast<std::uint16_t>(std::clamp(volts, 0.0, 65535.0));
        const auto a = static_cast<std::uint16_t>(std::clamp(amps, 0.0, 65535.0));
        out[0] = static_cast<std::uint8_t>(v & 0xFF);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(a & 0xFF);
        out[3] = static_cast<std::uint8_t>(a >> 8);
    }

    // Shared ownership keeps the bench alive until the destructor has detached from it.
    std::shared_ptr<Bench> m_bench;
    // Must be declared before m_leds and m_maskBytes, which are initialised from it.
    const family::LedBlock m_block;
    const int m_leds;
    const int m_maskBytes;
    // The level and mask arrays below are sized by kMaxLeds, so a source with more LEDs needs that
    // constant raised.
    static_assert(family::LedBlockOf(family::kLedSource96).leds == kMaxLeds);
    std::array<std::uint8_t, kMaxLeds> m_levels{};
    // Starts at zero: no LED is lit until the host writes a mask with 's'.
    std::array<std::uint8_t, kMaxLeds / 8> m_mask{};
    std::array<std::uint8_t, kNamesSize> m_names{};
    ByteChannels m_channels;
};

}  // namespace

std::unique_ptr<Instrument> MakeLedSource(const DeviceConfig& config,
                                          std::shared_ptr<Bench> bench) {
    return std::make_unique<LedSource>(config, std::move(bench));
}

}  // namespace korvex::sim
