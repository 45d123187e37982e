/*
 * Gathers chart curves into ExportData for the writers and supplies the naming helpers they share.
 * Curves come from the chart's series or are given directly. They are filtered to channels
 * 1..kSeriesCount that hold points, labelled from the chart details, and put into the chart's X
 * order with xLess. The title helpers compose column names from the channel number, unit and
 * processing tag, and SplitProcessingTag takes that composition apart again for a unit read back.
 */
#include "export/exportdata.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/buildinfo.h"
#include "chart/chartmodel.h"
#include "measure/mode.h"

namespace orvr {

namespace {

constexpr uint8_t kImpedanceMode = 5;

// The chart's own ordering, NaN above everything: with a plain "<" a NaN would compare
// equal to every value and leave the sort undefined.
bool xLess(const QPointF& a, const QPointF& b) {
    const double ax = a.x();
    const double bx = b.x();
    // Example: [3, NaN, 1] stable-sorts to [1, 3, NaN]; two NaNs compare neither way and keep
    // their arrival order.
    return ax < bx || (!std::isnan(ax) && std::isnan(bx));
}

}  // namespace

bool InChartOrder(const std::vector<QPointF>& points) {
    return std::is_sorted(points.begin(), points.end(), xLess);
}

void SortLikeChart(std::vector<QPointF>& points) {
    // Input already in order costs one is_sorted pass and no moves.
    if (!InChartOrder(points)) {
        std::stable_sort(points.begin(), points.end(), xLess);
    }
}

void SortLikeChart(ExportChannel& channel) {
    auto& points = channel.points;
    if (InChartOrder(points)) {
        return;
    }
    // A phase that does not hold one value per point cannot follow its points, so only the points
    // are sorted and the phase is left as it is.
    if (channel.phase.size() != points.size()) {
        std::stable_sort(points.begin(), points.end(), xLess);
        return;
    }
    // Sorting indices lets one permutation move both vectors: points x [2, 1] with phase [10, 20]
    // give order [1, 0], points [1, 2] and phase [20, 10].
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return xLess(points[a], points[b]); });
    std::vector<QPointF> sortedPoints(points.size());
    std::vector<double> sortedPhase(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        sortedPoints[i] = points[order[i]];
        sortedPhase[i] = channel.phase[order[i]];
    }
    points = std::move(sortedPoints);
    channel.phase = std::move(sortedPhase);
}

ExportData CollectCurves(const TChartData& details,
                         std::vector<std::pair<int, std::vector<QPointF>>> curves) {
    ExportData data;
    data.details = details;
    // A blank unit in the details keeps the default "Hz".
    if (!details.stxEinheit.trimmed().isEmpty()) {
        data.xUnit = details.stxEinheit;
    }
    for (auto& [number, points] : curves) {
        // Numbers out of range are dropped here, so the Messdata index below stays in range.
        // Channels keep the order the curves were given in, and when, program and modeLine stay at
        // their defaults for the caller to fill.
        if (number < 1 || number > kSeriesCount || points.empty()) {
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
        ch.points = std::move(points);
        SortLikeChart(ch.points);
        data.channels.push_back(std::move(ch));
    }
    return data;
}

ExportData CollectChannels(const ChartModel& chart, const TChartData& details,
                           const std::vector<int>& channels) {
    std::vector<std::pair<int, std::vector<QPointF>>> curves;
    for (int number : channels) {
        if (number >= 1 && number <= kSeriesCount) {
            // The series points are copied, so the chart is left unchanged; series are indexed
            // from 0.
            curves.emplace_back(number, chart.series(number - 1).points);
        }
    }
    return CollectCurves(details, std::move(curves));
}

ExportData CollectShown(const ChartModel& chart, const TChartData& details) {
    std::vector<int> channels;
    // shownSeries gives indices from 0, and the export numbers channels from 1.
    for (int i : chart.shownSeries()) {
        channels.push_back(i + 1);
    }
    return CollectChannels(chart, details, channels);
}

QString ModeLine(const ModeValues& mode) {
    return ModeName(mode.modeNumber) + QLatin1Char(' ') + LimitsText(mode) + QStringLiteral(" Hz");
}

QString ReportedModeLine(const ModeValues& mode) {
    // Mode number 0 means no complete mode reply has come yet.
    return mode.modeNumber == 0 ? QString() : ModeLine(mode);
}

bool IsImpedanceMode(const ModeValues& mode) {
    return mode.modeNumber == kImpedanceMode;
}

QString ProgramName() {
    return QStringLiteral("OrvR ") + QLatin1String(kVersion);
}

QString ColumnTitle(int channel, const QString& unit) {
    QString title = QStringLiteral("Ch") + QString::number(channel);
    // No unit gives just "Ch1", without a trailing blank.
    if (!unit.isEmpty()) {
        title += QLatin1Char(' ') + unit;
    }
    return title;
}

QString ProcessingTag(const ExportChannel& channel) {
    QStringList done;
    if (!channel.smoothing.isNone()) {
        done << SmoothingTag(channel.smoothing);
    }
    if (!channel.correction.isEmpty()) {
        done << QStringLiteral("corrected");
    }
    return done.join(QStringLiteral(", "));
}

QString ValueTitle(const ExportChannel& channel) {
    const QString title = ColumnTitle(channel.number, channel.yUnit);
    const QString tag = ProcessingTag(channel);
    return tag.isEmpty() ? title : title + QStringLiteral(" (") + tag + QLatin1Char(')');
}

std::pair<QString, QString> SplitProcessingTag(const QString& unit) {
    // Built once, on first use: every tag ProcessingTag can produce, for variable smoothing and
    // for each fraction in kSmoothingFractions, each without and with a correction, plus
    // "corrected" alone. Any non-empty correction name stands for all of them, since only its
    // emptiness reaches the tag.
    static const QStringList tags = [] {
        QStringList all;
        std::vector<Smoothing> widths{Smoothing::Variable()};
        for (const int n : kSmoothingFractions) {
            widths.push_back(Smoothing::Fraction(n));
        }
        ExportChannel ch;
        for (const Smoothing& s : widths) {
            ch.smoothing = s;
            ch.correction.clear();
            all << ProcessingTag(ch);
            ch.correction = QStringLiteral("x");
            all << ProcessingTag(ch);
        }
        all << QStringLiteral("corrected");
        return all;
    }();
    if (unit.endsWith(QLatin1Char(')'))) {
        // Only the last bracket is examined. Example: "Ohm (1/6 oct)" has open 4, so the tag runs
        // from position 5 for 13 - 4 - 2 = 7 characters, giving "1/6 oct", and the rest "Ohm "
        // loses its blank. Without "(", open is -1 and the open >= 0 test rejects it before the
        // tag is used.
        const qsizetype open = unit.lastIndexOf(QLatin1Char('('));
        const QString tag = unit.mid(open + 1, unit.size() - open - 2);
        if (open >= 0 && tags.contains(tag)) {
            QString rest = unit.left(open);
            if (rest.endsWith(QLatin1Char(' '))) {
                rest.chop(1);
            }
            return {rest, tag};
        }
    }
    return {unit, QString()};
}

}  // namespace orvr
