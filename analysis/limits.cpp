#include "analysis/limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <numbers>

#include "analysis/interpolate.h"
#include "analysis/units.h"

namespace orvr {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// log2 within a few units in the last place of the C library's, at a fraction of its cost:
// the exponent from the bits, the mantissa's top 10 bits from a table and the rest, below
// 2^-10, by five terms of log(1 + r). The check takes one per curve point.
class Log2 {
  public:
    Log2() {
        for (int k = 0; k <= kSteps; ++k) {
            const double c = 1 + static_cast<double>(k) / kSteps;
            log2c_[static_cast<size_t>(k)] = std::log2(c);
            invc_[static_cast<size_t>(k)] = 1 / c;
        }
    }

    double operator()(double f) const {
        const auto bits = std::bit_cast<uint64_t>(f);
        const int biased = static_cast<int>((bits >> 52) & 0x7FF);
        if (biased == 0 || biased == 0x7FF || (bits >> 63) != 0) {
            return std::log2(f);  // 0, below 0, tiny, infinite or not a number
        }
        const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
        const auto k = static_cast<size_t>(mantissa >> (52 - kBits));
        const double m = std::bit_cast<double>(mantissa | uint64_t{0x3FF0000000000000});
        const double c = std::bit_cast<double>((mantissa & ~((uint64_t{1} << (52 - kBits)) - 1)) |
                                               uint64_t{0x3FF0000000000000});
        const double r = (m - c) * invc_[k];  // m - c is exact
        // Five terms in two independent halves, so they overlap in the pipeline.
        const double r2 = r * r;
        const double ln1p = r * (1 - 0.5 * r) + r2 * r * ((1.0 / 3 - 0.25 * r) + r2 * (1.0 / 5));
        return (biased - 1023) + (log2c_[k] + ln1p * 1.4426950408889634);
    }

  private:
    static constexpr int kBits = 10;
    static constexpr int kSteps = 1 << kBits;
    std::array<double, kSteps + 1> log2c_{};
    std::array<double, kSteps + 1> invc_{};
};

const Log2& FastLog2() {
    static const Log2 log2;
    return log2;
}

// A frequency whose log2 is worked out once and only when a sloped stretch needs it.
class Freq {
  public:
    explicit Freq(double f) : f_(f) {}
    double f() const { return f_; }
    double u() const {
        if (std::isnan(u_)) {
            u_ = FastLog2()(f_);
        }
        return u_;
    }

  private:
    double f_;
    mutable double u_ = kNan;
};

// Which of several points at one frequency counts.
enum class Pick { Lowest, Highest, First };

// A line's points with the log2 of each frequency and the slope towards each point: what
// a cursor needs, worked out once.
struct LineTable {
    std::vector<QPointF> points;
    std::vector<double> u;
    std::vector<double> slope;

    explicit LineTable(std::vector<QPointF> line) : points(std::move(line)) {
        u.reserve(points.size());
        slope.reserve(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            u.push_back(points[i].x() > 0 ? FastLog2()(points[i].x()) : kNan);
            // Per octave towards point i; 0 on a flat stretch, so it needs no log2 of f.
            const double rise = i > 0 ? points[i].y() - points[i - 1].y() : 0.0;
            slope.push_back(i > 0 && rise != 0 ? rise / (u[i] - u[i - 1]) : 0.0);
        }
    }
};

bool usable(const QPointF& p) {
    return p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y());
}

std::vector<QPointF> usablePoints(const std::vector<QPointF>& points) {
    std::vector<QPointF> out;
    out.reserve(points.size());
    std::copy_if(points.begin(), points.end(), std::back_inserter(out), usable);
    return out;
}

// A reference's table, kept for the next checks: the window checks the same reference
// after every readout, and building the table of an 8,500-point reference costs more than
// checking a curve against it. Found by the reference's points, compared bit for bit, so a
// changed reference is never judged by a stale table. One cache per thread, no locks.
std::shared_ptr<const LineTable> ReferenceTable(const std::vector<QPointF>& reference) {
    struct Entry {
        std::vector<QPointF> key;
        std::shared_ptr<const LineTable> table;
    };
    constexpr size_t kKept = 8;  // six channels' references and a spare
    thread_local std::deque<Entry> cache;
    const size_t bytes = reference.size() * sizeof(QPointF);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key.size() == reference.size() &&
            (bytes == 0 || std::memcmp(it->key.data(), reference.data(), bytes) == 0)) {
            Entry hit = std::move(*it);
            cache.erase(it);
            cache.push_front(std::move(hit));
            return cache.front().table;
        }
    }
    auto table = std::make_shared<const LineTable>(usablePoints(reference));
    cache.push_front(Entry{reference, table});
    if (cache.size() > kKept) {
        cache.pop_back();
    }
    return table;
}

// A line read at ascending frequencies: the cursor only moves forward, so a whole curve
// costs one pass over the line.
class Cursor {
  public:
    Cursor(std::shared_ptr<const LineTable> table, Pick pick)
        : table_(std::move(table)),
          line_(table_->points.data()),
          n_(table_->points.size()),
          u_(table_->u.data()),
          slope_(table_->slope.data()),
          pick_(pick) {}
    Cursor(const std::vector<QPointF>& line, Pick pick)
        : Cursor(std::make_shared<const LineTable>(line), pick) {}

    // Not a number where the line gives no value (optionals in this loop cost a store
    // forwarding stall per point). Most calls fall between the same two points as the
    // last one and take the short way.
    double at(const Freq& q) {
        const double f = q.f();
        if (i_ > 0 && i_ < n_ && f < line_[i_].x() && f > line_[i_ - 1].x()) {
            return between(q);
        }
        return seek(q);
    }

    // After at(): whether f fell on a point of the line, else the stretch it fell in,
    // which holds for every frequency below next(): value = base + slope * (u - u0), not a
    // number outside the line or in a break.
    bool onPoint() const { return onPoint_; }
    double next() const {
        return i_ < n_ ? line_[i_].x() : std::numeric_limits<double>::infinity();
    }
    struct Piece {
        double base;
        double slope;
        double u0;
        double at(double u) const { return base + slope * (u - u0); }
    };
    Piece piece() const {
        if (i_ == 0 || i_ >= n_) {
            return {kNan, 0, 0};
        }
        if (slope_[i_] == 0) {
            return {line_[i_ - 1].y() + 0 * line_[i_].y(), 0, 0};
        }
        return {line_[i_ - 1].y(), slope_[i_], u_[i_ - 1]};
    }

  private:
    double between(const Freq& q) const {
        const double y0 = line_[i_ - 1].y();
        // A break (not a number) at either end gives not a number.
        if (slope_[i_] == 0) {
            return y0 + 0 * line_[i_].y();
        }
        return y0 + slope_[i_] * (q.u() - u_[i_ - 1]);
    }

    [[gnu::noinline]] double seek(const Freq& q) {
        const double f = q.f();
        const size_t n = n_;
        onPoint_ = false;
        while (i_ < n && line_[i_].x() < f) {
            ++i_;
        }
        if (i_ == n) {
            return kNan;
        }
        if (line_[i_].x() == f) {
            onPoint_ = true;
            double v = kNan;
            for (size_t j = i_; j < n && line_[j].x() == f; ++j) {
                const double y = line_[j].y();
                if (!std::isfinite(y)) {
                    continue;
                }
                if (std::isnan(v) || (pick_ == Pick::Lowest && y < v) ||
                    (pick_ == Pick::Highest && y > v)) {
                    v = y;
                }
                if (pick_ == Pick::First) {
                    break;
                }
            }
            return v;
        }
        if (i_ == 0) {
            return kNan;
        }
        return between(q);
    }

    std::shared_ptr<const LineTable> table_;
    const QPointF* line_;
    size_t n_;
    const double* u_;
    const double* slope_;
    Pick pick_;
    size_t i_ = 0;
    bool onPoint_ = false;
};

// The upper and lower limit at ascending frequencies, offsets added to the reference for
// a relative set.
class Band {
  public:
    Band(const ChannelLimits& lines, const std::vector<QPointF>* reference)
        : upper_(lines.upper, Pick::Lowest), lower_(lines.lower, Pick::Highest) {
        if (reference) {
            refCursor_.emplace(ReferenceTable(*reference), Pick::First);
        }
    }

    // The limits at q, not a number where there is none.
    void at(const Freq& q, double& up, double& lo) {
        up = upper_.at(q);
        lo = lower_.at(q);
        if (refCursor_) {
            const double r = refCursor_->at(q);
            up += r;
            lo += r;
        }
    }

    // After at(): the stretch of every line up to the next point of any of them, for the
    // curve points that follow; false when f fell on a point.
    struct Run {
        Cursor::Piece upper;
        Cursor::Piece lower;
        Cursor::Piece ref;
        bool hasRef;
        double until;
        bool needsLog;
    };
    bool run(Run& r) const {
        const bool refOnPoint = refCursor_ && refCursor_->onPoint();
        if (upper_.onPoint() || lower_.onPoint() || refOnPoint) {
            return false;
        }
        r.upper = upper_.piece();
        r.lower = lower_.piece();
        r.hasRef = refCursor_.has_value();
        r.ref = r.hasRef ? refCursor_->piece() : Cursor::Piece{0, 0, 0};
        r.until = std::min(upper_.next(), lower_.next());
        if (r.hasRef) {
            r.until = std::min(r.until, refCursor_->next());
        }
        r.needsLog = r.upper.slope != 0 || r.lower.slope != 0 || r.ref.slope != 0;
        return true;
    }

  private:
    Cursor upper_;
    Cursor lower_;
    std::optional<Cursor> refCursor_;
};

QString hz(double f) {
    return QString::number(f, 'g', 6) + QStringLiteral(" Hz");
}

// The range [first, last] of a line's points with a value.
std::optional<std::pair<double, double>> lineRange(const LimitLine& line) {
    return UsableRange(line);
}

QString limitsRangeText(const ChannelLimits& lines) {
    std::optional<std::pair<double, double>> r = lineRange(lines.upper);
    if (const auto lo = lineRange(lines.lower)) {
        r = r ? std::make_pair(std::min(r->first, lo->first), std::max(r->second, lo->second))
              : *lo;
    }
    return r ? hz(r->first) + QStringLiteral(" .. ") + hz(r->second) : QStringLiteral("none");
}

// The shift that puts the curve's value (or mean level) on the band's middle; nullopt
// with a note when the curve has no value there.
std::optional<double> floatShift(const ChannelLimits& lines, const std::vector<QPointF>& curve,
                                 const std::vector<QPointF>* reference, const Floating& floating,
                                 bool level, QString& note) {
    Band band(lines, reference);
    auto middle = [&](double f) -> double {
        double up = kNan;
        double lo = kNan;
        band.at(Freq(f), up, lo);
        if (std::isnan(up) || std::isnan(lo)) {
            throw LimitsError{QStringLiteral("floating at ") + hz(f) +
                              QStringLiteral(" needs an upper and a lower limit there")};
        }
        return (up + lo) / 2;
    };
    if (floating.to <= floating.from) {
        const std::optional<double> v = ValueAlongLog(curve, floating.from);
        if (!v) {
            note = QStringLiteral("no value at the floating frequency ") + hz(floating.from);
            return std::nullopt;
        }
        return middle(floating.from) - *v;
    }
    std::vector<double> values;
    std::vector<double> middles;
    for (const QPointF& p : curve) {
        if (p.x() >= floating.from && p.x() <= floating.to && usable(p)) {
            values.push_back(p.y());
            middles.push_back(middle(p.x()));
        }
    }
    if (values.empty()) {
        note = QStringLiteral("no value between the floating frequencies ") + hz(floating.from) +
               QStringLiteral(" and ") + hz(floating.to);
        return std::nullopt;
    }
    return MeanOf(middles, level) - MeanOf(values, level);
}

QString located(const QString& source, int line, const QString& text) {
    if (source.isEmpty()) {
        return text;
    }
    return source + (line > 0 ? QLatin1Char(':') + QString::number(line) : QString()) +
           QStringLiteral(": ") + text;
}

}  // namespace

const ChannelLimits* LimitSet::forChannel(int channel) const {
    const ChannelLimits* all = nullptr;
    for (const ChannelLimits& c : channels) {
        if (c.channel == channel) {
            return &c;
        }
        if (c.channel == 0) {
            all = &c;
        }
    }
    return all;
}

std::optional<double> LimitAt(const LimitLine& line, double f, bool upper) {
    size_t from = line.size() + 1;  // no earlier read
    return LimitAt(line, f, upper, from);
}

std::optional<double> LimitAt(const LimitLine& line, double f, bool upper, size_t& from) {
    if (!(f > 0) || !std::isfinite(f)) {
        return std::nullopt;
    }
    size_t i = from;
    if (i > line.size() || (i > 0 && !(line[i - 1].x() < f))) {
        i = static_cast<size_t>(
            std::lower_bound(line.begin(), line.end(), f,
                             [](const QPointF& p, double x) { return p.x() < x; }) -
            line.begin());
    } else {
        while (i < line.size() && line[i].x() < f) {
            ++i;
        }
    }
    from = i;
    if (i == line.size()) {
        return std::nullopt;
    }
    // Worked out as the check's cursor does (LineTable, Cursor), to the bit, without
    // building a table: callers read it once per curve point.
    double v = kNan;
    if (line[i].x() == f) {
        for (size_t j = i; j < line.size() && line[j].x() == f; ++j) {
            const double y = line[j].y();
            if (std::isfinite(y) && (std::isnan(v) || (upper ? y < v : y > v))) {
                v = y;
            }
        }
    } else if (i > 0) {
        const QPointF& a = line[i - 1];
        const QPointF& b = line[i];
        const double rise = b.y() - a.y();
        if (rise == 0) {
            v = a.y() + 0 * b.y();
        } else {
            const Log2& log2 = FastLog2();
            const double ua = a.x() > 0 ? log2(a.x()) : kNan;
            const double ub = b.x() > 0 ? log2(b.x()) : kNan;
            v = a.y() + rise / (ub - ua) * (log2(f) - ua);
        }
    }
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

double MeanOf(const std::vector<double>& values, bool level) {
    if (values.empty()) {
        return kNan;
    }
    if (!level) {
        double sum = 0;
        for (double v : values) {
            sum += v;
        }
        return sum / static_cast<double>(values.size());
    }
    // Relative to the highest level, so no power overflows.
    const double top = *std::max_element(values.begin(), values.end());
    double sum = 0;
    for (double v : values) {
        sum += std::pow(10.0, (v - top) / 10);
    }
    return top + 10 * std::log10(sum / static_cast<double>(values.size()));
}

ChannelReport CheckLines(const ChannelLimits& lines, const std::vector<QPointF>& curve,
                         const std::vector<QPointF>* reference, bool relative,
                         const std::optional<Floating>& floating, bool level,
                         std::vector<size_t>* failing) {
    ChannelReport report;
    report.channel = lines.channel;
    if (curve.empty()) {
        report.hasCurve = false;
        report.pass = false;
        report.note = QStringLiteral("no curve");
        return report;
    }
    const std::vector<QPointF>* ref = relative ? reference : nullptr;
    double shift = 0;
    if (floating) {
        const std::optional<double> s =
            floatShift(lines, curve, ref, *floating, level, report.note);
        if (!s) {
            report.pass = false;
            return report;
        }
        shift = *s;
        report.shift = shift;
    }

    Band band(lines, ref);
    double smallest = std::numeric_limits<double>::infinity();
    double smallestAt = 0;
    bool smallestUpper = true;
    auto judge = [&](const QPointF& p, double up, double lo) {
        const bool hasUp = !std::isnan(up);
        const bool hasLo = !std::isnan(lo);
        if (!hasUp && !hasLo) {
            return;
        }
        ++report.checkedPoints;
        const double v = p.y() + shift;
        if (!std::isfinite(v)) {
            ++report.failingPoints;
            if (failing) {
                failing->push_back(static_cast<size_t>(&p - curve.data()));
            }
            const double inf = std::numeric_limits<double>::infinity();
            if (!report.worst || report.worst->by < inf) {
                report.worst = Violation{p.x(), kNan, hasUp ? up : lo, inf, hasUp};
            }
            return;
        }
        // Comparisons with a missing limit (not a number) are false.
        const double over = v - up;
        const double under = lo - v;
        if (over > 0 || under > 0) {
            ++report.failingPoints;
            if (failing) {
                failing->push_back(static_cast<size_t>(&p - curve.data()));
            }
            const bool upper = over > 0;
            const double by = upper ? over : under;
            if (!report.worst || by > report.worst->by) {
                report.worst = Violation{p.x(), v, upper ? up : lo, by, upper};
            }
            return;
        }
        const double toUpper = hasUp ? -over : std::numeric_limits<double>::infinity();
        const double toLower = hasLo ? -under : std::numeric_limits<double>::infinity();
        const double margin = std::min(toUpper, toLower);
        if (margin < smallest) {
            smallest = margin;
            smallestAt = p.x();
            smallestUpper = toUpper <= toLower;
        }
    };
    const Log2& log2 = FastLog2();
    const size_t n = curve.size();
    size_t j = 0;
    while (j < n) {
        const QPointF& p = curve[j++];
        if (!(p.x() > 0) || !std::isfinite(p.x())) {
            continue;
        }
        double up = kNan;
        double lo = kNan;
        band.at(Freq(p.x()), up, lo);
        judge(p, up, lo);
        // The points that follow inside the same stretches of every line go the short way:
        // about 85 of them between two points of a 200-point line.
        Band::Run run{};
        if (!band.run(run)) {
            continue;
        }
        // Every limit is straight along log f over the stretch, so lines through its ends
        // bound it: a point that keeps more than the smallest margin from those bounds passes
        // without a log2 and changes nothing but the count. The slack covers rounding, so the
        // points judged in full get exactly the verdict and margin they always got.
        // Bounded only once a stretch holds a few points: with a reference as dense as the
        // curve most stretches hold one or two, and two log2 would cost more than they save.
        // The bounds are straight in f, not constants: each limit is straight along log f,
        // and log2 lies above its chord in f by at most `gap` over the stretch, so a limit
        // rising along log f lies above its chord in f and a falling one at most its slope
        // times the gap below it. Straight bounds hold the limits to hundredths of a dB where
        // constant ones would give away the whole rise of a steep stretch.
        const double from = p.x();
        double upperAtLeast = kNan;  // at `from`
        double upperPerHz = 0;
        double lowerAtMost = kNan;
        double lowerPerHz = 0;
        int inRun = 0;
        auto bound = [&] {
            const double ua = log2(from);
            const double ub = log2(run.until);
            auto total = [&](const Cursor::Piece& line, double u) {
                return line.at(u) + (run.hasRef ? run.ref.at(u) : 0.0);
            };
            const double ends[4] = {total(run.upper, ua), total(run.upper, ub),
                                    total(run.lower, ua), total(run.lower, ub)};
            double scale = 1 + (std::abs(run.upper.slope) + std::abs(run.lower.slope) +
                                std::abs(run.ref.slope)) *
                                   (1 + std::abs(ua) + std::abs(ub));
            for (double e : ends) {
                scale += std::abs(e);
            }
            const double width = run.until - from;
            // Where log2's slope equals its chord's, it is farthest above the chord.
            const double chord = (ub - ua) / width;
            const double at = 1 / (chord * std::numbers::ln2);
            const double gap =
                std::max(0.0, log2(at) - (ua + chord * (at - from))) * (1 + 1e-6) + 1e-12;
            const double upperSlope = run.upper.slope + (run.hasRef ? run.ref.slope : 0.0);
            const double lowerSlope = run.lower.slope + (run.hasRef ? run.ref.slope : 0.0);
            const double slack = 1e-9 * scale;
            if (std::isfinite(scale) && std::isfinite(gap) && width > 0) {
                upperAtLeast = ends[0] + std::min(0.0, upperSlope * gap) - slack;
                upperPerHz = (ends[1] - ends[0]) / width;
                lowerAtMost = ends[2] + std::max(0.0, lowerSlope * gap) + slack;
                lowerPerHz = (ends[3] - ends[2]) / width;
            }
        };
        double last = p.x();
        while (j < n && curve[j].x() < run.until && curve[j].x() >= last) {
            const QPointF& c = curve[j++];
            last = c.x();
            if (++inRun == 4) {
                bound();
            }
            {
                const double v = c.y() + shift;
                const double dx = c.x() - from;
                // False for a value or bound that is not a number, and while no margin is known.
                if ((upperAtLeast + upperPerHz * dx) - v >= smallest &&
                    v - (lowerAtMost + lowerPerHz * dx) >= smallest) {
                    ++report.checkedPoints;
                    continue;
                }
            }
            const double u = run.needsLog ? log2(c.x()) : 0.0;
            double cu = run.upper.at(u);
            double cl = run.lower.at(u);
            if (run.hasRef) {
                const double r = run.ref.at(u);
                cu += r;
                cl += r;
            }
            // The common case in line: both limits there, the value between them.
            const double v = c.y() + shift;
            const double over = v - cu;
            const double under = cl - v;
            if (over <= 0 && under <= 0) {
                ++report.checkedPoints;
                const double margin = std::min(-over, -under);
                if (margin < smallest) {
                    smallest = margin;
                    smallestAt = c.x();
                    smallestUpper = -over <= -under;
                }
                continue;
            }
            judge(c, cu, cl);
        }
    }
    if (report.failingPoints == 0 && report.checkedPoints > 0) {
        report.smallestMargin = Margin{smallestAt, smallest, smallestUpper};
    }
    report.pass = report.failingPoints == 0;
    if (report.checkedPoints == 0) {
        const auto range = UsableRange(curve);
        report.note = QStringLiteral("nothing checked: no point of the curve (") +
                      (range ? hz(range->first) + QStringLiteral(" .. ") + hz(range->second)
                             : QStringLiteral("no values")) +
                      QStringLiteral(") lies where a limit applies (") + limitsRangeText(lines) +
                      (ref ? QStringLiteral(", where the reference has values") : QString()) +
                      QLatin1Char(')');
    }
    return report;
}

LimitsReport CheckLimits(const LimitSet& set, const std::vector<CheckCurve>& curves) {
    LimitsReport out;
    for (const CheckCurve& c : curves) {
        const ChannelLimits* lines = set.forChannel(c.channel);
        const QString channel = QStringLiteral("channel ") + QString::number(c.channel);
        ChannelReport report;
        if (!lines) {
            report.channel = c.channel;
            report.unit = c.unit;
            report.hasCurve = c.points && !c.points->empty();
            report.hasLimits = false;
            report.note = QStringLiteral("no limits for this channel");
            out.channels.push_back(report);
            continue;
        }
        const bool hasPoints = c.points && !c.points->empty();
        if (hasPoints && !set.unit.trimmed().isEmpty() && !c.unit.trimmed().isEmpty() &&
            set.unit.trimmed() != c.unit.trimmed()) {
            throw LimitsError{located(set.source, set.unitLine,
                                      QStringLiteral("the limits are in ") + set.unit.trimmed() +
                                          QStringLiteral(", the curve of ") + channel +
                                          QStringLiteral(" in ") + c.unit.trimmed())};
        }
        if (hasPoints && set.relative && (!c.reference || !UsableRange(*c.reference))) {
            throw LimitsError{
                located(set.source, set.kindLine,
                        QStringLiteral("relative limits need a reference curve for ") + channel)};
        }
        static const std::vector<QPointF> none;
        try {
            report = CheckLines(*lines, hasPoints ? *c.points : none, c.reference, set.relative,
                                set.floating, IsLevelUnit(c.unit.isEmpty() ? set.unit : c.unit),
                                hasPoints ? c.failing : nullptr);
        } catch (const LimitsError& e) {
            throw LimitsError{
                located(set.source, lines->fileLine, channel + QStringLiteral(": ") + e.text)};
        }
        report.channel = c.channel;
        report.unit = c.unit.isEmpty() ? set.unit : c.unit;
        out.pass = out.pass && report.pass;
        out.channels.push_back(report);
    }
    return out;
}

ChannelLimits LearnLimits(const std::vector<const std::vector<QPointF>*>& curves, bool level,
                          const LearnOptions& options, const std::vector<QPointF>* reference) {
    if (!(options.k >= 0) || !std::isfinite(options.k) || !(options.m >= 0) ||
        !std::isfinite(options.m)) {
        throw LimitsError{QStringLiteral("k and m must be numbers of 0 or more")};
    }
    if (curves.empty()) {
        throw LimitsError{QStringLiteral("no curves to learn from")};
    }
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    for (const std::vector<QPointF>* c : curves) {
        const auto r = UsableRange(*c);
        if (!r) {
            throw LimitsError{QStringLiteral("a curve to learn from has no values")};
        }
        lo = std::max(lo, r->first);
        hi = std::min(hi, r->second);
    }
    if (lo > hi) {
        throw LimitsError{QStringLiteral("the curves to learn from share no frequency range")};
    }
    ChannelLimits out;
    std::vector<double> values(curves.size());
    for (const QPointF& p : *curves.front()) {
        if (!usable(p) || p.x() < lo || p.x() > hi) {
            continue;
        }
        double offset = 0;
        if (reference) {
            const std::optional<double> r = ValueAlongLog(*reference, p.x());
            if (!r) {
                continue;
            }
            offset = *r;
        }
        values[0] = p.y();
        double sum = p.y();
        for (size_t j = 1; j < curves.size(); ++j) {
            values[j] = ValueAlongLog(*curves[j], p.x()).value_or(kNan);
            sum += values[j];
        }
        const double n = static_cast<double>(values.size());
        double squares = 0;
        for (double v : values) {
            squares += (v - sum / n) * (v - sum / n);
        }
        const double sd = values.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
        const double half = std::max(options.k * sd, options.m);
        const double mean = MeanOf(values, level) - offset;
        out.upper.emplace_back(p.x(), mean + half);
        out.lower.emplace_back(p.x(), mean - half);
    }
    if (out.upper.empty()) {
        throw LimitsError{QStringLiteral("the reference has no value where the curves meet")};
    }
    return out;
}

}  // namespace orvr
