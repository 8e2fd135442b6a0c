#include "viewer/waterfall.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/kind_table.h"

namespace korvex::dialogs::viewer {
namespace {

constexpr float kFullScale = 4096.0f;
constexpr float kSaturated = 4095.0f;

struct Anchor {
    float at;  // fraction of full scale
    plot::Colour colour;
};
constexpr std::array<Anchor, 6> kRamp = {{
    {0.0f, {0, 0, 64}},
    {0.2f, {0, 64, 255}},
    {0.4f, {0, 224, 224}},
    {0.6f, {0, 200, 0}},
    {0.8f, {255, 240, 0}},
    {1.0f, {220, 0, 0}},
}};

std::uint8_t Mix(std::uint8_t a, std::uint8_t b, float t) {
    return static_cast<std::uint8_t>(
        std::lround(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t));
}

}  // namespace

int WaterfallChannel(const RecordSource& source) {
    const int channels = source.ChannelCount();
    for (int c = 0; c < channels; ++c) {
        if (model::IsHead(source.KindCode(c))) {
            return c;
        }
    }
    return channels > 0 ? 0 : -1;
}

int RowOfLine(int line, int rows, int lines) {
    if (lines <= 0) {
        return 0;
    }
    return static_cast<int>(static_cast<std::int64_t>(line) * rows / lines);
}

LineSpan LinesOfRow(int row, int rows, int lines) {
    if (rows <= 0 || lines <= 0) {
        return {};
    }
    row = std::clamp(row, 0, rows - 1);
    // Lines are in row order, so the lines of one row are the run whose first rows bracket it.
    int lo = 0;
    int hi = lines - 1;
    while (lo < hi) {  // last line whose first row is at most `row`
        const int mid = lo + (hi - lo + 1) / 2;
        if (RowOfLine(mid, rows, lines) <= row) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    const int last = lo;
    const int first_row = RowOfLine(last, rows, lines);
    lo = 0;
    hi = last;
    while (lo < hi) {  // first line with that same first row
        const int mid = lo + (hi - lo) / 2;
        if (RowOfLine(mid, rows, lines) >= first_row) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return {lo, last};
}

plot::Colour WaterfallColour(float raw) {
    if (!(raw >= 0.0f)) {
        return plot::kBlack;
    }
    if (raw >= kSaturated) {
        return plot::kWhite;
    }
    const float t = raw / kFullScale;
    for (std::size_t i = 1; i < kRamp.size(); ++i) {
        if (t <= kRamp[i].at) {
            const Anchor& a = kRamp[i - 1];
            const Anchor& b = kRamp[i];
            const float f = (t - a.at) / (b.at - a.at);
            return {Mix(a.colour.red, b.colour.red, f), Mix(a.colour.green, b.colour.green, f),
                    Mix(a.colour.blue, b.colour.blue, f)};
        }
    }
    return kRamp.back().colour;
}

std::optional<WaterfallImage> BuildWaterfall(const RecordSource& source, int lines,
                                             const std::atomic<bool>& cancel) {
    const int channel = WaterfallChannel(source);
    const int rows = source.RowCount();
    if (channel < 0 || rows <= 0 || lines <= 0) {
        return std::nullopt;
    }
    WaterfallImage image;
    image.channel = channel;
    image.width = source.PointCount(channel);
    image.height = lines;
    image.rows = rows;
    const auto width = static_cast<std::size_t>(image.width);
    image.pixels.resize(width * static_cast<std::size_t>(lines));

    // Line y is the mean of rows RowOfLine(y) up to the next line's first row (at least one
    // row). With at least as many rows as lines these ranges share out the rows; with fewer,
    // a row stands alone for one line or more. Either way one pass in row order builds every
    // line, which lets a file be read a window of rows at a time.
    auto endOf = [&](int line) {
        return std::max(RowOfLine(line + 1, rows, lines), RowOfLine(line, rows, lines) + 1);
    };
    std::array<double, records::kMaxPoints> sum{};
    int inSum = 0;
    int y = 0;
    bool cancelled = false;
    source.ForEachRow(channel, [&](int r, std::span<const float> row) {
        if (cancel.load(std::memory_order_relaxed)) {
            cancelled = true;
            return false;
        }
        for (std::size_t k = 0; k < width; ++k) {
            sum[k] += row[k];
        }
        ++inSum;
        if (endOf(y) != r + 1) {
            return true;
        }
        for (; y < lines && endOf(y) == r + 1; ++y) {
            plot::Colour* out = image.pixels.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t k = 0; k < width; ++k) {
                out[k] = WaterfallColour(static_cast<float>(sum[k] / inSum));
            }
        }
        std::fill_n(sum.begin(), width, 0.0);
        inSum = 0;
        return y < lines;
    });
    if (cancelled || y != lines) {
        return std::nullopt;
    }
    return image;
}

}  // namespace korvex::dialogs::viewer
