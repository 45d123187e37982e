// How long the window goes without painting while a handler talks to the instrument: a
// widget asks for a repaint every 5 ms, and the longest gap between two of its processed
// paint events (the handler's start and end count as bounds) is the figure, beside the
// handler's whole duration, which is what the gap is while the GUI thread blocks.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "app/widgets.h"
#include "bench/sixcurvewindow.h"

using namespace orvr;

namespace {

constexpr int kRepaintEveryMs = 5;
constexpr int kDelayMs = 2000;

class PaintClock : public QObject {
  public:
    explicit PaintClock(QWidget* w) : widget_(w) {
        w->installEventFilter(this);
        ticker_.setTimerType(Qt::PreciseTimer);
        connect(&ticker_, &QTimer::timeout, w, [w] { w->update(); });
        ticker_.start(kRepaintEveryMs);
        clock_.start();
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == widget_ && e->type() == QEvent::Paint) {
            mark();
        }
        return false;
    }
    void mark() {
        const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        maxGap_ = std::max(maxGap_, now - last_);
        last_ = now;
    }
    // The longest gap while `body` runs, in ms; its duration in `durationMs`.
    double measure(const std::function<void()>& body, double& durationMs) {
        QCoreApplication::processEvents();
        mark();
        maxGap_ = 0;
        const double start = last_;
        body();
        mark();
        durationMs = last_ - start;
        return maxGap_;
    }

  private:
    QWidget* widget_;
    QTimer ticker_;
    QElapsedTimer clock_;
    double last_ = 0;
    double maxGap_ = 0;
};

bench::SixCurveWindow* setup = nullptr;
PaintClock* paints = nullptr;

void Run(benchmark::State& state, const std::function<void()>& body) {
    double handlerMs = 0;
    for (auto _ : state) {
        double duration = 0;
        const double gap = paints->measure(body, duration);
        state.SetIterationTime(gap / 1000.0);
        handlerMs += duration;
        if (!setup->dialogs->shown.isEmpty()) {
            state.SkipWithError("an error box during the run");
            return;
        }
    }
    using C = benchmark::Counter;
    state.counters["handler_ms"] = C(handlerMs, C::kAvgIterations);
}

void BM_GapPollTick(benchmark::State& state) {
    Run(state, [] { setup->form->TimerBusyTimer(); });
}
BENCHMARK(BM_GapPollTick)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GapReadout(benchmark::State& state) {
    Run(state, [] { setup->form->sbOrvLeseAlleKanaeleClick(); });
    if (!setup->full()) {
        state.SkipWithError("the readout did not deliver six full curves");
    }
}
BENCHMARK(BM_GapReadout)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GapDelayedReply(benchmark::State& state) {
    setup->server->setFault(sim::Fault::Delay, "BUSY?;", kDelayMs);
    Run(state, [] { setup->form->TimerBusyTimer(); });
    setup->server->clearFaults();
}
BENCHMARK(BM_GapDelayedReply)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::PreferOffscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::SixCurveWindow built;
    setup = &built;
    built.form->sbOrvLeseAlleKanaeleClick();  // first use: fonts, caches, allocations
    PaintClock clock(built.form->rectstatus);
    paints = &clock;

    bench::MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    for (const char* name : {"BM_GapPollTick", "BM_GapReadout", "BM_GapDelayedReply"}) {
        if (const auto* run = recorder.find(name)) {
            std::printf(
                "%s: longest gap between paints %.1f ms (target < 50) in a handler of "
                "%.1f ms\n",
                name, run->GetAdjustedRealTime(), double(run->counters.at("handler_ms")));
        }
    }
    benchmark::Shutdown();
    paints = nullptr;
    setup = nullptr;
    return 0;
}
