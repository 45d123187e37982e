#pragma once

#include <QPointF>
#include <optional>
#include <vector>

namespace orvr {

// A curve's value at frequency f, taken along u = log2(f): straight between the two
// neighbouring usable points (f > 0, finite value). Points are in ascending X. No value
// outside the usable points' range, at f <= 0 or for a curve without usable points; at a
// usable point's own frequency its value (the first of equal frequencies).
std::optional<double> ValueAlongLog(const std::vector<QPointF>& points, double f);

// The frequency range [first, last] of a curve's usable points, if it has any.
std::optional<std::pair<double, double>> UsableRange(const std::vector<QPointF>& points);

}  // namespace orvr
