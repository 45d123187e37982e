// Curve operations on random curves and settings: smoothing, averages, differences,
// normalising and correction files. Checks what must hold whatever the numbers: the
// frequencies stay, unusable points stay and are not used, a constant stays constant, a
// smoothed value lies between the lowest and highest value of its band, an average between
// the curves' values.
//
// Input: byte 0 chooses the width (1/N octave or variable) and the unit rule, byte 1 how
// the points are made; then either raw doubles (16 bytes a point) or steps (3 bytes a
// point: frequency ratio, value, special values). The same bytes as text are a
// correction file.
#include <QByteArray>
#include <QPointF>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "analysis/analysiserror.h"
#include "analysis/calibration.h"
#include "analysis/curvemath.h"
#include "analysis/interpolate.h"
#include "analysis/smoothing.h"

namespace {

using Points = std::vector<QPointF>;

void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool Usable(const QPointF& p) {
    return p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y());
}

bool Same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Ascending frequency, a NaN frequency last, as the chart keeps points.
bool ChartOrder(const QPointF& a, const QPointF& b) {
    return !std::isnan(a.x()) && (std::isnan(b.x()) || a.x() < b.x());
}

Points MakeCurve(const uint8_t* data, std::size_t size, bool raw) {
    Points p;
    if (raw) {
        for (std::size_t i = 0; i + 16 <= size; i += 16) {
            double x = 0, y = 0;
            std::memcpy(&x, data + i, 8);
            std::memcpy(&y, data + i + 8, 8);
            p.emplace_back(x, y);
        }
        std::stable_sort(p.begin(), p.end(), ChartOrder);
        return p;
    }
    double f = 10;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        f *= 1 + data[i] / 64.0;  // 0: a repeated frequency
        double y = int8_t(data[i + 1]) * 0.75;
        switch (data[i + 2] & 7) {
            case 1:
                y = std::numeric_limits<double>::quiet_NaN();
                break;
            case 2:
                y = (data[i + 2] & 8) ? HUGE_VAL : -HUGE_VAL;
                break;
            case 3:
                y *= std::pow(10.0, (data[i + 2] >> 3) - 10);
                break;
            default:
                break;
        }
        p.emplace_back((data[i + 2] & 7) == 4 ? -f : f, y);
    }
    std::stable_sort(p.begin(), p.end(), ChartOrder);
    return p;
}

// Lowest and highest value of the curve over [a, b] along u, the ends interpolated; a
// hair wider, so rounding in the band's edges cannot matter.
std::pair<double, double> BandRange(const std::vector<double>& u, const std::vector<double>& v,
                                    double a, double b) {
    const double slack = 1e-9 * (1 + std::fabs(a) + std::fabs(b));
    a -= slack;
    b += slack;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (std::size_t k = 0; k < u.size(); ++k) {
        if (u[k] >= a && u[k] <= b) {
            lo = std::min(lo, v[k]);
            hi = std::max(hi, v[k]);
        }
        // A piece that crosses an edge contributes the value of its far end as a bound.
        if (k + 1 < u.size() && u[k] < b && u[k + 1] > a) {
            lo = std::min({lo, v[k], v[k + 1]});
            hi = std::max({hi, v[k], v[k + 1]});
        }
    }
    return {lo, hi};
}

void CheckSmoothing(const Points& in, orvr::Smoothing s, bool level) {
    const Points out = orvr::Smooth(in, s, level);
    Require(out.size() == in.size(), "smoothing keeps the number of points");
    std::vector<double> u, v;
    for (const QPointF& p : in) {
        if (Usable(p)) {
            u.push_back(std::log2(p.x()));
            v.push_back(p.y());
        }
    }
    const bool sorted = std::is_sorted(u.begin(), u.end());
    for (std::size_t i = 0; i < in.size(); ++i) {
        Require(Same(out[i].x(), in[i].x()), "smoothing keeps the frequencies");
        if (!Usable(in[i])) {
            Require(Same(out[i].y(), in[i].y()), "an unusable point stays as it is");
            continue;
        }
        Require(std::isfinite(out[i].y()), "a usable point stays finite");
        if (u.size() < 3 || !sorted) {
            continue;
        }
        const double ui = std::log2(in[i].x());
        const double h =
            std::min({orvr::SmoothingWidth(s, in[i].x()) / 2, ui - u.front(), u.back() - ui});
        const auto [lo, hi] = BandRange(u, v, ui - std::max(h, 0.0), ui + std::max(h, 0.0));
        const double tolerance = level ? 1e-6 + 1e-12 * std::max(std::fabs(lo), std::fabs(hi))
                                       : 1e-9 * std::max(std::fabs(lo), std::fabs(hi)) + 1e-300;
        if (!(out[i].y() >= lo - tolerance && out[i].y() <= hi + tolerance)) {
            std::fprintf(stderr, "point %zu at %.17g Hz: %.17g, band %.17g .. %.17g\n", i,
                         in[i].x(), out[i].y(), lo, hi);
            Require(false, "a smoothed value lies between its band's lowest and highest");
        }
    }
    // The same frequencies at one value: nothing changes, to the bit.
    Points flat = in;
    for (QPointF& p : flat) {
        if (Usable(p)) {
            p.setY(level ? -37.5 : 0.125);
        }
    }
    const Points still = orvr::Smooth(flat, s, level);
    for (std::size_t i = 0; i < flat.size(); ++i) {
        Require(Same(still[i].y(), flat[i].y()), "a constant stays constant");
    }
}

void CheckAverage(const Points& a, const Points& b, bool level) {
    Points out;
    try {
        out = orvr::Average({a, b}, level,
                            level ? orvr::LevelAverage::Power : orvr::LevelAverage::Plain);
    } catch (const orvr::AnalysisError&) {
        const auto ra = orvr::UsableRange(a), rb = orvr::UsableRange(b);
        Require(!ra || !rb || std::max(ra->first, rb->first) > std::min(ra->second, rb->second),
                "an average is refused only without a common range");
        return;
    }
    // Exactly the first curve's points within the common range, in order.
    const auto ra = orvr::UsableRange(a), rb = orvr::UsableRange(b);
    const double from = std::max(ra->first, rb->first), to = std::min(ra->second, rb->second);
    Points within;
    for (const QPointF& p : a) {
        if (p.x() >= from && p.x() <= to) {
            within.push_back(p);
        }
    }
    Require(out.size() == within.size(), "an average stands on the first curve's points in range");
    for (std::size_t k = 0; k < out.size(); ++k) {
        Require(out[k].x() == within[k].x(), "an average keeps the first curve's frequencies");
        if (!std::isfinite(within[k].y())) {
            Require(Same(out[k].y(), within[k].y()), "the first curve's unusable value stays");
            continue;
        }
        const auto vb = orvr::ValueAlongLog(b, out[k].x());
        Require(vb.has_value(), "the other curve has a value there");
        const double lo = std::min(within[k].y(), *vb), hi = std::max(within[k].y(), *vb);
        const double tolerance = 1e-9 * std::max(std::fabs(lo), std::fabs(hi)) + 1e-300;
        Require(out[k].y() >= lo - tolerance && out[k].y() <= hi + tolerance,
                "an average lies between the curves' values");
    }
}

void CheckOthers(const Points& a, const Points& b, double at) {
    const Points d = orvr::Difference(a, b);
    Require(d.size() <= a.size(), "a difference stands on A's frequencies");
    try {
        const Points n = orvr::Normalise(a, at, 3);
        const auto v = orvr::ValueAlongLog(n, at);
        Require(v.has_value(), "a normalised curve has a value at F");
        const auto before = orvr::ValueAlongLog(a, at);
        const double shift = 3 - *before;
        // Rounding goes with the size of the values the line between neighbours runs through.
        double largest = std::fabs(shift);
        for (const QPointF& p : a) {
            largest = Usable(p) ? std::max(largest, std::fabs(p.y())) : largest;
        }
        if (std::isfinite(shift) && std::isfinite(2 * largest)) {
            Require(std::fabs(*v - 3) <= 1e-9 * (1 + largest),
                    "a normalised curve is at its level at F");
        }
    } catch (const orvr::AnalysisError&) {
        Require(!orvr::ValueAlongLog(a, at), "normalising is refused only outside the curve");
    }
}

void CheckCalibration(const uint8_t* data, std::size_t size, const Points& curve) {
    orvr::Calibration cal;
    try {
        cal = orvr::ParseCalibration(
            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const orvr::AnalysisError&) {
        return;
    }
    Require(!cal.points.empty(), "a correction file brings points");
    for (std::size_t i = 0; i < cal.points.size(); ++i) {
        Require(cal.points[i].x() > 0 && std::isfinite(cal.points[i].x()) &&
                    std::isfinite(cal.points[i].y()),
                "correction points are usable");
        Require(i == 0 || cal.points[i - 1].x() <= cal.points[i].x(), "corrections ascend");
    }
    const Points out = orvr::ApplyCalibration(curve, cal);
    Require(out.size() == curve.size(), "a correction keeps the number of points");
    for (std::size_t i = 0; i < out.size(); ++i) {
        Require(Same(out[i].x(), curve[i].x()), "a correction keeps the frequencies");
        if (!Usable(curve[i])) {
            Require(Same(out[i].y(), curve[i].y()), "a correction leaves unusable points");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint8_t setting = data[0];
    const bool raw = data[1] & 1;
    const bool level = setting & 0x80;
    const std::size_t choice = (setting & 0x7F) % (orvr::kSmoothingFractions.size() + 1);
    const orvr::Smoothing s = choice < orvr::kSmoothingFractions.size()
                                  ? orvr::Smoothing::Fraction(orvr::kSmoothingFractions[choice])
                                  : orvr::Smoothing::Variable();
    const std::size_t half = (size - 2) / 2;
    const Points a = MakeCurve(data + 2, size - 2, raw);
    const Points b = MakeCurve(data + 2 + half, size - 2 - half, raw);
    CheckSmoothing(a, s, level);
    CheckAverage(a, b, level);
    CheckOthers(a, b, 10 * (1 + data[1]));
    CheckCalibration(data, size, a);
    return 0;
}
