#pragma once

#include <QByteArray>
#include <QPointF>
#include <optional>
#include <vector>

#include "chart/chartdetails.h"

namespace orvr {

// The session file's point format: little-endian IEEE-754 doubles, x and y interleaved
// (16 bytes a point), so every value reads back bit for bit, nan and inf included.
QByteArray PointsBlob(const std::vector<QPointF>& points);
// nullopt when the size is not a whole number of points.
std::optional<std::vector<QPointF>> PointsFromBlob(const QByteArray& blob);
// Phase: one little-endian double a point.
QByteArray DoublesBlob(const std::vector<double>& values);
std::optional<std::vector<double>> DoublesFromBlob(const QByteArray& blob);

// The chart details as the session file's JSON text; floats kept exactly.
QString DetailsJson(const TChartData& details);
TChartData DetailsFromJson(const QString& json);

}  // namespace orvr
