// What a screenshot of the real program must show, checked by geometry rather than by whole-image
// hashes: the graph's plot frame where the window puts it, and the live curve inside it in its
// colour. Shared by the Linux and the Windows end-to-end runs.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <array>
#include <optional>

#include "plot/graph_steps.h"
#include "records/measure_data.h"

namespace korvex::test {

// The plot's outline: two rows black across nine tenths of the plot's width from a black corner
// and a black left edge between them (grid lines lie over the outline where they cross it).
inline std::optional<QRect> FindPlot(const QImage& img, int width, QRect within) {
    const auto black = [&](int x, int y) { return img.pixel(x, y) == qRgb(0, 0, 0); };
    const auto runAt = [&](int left, int y) {
        if (!black(left, y) || black(left - 1, y) || black(left + width, y)) {
            return false;
        }
        int n = 0;
        for (int x = left; x < left + width; ++x) {
            n += black(x, y) ? 1 : 0;
        }
        return n > width * 9 / 10;
    };
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int left = within.left() + 1; left + width < within.right(); ++left) {
            if (!runAt(left, y)) {
                continue;
            }
            for (int bottom = y + 100; bottom <= within.bottom(); ++bottom) {
                if (!runAt(left, bottom)) {
                    continue;
                }
                int edge = 0;
                for (int yy = y; yy <= bottom; ++yy) {
                    edge += black(left, yy) ? 1 : 0;
                }
                if (edge > (bottom - y) * 9 / 10) {
                    return QRect(QPoint(left, y), QPoint(left + width - 1, bottom));
                }
            }
        }
    }
    return std::nullopt;
}

// The demo head spans the whole grid: the plot is as wide as a full record, or a little wider
// where the window is wider than the form's template.
inline void ExpectLiveGraph(const QImage& img, QRect window) {
    const std::array<records::CMeasureData, 1> full{};
    plot::GraphInput in;
    in.live = full;
    in.deviceCount = 1;
    const int points = plot::PlotWidth(in);
    std::optional<QRect> frame;
    for (int width = points; !frame && width < points + points / 20; ++width) {
        frame = FindPlot(img, width, window);
    }
    ASSERT_TRUE(frame.has_value()) << "no plot frame of " << points << " points in the window";
    // Below the menu and tool bar, inside the graph's own outline 50 and 30 pixels up-left.
    EXPECT_GT(frame->top(), 60);
    EXPECT_EQ(img.pixel(frame->left() - 50, frame->top() - 30), qRgb(0, 0, 0));
    int green = 0;
    for (int y = frame->top() + 1; y < frame->bottom(); ++y) {
        for (int x = frame->left() + 1; x < frame->right(); ++x) {
            green += img.pixel(x, y) == qRgb(0, 255, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(green, 200) << "the live curve is missing";
}

}  // namespace korvex::test
