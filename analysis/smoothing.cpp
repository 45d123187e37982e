#include "analysis/smoothing.h"

#include <algorithm>
#include <cmath>

#include "analysis/units.h"

namespace orvr {

namespace {

constexpr double kLog2PerDb = 0.33219280948873623;  // log2(10) / 10: 10^(v/10) = 2^(v * this)
constexpr double kDbPerLog2 = 3.0102999566398120;   // 10 log10(2)
constexpr double kLnPerDb = 0.23025850929940457;    // ln(10) / 10
constexpr double kLog10Of2 = 0.30102999566398120;

// A running integral carried as an unevaluated sum hi + lo: the difference of two of
// them far along a curve keeps the digits of a quiet, narrow band that a plain double
// would lose to the loud rest of the curve.
struct Running {
    double hi = 0;
    double lo = 0;
};

Running plus(Running a, double b) {
    const double s = a.hi + b;
    const double bb = s - a.hi;
    const double err = (a.hi - (s - bb)) + (b - bb);
    const double lo = a.lo + err;
    const double hi = s + lo;
    return {hi, lo - (hi - s)};
}

double minus(Running a, Running b) {
    const double s = a.hi - b.hi;
    const double bb = s - a.hi;
    const double err = (a.hi - (s - bb)) + (-b.hi - bb);
    return s + (err + (a.lo - b.lo));
}

double power(double v) {
    return std::exp2(v * kLog2PerDb);
}

// The integral over a straight piece of width w of the power of a level going from v0
// (power p0) to v1 (p1): w (p1 - p0) / d with d = ln(10)/10 (v1 - v0). Near d = 0 by
// the series of expm1(d)/d, where p1 - p0 would lose its digits.
double powerIntegral(double w, double v0, double p0, double v1, double p1) {
    const double d = kLnPerDb * (v1 - v0);
    if (std::fabs(d) < 1e-3) {
        return w * p0 * (1 + d * (0.5 + d * (1.0 / 6 + d * (1.0 / 24))));
    }
    return w * ((p1 - p0) / d);
}

double plainIntegral(double w, double v0, double v1) {
    return w * (0.5 * (v0 + v1));
}

double variableWidthAtLog10(double lf) {
    if (lf <= 2) {
        return 1.0 / 48;
    }
    if (lf >= 4) {
        return 1.0 / 3;
    }
    static const double bass = std::log2(1.0 / 48);
    static const double mid = std::log2(1.0 / 6);
    static const double treble = std::log2(1.0 / 3);
    return std::exp2(lf <= 3 ? bass + (lf - 2) * (mid - bass) : mid + (lf - 3) * (treble - mid));
}

double widthAtU(Smoothing s, double u) {
    switch (s.kind) {
        case Smoothing::Kind::None:
            return 0;
        case Smoothing::Kind::Fraction:
            return s.n > 0 ? 1.0 / s.n : 0;
        case Smoothing::Kind::Variable:
            return variableWidthAtLog10(u * kLog10Of2);
    }
    return 0;
}

// The usable points of one curve along u and the running integrals. So that neither a
// power nor a sum can overflow, powers are taken against the loudest level `ref`, and
// other values come in parts of the largest magnitude `ref` for the running integrals.
// The values themselves are kept too: taking the loudest off each level, or dividing a
// tiny value by a huge one, would lose a quiet band far below the rest.
class Band {
  public:
    Band(std::vector<double> u, std::vector<double> v, bool level, double ref)
        : u_(std::move(u)), v_(std::move(v)), level_(level), ref_(ref) {
        const std::size_t m = u_.size();
        if (!level_) {
            raw_ = v_;
            for (double& x : v_) {
                x /= ref_;
            }
        }
        if (level_) {
            p_.resize(m);
            for (std::size_t k = 0; k < m; ++k) {
                p_[k] = power(v_[k] - ref_);
            }
        }
        integral_.resize(m);
        width_.resize(m);
        magnitude_.resize(m);
        for (std::size_t k = 0; k + 1 < m; ++k) {
            const double w = u_[k + 1] - u_[k];
            integral_[k + 1] = plus(integral_[k], piece(k, w, v_[k], v_[k + 1]));
            width_[k + 1] = plus(width_[k], w);
            if (!level_) {
                magnitude_[k + 1] =
                    magnitude_[k] + w * (0.5 * (std::fabs(v_[k]) + std::fabs(v_[k + 1])));
            }
        }
        total_ = level_ ? integral_[m - 1].hi : magnitude_[m - 1];
    }

    // The mean over [a, b] (u_0 <= a < b <= u_last).
    double mean(double a, double b) {
        const std::size_t last = u_.size() - 2;
        // Both band edges move forward with the point, so these loops cost O(n) in all.
        while (ka_ < last && u_[ka_ + 1] <= a) {
            ++ka_;
        }
        while (ka_ > 0 && u_[ka_] > a) {
            --ka_;
        }
        while (kb_ < last && u_[kb_ + 1] < b) {
            ++kb_;
        }
        while (kb_ > 0 && u_[kb_] >= b) {
            --kb_;
        }
        kb_ = std::max(kb_, ka_);
        if (ka_ == kb_) {
            return direct(a, b);
        }
        const double va = at(v_, ka_, a);
        const double vb = at(v_, kb_, b);
        const double tailW = u_[ka_ + 1] - a;
        const double headW = b - u_[kb_];
        const double tail =
            level_ ? powerIntegral(tailW, va, power(va - ref_), v_[ka_ + 1], p_[ka_ + 1])
                   : plainIntegral(tailW, va, v_[ka_ + 1]);
        const double head = level_ ? powerIntegral(headW, v_[kb_], p_[kb_], vb, power(vb - ref_))
                                   : plainIntegral(headW, v_[kb_], vb);
        const double s = tail + minus(integral_[kb_], integral_[ka_ + 1]) + head;
        const double l = tailW + minus(width_[kb_], width_[ka_ + 1]) + headW;
        // A band far below the rest of the curve (about 200 dB for levels, or a billionth
        // of the magnitude otherwise) keeps too few digits in the running integrals:
        // that band is summed on its own.
        const double size = level_ ? s
                                   : tailW * (0.5 * (std::fabs(va) + std::fabs(v_[ka_ + 1]))) +
                                         (magnitude_[kb_] - magnitude_[ka_ + 1]) +
                                         headW * (0.5 * (std::fabs(v_[kb_]) + std::fabs(vb)));
        // Strictly above: a curve whose weight sits on pieces of no width has a total of 0.
        if (!(size > total_ * (level_ ? 1e-20 : 1e-9))) {
            return direct(a, b);
        }
        return level_ ? ref_ + kDbPerLog2 * std::log2(s / l) : ref_ * (s / l);
    }

  private:
    double at(const std::vector<double>& v, std::size_t k, double x) const {
        const double w = u_[k + 1] - u_[k];
        if (!(w > 0)) {
            return v[k];
        }
        // Exact at both ends and along a flat piece.
        const double t = (x - u_[k]) / w;
        const double rise = v[k + 1] - v[k];
        return t < 0.5 ? v[k] + t * rise : v[k + 1] - (1 - t) * rise;
    }

    double piece(std::size_t k, double w, double v0, double v1) const {
        return level_ ? powerIntegral(w, v0, p_[k], v1, p_[k + 1]) : plainIntegral(w, v0, v1);
    }

    // The band's pieces summed one by one against the band's own loudest value.
    double direct(double a, double b) const {
        const std::vector<double>& v = level_ ? v_ : raw_;
        std::vector<std::pair<double, double>> nodes;
        nodes.emplace_back(a, at(v, ka_, a));
        for (std::size_t k = ka_ + 1; k <= kb_; ++k) {
            nodes.emplace_back(u_[k], v[k]);
        }
        nodes.emplace_back(b, at(v, kb_, b));
        double scale = level_ ? -HUGE_VAL : 0;
        for (const auto& n : nodes) {
            scale = std::max(scale, level_ ? n.second : std::fabs(n.second));
        }
        if (!level_ && scale == 0) {
            return 0;
        }
        double s = 0;
        double l = 0;
        for (std::size_t k = 0; k + 1 < nodes.size(); ++k) {
            const double w = nodes[k + 1].first - nodes[k].first;
            if (level_) {
                const double v0 = nodes[k].second - scale;
                const double v1 = nodes[k + 1].second - scale;
                s += powerIntegral(w, v0, power(v0), v1, power(v1));
            } else {
                s += plainIntegral(w, nodes[k].second / scale, nodes[k + 1].second / scale);
            }
            l += w;
        }
        return level_ ? scale + kDbPerLog2 * std::log2(s / l) : scale * (s / l);
    }

    std::vector<double> u_;
    std::vector<double> v_;
    std::vector<double> raw_;  // other units: the values before scaling
    std::vector<double> p_;
    bool level_;
    double ref_;
    std::vector<Running> integral_;
    std::vector<Running> width_;
    std::vector<double> magnitude_;
    double total_ = 0;
    std::size_t ka_ = 0;
    std::size_t kb_ = 0;
};

bool usable(const QPointF& p) {
    return p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace

std::optional<Smoothing> ParseSmoothing(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("variable")) {
        return Smoothing::Variable();
    }
    if (t == QLatin1String("none")) {
        return Smoothing::None();
    }
    if (!t.startsWith(QLatin1String("1/"))) {
        return std::nullopt;
    }
    bool ok = false;
    const int n = t.mid(2).toInt(&ok, 10);
    if (!ok || std::find(kSmoothingFractions.begin(), kSmoothingFractions.end(), n) ==
                   kSmoothingFractions.end()) {
        return std::nullopt;
    }
    return Smoothing::Fraction(n);
}

QString SmoothingName(Smoothing s) {
    switch (s.kind) {
        case Smoothing::Kind::None:
            return QStringLiteral("none");
        case Smoothing::Kind::Fraction:
            return QStringLiteral("1/%1 octave").arg(s.n);
        case Smoothing::Kind::Variable:
            return QStringLiteral("variable");
    }
    return {};
}

QString SmoothingTag(Smoothing s) {
    switch (s.kind) {
        case Smoothing::Kind::None:
            return {};
        case Smoothing::Kind::Fraction:
            return QStringLiteral("1/%1 oct").arg(s.n);
        case Smoothing::Kind::Variable:
            return QStringLiteral("var oct");
    }
    return {};
}

double VariableWidth(double f) {
    return variableWidthAtLog10(std::log10(f));
}

double SmoothingWidth(Smoothing s, double f) {
    return s.kind == Smoothing::Kind::Variable ? VariableWidth(f) : widthAtU(s, 0);
}

std::vector<QPointF> Smooth(const std::vector<QPointF>& points, Smoothing s, bool level) {
    std::vector<QPointF> out = points;
    if (s.isNone()) {
        return out;
    }
    std::vector<std::size_t> at;
    std::vector<double> u;
    std::vector<double> v;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (usable(points[i])) {
            at.push_back(i);
            u.push_back(std::log2(points[i].x()));
            v.push_back(points[i].y());
        }
    }
    const std::size_t m = at.size();
    if (m < 3 || !std::is_sorted(u.begin(), u.end())) {
        return out;
    }
    // Levels relative to the loudest, other units in parts of the largest magnitude.
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double ref = level ? *hi : std::max(std::fabs(*lo), std::fabs(*hi));
    if (!std::isfinite(*hi - *lo) || ref == 0) {
        return out;  // a span beyond double's range, or all zero
    }
    const double first = u.front();
    const double last = u.back();
    Band band(u, std::move(v), level, ref);
    for (std::size_t j = 0; j < m; ++j) {
        const double h = std::min({0.5 * widthAtU(s, u[j]), u[j] - first, last - u[j]});
        const double a = std::max(u[j] - h, first);
        const double b = std::min(u[j] + h, last);
        if (!(h > 0) || !(a < b)) {
            continue;
        }
        const double y = band.mean(a, b);
        if (std::isfinite(y)) {
            out[at[j]].setY(y);
        }
    }
    return out;
}

std::vector<QPointF> Smooth(const std::vector<QPointF>& points, Smoothing s, const QString& unit) {
    return Smooth(points, s, IsLevelUnit(unit));
}

}  // namespace orvr
