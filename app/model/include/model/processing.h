// Turning a head's frames into spectra on the 1-nm grid: averaging, resampling, dark
// subtraction, sensitivity correction, normalisation, and the white and dark references.
//
// Everything here runs once per head per acquisition tick, so it works in the caller's fixed
// buffers and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>

#include "model/kind_table.h"
#include "model/model_types.h"

namespace korvex::model {

// Averaging: the sum is kept in the float entries themselves, as the frames arrive.
void ClearAverage(std::span<float, kPixelSlots> avg);
void AccumulateFrame(std::span<const std::int16_t, kPixelSlots> raw,
                     std::span<float, kPixelSlots> avg);
// Divides the sums by `count`; a count of 0 or less leaves the (all-zero) frame as it is.
void FinishAverage(std::span<float, kPixelSlots> avg, int count);

// The raw counts of a real-valued frame: each value truncated toward zero, saturated to the
// 16-bit range, NaN as 0, so no value can make the conversion undefined.
void RealFrameToRaw(std::span<const float, kPixelSlots> real,
                    std::span<std::int16_t, kPixelSlots> raw);

// First pixel slot p (0..286) with wavelength[p] < w <= wavelength[p + 1], or -1 when no pair
// brackets w (at or below the first wavelength, above the last, or a table of NaN).
int FindPixelPair(std::span<const float, kPixelSlots> wavelength, double w);

// Linear interpolation of the averaged counts at w within the pair starting at slot p.
double InterpolateAt(std::span<const float, kPixelSlots> wavelength,
                     std::span<const float, kPixelSlots> avg, int p, double w);

// Normalised value at one point: 2048 means equal to white. White equal to dark gives 0; every
// other division follows IEEE rules (a zero white can give an infinity or NaN, kept as it is).
double NormalisedValue(double data, double white, double dark, bool subtractDark);

struct ProcessOptions {
    bool subtractDark = false;        // check box "subtract dark"
    bool correctSensitivity = false;  // check box "sensitivity curve"; only with subtractDark
};

// One head's spectra on the grid; each span holds at least the grid's point count.
struct SpectrumBuffers {
    std::span<double> data;         // measured spectrum, written
    std::span<const double> white;  // registered white, read
    std::span<const double> dark;   // registered dark, read
    std::span<double> normal;       // normalised spectrum, written
};

// Fills data and normal for every grid point of `range` (at most 511, and no more than the
// buffers hold). A point that no pixel pair brackets has no sample: data and normal become 0.
void ProcessSpectrum(std::span<const float, kPixelSlots> avg,
                     std::span<const float, kPixelSlots> wavelength, DisplayRange range,
                     SensitivityCurve curve, ProcessOptions options, SpectrumBuffers spectra);

// White or dark registration: the first `count` points of the processed spectrum become the
// reference (count bounded by both buffers).
void RegisterReference(std::span<const double> data, std::span<double> reference, int count);

// Time stamp of a processed frame, "%4d/%02d/%02d %02d:%02d:%02d %8d " of the local time and the
// milliseconds since Start, written into `out` NUL-terminated. Returns the characters written.
inline constexpr std::size_t kTimeStampCapacity = 48;
std::size_t FormatTimeStamp(std::span<char, kTimeStampCapacity> out, const std::tm& local,
                            long long elapsedMs);

// The on-board dark capture of a head with on-board tables: the first acquisition tick resets
// the head, the next nine take the per-pixel minimum of the raw counts, and the poll after that
// hands the offsets to the head. Timers, waits and device writes stay with the caller.
class OnboardDarkCapture {
public:
    static constexpr std::int16_t kNoDark = 32767;
    static constexpr int kTicksToFinish = 11;

    bool active() const { return m_darkCapture; }
    int ticks() const { return m_darkCaptureTicks; }

    // Starts a capture and fills the offsets with kNoDark; false (nothing changed) while one runs.
    bool start(std::span<std::int16_t, kPixelSlots> darkOffset);

    // True when this acquisition tick must reset the head (ResetOnboardDark) before advance().
    bool NeedsReset() const { return m_darkCapture && m_darkCaptureTicks == 0; }

    // The capture's share of one acquisition tick, after the heads were read and any reset done.
    void advance(std::span<const std::int16_t, kPixelSlots> raw,
                 std::span<std::int16_t, kPixelSlots> darkOffset);

    enum class Poll {
        Idle,      // no capture: stop polling
        Pending,   // not enough ticks yet: poll again
        Finished,  // capture over: write the offsets to the head
    };
    // The poll timer's check; Finished ends the capture.
    Poll poll();

private:
    bool m_darkCapture = false;
    int m_darkCaptureTicks = 0;
};

}  // namespace korvex::model
