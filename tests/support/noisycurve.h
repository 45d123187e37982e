// A measured-looking curve for the chart tests.
#pragma once

#include <QPointF>
#include <QRandomGenerator>
#include <cmath>
#include <vector>

namespace orvr::test {

// Log-spaced X from 10 to 100000 with noisy Y around `level`, the same for the same seed.
inline std::vector<QPointF> NoisyCurve(int count, double level, quint32 seed) {
    QRandomGenerator random(seed);
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i) {
        const double x = std::pow(10.0, 1 + 4.0 * i / (count - 1));
        points.emplace_back(x, level + random.bounded(20.0) - 10);
    }
    return points;
}

}  // namespace orvr::test
