#include "export/exportdata.h"

#include "chart/chartmodel.h"
#include "measure/mode.h"

#ifndef ORVR_VERSION
#define ORVR_VERSION "0"
#endif

namespace orvr {

namespace {

constexpr uint8_t kImpedanceMode = 5;

}  // namespace

ExportData CollectChannels(const ChartModel& chart, const TChartData& details,
                           const std::vector<int>& channels) {
    ExportData data;
    data.details = details;
    if (!details.stxEinheit.trimmed().isEmpty()) {
        data.xUnit = details.stxEinheit;
    }
    for (int number : channels) {
        if (number < 1 || number > kSeriesCount) {
            continue;
        }
        const SeriesData& series = chart.series(number - 1);
        if (series.points.empty()) {
            continue;
        }
        const TMessdata& m = details.Messdata[static_cast<std::size_t>(number - 1)];
        ExportChannel ch;
        ch.number = number;
        // "no data" is what the legend says of a channel, not a unit.
        if (m.stDataEnheit != QLatin1String("no data")) {
            ch.yUnit = m.stDataEnheit;
        }
        ch.shortText = m.stKurztext;
        ch.yAxis = m.byYAchse;
        ch.points = series.points;
        data.channels.push_back(std::move(ch));
    }
    return data;
}

ExportData CollectShown(const ChartModel& chart, const TChartData& details) {
    std::vector<int> channels;
    for (int i : chart.shownSeries()) {
        channels.push_back(i + 1);
    }
    return CollectChannels(chart, details, channels);
}

QString ModeLine(const ModeValues& mode) {
    return ModeName(mode.modeNumber) + QLatin1Char(' ') + LimitsText(mode) + QStringLiteral(" Hz");
}

bool IsImpedanceMode(const ModeValues& mode) {
    return mode.modeNumber == kImpedanceMode;
}

QString ProgramName() {
    return QStringLiteral("OrvR ") + QStringLiteral(ORVR_VERSION);
}

}  // namespace orvr
