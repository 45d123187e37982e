// Exporting six 17,000-point curves, beside reading the same curves in: the CSV bytes,
// the CSV file written and synced, FRD and JSON, and the parse of the six curve lines
// into a chart (what a readout does once the replies are there).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <string>

#include "bench/benchsupport.h"
#include "chart/chartmodel.h"
#include "chart/curve.h"
#include "export/exportdata.h"
#include "export/writers.h"

namespace {

constexpr int kPoints = 17000;

// One curve line per channel as the instrument writes it: X with one decimal, log-spaced
// over 10 Hz .. 100 kHz, Y with four.
const std::vector<QString>& CurveLines() {
    static const std::vector<QString> lines = [] {
        std::vector<QString> out;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> level(-90, 20);
        char pair[64];
        for (int ch = 0; ch < 6; ++ch) {
            std::string s;
            for (int i = 0; i < kPoints; ++i) {
                const double hz = 10 * std::pow(10000.0, double(i) / (kPoints - 1));
                std::snprintf(pair, sizeof pair, "%.1f;%.4f;", hz, level(rng));
                s += pair;
            }
            out.push_back(QString::fromLatin1(s));
        }
        return out;
    }();
    return lines;
}

void ReadInto(orvr::ChartModel& chart) {
    for (int ch = 0; ch < 6; ++ch) {
        std::vector<QPointF> points;
        int32_t count = 0;
        orvr::ParseCurve(CurveLines()[ch], QLatin1Char('.'), points, count);
        chart.clearPoints(ch);
        chart.addPoints(ch, points);
    }
}

// The chart after a readout and its export description. With fullPrecision the values
// are random doubles of 17 significant digits, the longest numbers to write.
orvr::ExportData Data(bool fullPrecision) {
    orvr::ChartModel chart;
    ReadInto(chart);
    orvr::TChartData details;
    details.stxEinheit = QStringLiteral("Hz");
    for (auto& m : details.Messdata) {
        m.stDataEnheit = QStringLiteral("dB SPL");
    }
    orvr::ExportData data = orvr::CollectShown(chart, details);
    if (fullPrecision) {
        std::mt19937_64 rng(3);
        std::uniform_real_distribution<double> any(-1e3, 1e5);
        for (auto& ch : data.channels) {
            for (QPointF& p : ch.points) {
                p = QPointF(any(rng), any(rng));
            }
        }
    }
    data.modeLine = QStringLiteral("Acoustic 10/100000 Hz");
    data.program = orvr::ProgramName();
    return data;
}

void BM_ReadCurves(benchmark::State& state) {
    orvr::ChartModel chart;
    for (auto _ : state) {
        ReadInto(chart);
        benchmark::DoNotOptimize(chart.series(5).points.data());
    }
    state.counters["points"] = 6.0 * kPoints;
}
BENCHMARK(BM_ReadCurves)->Unit(benchmark::kMillisecond);

void BM_CsvBytes(benchmark::State& state) {
    const orvr::ExportData data = Data(state.range(0) != 0);
    std::size_t size = 0;
    for (auto _ : state) {
        const QByteArray csv = orvr::CsvBytes(data);
        size = std::size_t(csv.size());
        benchmark::DoNotOptimize(csv.constData());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_CsvBytes)->ArgName("full_precision")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole export as the window runs it: bytes, temporary file, sync, rename.
void BM_WriteExport(benchmark::State& state) {
    const auto format = static_cast<orvr::DataFormat>(state.range(0));
    const orvr::ExportData data = Data(false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.out"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvr::WriteExport(data, format, path));
    }
}
BENCHMARK(BM_WriteExport)
    ->ArgName("format")
    ->Arg(int(orvr::DataFormat::Csv))
    ->Arg(int(orvr::DataFormat::Frd))
    ->Arg(int(orvr::DataFormat::Json))
    ->Arg(int(orvr::DataFormat::Xlsx))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    orvr::bench::MedianRecorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto* read = reporter.find("BM_ReadCurves");
    const auto* csv = reporter.find("BM_WriteExport/format:0");
    if (read != nullptr && csv != nullptr) {
        std::printf("CSV export of six 17,000-point curves %.2f ms, reading them in %.2f ms\n",
                    csv->GetAdjustedRealTime(), read->GetAdjustedRealTime());
    }
    return 0;
}
