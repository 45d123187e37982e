// What the benchmark programs share: offscreen drawing and a reporter that keeps medians.
#pragma once

#include <benchmark/benchmark.h>

#include <QPointF>
#include <QRandomGenerator>
#include <QtGlobal>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace orvr::bench {

// The benchmarks draw; without a display they draw offscreen.
inline void PreferOffscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// A channel's curve as the drawing benchmarks use it: log-spaced 10 Hz .. 100 kHz, noisy
// within a band of its own so that the colours never overlap. Seeded: the same each run.
inline std::vector<QPointF> NoisyCurve(int channel, int points) {
    QRandomGenerator random(static_cast<quint32>(100 + channel));
    std::vector<QPointF> out;
    out.reserve(static_cast<std::size_t>(points));
    const double level = -80 + 30.0 * channel;
    for (int i = 0; i < points; ++i) {
        const double x = std::pow(10.0, 1 + 4.0 * i / (points - 1));
        out.emplace_back(x, level + random.bounded(20.0) - 10);
    }
    return out;
}

// Keeps the median of each benchmark when repeated, else its only run.
class MedianRecorder : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, Run> runs;
    void ReportRuns(const std::vector<Run>& reported) override {
        ConsoleReporter::ReportRuns(reported);
        for (const Run& run : reported) {
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                                  : runs.count(name) == 0) {
                runs[name] = run;
            }
        }
    }
    const Run* find(const std::string& name) const {
        const auto it = runs.find(name);
        return it == runs.end() ? nullptr : &it->second;
    }
};

}  // namespace orvr::bench
