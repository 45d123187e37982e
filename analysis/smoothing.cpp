#include "analysis/smoothing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "analysis/units.h"

namespace orvr {

namespace {

constexpr double kLog2PerDb = 0.33219280948873623;  // log2(10) / 10: 10^(v/10) = 2^(v * this)
constexpr double kDbPerLog2 = 3.0102999566398120;   // 10 log10(2)
constexpr double kLnPerDb = 0.23025850929940457;    // ln(10) / 10
constexpr double kLog10Of2 = 0.30102999566398120;
constexpr double kLn2 = 0.69314718055994531;
constexpr double kInvLn2 = 1.4426950408889634;

// exp2 and log2 from small tables and a short series, inline: a library call each cost
// more than the rest of the smoothing. Both are within about two units of rounding, and
// exact at 0 and 1 respectively, which keeps a constant curve to the bit.
struct Tables {
    std::array<double, 64> exp2;      // 2^(i/64)
    std::array<double, 128> inverse;  // 1 / (1 + i/128), rounded
    std::array<double, 128> log2;     // -log2(inverse[i])
};

Tables MakeTables() {
    Tables t{};
    for (std::size_t i = 0; i < t.exp2.size(); ++i) {
        t.exp2[i] = std::exp2(double(i) / 64);
    }
    for (std::size_t i = 0; i < t.inverse.size(); ++i) {
        t.inverse[i] = 1 / (1 + double(i) / 128);
        t.log2[i] = -std::log2(t.inverse[i]);
    }
    return t;
}

const Tables kTables = MakeTables();

double Exp2(double x) {
    if (!(x > -1000 && x < 1000)) {
        return std::exp2(x);
    }
    constexpr double kRound = 0x1.8p52;  // adding and taking it off rounds to an integer
    const double t = x * 64;
    const double kd = (t + kRound) - kRound;
    const auto k = static_cast<std::int64_t>(kd);
    const double y = (t - kd) * (kLn2 / 64);  // |y| <= ln(2) / 128
    const double q =
        y *
        (1 + y * (1.0 / 2 + y * (1.0 / 6 + y * (1.0 / 24 + y * (1.0 / 120 + y * (1.0 / 720))))));
    const double base = kTables.exp2[std::size_t(k & 63)];
    const double scale = std::bit_cast<double>(std::uint64_t((k >> 6) + 1023) << 52);
    return (base + base * q) * scale;
}

double Log2(double x) {
    if (!(x >= 0x1p-1022 && x <= 0x1.fffffffffffffp1023)) {
        return std::log2(x);
    }
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int e = int(bits >> 52) - 1023;
    const std::size_t i = (bits >> 45) & 127;
    const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const double r = m * kTables.inverse[i] - 1;  // 0 <= r < 1/128, near enough
    const double ln =
        r * (1 + r * (-1.0 / 2 +
                      r * (1.0 / 3 +
                           r * (-1.0 / 4 +
                                r * (1.0 / 5 + r * (-1.0 / 6 + r * (1.0 / 7 + r * (-1.0 / 8))))))));
    return (double(e) + kTables.log2[i]) + ln * kInvLn2;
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
    return Exp2(lf <= 3 ? bass + (lf - 2) * (mid - bass) : mid + (lf - 3) * (treble - mid));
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

// A usable point and the straight piece from it to the next one.
struct Node {
    double u;     // log2(f)
    double v;     // the level, or the value in parts of the largest magnitude
    double raw;   // other units: the value itself
    double p;     // levels: the power against the loudest
    double invW;  // 1 / the piece's width along u; 0 for a piece of no width
    double d;     // levels: the change of ln(power) along the piece
    double invG;  // levels: the piece's width / d, where d is not near 0
};

// The running integrals from the first point to a node, each with the compensation of a
// Neumaier sum: the difference of two of them far along a curve keeps the digits of a
// quiet, narrow band that a plain sum would lose to the loud rest of the curve.
struct Run {
    double s, sc;  // of the curve (of its power for levels)
    double w, wc;  // of the width, summed alike, so that a constant's mean is exactly it
    double m;      // other units: of the magnitude, to tell a band far below the rest
};

void Add(double& sum, double& compensation, double x) {
    const double t = sum + x;
    const double bb = t - sum;
    compensation += (sum - (t - bb)) + (x - bb);
    sum = t;
}

// One point's band [a, b] between the pieces ka and kb. The band's means are worked out
// in passes over all points (edges, their powers, the sums, the logarithms), so that the
// processor overlaps the points' exp2 and log2 instead of waiting on each in turn.
struct Edge {
    enum Kind : unsigned char { Skip, Span, Direct };
    Kind kind;
    std::size_t ka, kb;
    double a, b, va, vb;
    double pa, pb;  // levels: first the exponents, then the powers at a and b
    double y;       // a span's mean in parts of the reference; the value itself for direct
};

// Kept per thread between calls, so that smoothing allocates nothing but its result;
// given back after a curve longer than any the instrument sends.
struct Scratch {
    std::vector<std::size_t> at;
    std::vector<Node> node;
    std::vector<Run> run;
    std::vector<Edge> edge;

    void release() {
        if (node.capacity() > (std::size_t(1) << 16)) {
            at = {};
            node = {};
            run = {};
            edge = {};
        }
    }
};

thread_local Scratch tScratch;

// The curve's usable points along u with their running integrals. So that neither a
// power nor a sum can overflow, powers are taken against the loudest level `ref`, and
// other values come in parts of the largest magnitude `ref` for the running integrals.
// The values themselves are kept too: taking the loudest off each level, or dividing a
// tiny value by a huge one, would lose a quiet band far below the rest.
class Band {
  public:
    Band(std::vector<Node>& node, std::vector<Run>& run, bool level, double ref)
        : node_(node), run_(run), level_(level), ref_(ref) {
        const std::size_t m = node_.size();
        for (Node& n : node_) {
            if (level_) {
                n.p = Exp2((n.v - ref_) * kLog2PerDb);
            } else {
                n.raw = n.v;
                n.v /= ref_;
            }
        }
        run_.resize(m);
        Run r{};
        run_[0] = r;
        for (std::size_t k = 0; k + 1 < m; ++k) {
            Node& n = node_[k];
            const Node& next = node_[k + 1];
            const double w = next.u - n.u;
            n.invW = w > 0 && std::isfinite(1 / w) ? 1 / w : 0;
            double piece = 0;
            if (level_) {
                n.d = kLnPerDb * (next.v - n.v);
                n.invG = std::fabs(n.d) < 1e-3 ? 0 : w / n.d;
                piece = pieceIntegral(n, w, n.v, n.p, next.v, next.p);
            } else {
                piece = plainIntegral(w, n.v, next.v);
                r.m += w * (0.5 * (std::fabs(n.v) + std::fabs(next.v)));
            }
            Add(r.s, r.sc, piece);
            Add(r.w, r.wc, w);
            run_[k + 1] = r;
        }
        node_[m - 1].invW = 0;
        total_ = level_ ? r.s : r.m;
    }

    double ref() const { return ref_; }

    // The pieces that hold the band's ends, and the values there (u_0 <= a < b <= u_last).
    void locate(double a, double b, Edge& e) {
        const std::size_t last = node_.size() - 2;
        // Both band edges move forward with the point, so these loops cost O(n) in all.
        while (ka_ < last && node_[ka_ + 1].u <= a) {
            ++ka_;
        }
        while (ka_ > 0 && node_[ka_].u > a) {
            --ka_;
        }
        while (kb_ < last && node_[kb_ + 1].u < b) {
            ++kb_;
        }
        while (kb_ > 0 && node_[kb_].u >= b) {
            --kb_;
        }
        kb_ = std::max(kb_, ka_);
        e.ka = ka_;
        e.kb = kb_;
        e.a = a;
        e.b = b;
        e.kind = ka_ == kb_ ? Edge::Direct : Edge::Span;
        e.va = at(node_[ka_], node_[ka_ + 1], a, false);
        e.vb = at(node_[kb_], node_[kb_ + 1], b, false);
        e.pa = (e.va - ref_) * kLog2PerDb;
        e.pb = (e.vb - ref_) * kLog2PerDb;
    }

    // The band's mean from the running integrals (a ratio to `ref`), or, for a band within
    // one piece or far below the rest of the curve, summed on its own.
    void sum(Edge& e) const {
        if (e.kind == Edge::Span) {
            const Node& na = node_[e.ka];
            const Node& na1 = node_[e.ka + 1];
            const Node& nb = node_[e.kb];
            const Run& ra = run_[e.ka + 1];
            const Run& rb = run_[e.kb];
            const double tailW = na1.u - e.a;
            const double headW = e.b - nb.u;
            const double tail = level_ ? pieceIntegral(na, tailW, e.va, e.pa, na1.v, na1.p)
                                       : plainIntegral(tailW, e.va, na1.v);
            const double head = level_ ? pieceIntegral(nb, headW, nb.v, nb.p, e.vb, e.pb)
                                       : plainIntegral(headW, nb.v, e.vb);
            const double s = tail + ((rb.s - ra.s) + (rb.sc - ra.sc)) + head;
            const double l = tailW + ((rb.w - ra.w) + (rb.wc - ra.wc)) + headW;
            // A band far below the rest of the curve (about 200 dB for levels, or a
            // billionth of the magnitude otherwise) keeps too few digits in the running
            // integrals.
            const double size = level_ ? s
                                       : tailW * (0.5 * (std::fabs(e.va) + std::fabs(na1.v))) +
                                             (rb.m - ra.m) +
                                             headW * (0.5 * (std::fabs(nb.v) + std::fabs(e.vb)));
            // Strictly above: a curve whose weight sits on pieces of no width has a total of 0.
            if (size > total_ * (level_ ? 1e-20 : 1e-9)) {
                e.y = s / l;
                return;
            }
            e.kind = Edge::Direct;
        }
        if (e.kind == Edge::Direct) {
            e.y = direct(e);
        }
    }

  private:
    // The value at x on the piece from n to next; exact along a flat piece. (No branch on
    // the half of the piece: it went the wrong way for every other point.)
    static double at(const Node& n, const Node& next, double x, bool raw) {
        const double v0 = raw ? n.raw : n.v;
        const double v1 = raw ? next.raw : next.v;
        return v0 + ((x - n.u) * n.invW) * (v1 - v0);
    }

    // The power integral over part of the piece of n, of width w, from (v0, p0) to
    // (v1, p1): along a piece the power is exponential in u, so its integral is the
    // change of power times the piece's width / d, whatever part of the piece it is.
    static double pieceIntegral(const Node& n, double w, double v0, double p0, double v1,
                                double p1) {
        if (n.invG == 0) {
            return powerIntegral(w, v0, p0, v1, p1);
        }
        return (p1 - p0) * n.invG;
    }

    // The band's pieces summed one by one against the band's own loudest value.
    double direct(const Edge& e) const {
        const bool raw = !level_;
        const double va = at(node_[e.ka], node_[e.ka + 1], e.a, raw);
        const double vb = at(node_[e.kb], node_[e.kb + 1], e.b, raw);
        const auto value = [&](std::size_t k) { return raw ? node_[k].raw : node_[k].v; };
        double scale = level_ ? std::max(va, vb) : std::max(std::fabs(va), std::fabs(vb));
        for (std::size_t k = e.ka + 1; k <= e.kb; ++k) {
            scale = std::max(scale, level_ ? value(k) : std::fabs(value(k)));
        }
        if (!level_ && scale == 0) {
            return 0;
        }
        double s = 0;
        double l = 0;
        double x0 = e.a;
        double y0 = va;
        const auto step = [&](double x1, double y1) {
            const double w = x1 - x0;
            if (level_) {
                const double v0 = y0 - scale;
                const double v1 = y1 - scale;
                s += powerIntegral(w, v0, Exp2(v0 * kLog2PerDb), v1, Exp2(v1 * kLog2PerDb));
            } else {
                s += plainIntegral(w, y0 / scale, y1 / scale);
            }
            l += w;
            x0 = x1;
            y0 = y1;
        };
        for (std::size_t k = e.ka + 1; k <= e.kb; ++k) {
            step(node_[k].u, value(k));
        }
        step(e.b, vb);
        return level_ ? scale + kDbPerLog2 * Log2(s / l) : scale * (s / l);
    }

    std::vector<Node>& node_;
    std::vector<Run>& run_;
    bool level_;
    double ref_;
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
    Scratch& scratch = tScratch;
    std::vector<std::size_t>& at = scratch.at;
    std::vector<Node>& node = scratch.node;
    at.clear();
    node.clear();
    double lo = HUGE_VAL;
    double hi = -HUGE_VAL;
    bool sorted = true;
    double previous = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPointF& p = points[i];
        if (usable(p)) {
            sorted = sorted && p.x() >= previous;
            previous = p.x();
            at.push_back(i);
            node.push_back(Node{Log2(p.x()), p.y(), 0, 0, 0, 0, 0});
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    }
    const std::size_t m = node.size();
    // The inline log2 may step back by a unit of rounding where its table does.
    for (std::size_t k = 1; k < m && sorted; ++k) {
        node[k].u = std::max(node[k].u, node[k - 1].u);
    }
    // Levels relative to the loudest, other units in parts of the largest magnitude.
    const double ref = level ? hi : std::max(std::fabs(lo), std::fabs(hi));
    // Too few points, not ascending, a span beyond double's range, or all zero.
    if (m >= 3 && sorted && std::isfinite(hi - lo) && ref != 0) {
        const double first = node.front().u;
        const double last = node.back().u;
        Band band(node, scratch.run, level, ref);
        std::vector<Edge>& edge = scratch.edge;
        edge.resize(m);
        for (std::size_t j = 0; j < m; ++j) {
            const double u = node[j].u;
            const double h = std::min({0.5 * widthAtU(s, u), u - first, last - u});
            const double a = std::max(u - h, first);
            const double b = std::min(u + h, last);
            if (!(h > 0) || !(a < b)) {
                edge[j] = Edge{Edge::Skip, 0, 0, 0, 0, 0, 0, 0, 0, 0};
                continue;
            }
            band.locate(a, b, edge[j]);
        }
        if (level) {
            for (Edge& e : edge) {
                e.pa = Exp2(e.pa);
                e.pb = Exp2(e.pb);
            }
        }
        for (Edge& e : edge) {
            band.sum(e);
        }
        for (std::size_t j = 0; j < m; ++j) {
            const Edge& e = edge[j];
            if (e.kind == Edge::Skip) {
                continue;
            }
            const double y = e.kind == Edge::Direct ? e.y
                             : level                ? ref + kDbPerLog2 * Log2(e.y)
                                                    : ref * e.y;
            if (std::isfinite(y)) {
                out[at[j]].setY(y);
            }
        }
    }
    scratch.release();
    return out;
}

std::vector<QPointF> Smooth(const std::vector<QPointF>& points, Smoothing s, const QString& unit) {
    return Smooth(points, s, IsLevelUnit(unit));
}

}  // namespace orvr
