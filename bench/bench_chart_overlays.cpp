// Twenty stored measurements of six 17,000-point curves drawn under the six live ones at
// 2560 x 1440: a wheel-zoom frame (the range steps, the chart is rebuilt and drawn whole)
// and a mouse move (the readout lists all 126 curves), each beside the same chart without
// overlays in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/benchsupport.h"
#include "chart/chartmodel.h"
#include "chart/chartoverlay.h"
#include "chart/chartview.h"

using namespace orvr;

namespace {

// Twenty measurements of kSeriesCount curves each, drawn under the live ones. With six channels
// that is 6 + 20 × 6 = 126 curves in the readout.
constexpr int kPoints = 17000;
constexpr int kMeasurements = 20;
constexpr int kWidth = 2560;
constexpr int kHeight = 1440;

// Counts only the viewport's paint events, so that painted() can tell when a repaint has landed.
// Every event, paint or not, still goes on to ChartView.
class CountedView : public ChartView {
  public:
    using ChartView::ChartView;
    int paints = 0;

  protected:
    bool viewportEvent(QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return ChartView::viewportEvent(event);
    }
};

struct Chart {
    ChartModel model;
    // The overlays are kept here as well as in the model, so that showOverlays can hand the model
    // a copy or an empty list between benchmarks without making the noisy curves again.
    std::vector<OverlayCurve> overlays;
    std::unique_ptr<CountedView> view;

    Chart() {
        for (int i = 0; i < kSeriesCount; ++i) {
            model.addPoints(i, bench::NoisyCurve(i, kPoints));
            model.setLineWidth(i, 2);
            model.setLegendText(i, QStringLiteral("dBV"));
        }
        for (int m = 0; m < kMeasurements; ++m) {
            for (int i = 0; i < kSeriesCount; ++i) {
                // Noise of its own, in the band of the live curve of its channel.
                const int seed = i + kSeriesCount * (m + 1);
                std::vector<QPointF> points = bench::NoisyCurve(seed, kPoints);
                // Since i − seed is −kSeriesCount × (m + 1), the shift does not depend on i. With
                // six channels, m = 0 gives −180 + 0.5 × (0 − 10) = −185, and m = 19 gives −3600 +
                // 4.5 = −3595.5. The integer kMeasurements / 2 spreads the second term from −5 to
                // +4.5.
                const double shift = 30.0 * (i - seed) + 0.5 * (m - kMeasurements / 2);
                for (QPointF& p : points) {
                    p.ry() += shift;
                }
                overlays.push_back({i, std::move(points), OverlayColour(m, false),
                                    QStringLiteral("M%1 Ch%2").arg(m + 1).arg(i + 1),
                                    QStringLiteral("dBV")});
            }
        }
        // Four decades across, 10 to 100000. BM_ZoomFrame puts this range back when it ends.
        model.bottom().zoom(10, 100000);
        model.left().zoom(-100, 100);
        view = std::make_unique<CountedView>(&model);
        view->resize(kWidth, kHeight);
        view->show();
        view->sync();
        // Lets the first show's paint happen here, before any benchmark counts paints.
        QCoreApplication::processEvents();
    }

    void showOverlays(bool on) {
        // Passing `overlays` by value keeps the stored set for the next call; an empty vector
        // clears them. The sync and the wait for the paint keep the switch's own cost out of the
        // timed loop.
        model.setOverlays(on ? overlays : std::vector<OverlayCurve>{});
        view->sync();
        painted();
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

    // Spins at most ten event-loop turns waiting for the paint count to rise. If no paint comes,
    // it returns after the tenth turn without reporting it.
    void painted() {
        const int before = view->paints;
        for (int turn = 0; turn < 10 && view->paints == before; ++turn) {
            QCoreApplication::processEvents();
        }
    }
};

Chart* chart = nullptr;

// Keeps each run's adjusted wall time under its full run name; a later run with the same name
// overwrites the earlier one. Console output is unchanged.
class Recorder : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ms;  // wall time per run name
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Argument 0: the live curves alone; 1: with the twenty measurements over them.
void BM_ZoomFrame(benchmark::State& state) {
    chart->showOverlays(state.range(0) != 0);
    int step = 0;
    for (auto _ : state) {
        // Runs from 4.0 down to 3.1 decades and repeats every ten frames, centred on 10³. For
        // example, step 3 gives span 3.7 and a range of 10^1.15 to 10^4.85.
        const double span = 4.0 - 0.1 * (step++ % 10);  // decades shown
        chart->model.bottom().zoom(std::pow(10.0, 3 - span / 2), std::pow(10.0, 3 + span / 2));
        chart->model.notify();
        chart->view->sync();
        // grab() renders the whole view into a pixmap right away, so each frame is drawn whole
        // inside the timed loop. DoNotOptimize keeps that work from being dropped.
        QPixmap picture = chart->view->grab();
        benchmark::DoNotOptimize(picture);
    }
    chart->model.bottom().zoom(10, 100000);
    chart->model.notify();
    chart->view->sync();
}
BENCHMARK(BM_ZoomFrame)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A wheel notch over the plot as the window system delivers it, until it is painted.
void BM_WheelStep(benchmark::State& state) {
    chart->showOverlays(state.range(0) != 0);
    const QPoint at = chart->plotPoint(0.5, 0.5);
    int step = 0;
    for (auto _ : state) {
        // Alternating +120 and −120 (one notch each way) zooms in and then back out, so the range
        // stays bounded however many iterations run.
        const int delta = step++ % 2 == 0 ? 120 : -120;
        QWheelEvent event(at, chart->view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(chart->view->viewport(), &event);
        // Waiting for the paint puts the repaint inside the timed step.
        chart->painted();
    }
}
BENCHMARK(BM_WheelStep)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A mouse move to a new pixel column, until the strips it changed are painted.
void BM_CursorMove(benchmark::State& state) {
    chart->showOverlays(state.range(0) != 0);
    std::int64_t i = 0;
    for (auto _ : state) {
        // f steps from 0.05 towards 0.95 in 400 steps of 0.00225, and y rises with it from 0.32 to
        // about 0.68 of the plot height.
        const double f = 0.05 + 0.9 * double(i++ % 400) / 400;
        chart->move(chart->plotPoint(f, 0.3 + 0.4 * f));
        chart->painted();
    }
    // The line count is read after the last move, so it is the readout at that moment.
    state.counters["readout_lines"] = double(chart->view->overlay()->readoutLines().size());
}
BENCHMARK(BM_CursorMove)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::PreferOffscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // A single chart, reached through `chart`, serves every benchmark. It is built after the flags
    // are parsed.
    Chart built;
    chart = &built;
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    for (const char* name : {"BM_ZoomFrame", "BM_WheelStep", "BM_CursorMove"}) {
        // The suffix comes from MeasureProcessCPUTime plus UseRealTime. If either argument was
        // filtered out, no line is printed for that benchmark.
        const auto alone = recorder.ms.find(std::string(name) + "/0/process_time/real_time");
        const auto with = recorder.ms.find(std::string(name) + "/1/process_time/real_time");
        if (alone != recorder.ms.end() && with != recorder.ms.end()) {
            std::printf(
                "%s at %dx%d: %.2f ms with %d overlay measurements (target %s), %.2f ms "
                "without\n",
                name, kWidth, kHeight, with->second, kMeasurements,
                std::string(name) == "BM_CursorMove" ? "< 2" : "< 16", alone->second);
        }
    }
    benchmark::Shutdown();
    // `chart` is cleared before `built` goes out of scope.
    chart = nullptr;
    return 0;
}
