#pragma once

#include <QDateTime>
#include <QPointF>
#include <QString>
#include <utility>
#include <vector>

#include "analysis/smoothing.h"
#include "chart/chartdetails.h"

namespace orvr {

class ChartModel;
struct ModeValues;

// One channel as it leaves the program.
struct ExportChannel {
    int number = 0;  // 1..6
    QString yUnit;   // the channel's data unit from the chart details; may be empty
    QString shortText;
    int yAxis = 0;
    std::vector<QPointF> points;  // ascending X, as the chart holds them
    std::vector<double> phase;  // degrees per point when a file brought a phase column, else empty
    // What was done to the points after the readout, for the files to say so: the
    // smoothing, and the name of the correction file subtracted (empty for none).
    Smoothing smoothing;
    QString correction;
};

// Puts points into the order the chart keeps them in: ascending X, equal X in arrival
// order, a NaN X last. Costs one pass when they already are.
void SortLikeChart(std::vector<QPointF>& points);
bool InChartOrder(const std::vector<QPointF>& points);
// The same for a channel; a phase of one value per point moves with its point.
void SortLikeChart(ExportChannel& channel);

// Everything a writer needs, filled by the window from its chart or by orvctl from the
// replies it read: no writer looks at a widget or the instrument.
struct ExportData {
    std::vector<ExportChannel> channels;  // in channel order
    QString xUnit = QStringLiteral("Hz");
    QString modeLine;  // for example "Acoustic 20/20000 Hz"; empty when unknown
    // Z mode or every curve in Ohm, for a caller's own use: no writer reads it, each
    // channel's unit decides between .frd and .zma.
    bool impedance = false;
    TChartData details;
    QDateTime when;   // the export's local date and time
    QString program;  // name and version for the files' comments
};

// The given channels (1..6, in the order given) of the chart with their units from the
// chart details; channels without points are left out.
ExportData CollectChannels(const ChartModel& chart, const TChartData& details,
                           const std::vector<int>& channels);
// The same from curves already at hand, moved in: (channel 1..6, points in any order),
// each put into the chart's order.
ExportData CollectCurves(const TChartData& details,
                         std::vector<std::pair<int, std::vector<QPointF>>> curves);
// What the user sees: the shown channels that hold points.
ExportData CollectShown(const ChartModel& chart, const TChartData& details);

// "Acoustic 20/20000 Hz": the mode name and the limits as the status bar shows them.
QString ModeLine(const ModeValues& mode);
// The same, or empty while no complete mode reply came (mode number 0).
QString ReportedModeLine(const ModeValues& mode);
// The instrument's impedance mode ("Z").
bool IsImpedanceMode(const ModeValues& mode);

// "OrvR <version>".
QString ProgramName();

// Column titles of the CSV and the workbook: "Ch1 Hz", "Ch1 dB SPL".
QString ColumnTitle(int channel, const QString& unit);
// What was done to a channel's points after the readout: "1/6 oct", "var oct, corrected",
// "corrected", or empty.
QString ProcessingTag(const ExportChannel& channel);
// The value column's title, which says how the points were processed:
// "Ch1 dB SPL (1/6 oct, corrected)".
QString ValueTitle(const ExportChannel& channel);
// A unit as ValueTitle writes it, split into the unit and the processing tag:
// "Ohm (1/6 oct)" gives ("Ohm", "1/6 oct"). Only a tag ValueTitle writes is taken off;
// any other text in brackets stays part of the unit.
std::pair<QString, QString> SplitProcessingTag(const QString& unit);

}  // namespace orvr
