// The value of a curve at f, straight between its points along log2 f, written out point
// by point: the tests' own reference, independent of the one the program uses.
#pragma once

#include <QPointF>
#include <cmath>
#include <vector>

namespace orvr::test {

inline double SlowAlongLog(const std::vector<QPointF>& curve, double f) {
    for (size_t i = 1; i < curve.size(); ++i) {
        if (f <= curve[i].x()) {
            const double t =
                std::log2(f / curve[i - 1].x()) / std::log2(curve[i].x() / curve[i - 1].x());
            return curve[i - 1].y() + t * (curve[i].y() - curve[i - 1].y());
        }
    }
    return curve.back().y();
}

}  // namespace orvr::test
