#pragma once

#include <QPointF>
#include <vector>

namespace orvr {

// A - B on A's frequencies within B's range, B's value taken along log2(f), straight
// between its points; in the curves' unit. A point of A whose value is not finite stays
// as it is; points of A outside B's range, or at f <= 0, are left out.
std::vector<QPointF> Difference(const std::vector<QPointF>& a, const std::vector<QPointF>& b);

}  // namespace orvr
