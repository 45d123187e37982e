#include "analysis/curvemath.h"

#include <cmath>

#include "analysis/interpolate.h"

namespace orvr {

std::vector<QPointF> Difference(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    std::vector<QPointF> out;
    const auto range = UsableRange(b);
    if (!range) {
        return out;
    }
    out.reserve(a.size());
    for (const QPointF& p : a) {
        if (!(p.x() >= range->first && p.x() <= range->second)) {
            continue;
        }
        if (!std::isfinite(p.y())) {
            out.push_back(p);
            continue;
        }
        if (const auto ref = ValueAlongLog(b, p.x())) {
            out.emplace_back(p.x(), p.y() - *ref);
        }
    }
    return out;
}

}  // namespace orvr
