// The highest point of a spectrum on the 1-nm grid and its full width at half maximum, the
// half-maximum crossings placed by straight lines between neighbouring grid points.
#pragma once

#include <optional>
#include <span>

namespace korvex::model {

struct Peak {
    int index = 0;            // grid point of the highest value (the first, on a tie)
    double wavelength = 0.0;  // nm: first wavelength + index
    double value = 0.0;
    // The crossings of value / 2 on each side and their distance, in nm. Absent when the peak is
    // not above zero or the curve does not fall to half on both sides within the grid: a width
    // that runs off the edge would be a guess.
    std::optional<double> leftNm;
    std::optional<double> rightNm;
    std::optional<double> fwhm;
};

// Values that are not finite are passed over (they never win, and they end no half-maximum
// walk); nullopt when no value is finite.
std::optional<Peak> FindPeak(std::span<const double> values, int firstWavelength);
// The highest point among values[from, to) (held inside the values); the half-maximum walk is
// free to go beyond that window, so a peak at the window's edge still has its width.
std::optional<Peak> FindPeak(std::span<const double> values, int firstWavelength, int from, int to);

}  // namespace korvex::model
