/*
 * Checks that overlays drawn once into an OverlayCache and laid over a new base picture give the
 * same pixels as drawing base and overlays together in order. Build takes the overlay steps, the
 * picture size and a canvas; LayOver then works on any number of images of that size until Forget
 * empties the cache.
 */
#include "view/overlay_cache.h"

#include <gtest/gtest.h>

#include <QImage>

#include "view/graph_canvas.h"

namespace korvex::view {
namespace {

using plot::Colour;
using plot::Point;
using plot::Rect;
using plot::StepList;

// The live part: a filled plot and a curve across it.
void Base(StepList& s, int shift) {
    s.AddRectangle(Rect{10, 10, 190, 110}, plot::kBlack, plot::kWhite);
    s.BeginPolyline(Colour{255, 0, 0});
    for (int x = 10; x < 190; x += 7) {
        // The curve stays on rows 40 to 79 and changes with shift: x 17 gives row 57 at shift 1
        // and row 74 at shift 2.
        s.AddPoint(Point{x, 60 + (x * shift) % 40 - 20});
    }
    s.EndPolyline();
    s.AddText(Point{20, 0}, "12:00:0" + std::to_string(shift % 10));
}

// What stays: curves crossing the base's, a white one among them, and text on its own paper.
void Overlays(StepList& s) {
    s.BeginPolyline(Colour{0, 128, 0});
    for (int x = 0; x < 200; x += 3) {
        s.AddPoint(Point{x, 100 - x / 3});
    }
    s.EndPolyline();
    // White is also the background, so a cache that took white for undrawn would lose this line.
    // It passes rows 40 to 79 between x 55 and 133 and must cover the red curve where they meet.
    s.BeginPolyline(plot::kWhite);
    s.AddPoint(Point{15, 20});
    s.AddPoint(Point{185, 105});
    s.EndPolyline();
    s.AddCell(Rect{150, 80, 160, 90}, Colour{1, 2, 3});
    s.AddText(Point{100, 30}, "k=5", Colour{0, 0, 255}, Colour{250, 250, 0});
}

TEST(OverlayCacheTest, LaidOverAFreshPictureEqualsDrawingEverythingInOrder) {
    Canvas canvas;
    StepList overlays;
    Overlays(overlays);
    OverlayCache cache;
    ASSERT_TRUE(cache.empty());
    cache.Build(overlays, QSize(200, 120), canvas);
    ASSERT_FALSE(cache.empty());

    // Several ticks over the same kept overlays.
    for (int tick = 1; tick <= 3; ++tick) {
        StepList all;
        Base(all, tick);
        Overlays(all);
        QImage expected(200, 120, QImage::Format_RGB32);
        // A new QImage holds undefined pixels; both pictures need the same start to be comparable.
        expected.fill(Qt::white);
        canvas.Execute(all, expected);

        StepList base;
        Base(base, tick);
        QImage cached(200, 120, QImage::Format_RGB32);
        cached.fill(Qt::white);
        canvas.Execute(base, cached);
        cache.LayOver(cached);
        EXPECT_TRUE(cached == expected) << "tick " << tick;
    }
}

TEST(OverlayCacheTest, OtherSizeOrForgottenLaysNothing) {
    Canvas canvas;
    StepList overlays;
    Overlays(overlays);
    OverlayCache cache;
    cache.Build(overlays, QSize(200, 120), canvas);
    QImage other(100, 50, QImage::Format_RGB32);
    other.fill(Qt::white);
    const QImage before = other;
    cache.LayOver(other);
    EXPECT_TRUE(other == before);

    QImage same(200, 120, QImage::Format_RGB32);
    same.fill(Qt::white);
    cache.Forget();
    EXPECT_TRUE(cache.empty());
    cache.LayOver(same);
    // The green overlay curve starts at this pixel, x 0 and y 100 - 0 / 3, so it would turn green
    // if anything were still laid.
    EXPECT_EQ(same.pixel(0, 100), qRgb(255, 255, 255));
}

}  // namespace
}  // namespace korvex::view
