// Spectrometer heads: identity, exposure, memory with serial and calibration, temperature,
// frames built from the bench's light, and the on-board tables of kind 33.
#include <algorithm>
#include <cmath>
#include <vector>

#include "device.h"
#include "optical_bench.h"

namespace korvex::sim {
namespace {

constexpr int kMaxPixels = family::kPixelSlots;
constexpr int kBlockPixels = family::kPixelBlock;
// Covers every 16-bit address, so 'P' and 'p' only have to bound the count, not the start.
constexpr int kMemorySize = 65536;
constexpr int kCalibrationAddress = family::kCalibrationAddress;
constexpr int kFullScale = family::kMaxCount;
constexpr std::int32_t kDefaultExposureUs = 100000;
// Longer integrations than a minute are not something a line sensor does.
constexpr std::int32_t kMinExposureUs = kMinHeadExposureUs;
constexpr std::int32_t kMaxExposureUs = kMaxHeadExposureUs;

// Counts per microsecond of exposure for light of 1 at full sensitivity: the lamp alone gives
// about 1500 counts at the default exposure.
constexpr double kResponsivity = 1500.0 / kDefaultExposureUs;
// At the default exposure the dark level is 100 + 0.00015 * 100000 = 115 counts, before the
// per-pixel pattern.
constexpr double kDarkBase = 100.0;
constexpr double kDarkCurrentPerUs = 0.00015;
constexpr double kReadNoise = 2.0;
constexpr double kShotNoisePerCount = 0.25;

// The same small per-pixel dark pattern on every run, as a real sensor's would be.
double FixedPattern(int pixel) {
    std::uint32_t h = static_cast<std::uint32_t>(pixel) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    // The remainder runs from 0 to 1200, which gives -6.00 to +6.00 counts in steps of a
    // hundredth; pixel 0 hashes to 0 and gets -6.
    return static_cast<double>(h % 1201) / 100.0 - 6.0;
}

// A frame is made by capture(), on 's' and once at construction; 'D', 'd' and 'R' only read the
// stored one, so repeated reads agree until the next 's'. A new exposure or a change of light
// likewise shows up only in the next capture, which rebuilds the mean and spread tables when
// either has changed.
class Head final : public Device {
public:
    Head(const DeviceConfig& config, std::shared_ptr<Bench> bench)
        : Device(config, "KVX-HEAD"),
          m_bench(std::move(bench)),
          m_pixels(family::HeadPixels(config.kind)),
          m_model(family::SensorOf(config.kind)),
          m_memory(kMemorySize, family::kErasedByte),
          m_exposureUs(config.exposureUs.value_or(kDefaultExposureUs)) {
        const CalibrationRow& row = DefaultCalibration(m_model);
        // The head's own calibration, which its light truly follows: its unit sits a little
        // off the built-in row, as every real unit does.
        std::array<double, 6> own = row.coefficients;
        own[0] += config.calibrationOffsetNm;
        for (int p = 0; p < kMaxPixels; ++p) {
            // Pixels are numbered from 1 in the calibration formula and from 0 in the arrays.
            m_wavelength[p] = WavelengthOfPixel(own, p + 1);
        }
        // An erased head keeps kErasedByte throughout its memory, but its frames still follow the
        // coefficients above, which the host then cannot read back.
        if (!config.erased) {
            std::fill_n(m_memory.begin(), kCalibrationAddress, std::uint8_t{0});
            StoreSerial(row.serial);
            std::uint8_t* record = m_memory.data() + kCalibrationAddress;
            for (const double a : own) {
                std::uint64_t bits;
                std::memcpy(&bits, &a, sizeof bits);
                // Writes each double low byte first whatever the machine's byte order: 1.0 becomes
                // six zero bytes, then 0xF0, 0x3F.
                for (int i = 0; i < 8; ++i) {
                    *record++ = static_cast<std::uint8_t>(bits >> (8 * i));
                }
            }
        }
        // Applies to an erased head as well, which then has a readable serial while the
        // calibration area stays erased.
        if (config.serial) {
            std::fill_n(m_memory.begin(), kCalibrationAddress, std::uint8_t{0});
            StoreSerial(*config.serial);
        }
        RebuildTables();
        // Leaves a frame in place, so pixel reads before the first 's' have something to return.
        capture();
        // The offsets are fixed at the starting exposure. Going from 100000 to 200000 microseconds
        // raises the dark level from 115 to 130, and 'R' then shows the extra 15 counts until the
        // host writes new offsets.
        if (family::IsRealDataHead(kind())) {
            for (int p = 0; p < kMaxPixels; ++p) {
                m_onboardWavelength[p] = static_cast<float>(m_wavelength[p]);
                // As left by a dark capture at the factory.
                m_darkOffset[p] = static_cast<std::int16_t>(DarkLevel(p, m_exposureUs));
                m_factor[p] = 1.0f;
            }
        }
    }

protected:
    void handle(const FrameView& f) override {
        const bool real = family::IsRealDataHead(kind());
        const bool thermometer = family::IsThermometer(kind());
        switch (f.letter()) {
            case 's':
                // The acknowledgement is not held back; the wait for the exposure falls on 'S' and
                // the pixel reads.
                capture();
                acknowledge(f, 2);
                break;
            case 'S':
                // Goes out as the letter 'S' followed by 1, and becomes readable once the frame is
                // ready.
                AnswerLe16('S' | (1 << 8));
                AnswerNotBefore(m_frameReady);
                break;
            case 'D':
                // Tests the first pixel of the block; a block that starts past the sensor gets no
                // reply.
                if (f.parameter() * kBlockPixels < m_pixels) {
                    AnswerWords(f.parameter() * kBlockPixels, kBlockPixels);
                }
                break;
            case 'd':
                if (real) {
                    AnswerWords(0, kMaxPixels);
                }
                break;
            case 'R':
                if (real) {
                    AnswerRealFrame();
                }
                break;
            case 'E':
                AnswerLe32(m_exposureUs);
                break;
            case 'e':
                if (f.has(6)) {
                    // An exposure out of range is clamped and still acknowledged, so the host
                    // learns the value in use only by reading it with 'E'.
                    m_exposureUs = std::clamp(f.le32(2), kMinExposureUs, kMaxExposureUs);
                    acknowledge(f, 2);
                }
                break;
            case 'P':
                if (f.has(4)) {
                    const int address = f.le16(2);
                    // A read across the end of memory is cut short: address 65530 with a count of
                    // 32 returns 6 bytes.
                    const int count = std::min(f.parameter(), kMemorySize - address);
                    AnswerBytes(m_memory.data() + address, count);
                }
                break;
            case 'p':
                if (f.has(4)) {
                    const int address = f.le16(2);
                    // Takes the smallest of the announced count, the bytes that follow the 4-byte
                    // header, and the room left in memory. Overwriting the calibration record
                    // changes what 'P' returns but not m_wavelength, so the light stays where it
                    // was.
                    const int count =
                        std::min({f.parameter(), f.length() - 4, kMemorySize - address});
                    std::memcpy(m_memory.data() + address, f.bytes() + 4,
                                static_cast<std::size_t>(count));
                    acknowledge(f, 2);
                }
                break;
            case 'T':
                if (thermometer) {
                    AnswerLe16(TemperatureTenths());
                }
                break;
            default:
                if (real) {
                    HandleTables(f);
                }
                break;
        }
    }

private:
    // The on-board per-pixel tables of kind 33, one pixel per frame.
    void HandleTables(const FrameView& f) {
        const int p = f.le16(2);
        // Four bytes cover the header and the pixel number; writes check again for their value, up
        // to byte 8 for a float and byte 6 for an offset.
        if (!f.has(4) || p >= kMaxPixels) {
            return;
        }
        // Table writes are confirmed by this single zero byte rather than by acknowledge().
        const std::uint8_t done = 0;
        switch (f.letter()) {
            case 'X': {
                const float w = m_onboardWavelength[p];
                AnswerBytes(&w, 4);
                break;
            }
            case 'x':
                if (f.has(8)) {
                    m_onboardWavelength[p] = f.f32(4);
                    AnswerBytes(&done, 1);
                }
                break;
            case 'Z':
                AnswerLe16(m_darkOffset[p]);
                break;
            case 'z':
                if (f.has(6)) {
                    m_darkOffset[p] = static_cast<std::int16_t>(f.le16(4));
                    AnswerBytes(&done, 1);
                }
                break;
            // The factor has no read command here; its effect shows only in the 'R' frame.
            case 'y':
                if (f.has(8)) {
                    m_factor[p] = f.f32(4);
                    AnswerBytes(&done, 1);
                }
                break;
            default:
                break;
        }
    }

    void StoreSerial(std::string_view serial) {
        // Keeps one byte for the terminator, so the longest serial ends right before the
        // calibration record.
        const std::size_t n = std::min<std::size_t>(serial.size(), kCalibrationAddress - 1);
        std::memcpy(m_memory.data(), serial.data(), n);
        m_memory[n] = 0;
    }

    double DarkLevel(int p, std::int32_t exposureUs) const {
        return kDarkBase + FixedPattern(p) + kDarkCurrentPerUs * exposureUs;
    }

    // Mean and spread of every pixel's count; only a change of exposure or light calls for it.
    void RebuildTables() {
        m_builtExposure = m_exposureUs;
        m_builtBench = m_bench->version();
        for (int p = 0; p < m_pixels; ++p) {
            const double nm = m_wavelength[p];
            // With light and sensitivity both 1 at the default exposure the signal is 1500 counts.
            // The mean is then about 1615, and the spread is sqrt(4 + 0.25 * 1500), about 19.5
            // counts.
            const double signal =
                kResponsivity * sensitivity(m_model, nm) * m_bench->light(nm) * m_exposureUs;
            m_mean[p] = static_cast<float>(DarkLevel(p, m_exposureUs) + signal);
            // Zero spread makes capture() skip the random draw, so without noise repeated frames
            // are identical.
            m_sigma[p] = noisy() ? static_cast<float>(std::sqrt(kReadNoise * kReadNoise +
                                                                kShotNoisePerCount * signal))
                                 : 0.0f;
        }
    }

    // Integrates one frame: what 'S' waits for and the pixel reads return.
    void capture() {
        // Comparing the bench's version avoids recomputing every pixel's light for each frame.
        if (m_builtExposure != m_exposureUs || m_builtBench != m_bench->version()) {
            RebuildTables();
        }
        for (int p = 0; p < m_pixels; ++p) {
            float v = m_mean[p];
            if (m_sigma[p] > 0.0f) {
                v += m_sigma[p] * noise().gaussian();
            }
            // Clamped before the conversion, because a negative float has no valid unsigned value;
            // adding 0.5 then rounds to the nearest count.
            v = std::clamp(v, 0.0f, static_cast<float>(kFullScale));
            m_frame[p] = static_cast<std::uint16_t>(v + 0.5f);
        }
        // The counts are computed at once and only their delivery waits, 100 ms at the default
        // exposure. The default time point means no wait.
        m_frameReady = config().paceReal ? Clock::now() + std::chrono::microseconds(m_exposureUs)
                                         : Clock::time_point{};
    }

    void AnswerWords(int first, int count) {
        std::uint8_t* out = answer(2 * count);
        for (int i = 0; i < count; ++i) {
            const std::uint16_t w = m_frame[first + i];
            out[2 * i] = static_cast<std::uint8_t>(w & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
        }
        AnswerNotBefore(m_frameReady);
    }

    void AnswerRealFrame() {
        // answer() bounds the length but not the writes below, so four bytes per pixel must fit
        // kMaxReply: 3024 bytes, or 756 pixels.
        std::uint8_t* out = answer(4 * kMaxPixels);
        for (int p = 0; p < kMaxPixels; ++p) {
            // Subtracted as floats, so a pixel below its offset comes out negative: 1615 counts
            // less 115, times 1, gives 1500.
            const float v = (static_cast<float>(m_frame[p]) - m_darkOffset[p]) * m_factor[p];
            std::memcpy(out + 4 * p, &v, 4);
        }
        AnswerNotBefore(m_frameReady);
    }

    // Warms up over the first quarter hour and wanders a little, in tenths of a degree.
    int TemperatureTenths() {
        const double t = UptimeSeconds();
        // Starts at 23.5 degrees; after 900 seconds the warm-up has added about 4.4 and the sine
        // is at zero, which gives 279 tenths without noise.
        double celsius = 23.5 + 7.0 * (1.0 - std::exp(-t / 900.0)) +
                         0.3 * std::sin(2.0 * 3.141592653589793 * t / 300.0);
        if (noisy()) {
            celsius += 0.05 * noise().gaussian();
        }
        return static_cast<int>(std::lround(celsius * 10.0));
    }

    std::shared_ptr<Bench> m_bench;
    const int m_pixels;
    const family::Sensor m_model;
    std::vector<std::uint8_t> m_memory;
    std::int32_t m_exposureUs = kDefaultExposureUs;
    double m_wavelength[kMaxPixels] = {};
    float m_mean[kMaxPixels] = {};
    float m_sigma[kMaxPixels] = {};
    std::int32_t m_builtExposure = -1;
    std::uint64_t m_builtBench = 0;
    std::uint16_t m_frame[kMaxPixels] = {};
    Clock::time_point m_frameReady{};
    // A copy the host may rewrite with 'x'; the simulated light keeps using m_wavelength.
    float m_onboardWavelength[kMaxPixels] = {};
    std::int16_t m_darkOffset[kMaxPixels] = {};
    float m_factor[kMaxPixels] = {};
};

}  // namespace

std::unique_ptr<Instrument> MakeHead(const DeviceConfig& config, std::shared_ptr<Bench> bench) {
    return std::make_unique<Head>(config, std::move(bench));
}

}  // namespace korvex::sim
