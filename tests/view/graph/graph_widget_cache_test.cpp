// The graph widget keeps the overlays' pixels between ticks; every picture must equal the one
// drawn without keeping anything, through ticks and every kind of change of the overlays.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QRegion>
#include <functional>
#include <vector>

#include "graph_scene.h"
#include "view/graph_canvas.h"
#include "view/graph_widget.h"

namespace korvex::view {
namespace {

using records::CMeasureData;

TEST(GraphWidgetCacheTest, KeptOverlaysGiveThePictureOfAFullRedraw) {
    Scene scene;
    GraphWidget kept;
    GraphWidget plain;
    for (GraphWidget* w : {&kept, &plain}) {
        w->resize(782, 570);
    }
    // Whether a change is one of the overlays themselves (the caller's version moves with it),
    // or one of the graph the kept overlays must notice on their own.
    struct Change {
        const char* what;
        bool overlays;
        std::function<void(Scene&)> apply;
    };
    const std::vector<Change> changes = {
        {"ticks only", false, [](Scene&) {}},
        {"another highlight", true, [](Scene& s) { s.in.compareSel = 4; }},
        {"an overlay removed", true, [](Scene& s) { s.in.compareCount = 3; }},
        {"a cursor moved", false, [](Scene& s) { s.in.cursorPos[0] = 250; }},
        {"a cursor off", false, [](Scene& s) { s.in.cursorOn[1] = false; }},
        {"another mode", false, [](Scene& s) { s.in.displayMode = 3; }},
        {"more heads", false, [](Scene& s) { s.in.deviceCount = 9; }},
        {"a weighted head", false, [](Scene& s) { s.in.headKind = 33; }},
        {"its wavelengths changed", false, [](Scene& s) { s.wavelength[10] += 3.0f; }},
        {"a shorter range", false, [](Scene& s) { s.live[8].m_count = 300; }},
        {"overlay records replaced", true, [](Scene& s) { Fill(s.compare[0], 2500.0, 99); }},
        {"nine overlays", true, [](Scene& s) { s.in.compareCount = 9; }},
    };
    int t = 0;
    for (std::size_t c = 0; c < changes.size(); ++c) {
        changes[c].apply(scene);
        if (changes[c].overlays) {
            ++scene.in.compareVersion;
        }
        for (int k = 0; k < 3; ++k, ++t) {
            scene.Tick(t);
            plot::GraphInput cached = scene.in;
            plot::GraphInput full = scene.in;
            full.compareVersion = 0;  // nothing kept
            cached.repaintAll = full.repaintAll = t == 0;
            kept.render(cached);
            plain.render(full);
            ASSERT_TRUE(kept.image() == plain.image()) << changes[c].what << ", tick " << k;
        }
    }
}

// A tick restores, redraws and repaints only the tiles the changing parts were or are drawn in.
// What the screen shows (an image kept up to date by repainting only what each render asks to
// be repainted) must stay the picture of a fresh redraw, whatever moved, appeared or went.
TEST(GraphWidgetCacheTest, ATickRepaintsOnlyWhatChangedAndTheScreenKeepsUp) {
    Scene scene;
    scene.in.displayMode = 0;
    scene.in.deviceCount = 1;
    GraphWidget widget;
    const QSize size(782, 570);
    widget.resize(size);
    const std::vector<std::pair<const char*, std::function<void(Scene&)>>> changes = {
        {"ticks only", [](Scene&) {}},
        {"a cursor moved", [](Scene& s) { s.in.cursorPos[0] = 250; }},
        {"a cursor off", [](Scene& s) { s.in.cursorOn[1] = false; }},
        {"the peak marked", [&](Scene&) { widget.peakAction()->setChecked(true); }},
        {"the peak unmarked", [&](Scene&) { widget.peakAction()->setChecked(false); }},
        {"more heads", [](Scene& s) { s.in.deviceCount = 3; }},
        {"fewer heads", [](Scene& s) { s.in.deviceCount = 1; }},
        {"a highlight moved",
         [](Scene& s) {
             s.in.compareSel = 3;
             ++s.in.compareVersion;
         }},
    };
    scene.Tick(0);
    widget.render(scene.in);
    QImage screen = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Every render, the ones a switched viewing aid makes included, repaints its part.
    QObject::connect(&widget, &GraphWidget::rendered, [&] {
        const QRegion repainted = widget.repainted();
        widget.QWidget::render(&screen, repainted.boundingRect().topLeft(), repainted);
    });
    int t = 1;
    for (const auto& [what, change] : changes) {
        change(scene);
        for (int k = 0; k < 3; ++k, ++t) {
            scene.Tick(t);
            widget.render(scene.in);
            ASSERT_EQ(widget.image(), RenderGraphImage(widget.lastInput(), size))
                << what << ", tick " << k;
            ASSERT_EQ(screen, widget.image()) << what << ", tick " << k;
        }
    }
    // A tick of a flat, slightly noisy spectrum changes a band across the plot, not the graph.
    for (CMeasureData& r : scene.live) {
        for (std::size_t i = 0; i < r.m_data.size(); ++i) {
            r.m_data[i] = 1000.0 + static_cast<double>((i * 7 + static_cast<std::size_t>(t)) % 5);
        }
    }
    widget.render(scene.in);
    for (CMeasureData& r : scene.live) {
        r.m_data[200] += 3.0;
    }
    widget.render(scene.in);
    qint64 area = 0;
    for (const QRect& r : widget.repainted()) {
        area += qint64{r.width()} * r.height();
    }
    EXPECT_LT(area, qint64{size.width()} * size.height() / 4);
    EXPECT_GT(area, 0);
}

}  // namespace
}  // namespace korvex::view
