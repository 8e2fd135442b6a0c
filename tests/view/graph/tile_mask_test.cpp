#include "view/tile_mask.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "plot/steps.h"
#include "view/graph_canvas.h"

namespace korvex::view {
namespace {

using plot::Colour;
using plot::Point;
using plot::Rect;
using plot::StepList;

constexpr int kT = TileMask::kTile;

std::vector<QRect> Rects(const TileMask& mask) {
    std::vector<QRect> out;
    mask.ForEachRect([&](const QRect& r) { out.push_back(r); });
    return out;
}

bool Marked(const TileMask& mask, int x, int y) {
    bool in = false;
    mask.ForEachRect([&](const QRect& r) { in = in || r.contains(x, y); });
    return in;
}

TEST(TileMask, MarksWholeTilesWithinTheImageAndJoinsNeighboursInARow) {
    // 50 x 40: tiles of 16 leave a last column 2 wide and a last row 8 high.
    TileMask mask(QSize(50, 40));
    EXPECT_TRUE(mask.empty());
    mask.Mark(17, 3, 18, 4);  // one pixel: its tile
    EXPECT_EQ(Rects(mask), (std::vector<QRect>{QRect(kT, 0, kT, kT)}));
    mask.Mark(40, 35, 400, 400);  // past the corner: cut at the image
    mask.Mark(-30, 20, 2, 21);    // before the left edge
    mask.Mark(5, 5, 5, 30);       // empty
    // Rows of tiles in order; the corner's two tiles are one rectangle, cut at the image.
    EXPECT_EQ(Rects(mask), (std::vector<QRect>{QRect(kT, 0, kT, kT), QRect(0, kT, kT, kT),
                                               QRect(2 * kT, 2 * kT, 50 - 2 * kT, 8)}));
    // Neighbouring tiles of one row make one rectangle.
    TileMask row(QSize(50, 40));
    row.Mark(0, 33, 50, 34);
    EXPECT_EQ(Rects(row), (std::vector<QRect>{QRect(0, 2 * kT, 50, 8)}));
    EXPECT_EQ(row.Region(), QRegion(0, 2 * kT, 50, 8));
}

TEST(TileMask, UnitesMasks) {
    TileMask a(QSize(40, 40));
    TileMask b(QSize(40, 40));
    a.Mark(0, 0, 1, 1);
    b.Mark(39, 39, 40, 40);
    a.Unite(b);
    EXPECT_TRUE(Marked(a, 0, 0));
    EXPECT_TRUE(Marked(a, 39, 39));
    EXPECT_FALSE(Marked(a, 39, 0));
    // A mask of another size cannot say where it drew: everything is taken as drawn.
    TileMask other(QSize(10, 10));
    b.Unite(other);
    EXPECT_TRUE(Marked(b, 0, 0));
    EXPECT_TRUE(Marked(b, 20, 5));
}

// The rows boxes cover, per column a tile wide: each row once, runs joined across small gaps
// when asked, cut at the image; copied from one image onto another, those rows alone.
TEST(ColumnRows, RunsOfTheBoxesRowsPerColumnAndTheirCopy) {
    ColumnRows rows;
    rows.Reset(QSize(40, 140));  // columns 0-15, 16-31, 32-39; rows across three words
    rows.MarkAll(std::vector<QRect>{
        QRect(3, 2, 2, 3),       // rows 2-4 of column 0
        QRect(10, 4, 4, 4),      // overlapping: rows 2-7 in all
        QRect(5, 10, 1, 1),      // row 10: a gap of two rows after 7
        QRect(14, 60, 4, 10),    // rows 60-69 of columns 0 and 1, across the first word's end
        QRect(35, 130, 20, 30),  // past the corner: rows 130-139 of the last, narrow column
        QRect(-9, 100, 5, 5),    // wholly left of the image
        QRect(20, 20, 0, 9),     // empty
    });
    const auto runs = [&](int join) {
        std::vector<QRect> out;
        rows.ForEachRun(join, [&](const QRect& r) { out.push_back(r); });
        return out;
    };
    EXPECT_EQ(runs(0),
              (std::vector<QRect>{QRect(0, 2, 16, 6), QRect(0, 10, 16, 1), QRect(0, 60, 16, 10),
                                  QRect(16, 60, 16, 10), QRect(32, 130, 8, 10)}));
    EXPECT_EQ(runs(2), (std::vector<QRect>{QRect(0, 2, 16, 9), QRect(0, 60, 16, 10),
                                           QRect(16, 60, 16, 10), QRect(32, 130, 8, 10)}));
    rows.Reset(QSize(40, 140));
    EXPECT_TRUE(runs(0).empty()) << "reset";

    QImage from(40, 140, QImage::Format_RGB32);
    from.fill(qRgb(1, 2, 3));
    QImage to(40, 140, QImage::Format_RGB32);
    to.fill(qRgb(9, 9, 9));
    rows.MarkAll(std::vector<QRect>{QRect(35, 2, 1, 1), QRect(3, 63, 20, 2)});
    CopyRows(from, to, rows);
    for (const auto& [x, y, copied] : std::vector<std::tuple<int, int, bool>>{{32, 2, true},
                                                                              {39, 2, true},
                                                                              {31, 2, false},
                                                                              {32, 1, false},
                                                                              {32, 3, false},
                                                                              {0, 63, true},
                                                                              {31, 64, true},
                                                                              {32, 63, false},
                                                                              {0, 62, false},
                                                                              {15, 65, false}}) {
        EXPECT_EQ(to.pixel(x, y), copied ? qRgb(1, 2, 3) : qRgb(9, 9, 9)) << x << "," << y;
    }
    // Rows over another size say nothing of these images: nothing is copied.
    ColumnRows other;
    other.Reset(QSize(40, 100));
    other.Mark(QRect(0, 0, 40, 100));
    QImage untouched(40, 140, QImage::Format_RGB32);
    untouched.fill(qRgb(9, 9, 9));
    const QImage before = untouched.copy();
    CopyRows(from, untouched, other);
    EXPECT_EQ(untouched, before);
}

// Every span of rows, within one word, across its end or over whole words, marks those rows
// alone in each column the box reaches.
TEST(ColumnRows, EverySpanOfRowsMarksItsRowsExactly) {
    const QSize size(40, 200);  // four words of rows, the last one partial
    ColumnRows rows;
    for (int top = 0; top < size.height(); ++top) {
        for (int bottom = top + 1; bottom <= size.height(); ++bottom) {
            rows.Reset(size);
            rows.Mark(QRect(14, top, 4, bottom - top));  // columns 0 and 1
            std::vector<QRect> runs;
            rows.ForEachRun(0, [&](const QRect& r) { runs.push_back(r); });
            ASSERT_EQ(runs, (std::vector<QRect>{QRect(0, top, 16, bottom - top),
                                                QRect(16, top, 16, bottom - top)}))
                << "rows " << top << " to " << bottom - 1;
        }
    }
}

// The canvas marks where it draws: no pixel any kind of step inks lies outside the marked
// tiles, clipped, off the image or drawn by the painter alike, and a small drawing marks little.
TEST(TileMask, TheCanvasMarksTheTileOfEveryPixelItDraws) {
    const Colour paper{1, 2, 3};
    const struct {
        const char* what;
        std::function<void(StepList&)> draw;
        int mostTiles;
    } cases[] = {
        {"a short line",
         [](StepList& s) {
             s.BeginPolyline(Colour{255, 0, 0});
             s.AddPoint(Point{20, 20});
             s.AddPoint(Point{24, 60});
             s.EndPolyline();
         },
         4},
        {"a wide pen beyond the image",
         [](StepList& s) {
             s.BeginPolyline(Colour{255, 0, 0}, 3);
             s.AddPoint(Point{-50, 90});
             s.AddPoint(Point{100, 95});
             s.AddPoint(Point{150, -40});
             s.EndPolyline();
         },
         100},
        {"a clipped noisy curve",
         [](StepList& s) {
             s.AddClip(Rect{10, 10, 100, 70});
             s.BeginPolyline(Colour{0, 200, 0});
             for (int x = 0; x < 120; ++x) {
                 s.AddPoint(Point{x, 40 + (x * 37) % 23 - 11});
             }
             s.EndPolyline();
             s.AddUnclip();
         },
         40},
        {"cells and a rectangle",
         [](StepList& s) {
             s.AddCell(Rect{3, 100, 9, 106}, Colour{0, 0, 255});
             s.AddRectangle(Rect{60, 60, 90, 75}, Colour{0, 0, 0}, Colour{255, 255, 255});
         },
         8},
        {"texts stamped and painted, right-aligned",
         [](StepList& s) {
             s.AddText(Point{5, 5}, "R 1234.5", Colour{0, 0, 0}, Colour{255, 255, 255});
             s.AddText(Point{120, 80}, "450 nm", Colour{0, 0, 0}, Colour{255, 255, 255},
                       plot::TextAlign::Right);
             s.AddText(Point{30, 100}, "比較データ.lvtdata", Colour{0, 0, 255},
                       Colour{255, 255, 255});
         },
         40},
    };
    for (const auto& c : cases) {
        StepList steps;
        c.draw(steps);
        QImage image(130, 120, QImage::Format_RGB32);
        image.fill(qRgb(paper.red, paper.green, paper.blue));
        TileMask touched(image.size());
        Canvas canvas;
        canvas.Execute(steps, image, &touched);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != qRgb(paper.red, paper.green, paper.blue)) {
                    ++inked;
                    ASSERT_TRUE(Marked(touched, x, y)) << c.what << ": " << x << "," << y;
                    // What the window is sent: the boxes themselves, not their tiles.
                    ASSERT_TRUE(std::any_of(touched.Boxes().begin(), touched.Boxes().end(),
                                            [&](const QRect& b) { return b.contains(x, y); }))
                        << c.what << ": " << x << "," << y;
                }
            }
        }
        EXPECT_GT(inked, 0) << c.what;
        int tiles = 0;
        touched.ForEachRect([&](const QRect& r) { tiles += (r.width() + kT - 1) / kT; });
        EXPECT_LE(tiles, c.mostTiles) << c.what;
    }
}

}  // namespace
}  // namespace korvex::view
