/*
 * Point-by-point operations on curves of frequency and value. Difference and Average keep the
 * first curve's frequencies and read the other curves through ValueAlongLog, limited to the range
 * UsableRange gives. Offset shifts every usable value, and Normalise picks that shift from the
 * curve's own value at one frequency.
 */
#include "analysis/curvemath.h"

#include <algorithm>
#include <cmath>

#include "analysis/analysiserror.h"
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
        // The range starts above 0 Hz, so points at f <= 0 fall outside it, and the negated
        // comparison also drops frequencies that are not numbers.
        if (!(p.x() >= range->first && p.x() <= range->second)) {
            continue;
        }
        // A value that is not finite is kept as a break in the curve.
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

std::vector<QPointF> Average(const std::vector<std::vector<QPointF>>& curves, bool level,
                             LevelAverage how) {
    if (curves.empty()) {
        throw AnalysisError(QStringLiteral("No curves to average"));
    }
    double from = 0;
    // The common range is the intersection: the largest start and the smallest end over all
    // curves.
    double to = HUGE_VAL;
    for (const auto& c : curves) {
        const auto range = UsableRange(c);
        if (!range) {
            throw AnalysisError(QStringLiteral("A curve without usable points cannot be averaged"));
        }
        from = std::max(from, range->first);
        to = std::min(to, range->second);
    }
    // For example, ranges of 20 to 2000 Hz and 5000 to 20000 Hz give from 5000 and to 2000, which
    // fails this test.
    if (!(from <= to)) {
        throw AnalysisError(QStringLiteral("The curves have no frequency range in common"));
    }
    const bool power = level && how == LevelAverage::Power;
    std::vector<QPointF> out;
    std::vector<double> values(curves.size());
    for (const QPointF& p : curves.front()) {
        if (!(p.x() >= from && p.x() <= to)) {
            continue;
        }
        if (!std::isfinite(p.y())) {
            out.push_back(p);
            continue;
        }
        values[0] = p.y();
        bool all = true;
        // The loop stops at the first curve that has no value here, and that point is then
        // dropped.
        for (std::size_t k = 1; k < curves.size() && all; ++k) {
            const auto v = ValueAlongLog(curves[k], p.x());
            all = v.has_value();
            values[k] = all ? *v : 0;
        }
        if (!all) {
            continue;
        }
        double mean = 0;
        if (power) {
            // Against the loudest value, so that no power overflows.
            const double ref = *std::max_element(values.begin(), values.end());
            for (const double v : values) {
                // The factor is log2(10)/10, so each term is 10^((v - ref)/10); for values 90 and
                // 80 this gives 1 and 0.1, a mean of 0.55, and 90 + 10 log10(0.55) ≈ 87.40.
                mean += std::exp2((v - ref) * 0.33219280948873623);
            }
            mean = ref + 10 * std::log10(mean / double(values.size()));
        } else {
            for (const double v : values) {
                // Each value is divided before it is added, which keeps the running sum near the
                // values' own size.
                mean += v / double(values.size());
            }
        }
        out.emplace_back(p.x(), mean);
    }
    return out;
}

std::vector<QPointF> Offset(const std::vector<QPointF>& points, double delta) {
    std::vector<QPointF> out = points;
    for (QPointF& p : out) {
        if (p.x() > 0 && std::isfinite(p.y())) {
            p.setY(p.y() + delta);
        }
    }
    return out;
}

std::vector<QPointF> Normalise(const std::vector<QPointF>& points, double f, double level) {
    // For example, a value of -3 at f with level 0 gives an offset of +3.
    const auto value = ValueAlongLog(points, f);
    if (!value) {
        throw AnalysisError(QStringLiteral("The curve has no value at %1 Hz").arg(f));
    }
    return Offset(points, level - *value);
}

}  // namespace orvr
