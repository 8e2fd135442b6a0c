/*
 * Averages raw frames and resamples the result from pixels to a 1 nm grid, with dark subtraction,
 * sensitivity correction and normalisation on the way. The averaging calls share one buffer and
 * must run in order: ClearAverage, AccumulateFrame for each frame, then FinishAverage once with
 * the number of frames. ProcessSpectrum takes that buffer and reads white and dark curves that
 * must already lie on the same grid. OnboardDarkCapture is a separate small state machine that
 * gathers per-pixel minima between start and the poll that reports the end.
 */
#include "model/processing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "model/reference_tables.h"

namespace korvex::model {

void ClearAverage(std::span<float, kPixelSlots> avg) {
    std::fill(avg.begin(), avg.end(), 0.0f);
}

void AccumulateFrame(std::span<const std::int16_t, kPixelSlots> raw,
                     std::span<float, kPixelSlots> avg) {
    for (std::size_t p = 0; p < avg.size(); ++p) {
        // Until FinishAverage runs, avg holds sums. A float counts whole numbers exactly up to
        // 2^24, which is 512 frames at the largest magnitude of 32768.
        avg[p] += raw[p];
    }
}

void FinishAverage(std::span<float, kPixelSlots> avg, int count) {
    if (count <= 0) {
        return;
    }
    for (float& v : avg) {
        v = v / static_cast<float>(count);
    }
}

void RealFrameToRaw(std::span<const float, kPixelSlots> real,
                    std::span<std::int16_t, kPixelSlots> raw) {
    constexpr float kMin = std::numeric_limits<std::int16_t>::min();
    constexpr float kMax = std::numeric_limits<std::int16_t>::max();
    for (std::size_t p = 0; p < raw.size(); ++p) {
        const float v = real[p];
        // NaN would pass through the clamp, and converting it to an integer is undefined. Other
        // values are cut towards zero and limited first: -12.9 gives -12, 40000 gives 32767.
        if (std::isnan(v)) {
            raw[p] = 0;
        } else {
            raw[p] = static_cast<std::int16_t>(std::clamp(std::trunc(v), kMin, kMax));
        }
    }
}

int FindPixelPair(std::span<const float, kPixelSlots> wavelength, double w) {
    for (int p = 0; p + 1 < kPixelSlots; ++p) {
        const auto i = static_cast<std::size_t>(p);
        // The lower end is excluded and the upper included. With pixels at 340, 342 and 344 nm,
        // 342 belongs to pair 0 and 340 to none. In an unordered table the first match wins.
        if (wavelength[i] < w && w <= wavelength[i + 1]) {
            return p;
        }
    }
    return -1;
}

double InterpolateAt(std::span<const float, kPixelSlots> wavelength,
                     std::span<const float, kPixelSlots> avg, int p, double w) {
    const auto i = static_cast<std::size_t>(p);
    const double l0 = wavelength[i];
    const double l1 = wavelength[i + 1];
    const double a0 = avg[i];
    const double a1 = avg[i + 1];
    // A pair from FindPixelPair has l0 < w <= l1, so the divisor is positive; other callers must
    // ensure that l0 and l1 differ.
    return a0 + (w - l0) * (a1 - a0) / (l1 - l0);
}

double NormalisedValue(double data, double white, double dark, bool subtractDark) {
    if (dark == white) {
        return 0.0;
    }
    // ProcessSpectrum has already taken the dark off data in this mode, so it is not taken off
    // again. In the other mode data 600, white 1100 and dark 100 give 500 / 1000 * 2048 = 1024.
    if (subtractDark) {
        return data / white * 2048.0;
    }
    return (data - dark) / (white - dark) * 2048.0;
}

namespace {

bool StrictlyRising(std::span<const float, kPixelSlots> wavelength) {
    for (std::size_t p = 0; p + 1 < wavelength.size(); ++p) {
        if (!(wavelength[p] < wavelength[p + 1])) {
            return false;  // also catches NaN
        }
    }
    return true;
}

}  // namespace

void ProcessSpectrum(std::span<const float, kPixelSlots> avg,
                     std::span<const float, kPixelSlots> wavelength, DisplayRange range,
                     SensitivityCurve curve, ProcessOptions options, SpectrumBuffers spectra) {
    // A negative count becomes 0 before the unsigned cast, and the shortest buffer limits the
    // loop.
    const std::size_t points = std::min(
        {static_cast<std::size_t>(std::clamp(range.count(), 0, kGridCapacity)), spectra.data.size(),
         spectra.white.size(), spectra.dark.size(), spectra.normal.size()});
    const bool correct = options.subtractDark && options.correctSensitivity;
    const bool rising = StrictlyRising(wavelength);
    int cursor = 0;
    for (std::size_t k = 0; k < points; ++k) {
        const double w = range.min + static_cast<int>(k);
        int p = -1;
        if (rising) {
            // In a strictly rising table the pairs are disjoint and ordered, so the pair of a
            // larger w never lies before that of a smaller one: one forward scan serves the
            // whole grid and finds the same pair as the search from the start.
            while (cursor + 1 < kPixelSlots &&
                   wavelength[static_cast<std::size_t>(cursor + 1)] < w) {
                ++cursor;
            }
            // The scan checks only the upper end of the pair. This rejects a w at or below the
            // first wavelength, and one beyond the last, where the cursor has run out of pairs.
            if (cursor + 1 < kPixelSlots && wavelength[static_cast<std::size_t>(cursor)] < w) {
                p = cursor;
            }
        } else {
            p = FindPixelPair(wavelength, w);
        }
        if (p < 0) {
            spectra.data[k] = 0.0;
            spectra.normal[k] = 0.0;
            continue;
        }
        double value = InterpolateAt(wavelength, avg, p, w);
        if (options.subtractDark) {
            value -= spectra.dark[k];
            if (correct) {
                // A point without a curve row stays uncorrected. At 50 percent sensitivity a value
                // of 80 becomes 160.
                if (const auto percent = SensitivityPercent(curve, static_cast<int>(k))) {
                    value /= *percent / 100.0;
                }
            }
        }
        spectra.data[k] = value;
        spectra.normal[k] =
            NormalisedValue(value, spectra.white[k], spectra.dark[k], options.subtractDark);
    }
}

void RegisterReference(std::span<const double> data, std::span<double> reference, int count) {
    const std::size_t n =
        std::min({static_cast<std::size_t>(std::max(count, 0)), data.size(), reference.size()});
    std::copy_n(data.begin(), n, reference.begin());
}

std::size_t FormatTimeStamp(std::span<char, kTimeStampCapacity> out, const std::tm& local,
                            long long elapsedMs) {
    const int n = std::snprintf(out.data(), out.size(), "%4d/%02d/%02d %02d:%02d:%02d %8lld ",
                                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec, elapsedMs);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    // snprintf reports the length the full text would have had, so a truncated stamp is cut back
    // to the characters really stored.
    return std::min(static_cast<std::size_t>(n), out.size() - 1);
}

bool OnboardDarkCapture::start(std::span<std::int16_t, kPixelSlots> darkOffset) {
    if (m_darkCapture) {
        return false;
    }
    m_darkCapture = true;
    m_darkCaptureTicks = 0;
    std::fill(darkOffset.begin(), darkOffset.end(), kNoDark);
    return true;
}

void OnboardDarkCapture::advance(std::span<const std::int16_t, kPixelSlots> raw,
                                 std::span<std::int16_t, kPixelSlots> darkOffset) {
    if (!m_darkCapture) {
        return;
    }
    if (m_darkCaptureTicks == 0) {
        // The reset just zeroed the offsets on the head; the minimum starts afresh.
        m_darkCaptureTicks = 1;
        std::fill(darkOffset.begin(), darkOffset.end(), kNoDark);
    } else {
        for (std::size_t p = 0; p < darkOffset.size(); ++p) {
            darkOffset[p] = std::min(darkOffset[p], raw[p]);
        }
    }
    // This also runs on the first call, which therefore ends at 2 ticks without having used raw;
    // each later call adds one.
    ++m_darkCaptureTicks;
}

OnboardDarkCapture::Poll OnboardDarkCapture::poll() {
    if (!m_darkCapture) {
        return Poll::Idle;
    }
    if (m_darkCaptureTicks < kTicksToFinish) {
        return Poll::Pending;
    }
    // Finished is reported once: with the flag cleared the next poll gives Idle, advance leaves
    // the offsets alone and start is accepted again.
    m_darkCapture = false;
    return Poll::Finished;
}

}  // namespace korvex::model
