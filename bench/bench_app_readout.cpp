// The whole read-all click against the in-process simulator with six curves at the
// longest line a reply may carry, beside its floor in the same run: seven bare loopback
// exchanges with the same replies plus the seven fixed 50 ms waits, and beside that floor
// with the fixed 10 ms pause of each of the readout's two status updates added. Also the
// readout on the instrument's clock: from the first curve request to the chart details
// request as the simulator receives them, beside the six 50 ms waits between them.
// The click is measured twice: without a session, then recording each readout into a
// session file (in a temporary data folder), so the difference is what recording costs it,
// and then recording with a limits file loaded: the six curves judged after each readout,
// the band, the failing stretches and the badge drawn, the verdict kept with the
// measurement; there each readout's curves carry a little noise of their own, so that, as
// on an instrument, every click brings curves other than those judged before it. CPU time
// of the window's thread and of the process is kept beside the wall time, which a loaded
// machine stretches.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "analysis/limitsfile.h"
#include "app/limitsactions.h"
#include "app/sessiondesk.h"
#include "bench/sixcurvewindow.h"
#include "link/exchange.h"
#include "store/session.h"

using namespace orvr;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 50;
constexpr int kExchanges = kSeriesCount + 1;  // six curves and the chart details
constexpr int kStatusPausesMs = 2 * 10;       // "Wait" before, "Ok" after

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Setup : bench::SixCurveWindow {
    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::time_point>> received;

    Setup() {
        // On the simulator's connection thread, as each request arrives.
        server->setRequestHook([this](const std::string& request) {
            const auto now = Clock::now();
            const std::lock_guard<std::mutex> lock(mutex);
            received.emplace_back(request, now);
        });
    }

    // From the first MEAS request to the CHARTDETAILS request after it, as received since
    // the last call; -1 when either is missing.
    double instrumentMs() {
        const std::lock_guard<std::mutex> lock(mutex);
        const std::string first = cmd::Meas(1).toStdString();
        const std::string details = cmd::ChartDetails().toStdString();
        double ms = -1;
        for (std::size_t i = 0; i < received.size(); ++i) {
            if (received[i].first != first) {
                continue;
            }
            for (std::size_t j = i + 1; j < received.size(); ++j) {
                if (received[j].first == details) {
                    ms = Ms(received[j].second - received[i].second);
                    break;
                }
            }
            break;
        }
        received.clear();
        return ms;
    }

    // The same seven requests without the wait: connection, transfer and close only.
    double bareExchangesMs() const {
        Bounds bounds;
        bounds.waitMs = 0;
        double total = 0;
        for (int i = 0; i < kExchanges; ++i) {
            const QString command = i < kSeriesCount ? cmd::Meas(i + 1) : cmd::ChartDetails();
            const auto start = Clock::now();
            const ExchangeResult r = Exchange("127.0.0.1", server->port(), command, bounds);
            total += Ms(Clock::now() - start);
            if (r.failure != Failure::None ||
                r.reply.size() != replyBytes[static_cast<std::size_t>(i)]) {
                return -1;
            }
        }
        return total;
    }
};

Setup* setup = nullptr;

void ReadAll(benchmark::State& state) {
    TForm1& form = *setup->form;
    double handlerMs = 0;
    double pendingMs = 0;
    double drawMs = 0;
    double floorMs = 0;
    double aboveMs = 0;
    double abovePausesMs = 0;
    double instrumentMs = 0;
    double guiCpuMs = 0;
    double processCpuMs = 0;
    for (auto _ : state) {
        setup->instrumentMs();  // forgets the floor's requests
        const double guiCpu = CpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double processCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = Clock::now();
        form.sbOrvLeseAlleKanaeleClick();
        const auto handled = Clock::now();
        // Whatever the click left queued for the chart (its rebuild, a window repaint).
        QCoreApplication::processEvents();
        const auto updated = Clock::now();
        guiCpuMs += CpuMs(CLOCK_THREAD_CPUTIME_ID) - guiCpu;
        processCpuMs += CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpu;
        const QPixmap picture = form.Chart1->renderPicture();
        const auto drawn = Clock::now();
        benchmark::DoNotOptimize(picture.cacheKey());

        const double instrument = setup->instrumentMs();
        const double bare = setup->bareExchangesMs();
        if (instrument < 0 || bare < 0 || !setup->full()) {
            state.SkipWithError("the readout or its floor did not deliver six full curves");
            return;
        }
        setup->server->clearLog();
        const double readout = Ms(updated - start);
        const double floor = bare + kExchanges * kWaitMs;
        state.SetIterationTime(readout / 1000.0);
        handlerMs += Ms(handled - start);
        pendingMs += Ms(updated - handled);
        drawMs += Ms(drawn - updated);
        floorMs += floor;
        aboveMs += readout - floor;
        abovePausesMs += readout - floor - kStatusPausesMs;
        instrumentMs += instrument;
    }
    using C = benchmark::Counter;
    state.counters["handler_ms"] = C(handlerMs, C::kAvgIterations);
    state.counters["pending_ms"] = C(pendingMs, C::kAvgIterations);
    state.counters["draw_ms"] = C(drawMs, C::kAvgIterations);
    state.counters["floor_ms"] = C(floorMs, C::kAvgIterations);
    state.counters["above_floor_ms"] = C(aboveMs, C::kAvgIterations);
    state.counters["above_floor_and_pauses_ms"] = C(abovePausesMs, C::kAvgIterations);
    // Six curve exchanges lie between the two requests, each with its 50 ms wait.
    state.counters["instrument_ms"] = C(instrumentMs, C::kAvgIterations);
    // The window's thread (reading, judging, drawing) and every thread of the process,
    // the simulator's included.
    state.counters["gui_cpu_ms"] = C(guiCpuMs, C::kAvgIterations);
    state.counters["process_cpu_ms"] = C(processCpuMs, C::kAvgIterations);
    state.counters["instrument_above_waits_ms"] =
        C(instrumentMs - state.iterations() * kSeriesCount * kWaitMs, C::kAvgIterations);
}
void BM_ReadAllChannels(benchmark::State& state) {
    if (setup->form->sessionDesk().session().path().isEmpty()) {
        ReadAll(state);
    } else {
        state.SkipWithError("a session is open already");
    }
}

// Runs after BM_ReadAllChannels: from here on each readout is recorded.
Session& RecordingSession() {
    if (setup->form->sessionDesk().session().path().isEmpty()) {
        setup->form->sessionDesk().openPaths({DefaultSessionPath()});
    }
    return setup->form->sessionDesk().session();
}

void BM_ReadAllChannelsRecording(benchmark::State& state) {
    Session& opened = RecordingSession();
    const std::size_t before = opened.items().size();
    ReadAll(state);
    opened.sync();
    if (opened.path().isEmpty() || opened.items().size() != before + state.iterations() ||
        opened.pendingWrites() || !setup->dialogs->shown.isEmpty()) {
        state.SkipWithError("the readouts were not recorded in the session file");
    }
}

// 200-point upper and lower lines for each channel along the rig's curve, 3 above and
// below it, except where a stretch of the upper line is laid 1 under the curve (channels 2
// and 5) or the lower line 1 over it (channel 4), so the check fails there.
LimitSet RigLimits() {
    LimitSet set;  // no unit: the six channels carry four
    constexpr int kLinePoints = 200;
    const int n = sim::Model::kMaxPoints;
    for (int channel = 1; channel <= kSeriesCount; ++channel) {
        ChannelLimits lines;
        lines.channel = channel;
        for (int k = 0; k < kLinePoints; ++k) {
            const double f = std::pow(10.0, 5.0 * k / (kLinePoints - 1));
            const double i = std::log10(f) / 5 * (n - 1);  // the curve's point there
            const double y = -55 + 40 * std::sin(i * 0.003 + channel) - 3 * channel;
            const bool failing = k >= 80 && k < 90;
            lines.upper.emplace_back(f,
                                     y + ((channel == 2 || channel == 5) && failing ? -1.0 : 3.0));
            lines.lower.emplace_back(f, y - (channel == 4 && failing ? -1.0 : 3.0));
        }
        set.channels.push_back(std::move(lines));
    }
    return set;
}

// The rig's six lines with a little noise of their own, as an instrument's readouts differ
// from one another: the same length, so the floor's exchanges still match them.
std::vector<std::string> NoisyLines(int variant) {
    std::vector<std::string> lines;
    const int n = sim::Model::kMaxPoints;
    for (int channel = 1; channel <= kSeriesCount; ++channel) {
        std::string line;
        line.reserve(static_cast<std::size_t>(n) * 21);
        for (int i = 0; i < n; ++i) {
            const double x = std::min(99999.0, std::pow(10.0, 5.0 * i / (n - 1)));
            const int digits = static_cast<int>(std::floor(std::log10(x))) + 1;
            line += bench::Fixed(x, 7, 6 - digits);
            line += ';';
            const double y = -55 + 40 * std::sin(i * 0.003 + channel) - 3 * channel +
                             0.2 * std::sin(i * 0.37 + 1.3 * variant + channel);
            line += bench::Fixed(y, 12, std::fabs(y) >= 10 ? 8 : 9);
            line += ';';
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Lets the simulator answer the next readout with `lines`.
void Answer(const std::vector<std::string>& lines) {
    for (int channel = 1; channel <= kSeriesCount; ++channel) {
        setup->server->setOverride(cmd::Meas(channel).toStdString(),
                                   lines[static_cast<std::size_t>(channel - 1)] + "\r\n");
    }
}

// Counts the paints of the chart's plot.
class PaintCount : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// One click, up to the chart's first paint after it: its time above the floor and the
// CPU time of the window's thread and of the process. Timed to the paint, since what
// decides how soon the readout is seen may be done in the handler or in the rounds of
// events after it. False when it did not read six curves.
struct Click {
    bool painted = false;
    double aboveMs = 0;
    double guiCpuMs = 0;
    double processCpuMs = 0;
};
bool MeasureClick(Click& out) {
    PaintCount painted;
    QWidget* plot = setup->form->Chart1->viewport();
    plot->installEventFilter(&painted);
    const double guiCpu = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double processCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = Clock::now();
    setup->form->sbOrvLeseAlleKanaeleClick();
    const int inHandler = painted.paints;
    for (int round = 0; round < 20 && painted.paints == inHandler; ++round) {
        QCoreApplication::processEvents();
    }
    const auto updated = Clock::now();
    plot->removeEventFilter(&painted);
    out.painted = painted.paints > inHandler;
    out.guiCpuMs = CpuMs(CLOCK_THREAD_CPUTIME_ID) - guiCpu;
    out.processCpuMs = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpu;
    // The window shows it once, as after a real click.
    benchmark::DoNotOptimize(setup->form->Chart1->renderPicture().cacheKey());
    const double bare = setup->bareExchangesMs();
    setup->server->clearLog();
    out.aboveMs = Ms(updated - start) - bare - kExchanges * kWaitMs;
    return bare >= 0 && setup->full();
}

// Recording, each repetition a click without limits and then one with the limits file
// loaded (the six curves judged, band, stretches and badge drawn, the verdict kept): the
// pair's difference is what the limits add, free of the drift of a shared machine and of
// the session growing between runs.
void BM_ReadAllChannelsLimits(benchmark::State& state) {
    LimitsDesk& limits = setup->form->limitsDesk();
    const QString path = setup->dir.filePath(QStringLiteral("bench-limits.json"));
    WriteLimitsFile(RigLimits(), path);
    Session& session = RecordingSession();
    // Every click reads curves other than those judged before it, as on an instrument;
    // otherwise the judgement would find nothing changed.
    const std::array<std::vector<std::string>, 2> noisy{NoisyLines(0), NoisyLines(1)};
    Click without;
    Click with;
    double aboveMs = 0;
    double addedMs = 0;
    double addedGuiCpuMs = 0;
    double addedProcessCpuMs = 0;
    // The window paints what a change of the limits shows long before the next click; a
    // graphics item's update reaches the window only a few rounds of events later.
    const auto shown = [] {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::processEvents();
        }
    };
    for (auto _ : state) {
        limits.popClearLimitsClick();
        shown();
        Answer(noisy[0]);
        const bool plain = MeasureClick(without) && !limits.limits();
        limits.loadFile(path);
        shown();
        Answer(noisy[1]);
        if (!plain || !MeasureClick(with)) {
            state.SkipWithError("a readout did not deliver six full curves");
            return;
        }
        if (!without.painted || !with.painted) {
            state.SkipWithError("the chart was not painted after a readout");
            return;
        }
        state.SetIterationTime((with.aboveMs + kExchanges * kWaitMs) / 1000.0);
        aboveMs += with.aboveMs;
        addedMs += with.aboveMs - without.aboveMs;
        addedGuiCpuMs += with.guiCpuMs - without.guiCpuMs;
        addedProcessCpuMs += with.processCpuMs - without.processCpuMs;
    }
    session.sync();
    for (int channel = 1; channel <= kSeriesCount; ++channel) {
        setup->server->setOverride(cmd::Meas(channel).toStdString(),
                                   bench::FullLengthLine(channel) + "\r\n");
    }
    const LimitsPicture* picture = limits.picture();
    if (!limits.limits() || picture == nullptr || picture->checkedChannels != kSeriesCount ||
        picture->failing.empty() || !limits.badgeText().startsWith(QStringLiteral("FAIL")) ||
        session.items().empty() ||
        !session.items().back().measurement.verdict.startsWith(QStringLiteral("FAIL")) ||
        !setup->dialogs->shown.isEmpty()) {
        state.SkipWithError("the readouts were not judged against the limits");
        return;
    }
    using C = benchmark::Counter;
    state.counters["above_floor_ms"] = C(aboveMs, C::kAvgIterations);
    state.counters["added_ms"] = C(addedMs, C::kAvgIterations);
    state.counters["added_gui_cpu_ms"] = C(addedGuiCpuMs, C::kAvgIterations);
    state.counters["added_process_cpu_ms"] = C(addedProcessCpuMs, C::kAvgIterations);
    state.counters["gui_cpu_ms"] = C(with.guiCpuMs, C::kAvgIterations);
    state.counters["failing_points"] = picture->failingPoints;
    state.counters["stretches"] = static_cast<double>(picture->failing.size());
}

// One readout a repetition and the median of nine: this shared machine now and then stalls
// a thread for tens of milliseconds, which an average of several readouts would carry.
BENCHMARK(BM_ReadAllChannels)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllChannelsRecording)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Twenty-five pairs: a single click's time varies by a few milliseconds with the
// exchanges' timing, more than what the limits add.
BENCHMARK(BM_ReadAllChannelsLimits)
    ->Iterations(1)
    ->Repetitions(25)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One status update with nothing pending: the readout makes two, which its floor omits.
void BM_StatusUpdate(benchmark::State& state) {
    TForm1& form = *setup->form;
    for (auto _ : state) {
        form.SetStatus(static_cast<uint8_t>(Status::Ok), form.sbOrvLeseAlleKanaele);
    }
}
BENCHMARK(BM_StatusUpdate)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::PreferOffscreen();
    // The recording run's session file, never the user's.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Setup built;
    setup = &built;
    built.form->sbOrvLeseAlleKanaeleClick();  // first use: fonts, caches, allocations
    QCoreApplication::processEvents();
    if (!built.full()) {
        std::fprintf(stderr, "the warm-up readout did not deliver six full curves\n");
        return 1;
    }
    std::printf("six curves of %d points, reply lines of %d bytes; chart %dx%d\n",
                sim::Model::kMaxPoints, built.replyBytes.front(), built.form->Chart1->width(),
                built.form->Chart1->height());

    bench::MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const auto it = recorder.runs.find("BM_ReadAllChannels");
    if (it != recorder.runs.end()) {
        auto counter = [&](const char* name) { return double(it->second.counters.at(name)); };
        std::printf(
            "readout %.1f ms (handler %.1f + pending %.1f), floor %.1f ms, difference %.1f ms "
            "(target <= 15), %.1f ms beyond the two status pauses as well; one draw of the "
            "chart %.1f ms\n",
            it->second.GetAdjustedRealTime(), counter("handler_ms"), counter("pending_ms"),
            counter("floor_ms"), counter("above_floor_ms"), counter("above_floor_and_pauses_ms"),
            counter("draw_ms"));
        std::printf(
            "on the instrument's clock, first MEAS to CHARTDETAILS: %.1f ms, %.1f ms above the "
            "six 50 ms waits (target <= 6)\n",
            counter("instrument_ms"), counter("instrument_above_waits_ms"));
    }
    const auto recording = recorder.runs.find("BM_ReadAllChannelsRecording");
    if (it != recorder.runs.end() && recording != recorder.runs.end()) {
        const auto& with = recording->second;
        const auto& without = it->second;
        auto above = [](const benchmark::BenchmarkReporter::Run& run) {
            return double(run.counters.at("above_floor_ms"));
        };
        std::printf(
            "recording into a session file: readout %.1f ms (handler %.1f + pending %.1f), "
            "%.1f ms above its floor; recording adds %.1f ms (target <= 2)\n",
            with.GetAdjustedRealTime(), double(with.counters.at("handler_ms")),
            double(with.counters.at("pending_ms")), above(with), above(with) - above(without));
    }
    if (const auto* limited = recorder.find("BM_ReadAllChannelsLimits")) {
        auto counter = [&](const char* name) { return double(limited->counters.at(name)); };
        std::printf(
            "with limits loaded (recording as well; medians of the pairs' differences): the "
            "click %.1f ms above its floor; limits add %.2f ms wall (target <= 1), %.2f ms CPU "
            "of the window's thread (%.1f in all), %.2f ms CPU of the process\n",
            counter("above_floor_ms"), counter("added_ms"), counter("added_gui_cpu_ms"),
            counter("gui_cpu_ms"), counter("added_process_cpu_ms"));
    }
    const auto status = recorder.runs.find("BM_StatusUpdate");
    if (status != recorder.runs.end()) {
        std::printf("one status update %.1f ms; the readout makes two\n",
                    status->second.GetAdjustedRealTime());
    }
    benchmark::Shutdown();
    setup = nullptr;
    return 0;
}
