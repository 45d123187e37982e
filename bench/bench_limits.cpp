// The limit check: six 17,000-point curves against 200-point upper and lower lines, as the
// window judges a readout; absolute, relative to a reference, and floating over a band.
#include <benchmark/benchmark.h>

#include <QPointF>
#include <cmath>
#include <vector>

#include "analysis/limits.h"

namespace {

constexpr int kCurvePoints = 17000;
constexpr int kLinePoints = 200;

// With n of 2 or more, point i lies at from·(to/from)^(i/(n−1)), so the first lands on from and
// the last on to; for example n = 3 over 10..1000 gives 10, 100 and 1000.
std::vector<QPointF> LogSpaced(int n, double from, double to, double (*value)(int, double)) {
    std::vector<QPointF> points;
    points.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double f = from * std::pow(to / from, static_cast<double>(i) / (n - 1));
        points.emplace_back(f, value(i, f));
    }
    return points;
}

// A ripple around 90 with a slow slope, well inside the band, so every point is judged
// and none stops early.
double Curve(int i, double f) {
    // The slope term is 0.05·log2(f/1000): about −0.33 at 10 Hz and +0.32 at 90 kHz, so with the
    // ±3 ripple the curve stays within 90 ± 3.4, inside the ±8 lines.
    return 90 + 3 * std::sin(i * 0.01) + 0.5 * std::log2(f / 1000) * 0.1;
}

struct Fixture {
    std::vector<std::vector<QPointF>> curves;
    std::vector<QPointF> reference;
    orvr::LimitSet set;

    // All six curves are the same. Absolute lines are centred on 90, the curves' level, and
    // relative ones on 0.
    explicit Fixture(bool relative, bool floating) {
        for (int ch = 1; ch <= 6; ++ch) {
            curves.push_back(LogSpaced(kCurvePoints, 10, 90000, Curve));
        }
        reference = LogSpaced(kCurvePoints / 2, 10, 90000, [](int, double) { return 90.0; });
        orvr::ChannelLimits all;
        const double mid = relative ? 0 : 90;
        // Sloped lines, so every point needs its place along log f.
        auto upper = [](int i, double) { return 8.0 + 0.01 * (i % 17); };
        auto lower = [](int i, double) { return -8.0 - 0.01 * (i % 13); };
        // The lines run from 5 Hz to 100 kHz, past the curves' 10 Hz..90 kHz, so each curve point
        // falls between two line points.
        all.upper = LogSpaced(kLinePoints, 5, 100000, upper);
        all.lower = LogSpaced(kLinePoints, 5, 100000, lower);
        for (QPointF& p : all.upper) {
            p.setY(p.y() + mid);
        }
        for (QPointF& p : all.lower) {
            p.setY(p.y() + mid);
        }
        set.unit = QStringLiteral("dB SPL");
        set.relative = relative;
        if (floating) {
            set.floating = orvr::Floating{500, 2000};
        }
        set.channels.push_back(all);
    }

    // The returned entries point into this fixture's curves and reference, so the fixture must
    // outlive them. Channel ch uses curves[ch − 1], and the reference is attached only when the
    // set is relative.
    std::vector<orvr::CheckCurve> toCheck() const {
        std::vector<orvr::CheckCurve> out;
        for (int ch = 1; ch <= 6; ++ch) {
            out.push_back({ch, set.unit, &curves[static_cast<size_t>(ch - 1)],
                           set.relative ? &reference : nullptr});
        }
        return out;
    }
};

// A failing report ends the run as an error. checked is reset on each pass, so the counter holds
// the last report's total.
void Run(benchmark::State& state, bool relative, bool floating) {
    const Fixture fx(relative, floating);
    const std::vector<orvr::CheckCurve> curves = fx.toCheck();
    int checked = 0;
    for (auto _ : state) {
        const orvr::LimitsReport r = orvr::CheckLimits(fx.set, curves);
        if (!r.pass) {
            state.SkipWithError("the benchmark curves must pass");
            return;
        }
        checked = 0;
        for (const orvr::ChannelReport& c : r.channels) {
            checked += c.checkedPoints;
        }
        benchmark::DoNotOptimize(r.channels.data());
    }
    state.counters["points checked"] = checked;
}

void BM_CheckSixCurves(benchmark::State& state) {
    Run(state, false, false);
}
BENCHMARK(BM_CheckSixCurves)->Unit(benchmark::kMicrosecond);

void BM_CheckSixCurvesRelative(benchmark::State& state) {
    Run(state, true, false);
}
BENCHMARK(BM_CheckSixCurvesRelative)->Unit(benchmark::kMicrosecond);

void BM_CheckSixCurvesFloating(benchmark::State& state) {
    Run(state, false, true);
}
BENCHMARK(BM_CheckSixCurvesFloating)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
