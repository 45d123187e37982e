#pragma once

#include <QPointF>
#include <QString>
#include <vector>

namespace orvr {

// A - B on A's frequencies within B's range, B's value taken along log2(f), straight
// between its points; in the curves' unit. A point of A whose value is not finite stays
// as it is; points of A outside B's range, or at f <= 0, are left out.
std::vector<QPointF> Difference(const std::vector<QPointF>& a, const std::vector<QPointF>& b);

// How an average treats levels: as power (10^(y/10), the mean turned back with
// 10 log10) or as the plain mean of the dB values. Other units are always averaged
// plainly.
enum class LevelAverage { Power, Plain };

// The average of curves of one unit on the frequencies of the first, over the range all
// of them cover; each other curve's value taken along log2(f), straight between its
// points. A point of the first curve whose value is not finite stays as it is; its
// points outside the common range, or at f <= 0, are left out. Raises AnalysisError when
// there are no curves or the curves have no range in common.
std::vector<QPointF> Average(const std::vector<std::vector<QPointF>>& curves, bool level,
                             LevelAverage how = LevelAverage::Power);

// The curve with `delta` added to every value at f > 0; values that are not finite and
// points at f <= 0 stay as they are.
std::vector<QPointF> Offset(const std::vector<QPointF>& points, double delta);

// The curve shifted so that its value at f (taken along log2(f)) is `level`. Raises
// AnalysisError when f is outside the curve's usable range.
std::vector<QPointF> Normalise(const std::vector<QPointF>& points, double f, double level = 0);

}  // namespace orvr
