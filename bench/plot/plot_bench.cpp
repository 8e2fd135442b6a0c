// A full redraw of the measurement graph at the form's size (782 x 570): ten layers (live and
// nine overlays) of ten records in display mode 5, two cursors; as steps only, and as steps
// executed on the image. The acquisition tick redraws every layer, so this has to stay well
// inside a tick (target: at most 5 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "model/model_types.h"
#include "plot/graph_steps.h"
#include "view/graph_canvas.h"
#include "view/graph_widget.h"
#include "view/overlay_cache.h"
#include "view/tile_mask.h"

namespace {

using korvex::records::CMeasureData;

struct Scene {
    std::vector<CMeasureData> live = std::vector<CMeasureData>(10);
    std::vector<CMeasureData> compare = std::vector<CMeasureData>(100);
    std::array<float, korvex::model::kPixelSlots> wavelength{};

    // Noisy spectra, so that the curves have steep steps as real ones do; `noise` counts from
    // peak to peak.
    explicit Scene(unsigned seed = 12345, unsigned noise = 200) {
        const auto fill = [&](CMeasureData& r, double level) {
            for (std::size_t i = 0; i < r.m_data.size(); ++i) {
                seed = seed * 1103515245u + 12345u;
                const double jitter =
                    static_cast<double>((seed >> 16) % noise) - static_cast<double>(noise) / 2.0;
                const double x = static_cast<double>(i);
                r.m_data[i] = level + 1200.0 * std::exp(-((x - 150) * (x - 150)) / 3000.0) + jitter;
                r.m_normal[i] = 0.5 * r.m_data[i] + jitter;
            }
        };
        for (std::size_t g = 0; g < live.size(); ++g) {
            fill(live[g], 300.0 + 100.0 * static_cast<double>(g));
        }
        for (std::size_t i = 0; i < compare.size(); ++i) {
            fill(compare[i], 200.0 + 30.0 * static_cast<double>(i % 37));
        }
    }

    korvex::plot::GraphInput Input() const {
        korvex::plot::GraphInput in;
        in.clientWidth = 782;
        in.clientHeight = 570;
        in.live = live;
        in.deviceCount = 10;
        in.compare = compare;
        in.compareCount = 9;
        in.compareSel = 4;
        in.displayMode = 5;
        in.rangeMin = 340;
        in.headKind = 1;
        in.cursorOn = {true, true};
        in.cursorPos = {120, 450};
        in.wavelength = wavelength;
        in.pixelCount = 256;
        in.timeStamp = "2024/05/06 07:08:09";
        return in;
    }
};

void RedrawSteps(benchmark::State& state) {
    const Scene scene;
    const korvex::plot::GraphInput in = scene.Input();
    korvex::plot::StepList steps;
    korvex::plot::ReserveForRedraw(steps);
    for (auto _ : state) {
        korvex::plot::RedrawAll(in, steps);
        benchmark::DoNotOptimize(steps.size());
    }
    state.counters["steps"] = static_cast<double>(steps.size());
}
BENCHMARK(RedrawSteps)->Unit(benchmark::kMicrosecond);

// A tick's redraw: the live layer alone (argument 0) or with nine overlays (9).
void RedrawStepsAndCanvas(benchmark::State& state) {
    const Scene scene;
    korvex::plot::GraphInput in = scene.Input();
    in.compareCount = static_cast<int>(state.range(0));
    korvex::plot::StepList steps;
    korvex::plot::ReserveForRedraw(steps);
    QImage image(782, 570, QImage::Format_RGB32);
    korvex::view::Canvas canvas;
    for (auto _ : state) {
        korvex::plot::RedrawAll(in, steps);
        canvas.Execute(steps, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(RedrawStepsAndCanvas)->Arg(0)->Arg(9)->Unit(benchmark::kMicrosecond);

// A tick's redraw as the graph widget makes it with nine overlays kept from an earlier redraw:
// the live layer drawn afresh, the overlays' pixels laid over it (goal: at most 0.5 ms).
void RedrawKeptOverlays(benchmark::State& state) {
    const Scene scene;
    korvex::plot::GraphInput in = scene.Input();
    in.compareVersion = 1;
    korvex::plot::StepList steps;
    korvex::plot::ReserveForRedraw(steps);
    QImage image(782, 570, QImage::Format_RGB32);
    korvex::view::Canvas canvas;
    korvex::view::OverlayCache kept;
    korvex::plot::DrawOverlays(in, steps);
    kept.Build(steps, image.size(), canvas);
    for (auto _ : state) {
        korvex::plot::DrawBackground(in, steps);
        canvas.Execute(steps, image);
        korvex::plot::DrawLive(in, steps);
        canvas.Execute(steps, image);
        kept.LayOver(image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(RedrawKeptOverlays)->Unit(benchmark::kMicrosecond);

// A whole tick as the widget makes it, the parts over the overlays included, with the viewing
// aids off (argument 0), a zoomed view of both axes (1), or autoscale fitted afresh each tick
// over the live curves and the nine overlays (2), or the peak marker and its label (3); the
// overlays' pixels are kept for as long as the view holds.
void RedrawKeptOverlaysViewingAids(benchmark::State& state) {
    const Scene scene;
    korvex::plot::GraphInput in = scene.Input();
    in.compareVersion = 1;
    if (state.range(0) == 1) {
        in.gridView = korvex::plot::AxisSpan{100.0, 300.0};
        in.countView = korvex::plot::AxisSpan{500.0, 2000.0};
    } else if (state.range(0) == 2) {
        in.autoscale = true;
    } else if (state.range(0) == 3) {
        in.peak = true;
        in.peakText = "ピーク 490 nm  1734.0  半値幅 91.2 nm";
    }
    korvex::plot::StepList steps;
    korvex::plot::ReserveForRedraw(steps);
    QImage image(782, 570, QImage::Format_RGB32);
    korvex::view::Canvas canvas;
    korvex::view::OverlayCache kept;
    {
        korvex::plot::GraphInput resolved = in;
        korvex::plot::ResolveAutoscale(resolved);
        korvex::plot::DrawOverlays(resolved, steps);
        kept.Build(steps, image.size(), canvas);
    }
    for (auto _ : state) {
        korvex::plot::GraphInput tick = in;
        korvex::plot::ResolveAutoscale(tick);
        korvex::plot::DrawBackground(tick, steps);
        canvas.Execute(steps, image);
        korvex::plot::DrawLive(tick, steps);
        canvas.Execute(steps, image);
        kept.LayOver(image);
        korvex::plot::DrawOverOverlays(tick, steps);
        canvas.Execute(steps, image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
// Ticks as the window makes them: the graph widget renders spectra whose noise differs from
// one tick to the next and repaints what changed. Arguments: the overlays (0 or 9), the noise,
// and whether the repaint is timed too (1) or the redraw alone (0; the goal for nine overlays:
// at most 0.5 ms). The noise of 8 is the acquisition window's own case: nine heads of raw data.
// `repainted` is the share of the graph's pixels repainted per tick.
void TickInWidget(benchmark::State& state) {
    const auto noise = static_cast<unsigned>(state.range(1));
    const std::array<Scene, 2> scenes{Scene(12345, noise), Scene(54321, noise)};
    std::array<korvex::plot::GraphInput, 2> ticks{scenes[0].Input(), scenes[1].Input()};
    for (auto& in : ticks) {
        in.compareCount = static_cast<int>(state.range(0));
        in.compareVersion = 1;
        in.compare = scenes[0].compare;
        if (noise < 100) {
            in.deviceCount = 9;
            in.displayMode = 0;
            in.cursorOn = {false, false};
        }
    }
    QWidget window;
    korvex::view::GraphWidget widget(&window);
    widget.resize(782, 570);
    window.resize(widget.size());
    window.show();
    // On an X display (QT_QPA_PLATFORM=xcb) the graph sends its ticks to a window of its own,
    // made once the window is on the screen: the program's own path, timed with the repaint.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QElapsedTimer waited;
        waited.start();
        while (!widget.testAttribute(Qt::WA_NativeWindow) && waited.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    widget.render(ticks[0]);
    QApplication::processEvents();
    const bool painted = state.range(2) != 0;
    std::size_t n = 0;
    double repainted = 0.0;
    for (auto _ : state) {
        widget.render(ticks[++n % 2]);
        if (painted) {
            QApplication::processEvents();
        }
        state.PauseTiming();
        for (const QRect& r : widget.repainted()) {
            repainted += static_cast<double>(r.width()) * r.height();
        }
        state.ResumeTiming();
    }
    state.counters["repainted"] =
        repainted / (static_cast<double>(n) * widget.width() * widget.height());
}
BENCHMARK(TickInWidget)
    ->Args({0, 200, 0})
    ->Args({9, 200, 0})
    ->Args({0, 200, 1})
    ->Args({9, 200, 1})
    ->Args({0, 8, 1})
    ->Unit(benchmark::kMicrosecond);

// The acquisition window's case with its live layer alone: nine heads of raw data, noise 8.
struct LiveScene {
    Scene scene{12345, 8};
    korvex::plot::GraphInput Input() const {
        korvex::plot::GraphInput in = scene.Input();
        in.compareCount = 0;
        in.deviceCount = 9;
        in.displayMode = 0;
        in.cursorOn = {false, false};
        return in;
    }
};

// Its live layer as the widget executes it each tick with its touched boxes gathered: almost
// all of it is the nine curves of 511 points with short steep steps.
void LiveCurves(benchmark::State& state) {
    const LiveScene scene;
    const korvex::plot::GraphInput in = scene.Input();
    korvex::plot::StepList steps;
    korvex::plot::ReserveForRedraw(steps);
    korvex::plot::DrawLive(in, steps);
    QImage image(782, 570, QImage::Format_RGB32);
    image.fill(Qt::white);
    korvex::view::Canvas canvas;
    korvex::view::TileMask touched(image.size());
    std::size_t points = 0;
    for (const korvex::plot::Step& step : steps.steps()) {
        points += step.kind == korvex::plot::StepKind::Polyline ? step.count : 0;
    }
    for (auto _ : state) {
        touched.Reset(image.size());
        canvas.Execute(steps, image, &touched);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["boxes"] = static_cast<double>(touched.Boxes().size());
}
BENCHMARK(LiveCurves)->Unit(benchmark::kMicrosecond);

// The steps of the same live layer: nine curves of 511 points mapped onto the plot.
void LiveSteps(benchmark::State& state) {
    const LiveScene scene;
    const korvex::plot::GraphInput in = scene.Input();
    korvex::plot::StepList steps;
    korvex::plot::ReserveForRedraw(steps);
    for (auto _ : state) {
        korvex::plot::DrawLive(in, steps);
        benchmark::DoNotOptimize(steps.steps().data());
    }
}
BENCHMARK(LiveSteps)->Unit(benchmark::kMicrosecond);

// Fitting the counts axis alone: ten live records and nine overlays of ten, two curves each.
void AutoscaleFit(benchmark::State& state) {
    const Scene scene;
    korvex::plot::GraphInput in = scene.Input();
    in.autoscale = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvex::plot::AutoscaledCounts(in));
    }
}
BENCHMARK(AutoscaleFit)->Unit(benchmark::kMicrosecond);

BENCHMARK(RedrawKeptOverlaysViewingAids)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The canvas needs fonts; the offscreen platform needs no display. A platform asked for
    // (xcb, to time ticks as the program sends them to an X display) is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
