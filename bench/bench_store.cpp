// The session file: recording a six-curve 17,000-point readout (what the caller's thread
// pays, and the commit on the session's writer), opening and listing a session of 100 such
// readouts and a production day's session of 2,000 two-curve 2,000-point measurements,
// and the record time over the count while that day's session grows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/benchsupport.h"
#include "store/session.h"

namespace {

using Clock = std::chrono::steady_clock;

orvr::Measurement Readout(int channels, int points) {
    orvr::Measurement m;
    m.name = QStringLiteral("readout");
    m.taken = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    m.modeLine = QStringLiteral("Acoustic 20/20000 Hz");
    for (int ch = 1; ch <= channels; ++ch) {
        orvr::ExportChannel c;
        c.number = ch;
        c.yUnit = QStringLiteral("dB SPL");
        c.points = orvr::bench::NoisyCurve(ch - 1, points);
        m.curves.push_back(std::move(c));
    }
    return m;
}

QTemporaryDir& Folder() {
    static QTemporaryDir dir;
    return dir;
}

// add() alone: the caller's share. The commit runs on the writer and is waited for with
// the timer stopped.
void BM_RecordReadoutCaller(benchmark::State& state) {
    const orvr::Measurement m = Readout(6, 17000);
    auto session = orvr::Session::Open(Folder().filePath(QStringLiteral("caller.orvr")));
    for (auto _ : state) {
        orvr::Measurement copy = m;  // the window hands its readout over, moved
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(session->add(std::move(copy)));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        session->sync();
    }
}
BENCHMARK(BM_RecordReadoutCaller)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3);

// add() and the commit (synced to disk) together.
void BM_RecordReadoutCommitted(benchmark::State& state) {
    const orvr::Measurement m = Readout(6, 17000);
    auto session = orvr::Session::Open(Folder().filePath(QStringLiteral("commit.orvr")));
    for (auto _ : state) {
        session->add(m);
        session->sync();
    }
}
BENCHMARK(BM_RecordReadoutCommitted)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

void OpenAndList(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        auto session = orvr::Session::Open(path);
        qsizetype channels = 0;
        for (const orvr::SessionItem& item : session->items()) {
            channels += qsizetype(item.measurement.curves.size()) + item.measurement.name.size();
        }
        benchmark::DoNotOptimize(channels);
    }
}

QString Hundred() {
    static const QString path = [] {
        const QString p = Folder().filePath(QStringLiteral("hundred.orvr"));
        auto session = orvr::Session::Open(p);
        const orvr::Measurement m = Readout(6, 17000);
        for (int i = 0; i < 100; ++i) {
            session->add(m);
        }
        session->sync();
        return p;
    }();
    return path;
}

void BM_OpenList100Readouts(benchmark::State& state) {
    OpenAndList(state, Hundred());
}
BENCHMARK(BM_OpenList100Readouts)->Unit(benchmark::kMillisecond)->Repetitions(3);

QString& Day() {
    static QString path;
    return path;
}

void BM_OpenListProductionDay(benchmark::State& state) {
    OpenAndList(state, Day());
}
BENCHMARK(BM_OpenListProductionDay)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The process's CPU time, both threads (caller and writer) together, in ms.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The production day recorded one measurement at a time (add and commit), printing the
// median record time of each hundred: the cost must not grow with the file. Wall time
// beside CPU time: on a loaded machine the writer, woken when its sync is done, may wait
// for the next scheduler tick (4 ms here) before it runs; that wait is the machine's load,
// not the file's size, and the CPU time shows what recording costs.
void RecordProductionDay() {
    Day() = Folder().filePath(QStringLiteral("day.orvr"));
    auto session = orvr::Session::Open(Day());
    const orvr::Measurement m = Readout(2, 2000);
    std::vector<double> wall;
    std::vector<double> cpu;
    std::printf("production day: add + commit of a two-curve 2,000-point measurement\n");
    std::printf("  measurements  median ms  max ms  median CPU ms\n");
    for (int i = 1; i <= 2000; ++i) {
        const double c0 = CpuMs();
        const auto t0 = Clock::now();
        session->add(m);
        session->sync();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back(CpuMs() - c0);
        if (i % 100 == 0) {
            const double median = Median(wall);
            std::printf("  %4d..%4d    %8.3f  %6.3f  %13.3f\n", i - 99, i, median, wall.back(),
                        Median(cpu));
            wall.clear();
            cpu.clear();
        }
    }
    std::fflush(stdout);
}

// Resident memory in kB (VmRSS), -1 when it cannot be read.
long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

// What a session keeps in memory per six-curve 17,000-point readout (1.6 MB of points):
// recorded into a file, where the points leave memory once written; the bare wait for the
// writer, called as the window calls it at every readout's end; and recorded into a session
// without a file, which holds every point by nature. Each after a warm-up.
void RecordMemory() {
    const orvr::Measurement m = Readout(6, 17000);
    constexpr int kReadouts = 100;
    auto perReadout = [&](orvr::Session& session, int n, bool add) {
        for (int i = 0; i < 5; ++i) {
            if (add) {
                session.add(m);
            }
            session.sync();
        }
        const long before = ResidentKb();
        for (int i = 0; i < n; ++i) {
            if (add) {
                session.add(m);
            }
            session.sync();
        }
        return double(ResidentKb() - before) / n;
    };
    auto file = orvr::Session::Open(Folder().filePath(QStringLiteral("memory.orvr")));
    const double recorded = perReadout(*file, kReadouts, true);
    file.reset();
    auto memory = orvr::Session::Memory();
    const double synced = perReadout(*memory, 10 * kReadouts, false);
    const double held = perReadout(*memory, 20, true);
    std::printf(
        "resident memory per six-curve 17,000-point readout: recorded into a file %.1f kB "
        "(%d readouts); sync() alone on a session without a file %.2f kB a call; recorded "
        "into a session without a file %.0f kB (it holds the points)\n",
        recorded, kReadouts, synced, held);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordMemory();
    RecordProductionDay();
    Hundred();
    orvr::bench::MedianRecorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
