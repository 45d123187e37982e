#include "analysis/interpolate.h"

#include <algorithm>
#include <cmath>

namespace orvr {

namespace {

bool usable(const QPointF& p) {
    return p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace

std::optional<double> ValueAlongLog(const std::vector<QPointF>& points, double f) {
    if (!(f > 0) || !std::isfinite(f)) {
        return std::nullopt;
    }
    // The first point at or above f; unusable points are stepped over on both sides.
    auto it = std::lower_bound(points.begin(), points.end(), f,
                               [](const QPointF& p, double x) { return p.x() < x; });
    auto above = it;
    while (above != points.end() && !usable(*above)) {
        ++above;
    }
    if (above == points.end()) {
        return std::nullopt;
    }
    if (above->x() == f) {
        return above->y();
    }
    auto below = it;
    while (below != points.begin()) {
        --below;
        if (usable(*below)) {
            const double f0 = below->x();
            const double f1 = above->x();
            const double u0 = std::log2(f0);
            const double u1 = std::log2(f1);
            // Frequencies a few units of rounding apart share one log2: there log2 is
            // straight in f, and 0/0 would make a nan.
            const double t = u1 > u0 ? (std::log2(f) - u0) / (u1 - u0) : (f - f0) / (f1 - f0);
            const double y0 = below->y();
            const double y1 = above->y();
            const double rise = y1 - y0;
            // Values of both signs near double's limit have no finite rise.
            return std::isfinite(rise) ? y0 + t * rise : (1 - t) * y0 + t * y1;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<double, double>> UsableRange(const std::vector<QPointF>& points) {
    auto first = std::find_if(points.begin(), points.end(), usable);
    if (first == points.end()) {
        return std::nullopt;
    }
    auto last = std::find_if(points.rbegin(), points.rend(), usable);
    return std::make_pair(first->x(), last->x());
}

}  // namespace orvr
