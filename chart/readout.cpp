#include "readout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "chartmodel.h"
#include "vectorstate.h"

namespace orvr {

namespace {

constexpr uint32_t kReadoutInk = 0xFFFFFFFF;
// The readout tells apart values a five-hundredth of the drawn range apart: about a
// pixel of a large plot.
constexpr double kReadoutSteps = 500;
// Beyond this, fixed notation would print a wall of digits.
constexpr double kFixedLimit = 1e9;

// The points that can be placed on the scale: finite X, and above 0 on a log scale. The
// model keeps X ascending with NaN last, so they are one run.
std::pair<std::vector<QPointF>::const_iterator, std::vector<QPointF>::const_iterator> Readable(
    const std::vector<QPointF>& points, bool logX) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto last = std::partition_point(points.begin(), points.end(),
                                           [](const QPointF& p) { return p.x() < inf; });
    const auto first = std::partition_point(points.begin(), last, [logX](const QPointF& p) {
        return logX ? !(p.x() > 0) : p.x() == -inf;
    });
    return {first, last};
}

bool AnyNonZeroDigit(const QString& text) {
    // Any script's digits: a locale may write its own.
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.isDigit() && c.digitValue() > 0; });
}

// Decimals that give v three significant digits.
int SignificantDecimals(double v) {
    if (!(std::abs(v) > 0) || !std::isfinite(v)) {
        return 0;
    }
    return std::clamp(2 - static_cast<int>(std::floor(std::log10(std::abs(v)))), 0, 12);
}

// A locale's number symbols, kept for the locale last asked about: a readout writes a
// hundred numbers in one locale, and each symbol asked of QLocale is a new string.
struct NumberSymbols {
    QLocale locale;
    bool asciiDigits = true;
    QString minus;
    QString plus;
    QString point;

    static const NumberSymbols& of(const QLocale& locale) {
        thread_local NumberSymbols kept = NumberSymbols(QLocale::c());
        if (!(kept.locale == locale)) {
            kept = NumberSymbols(locale);
        }
        return kept;
    }

  private:
    explicit NumberSymbols(const QLocale& l)
        : locale(l),
          asciiDigits(l.zeroDigit() == QLatin1String("0")),
          minus(l.negativeSign()),
          plus(l.positiveSign()),
          point(l.decimalPoint()) {}
};

// QLocale's fixed notation without group separators, written from std::to_chars' digits:
// QLocale's own formatting was most of a readout line's cost. to_chars rounds a half to
// even where QLocale rounds it away from zero, so a value that may lie on such a half (a
// 5 in the next place) is left to QLocale, as are digits other than 0-9.
QString Fixed(double v, int decimals, const QLocale& locale, const NumberSymbols& symbols) {
    char digits[64];
    char* const end = digits + sizeof digits;
    const std::to_chars_result finer =
        std::to_chars(digits, end, v, std::chars_format::fixed, decimals + 1);
    if (!symbols.asciiDigits || finer.ec != std::errc() || finer.ptr[-1] == '5') {
        QLocale numbers = locale;
        // Setting the options copies the locale's data; the chart's locale has them already.
        if (numbers.numberOptions() != QLocale::OmitGroupSeparator) {
            numbers.setNumberOptions(QLocale::OmitGroupSeparator);
        }
        return numbers.toString(v, 'f', decimals);
    }
    const std::to_chars_result r =
        std::to_chars(digits, end, v, std::chars_format::fixed, decimals);
    QString text;
    text.reserve((r.ptr - digits) + symbols.minus.size() + symbols.point.size());
    for (const char* c = digits; c != r.ptr; ++c) {
        if (*c == '-') {
            text += symbols.minus;
        } else if (*c == '.') {
            text += symbols.point;
        } else {
            text += QLatin1Char(*c);
        }
    }
    return text;
}

QString Number(double v, int decimals, bool signedValue, const QLocale& locale) {
    const NumberSymbols& symbols = NumberSymbols::of(locale);
    QString text;
    if (std::abs(v) >= kFixedLimit) {
        QLocale numbers = locale;
        numbers.setNumberOptions(QLocale::OmitGroupSeparator);
        text = numbers.toString(v, 'g', 6);
    } else {
        text = Fixed(v, decimals, locale, symbols);
    }
    // A value that rounds to nothing has no sign.
    const bool zero = !AnyNonZeroDigit(text);
    if (zero && text.startsWith(symbols.minus)) {
        text.remove(0, symbols.minus.size());
    }
    if (signedValue && !zero && !text.startsWith(symbols.minus)) {
        text.prepend(symbols.plus);
    }
    return text;
}

}  // namespace

std::optional<double> CurveValueAt(const std::vector<QPointF>& points, double x, bool logX) {
    if (!std::isfinite(x) || (logX && !(x > 0))) {
        return std::nullopt;
    }
    const auto [first, last] = Readable(points, logX);
    if (first == last || x < first->x() || x > (last - 1)->x()) {
        return std::nullopt;
    }
    // The first point beyond x; the one before it is the last point at or below x.
    const auto above =
        std::upper_bound(first, last, x, [](double v, const QPointF& p) { return v < p.x(); });
    const QPointF& a = *(above - 1);
    double y = a.y();
    if (a.x() != x) {
        const QPointF& b = *above;
        const auto scaled = [logX](double v) { return logX ? std::log10(v) : v; };
        const double t = (scaled(x) - scaled(a.x())) / (scaled(b.x()) - scaled(a.x()));
        y = a.y() + t * (b.y() - a.y());
    }
    return std::isfinite(y) ? y : std::numeric_limits<double>::quiet_NaN();
}

std::optional<QPointF> CurvePeak(const std::vector<QPointF>& points, bool logX) {
    const auto [first, last] = Readable(points, logX);
    std::optional<QPointF> peak;
    for (auto it = first; it != last; ++it) {
        if (std::isfinite(it->y()) && (!peak || it->y() > peak->y())) {
            peak = *it;
        }
    }
    return peak;
}

int DecimalsFor(double resolution) {
    if (!(resolution > 0) || !std::isfinite(resolution)) {
        return 3;
    }
    // The tolerance keeps a resolution of exactly 0.1 at one decimal.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(resolution) - 1e-9)), 0, 12);
}

double ResolutionAt(const Axis& axis, double v) {
    const double lo = axis.drawnMin();
    const double hi = axis.drawnMax();
    double r = 0;
    if (axis.logarithmic()) {
        if (lo > 0 && hi > lo && v > 0) {
            r = v * (std::pow(hi / lo, 1 / kReadoutSteps) - 1);
        }
    } else if (hi > lo) {
        r = (hi - lo) / kReadoutSteps;
    }
    if (r > 0 && std::isfinite(r)) {
        return r;
    }
    // Nothing drawn to judge by: three figures of the value itself.
    return std::abs(v) > 0 && std::isfinite(v) ? std::abs(v) / 1000 : 1e-3;
}

namespace {

// A frequency's number, and in `unit` what follows it (" kHz"; empty for "—").
QString FrequencyNumber(double hz, double resolution, bool signedValue, const QLocale& locale,
                        QString& unit) {
    if (!std::isfinite(hz)) {
        unit.clear();
        return kNoValue;
    }
    const double magnitude = std::abs(hz);
    const double scale = magnitude >= 1e6 ? 1e6 : magnitude >= 1e3 ? 1e3 : 1;
    unit = scale == 1e6   ? QStringLiteral(" MHz")
           : scale == 1e3 ? QStringLiteral(" kHz")
                          : QStringLiteral(" Hz");
    const int decimals = std::max(DecimalsFor(resolution / scale), SignificantDecimals(hz / scale));
    return Number(hz / scale, decimals, signedValue, locale);
}

// A value's number without its unit, or "—".
QString ValueNumber(double v, double resolution, const QString& unit, bool signedValue,
                    const QLocale& locale) {
    if (!std::isfinite(v)) {
        return kNoValue;
    }
    const bool level = unit.isEmpty() || unit.startsWith(QLatin1String("dB"));
    const int least = level ? 1 : SignificantDecimals(v);
    return Number(v, std::max(DecimalsFor(resolution), least), signedValue, locale);
}

}  // namespace

QString FormatFrequency(double hz, double resolution, bool signedValue, const QLocale& locale) {
    QString unit;
    const QString number = FrequencyNumber(hz, resolution, signedValue, locale, unit);
    return number + unit;
}

QString FormatValue(double v, double resolution, const QString& unit, bool signedValue,
                    const QLocale& locale, bool unitShown) {
    QString text = ValueNumber(v, resolution, unit, signedValue, locale);
    if (std::isfinite(v) && unitShown && !unit.isEmpty()) {
        text.reserve(text.size() + 1 + unit.size());
        text += QLatin1Char(' ');
        text += unit;
    }
    return text;
}

QString CurveUnit(const ChartModel& model, int series) {
    const QString& text = model.series(series).legendText;
    return text == QLatin1String("no data") ? QString() : text;
}

const Axis& ValueAxis(const ChartModel& model, int valueAxis) {
    return valueAxis == 2 ? model.right() : model.left();
}

std::vector<CurveReading> ReadingsAt(const ChartModel& model, double x) {
    std::vector<CurveReading> readings;
    const bool logX = model.bottom().logarithmic();
    for (const ShownCurve& c : model.shownCurves()) {
        if (const std::optional<double> y = CurveValueAt(*c.points, x, logX)) {
            readings.push_back({c.channel, c.argb, c.unit, *y, c.label, c.overlay, c.valueAxis});
        }
    }
    return readings;
}

std::vector<ReadoutLine> ReadoutLines(const ChartModel& model, double x, const QLocale& locale) {
    CursorReader reader;
    reader.setCurves(model);
    std::vector<ReadoutLine> lines;
    for (const CursorReader::Line& l : reader.readAt(model, x, locale)) {
        lines.push_back({l.text(), l.argb, l.curve < 0 ? 0 : l.name.size() + 2});
    }
    return lines;
}

namespace {

// The first of points[first, last) with an X above x, found from `hint` (an earlier
// answer) by steps doubling away from it. points[first] must be at or below x.
std::size_t UpperBoundFrom(const std::vector<QPointF>& points, std::size_t first, std::size_t last,
                           std::size_t hint, double x) {
    const QPointF* p = points.data();
    const auto below = [](double v, const QPointF& q) { return v < q.x(); };
    hint = std::clamp(hint, first + 1, last);
    std::size_t lo = 0;
    std::size_t hi = 0;
    std::size_t step = 1;
    if (p[hint - 1].x() <= x) {
        // At or beyond the hint: p[lo - 1] is at or below x throughout.
        lo = hint;
        for (;;) {
            const std::size_t probe = lo + step - 1;
            if (probe >= last) {
                hi = last;
                break;
            }
            if (p[probe].x() > x) {
                hi = probe;
                break;
            }
            lo = probe + 1;
            step *= 2;
        }
    } else {
        // Before it: p[hi] is above x throughout, and p[first] is not.
        hi = hint - 1;
        for (;;) {
            if (hi - first <= step) {
                lo = first + 1;
                break;
            }
            const std::size_t probe = hi - step;
            if (p[probe].x() <= x) {
                lo = probe + 1;
                break;
            }
            hi = probe;
            step *= 2;
        }
    }
    return static_cast<std::size_t>(std::upper_bound(p + lo, p + hi, x, below) - p);
}

}  // namespace

void CursorReader::setCurves(const ChartModel& model) {
    curves_.clear();
    for (const ShownCurve& c : model.shownCurves()) {
        Curve curve;
        curve.points = c.points;
        curve.argb = c.argb;
        curve.label = c.label;
        curve.unit = c.unit;
        if (!c.unit.isEmpty()) {
            curve.unitAfter = QLatin1Char(' ') + c.unit;
        }
        curve.valueAxis = c.valueAxis;
        curves_.push_back(std::move(curve));
    }
    logX_ = model.bottom().logarithmic();
    findReadable();
}

void CursorReader::findReadable() {
    for (Curve& c : curves_) {
        const auto [first, last] = Readable(*c.points, logX_);
        c.first = static_cast<std::size_t>(first - c.points->begin());
        c.last = static_cast<std::size_t>(last - c.points->begin());
        c.above = c.first;
    }
}

QString CursorReader::Line::text() const {
    return curve < 0 ? value + unit : name + QStringLiteral("  ") + value + unit;
}

const std::vector<CursorReader::Line>& CursorReader::readAt(const ChartModel& model, double x,
                                                            const QLocale& locale) {
    // Called right after painting: a log10 per curve would otherwise pay the switch.
    ClearUpperVectorState();
    const bool logX = model.bottom().logarithmic();
    if (logX != logX_) {
        logX_ = logX;
        findReadable();
    }
    std::size_t n = 0;
    // The lines are kept from move to move: their texts are reassigned, not rebuilt.
    const auto next = [this, &n]() -> Line& {
        if (n == lines_.size()) {
            lines_.emplace_back();
        }
        return lines_[n++];
    };
    Line& xLine = next();
    xLine.name.clear();
    xLine.argb = kReadoutInk;
    xLine.curve = -1;
    xLine.value = FrequencyNumber(x, ResolutionAt(model.bottom(), x), false, locale, xLine.unit);
    const bool readable = std::isfinite(x) && (!logX_ || x > 0);
    const double scaledX = readable && logX_ ? std::log10(x) : x;
    const auto scaled = [this](double v) { return logX_ ? std::log10(v) : v; };
    for (std::size_t k = 0; readable && k < curves_.size(); ++k) {
        Curve& c = curves_[k];
        const std::vector<QPointF>& points = *c.points;
        if (c.first == c.last || x < points[c.first].x() || x > points[c.last - 1].x()) {
            continue;
        }
        c.above = UpperBoundFrom(points, c.first, c.last, c.above, x);
        // As CurveValueAt reads it, to the last bit.
        const QPointF& a = points[c.above - 1];
        double y = a.y();
        if (a.x() != x) {
            const QPointF& b = points[c.above];
            const double t = (scaledX - scaled(a.x())) / (scaled(b.x()) - scaled(a.x()));
            y = a.y() + t * (b.y() - a.y());
        }
        if (!std::isfinite(y)) {
            y = std::numeric_limits<double>::quiet_NaN();
        }
        Line& line = next();
        line.curve = static_cast<int>(k);
        line.name = c.label;
        line.argb = c.argb;
        line.value =
            ValueNumber(y, ResolutionAt(ValueAxis(model, c.valueAxis), y), c.unit, false, locale);
        // Shared with the curve's, not written anew.
        line.unit = std::isfinite(y) ? c.unitAfter : QString();
    }
    lines_.resize(n);
    return lines_;
}

}  // namespace orvr
