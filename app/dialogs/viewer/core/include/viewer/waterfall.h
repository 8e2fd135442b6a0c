// The waterfall strip: the whole series of one channel as an image, one line per row (rows
// pooled by their mean where there are more rows than lines, rows repeated where there are
// fewer), one column per value, coloured by the raw count. Built off the window's thread from a
// RecordSource; a click on a line finds its row again.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "plot/steps.h"
#include "viewer/record_source.h"

namespace korvex::dialogs::viewer {

struct WaterfallImage {
    int channel = -1;
    int width = 0;                     // the channel's point count
    int height = 0;                    // lines
    int rows = 0;                      // of the series
    std::vector<plot::Colour> pixels;  // height lines of width pixels, top line first

    plot::Colour At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// The channel the strip shows: the first whose kind is a head's, else channel 0; -1 for a
// series without channels.
int WaterfallChannel(const RecordSource& source);

// The first row line `line` shows, of `rows` rows on `lines` lines.
int RowOfLine(int line, int rows, int lines);
// The lines that show row `row` (first and last, inclusive).
struct LineSpan {
    int first = 0;
    int last = 0;
    friend bool operator==(const LineSpan&, const LineSpan&) = default;
};
LineSpan LinesOfRow(int row, int rows, int lines);

// Colour of a raw count: dark blue through cyan, green and yellow to red at full scale, white
// for a saturated value (4095 and above); negative counts are black.
plot::Colour WaterfallColour(float raw);

// Nothing when `cancel` was raised while it ran, or when the series has no rows or channels or
// `lines` is not positive.
std::optional<WaterfallImage> BuildWaterfall(const RecordSource& source, int lines,
                                             const std::atomic<bool>& cancel);

}  // namespace korvex::dialogs::viewer
