// Pixels that stay the same from one redraw to the next, drawn once and laid over each new
// picture: the comparison overlays change only when the user changes them, while the live
// curves beneath them change every tick. Laying the kept pixels over the fresh picture gives
// exactly the picture of drawing everything in order, for drawing steps only ever replace
// pixels and never read them.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

#include "plot/steps.h"
#include "view/graph_canvas.h"
#include "view/tile_mask.h"

namespace korvex::view {

class OverlayCache {
public:
    // Executes `steps` on a blank of `size` and keeps every pixel they wrote.
    void Build(const plot::StepList& steps, QSize size, Canvas& canvas);
    void Forget();
    bool empty() const { return m_image.isNull(); }
    QSize size() const { return m_image.size(); }

    // Lays the kept pixels over `target` (an RGB32 image of the same size): all of them, or
    // those within the marked tiles of `within`.
    void LayOver(QImage& target, const TileMask* within = nullptr) const;

private:
    struct Run {
        int y = 0;
        int x = 0;
        int length = 0;
    };
    void Copy(const Run& run, int from, int to, QImage& target) const;

    QImage m_image;
    std::vector<Run> m_runs;
    // The runs of row y are m_runs[m_rowStart[y]] up to m_runs[m_rowStart[y + 1]].
    std::vector<std::size_t> m_rowStart;
};

}  // namespace korvex::view
