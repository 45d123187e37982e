// Reading values off six 17,000-point curves at 900 x 500: a mouse move (the readout
// follows, the strips it leaves and enters are repainted) and a wheel step (the chart is
// rebuilt for the new range and repainted), each beside a whole repaint and a rebuild of
// the same chart in the same run. Then the mouse move with twenty stored measurements
// shown at 2560 x 1440 (127 readout lines), split into its reading and its painting.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "bench/benchsupport.h"
#include "chart/chartmodel.h"
#include "chart/chartoverlay.h"
#include "chart/charttools.h"
#include "chart/chartview.h"

using namespace orvr;

namespace {

constexpr int kPoints = 17000;
constexpr int kWidth = 900;
constexpr int kHeight = 500;

// The view with its viewport's paints counted and timed: how much of a step is drawing.
class TimedView : public ChartView {
  public:
    using ChartView::ChartView;
    int paints = 0;
    double area = 0;
    double paintMs = 0;

  protected:
    bool viewportEvent(QEvent* event) override {
        if (event->type() != QEvent::Paint) {
            return ChartView::viewportEvent(event);
        }
        ++paints;
        for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) {
            area += double(r.width()) * r.height();
        }
        QElapsedTimer timer;
        timer.start();
        const bool done = ChartView::viewportEvent(event);
        paintMs += double(timer.nsecsElapsed()) / 1e6;
        return done;
    }
};

struct Chart {
    ChartModel model;
    std::unique_ptr<TimedView> view;
    int rebuilds = 0;
    int width = kWidth;
    int height = kHeight;

    // `measurements` stored measurements of six curves each under the live ones.
    explicit Chart(int w = kWidth, int h = kHeight, int measurements = 0) : width(w), height(h) {
        for (int i = 0; i < kSeriesCount; ++i) {
            model.addPoints(i, bench::NoisyCurve(i, kPoints));
            model.setLineWidth(i, 2);
            model.setLegendText(i, QStringLiteral("dBV"));
        }
        std::vector<OverlayCurve> overlays;
        for (int m = 0; m < measurements; ++m) {
            for (int i = 0; i < kSeriesCount; ++i) {
                // Noise of its own, in the band of its channel's live curve.
                const int seed = i + kSeriesCount * (m + 1);
                std::vector<QPointF> points = bench::NoisyCurve(seed, kPoints);
                for (QPointF& p : points) {
                    p.ry() += 30.0 * (i - seed) + 0.5 * (m - measurements / 2);
                }
                overlays.push_back({i, std::move(points), OverlayColour(m, false),
                                    QStringLiteral("M%1 Ch%2").arg(m + 1).arg(i + 1),
                                    QStringLiteral("dBV")});
            }
        }
        model.setOverlays(std::move(overlays));
        model.bottom().zoom(10, 100000);
        model.left().zoom(-100, 100);
        view = std::make_unique<TimedView>(&model);
        view->resize(width, height);
        view->show();
        view->sync();
        QCoreApplication::processEvents();
        if (measurements > 0) {
            return;
        }
        // Two markers, so the panel is drawn too.
        view->tools()->pin(100);
        view->tools()->pin(3000);
        QObject::connect(view.get(), &ChartView::rebuilt, [this] { ++rebuilds; });
        QCoreApplication::processEvents();
    }

    QPoint plotPoint(double fx, double fy) const {
        const QRectF plot = view->chart()->plotArea();
        return view->mapFromScene(view->chart()->mapToScene(
            QPointF(plot.left() + fx * plot.width(), plot.top() + fy * plot.height())));
    }

    void move(QPoint at) {
        QMouseEvent event(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }

    // Until the viewport has painted what the event asked for (a few turns at most).
    void painted() {
        const int before = view->paints;
        for (int turn = 0; turn < 10 && view->paints == before; ++turn) {
            QCoreApplication::processEvents();
        }
    }
};

Chart* chart = nullptr;

// A sweep over the plot so every move lands on a new pixel column.
QPoint sweep(std::int64_t i, const Chart* on = chart) {
    const double f = 0.05 + 0.9 * double(i % 400) / 400;
    return on->plotPoint(f, 0.3 + 0.4 * f);
}

// Paints, their share of the view and their time per iteration, as counters.
struct PaintFigures {
    int paints = chart->view->paints;
    double area = chart->view->area;
    double ms = chart->view->paintMs;
    int rebuilds = chart->rebuilds;
    void report(benchmark::State& state) const {
        const double n = double(state.iterations());
        state.counters["paints"] = (chart->view->paints - paints) / n;
        state.counters["painted_share"] =
            (chart->view->area - area) / n / (double(chart->width) * chart->height);
        state.counters["paint_ms"] = (chart->view->paintMs - ms) / n;
        state.counters["rebuilds"] = (chart->rebuilds - rebuilds) / n;
    }
};

void BM_CursorMove(benchmark::State& state) {
    const PaintFigures figures;
    std::int64_t i = 0;
    for (auto _ : state) {
        chart->move(sweep(i++));
        chart->painted();
    }
    figures.report(state);
}
BENCHMARK(BM_CursorMove)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The readout's own work: reading six curves and placing the box, without the repaint.
void BM_CursorMoveHandler(benchmark::State& state) {
    std::int64_t i = 0;
    for (auto _ : state) {
        chart->move(sweep(i++));
    }
    chart->painted();
}
BENCHMARK(BM_CursorMoveHandler)->Unit(benchmark::kMillisecond);

// The overlay's own drawing of what a move changes: the two cursor strips and the two
// readout boxes, with the markers and their panel in the picture.
void BM_OverlayPaint(benchmark::State& state) {
    ChartOverlay* overlay = chart->view->overlay();
    QImage image(chart->view->size(), QImage::Format_ARGB32_Premultiplied);
    std::int64_t i = 0;
    for (auto _ : state) {
        const QRectF before = overlay->readoutRect();
        chart->move(sweep(i++));
        QStyleOptionGraphicsItem option;
        option.exposedRect = (before | overlay->readoutRect()).adjusted(-3, -3, 3, 3);
        QPainter painter(&image);
        painter.setClipRect(option.exposedRect);
        overlay->paint(&painter, &option, nullptr);
    }
    chart->painted();
}
BENCHMARK(BM_OverlayPaint)->Unit(benchmark::kMillisecond);

// Each step starts from the whole range, set while the clock is stopped, so that every
// step draws the same picture.
void startRanges(benchmark::State& state) {
    state.PauseTiming();
    chart->model.bottom().zoom(10, 100000);
    chart->model.left().zoom(-100, 100);
    chart->model.notify();
    chart->view->sync();
    chart->painted();
    state.ResumeTiming();
}

void BM_WheelStep(benchmark::State& state) {
    const QPoint at = chart->plotPoint(0.5, 0.5);
    int paints = 0;
    double ms = 0;
    int rebuilds = 0;
    for (auto _ : state) {
        startRanges(state);
        const PaintFigures before;
        QWheelEvent event(at, chart->view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(chart->view->viewport(), &event);
        chart->painted();
        paints += chart->view->paints - before.paints;
        ms += chart->view->paintMs - before.ms;
        rebuilds += chart->rebuilds - before.rebuilds;
    }
    const double n = double(state.iterations());
    state.counters["paints"] = paints / n;
    state.counters["paint_ms"] = ms / n;
    state.counters["rebuilds"] = rebuilds / n;
}
BENCHMARK(BM_WheelStep)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The same zoom set on the model directly, as any zoom does: the baseline of a step.
void BM_RangeChange(benchmark::State& state) {
    int paints = 0;
    double ms = 0;
    for (auto _ : state) {
        startRanges(state);
        const PaintFigures before;
        const PlotScale s = chart->view->plotScale();
        const AxisScale x = ZoomedScale(s.x, 0.5, 1.25);
        const AxisScale y = ZoomedScale(s.y, 0.5, 1.25);
        chart->model.bottom().zoom(x.lo, x.hi);
        chart->model.left().zoom(y.lo, y.hi);
        chart->model.notify();
        chart->painted();
        paints += chart->view->paints - before.paints;
        ms += chart->view->paintMs - before.ms;
    }
    const double n = double(state.iterations());
    state.counters["paints"] = paints / n;
    state.counters["paint_ms"] = ms / n;
}
BENCHMARK(BM_RangeChange)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// Baselines: the whole chart repainted, and rebuilt.
void BM_FullRepaint(benchmark::State& state) {
    const PaintFigures figures;
    for (auto _ : state) {
        chart->view->viewport()->repaint();
    }
    figures.report(state);
}
BENCHMARK(BM_FullRepaint)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Rebuild(benchmark::State& state) {
    for (auto _ : state) {
        chart->view->sync();
    }
    chart->painted();
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

// The twenty measurements at 2560 x 1440, made at the first of these benchmarks (the
// chart of six curves is swapped out meanwhile, so the counters read this one).
std::unique_ptr<Chart> overlaysShown;  // gone before the application, in main()

Chart* overlayChart() {
    if (!overlaysShown) {
        overlaysShown = std::make_unique<Chart>(2560, 1440, 20);
    }
    return overlaysShown.get();
}

// A move until it is painted; the reading of 126 curves and the box's texts, and the
// painting of the strips it changed, as counters. With markers: two pinned, their panel
// listing all 126 curves down the plot's left side.
void OverlayCursorMove(benchmark::State& state, bool markers) {
    Chart* const six = std::exchange(chart, overlayChart());
    std::vector<int> pinned;
    if (markers) {
        pinned = {chart->view->tools()->pin(100), chart->view->tools()->pin(3000)};
        chart->painted();
    }
    const PaintFigures figures;
    double handlerMs = 0;
    std::int64_t i = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        chart->move(sweep(i++));
        handlerMs += double(timer.nsecsElapsed()) / 1e6;
        chart->painted();
    }
    figures.report(state);
    state.counters["handler_ms"] = handlerMs / double(state.iterations());
    state.counters["readout_lines"] = double(chart->view->overlay()->readoutLines().size());
    for (int slot : pinned) {
        chart->view->tools()->unpin(slot);
    }
    chart->painted();
    chart = six;
}
void BM_OverlayCursorMove(benchmark::State& state) {
    OverlayCursorMove(state, false);
}
BENCHMARK(BM_OverlayCursorMove)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_OverlayCursorMoveMarkers(benchmark::State& state) {
    OverlayCursorMove(state, true);
}
BENCHMARK(BM_OverlayCursorMoveMarkers)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::PreferOffscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Chart built;
    chart = &built;
    bench::MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const auto* move = recorder.find("BM_CursorMove");
    const auto* handler = recorder.find("BM_CursorMoveHandler");
    const auto* overlay = recorder.find("BM_OverlayPaint");
    const auto* wheel = recorder.find("BM_WheelStep");
    const auto* range = recorder.find("BM_RangeChange");
    const auto* repaint = recorder.find("BM_FullRepaint");
    const auto* overlays = recorder.find("BM_OverlayCursorMove");
    if (move && handler && overlay && wheel && range && repaint) {
        auto counter = [](const benchmark::BenchmarkReporter::Run* run, const char* name) {
            const auto it = run->counters.find(name);
            return it == run->counters.end() ? std::nan("") : double(it->second);
        };
        std::printf(
            "mouse move, the overlay's own work: %.3f ms with its drawing, %.3f ms reading "
            "(target < 2 ms)\n",
            overlay->GetAdjustedRealTime(), handler->GetAdjustedRealTime());
        std::printf(
            "mouse move with the chart repainted beneath: %.3f ms, of which painting %.3f ms "
            "(%.1f %% of the view, %.0f rebuilds); a whole repaint %.3f ms\n",
            move->GetAdjustedRealTime(), counter(move, "paint_ms"),
            100 * counter(move, "painted_share"), counter(move, "rebuilds"),
            repaint->GetAdjustedRealTime());
        std::printf(
            "wheel step: %.3f ms, of which painting %.3f ms; the same range change without the "
            "wheel %.3f ms, of which painting %.3f ms\n",
            wheel->GetAdjustedRealTime(), counter(wheel, "paint_ms"), range->GetAdjustedRealTime(),
            counter(range, "paint_ms"));
    }
    for (const char* name : {"BM_OverlayCursorMove", "BM_OverlayCursorMoveMarkers"}) {
        const auto* run = recorder.find(name);
        if (run == nullptr) {
            continue;
        }
        const auto counter = [run](const char* counterName) {
            const auto it = run->counters.find(counterName);
            return it == run->counters.end() ? std::nan("") : double(it->second);
        };
        std::printf(
            "mouse move over 20 measurements at 2560 x 1440%s, %.0f readout lines: %.3f ms "
            "wall, %.3f ms CPU (target < 2 ms); reading %.3f ms, painting %.3f ms (%.1f %% of "
            "the view)\n",
            run == overlays ? "" : ", two markers", counter("readout_lines"),
            run->GetAdjustedRealTime(), run->GetAdjustedCPUTime(), counter("handler_ms"),
            counter("paint_ms"), 100 * counter("painted_share"));
    }
    benchmark::Shutdown();
    overlaysShown.reset();
    chart = nullptr;
    return 0;
}
