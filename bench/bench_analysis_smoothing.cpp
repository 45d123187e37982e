// Smoothing a full-length curve (17,000 points, log-spaced 10 Hz .. 100 kHz, noisy): every
// width as power for levels, 1/6 octave also in a plain unit and on a linear-spaced curve,
// on each vector width the processor has and with the logarithms given by the caller.
// The aim for 1/6 octave on a level curve is under 0.5 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/smoothing.h"
#include "bench/benchsupport.h"

namespace {

constexpr int kPoints = 17000;

const std::vector<QPointF>& LogCurve() {
    static const std::vector<QPointF> curve = orvr::bench::NoisyCurve(3, kPoints);
    return curve;
}

const std::vector<QPointF>& LinearCurve() {
    static const std::vector<QPointF> curve = [] {
        std::vector<QPointF> c = orvr::bench::NoisyCurve(3, kPoints);
        for (int i = 0; i < kPoints; ++i) {
            c[std::size_t(i)].setX(5 + 24000.0 * i / (kPoints - 1));
        }
        return c;
    }();
    return curve;
}

orvr::Smoothing WidthOf(int64_t n) {
    return n == 0 ? orvr::Smoothing::Variable() : orvr::Smoothing::Fraction(int(n));
}

void BM_SmoothLevel(benchmark::State& state) {
    const orvr::Smoothing s = WidthOf(state.range(0));
    for (auto _ : state) {
        std::vector<QPointF> out = orvr::Smooth(LogCurve(), s, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(orvr::SmoothingName(s).toStdString());
}
// 0 is the variable width.
BENCHMARK(BM_SmoothLevel)->Arg(6)->Arg(1)->Arg(48)->Arg(0)->Unit(benchmark::kMicrosecond);

// 1/6 octave on each vector width: 128 bits is the path every x86-64 takes.
void BM_SmoothLevelVectors(benchmark::State& state) {
    orvr::SetSmoothingVectorLimit(int(state.range(0)));
    if (orvr::SmoothingVectorWidth() != state.range(0)) {
        orvr::SetSmoothingVectorLimit(512);
        state.SkipWithError("this processor has no such vectors");
        return;
    }
    for (auto _ : state) {
        std::vector<QPointF> out = orvr::Smooth(LogCurve(), orvr::Smoothing::Fraction(6), true);
        benchmark::DoNotOptimize(out.data());
    }
    orvr::SetSmoothingVectorLimit(512);
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SmoothLevelVectors)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// With log2 f of every point given, as the chart keeps it.
void BM_SmoothLevelGivenLog2(benchmark::State& state) {
    std::vector<double> u;
    for (const QPointF& p : LogCurve()) {
        u.push_back(std::log2(p.x()));
    }
    for (auto _ : state) {
        std::vector<QPointF> out =
            orvr::Smooth(LogCurve(), u.data(), orvr::Smoothing::Fraction(6), true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SmoothLevelGivenLog2)->Unit(benchmark::kMicrosecond);

void BM_SmoothPlain(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<QPointF> out = orvr::Smooth(LogCurve(), orvr::Smoothing::Fraction(6), false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SmoothPlain)->Unit(benchmark::kMicrosecond);

// Linear spacing puts thousands of points into one treble band: the cost must not grow
// with the band.
void BM_SmoothLinearSpaced(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<QPointF> out = orvr::Smooth(LinearCurve(), orvr::Smoothing::Fraction(1), true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SmoothLinearSpaced)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
