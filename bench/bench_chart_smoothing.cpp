// Switching the smoothing with six live 17,000-point curves and twenty overlay
// measurements of six each shown (126 curves) at 1920 x 1080: every curve is smoothed
// anew and the chart rebuilt and drawn whole. Beside it, the same switch with a
// correction on every channel, and a redraw without a switch (what the kept curves save).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <cstdio>
#include <memory>
#include <string>

#include "analysis/calibration.h"
#include "analysis/smoothing.h"
#include "bench/benchsupport.h"
#include "chart/chartmodel.h"
#include "chart/chartview.h"

using namespace orvr;

namespace {

constexpr int kPoints = 17000;
constexpr int kMeasurements = 20;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Chart {
    ChartModel model;
    std::unique_ptr<ChartView> view;

    Chart() {
        for (int i = 0; i < kSeriesCount; ++i) {
            model.addPoints(i, bench::NoisyCurve(i, kPoints));
            model.setLineWidth(i, 2);
            model.setLegendText(i, QStringLiteral("dB SPL"));
        }
        std::vector<OverlayCurve> overlays;
        for (int m = 0; m < kMeasurements; ++m) {
            for (int i = 0; i < kSeriesCount; ++i) {
                overlays.push_back({i, bench::NoisyCurve(i + kSeriesCount * (m + 1), kPoints),
                                    OverlayColour(m, false),
                                    QStringLiteral("M%1 Ch%2").arg(m + 1).arg(i + 1),
                                    QStringLiteral("dB SPL")});
            }
        }
        model.setOverlays(std::move(overlays));
        view = std::make_unique<ChartView>(&model);
        view->resize(kWidth, kHeight);
        view->show();
        view->sync();
        QCoreApplication::processEvents();
    }

    void draw() {
        view->sync();
        QPixmap picture = view->grab();
        benchmark::DoNotOptimize(picture);
    }
};

Chart* chart = nullptr;

// The widths a user steps through in the menu, round and round.
const Smoothing kWidths[] = {Smoothing::Fraction(6), Smoothing::Fraction(3), Smoothing::Variable(),
                             Smoothing::Fraction(1), Smoothing::Fraction(24)};

void switchAndDraw(benchmark::State& state) {
    std::size_t step = 0;
    for (auto _ : state) {
        chart->model.setSmoothing(kWidths[step++ % std::size(kWidths)]);
        chart->draw();
    }
    chart->model.setSmoothing(Smoothing::None());
}

// Argument 0: no correction; 1: a correction file on every channel.
void BM_SwitchSmoothing(benchmark::State& state) {
    Calibration cal;
    cal.points = {{20, 1.5}, {1000, 0}, {20000, -2.5}};
    cal.name = QStringLiteral("mic.txt");
    for (int i = 0; i < kSeriesCount; ++i) {
        chart->model.setCorrection(i, state.range(0) != 0 ? std::optional(cal) : std::nullopt);
    }
    switchAndDraw(state);
    for (int i = 0; i < kSeriesCount; ++i) {
        chart->model.setCorrection(i, std::nullopt);
    }
    state.counters["curves"] = double(chart->model.shownCurves().size());
}
BENCHMARK(BM_SwitchSmoothing)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A repaint with 1/6 octave on and nothing changed: the smoothed curves are kept.
void BM_RedrawSmoothed(benchmark::State& state) {
    chart->model.setSmoothing(Smoothing::Fraction(6));
    chart->draw();
    for (auto _ : state) {
        chart->model.notify();
        chart->draw();
    }
    chart->model.setSmoothing(Smoothing::None());
}
BENCHMARK(BM_RedrawSmoothed)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::PreferOffscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Chart built;
    chart = &built;
    bench::MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    if (const auto* run = recorder.find("BM_SwitchSmoothing/0")) {
        std::printf("Switching the smoothing, %d curves at %dx%d: %.1f ms (target < 50)\n",
                    kSeriesCount * (kMeasurements + 1), kWidth, kHeight,
                    run->GetAdjustedRealTime());
    }
    benchmark::Shutdown();
}
