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
constexpr int kMemorySize = 65536;
constexpr int kCalibrationAddress = family::kCalibrationAddress;
constexpr int kFullScale = family::kMaxCount;
constexpr std::int32_t kDefaultExposureUs = 100000;
// Longer integrations than a minute are not something a line sensor does.
constexpr std::int32_t kMinExposureUs = 1;
constexpr std::int32_t kMaxExposureUs = 60'000'000;

// Counts per microsecond of exposure for light of 1 at full sensitivity: the lamp alone gives
// about 1500 counts at the default exposure.
constexpr double kResponsivity = 1500.0 / kDefaultExposureUs;
constexpr double kDarkBase = 100.0;
constexpr double kDarkCurrentPerUs = 0.00015;
constexpr double kReadNoise = 2.0;
constexpr double kShotNoisePerCount = 0.25;

// The same small per-pixel dark pattern on every run, as a real sensor's would be.
double fixedPattern(int pixel) {
    std::uint32_t h = static_cast<std::uint32_t>(pixel) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<double>(h % 1201) / 100.0 - 6.0;
}

class Head final : public Device {
public:
    Head(const DeviceConfig& config, std::shared_ptr<Bench> bench)
        : Device(config, "KVX-HEAD"),
          bench_(std::move(bench)),
          pixels_(family::headPixels(config.kind)),
          model_(family::sensorOf(config.kind)),
          memory_(kMemorySize, family::kErasedByte) {
        const CalibrationRow& row = defaultCalibration(model_);
        // The head's own calibration, which its light truly follows: its unit sits a little
        // off the built-in row, as every real unit does.
        std::array<double, 6> own = row.coefficients;
        own[0] += config.calibrationOffsetNm;
        for (int p = 0; p < kMaxPixels; ++p) {
            wavelength_[p] = pixelWavelength(own, p + 1);
        }
        if (!config.erased) {
            std::fill_n(memory_.begin(), kCalibrationAddress, std::uint8_t{0});
            writeSerial(row.serial);
            std::uint8_t* record = memory_.data() + kCalibrationAddress;
            for (const double a : own) {
                std::uint64_t bits;
                std::memcpy(&bits, &a, sizeof bits);
                for (int i = 0; i < 8; ++i) {
                    *record++ = static_cast<std::uint8_t>(bits >> (8 * i));
                }
            }
        }
        if (config.serial) {
            std::fill_n(memory_.begin(), kCalibrationAddress, std::uint8_t{0});
            writeSerial(*config.serial);
        }
        rebuildTables();
        capture();
        if (family::isRealDataHead(kind())) {
            for (int p = 0; p < kMaxPixels; ++p) {
                onboardWavelength_[p] = static_cast<float>(wavelength_[p]);
                // As left by a dark capture at the factory.
                darkOffset_[p] = static_cast<std::int16_t>(darkLevel(p, exposureUs_));
                factor_[p] = 1.0f;
            }
        }
    }

protected:
    void handle(const FrameView& f) override {
        const bool real = family::isRealDataHead(kind());
        const bool thermometer = family::isThermometer(kind());
        switch (f.letter()) {
            case 's':
                capture();
                acknowledge(f, 2);
                break;
            case 'S':
                answerLe16('S' | (1 << 8));
                answerNotBefore(frameReady_);
                break;
            case 'D':
                if (f.parameter() * kBlockPixels < pixels_) {
                    answerWords(f.parameter() * kBlockPixels, kBlockPixels);
                }
                break;
            case 'd':
                if (real) {
                    answerWords(0, kMaxPixels);
                }
                break;
            case 'R':
                if (real) {
                    answerRealFrame();
                }
                break;
            case 'E':
                answerLe32(exposureUs_);
                break;
            case 'e':
                if (f.has(6)) {
                    exposureUs_ = std::clamp(f.le32(2), kMinExposureUs, kMaxExposureUs);
                    acknowledge(f, 2);
                }
                break;
            case 'P':
                if (f.has(4)) {
                    const int address = f.le16(2);
                    const int count = std::min(f.parameter(), kMemorySize - address);
                    answerBytes(memory_.data() + address, count);
                }
                break;
            case 'p':
                if (f.has(4)) {
                    const int address = f.le16(2);
                    const int count =
                        std::min({f.parameter(), f.length() - 4, kMemorySize - address});
                    std::memcpy(memory_.data() + address, f.bytes() + 4,
                                static_cast<std::size_t>(count));
                    acknowledge(f, 2);
                }
                break;
            case 'T':
                if (thermometer) {
                    answerLe16(temperatureTenths());
                }
                break;
            default:
                if (real) {
                    handleTables(f);
                }
                break;
        }
    }

private:
    // The on-board per-pixel tables of kind 33, one pixel per frame.
    void handleTables(const FrameView& f) {
        const int p = f.le16(2);
        if (!f.has(4) || p >= kMaxPixels) {
            return;
        }
        const std::uint8_t done = 0;
        switch (f.letter()) {
            case 'X': {
                const float w = onboardWavelength_[p];
                answerBytes(&w, 4);
                break;
            }
            case 'x':
                if (f.has(8)) {
                    onboardWavelength_[p] = f.f32(4);
                    answerBytes(&done, 1);
                }
                break;
            case 'Z':
                answerLe16(darkOffset_[p]);
                break;
            case 'z':
                if (f.has(6)) {
                    darkOffset_[p] = static_cast<std::int16_t>(f.le16(4));
                    answerBytes(&done, 1);
                }
                break;
            case 'y':
                if (f.has(8)) {
                    factor_[p] = f.f32(4);
                    answerBytes(&done, 1);
                }
                break;
            default:
                break;
        }
    }

    void writeSerial(std::string_view serial) {
        const std::size_t n = std::min<std::size_t>(serial.size(), kCalibrationAddress - 1);
        std::memcpy(memory_.data(), serial.data(), n);
        memory_[n] = 0;
    }

    double darkLevel(int p, std::int32_t exposureUs) const {
        return kDarkBase + fixedPattern(p) + kDarkCurrentPerUs * exposureUs;
    }

    // Mean and spread of every pixel's count; only a change of exposure or light calls for it.
    void rebuildTables() {
        builtExposure_ = exposureUs_;
        builtBench_ = bench_->version();
        for (int p = 0; p < pixels_; ++p) {
            const double nm = wavelength_[p];
            const double signal =
                kResponsivity * sensitivity(model_, nm) * bench_->light(nm) * exposureUs_;
            mean_[p] = static_cast<float>(darkLevel(p, exposureUs_) + signal);
            sigma_[p] = noisy() ? static_cast<float>(std::sqrt(kReadNoise * kReadNoise +
                                                               kShotNoisePerCount * signal))
                                : 0.0f;
        }
    }

    // Integrates one frame: what 'S' waits for and the pixel reads return.
    void capture() {
        if (builtExposure_ != exposureUs_ || builtBench_ != bench_->version()) {
            rebuildTables();
        }
        for (int p = 0; p < pixels_; ++p) {
            float v = mean_[p];
            if (sigma_[p] > 0.0f) {
                v += sigma_[p] * noise().gaussian();
            }
            v = std::clamp(v, 0.0f, static_cast<float>(kFullScale));
            frame_[p] = static_cast<std::uint16_t>(v + 0.5f);
        }
        frameReady_ = config().paceReal ? Clock::now() + std::chrono::microseconds(exposureUs_)
                                        : Clock::time_point{};
    }

    void answerWords(int first, int count) {
        std::uint8_t* out = answer(2 * count);
        for (int i = 0; i < count; ++i) {
            const std::uint16_t w = frame_[first + i];
            out[2 * i] = static_cast<std::uint8_t>(w & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
        }
        answerNotBefore(frameReady_);
    }

    void answerRealFrame() {
        std::uint8_t* out = answer(4 * kMaxPixels);
        for (int p = 0; p < kMaxPixels; ++p) {
            const float v = (static_cast<float>(frame_[p]) - darkOffset_[p]) * factor_[p];
            std::memcpy(out + 4 * p, &v, 4);
        }
        answerNotBefore(frameReady_);
    }

    // Warms up over the first quarter hour and wanders a little, in tenths of a degree.
    int temperatureTenths() {
        const double t = uptimeSeconds();
        double celsius = 23.5 + 7.0 * (1.0 - std::exp(-t / 900.0)) +
                         0.3 * std::sin(2.0 * 3.141592653589793 * t / 300.0);
        if (noisy()) {
            celsius += 0.05 * noise().gaussian();
        }
        return static_cast<int>(std::lround(celsius * 10.0));
    }

    std::shared_ptr<Bench> bench_;
    const int pixels_;
    const family::Sensor model_;
    std::vector<std::uint8_t> memory_;
    std::int32_t exposureUs_ = kDefaultExposureUs;
    double wavelength_[kMaxPixels] = {};
    float mean_[kMaxPixels] = {};
    float sigma_[kMaxPixels] = {};
    std::int32_t builtExposure_ = -1;
    std::uint64_t builtBench_ = 0;
    std::uint16_t frame_[kMaxPixels] = {};
    Clock::time_point frameReady_{};
    float onboardWavelength_[kMaxPixels] = {};
    std::int16_t darkOffset_[kMaxPixels] = {};
    float factor_[kMaxPixels] = {};
};

}  // namespace

std::unique_ptr<Instrument> makeHead(const DeviceConfig& config, std::shared_ptr<Bench> bench) {
    return std::make_unique<Head>(config, std::move(bench));
}

}  // namespace korvex::sim
