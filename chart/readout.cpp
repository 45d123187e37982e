#include "readout.h"

#include <algorithm>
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
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); });
}

// Decimals that give v three significant digits.
int SignificantDecimals(double v) {
    if (!(std::abs(v) > 0) || !std::isfinite(v)) {
        return 0;
    }
    return std::clamp(2 - static_cast<int>(std::floor(std::log10(std::abs(v)))), 0, 12);
}

QString Number(double v, int decimals, bool signedValue, const QLocale& locale) {
    QLocale numbers = locale;
    // Setting the options copies the locale's data; the chart's locale has them already.
    if (numbers.numberOptions() != QLocale::OmitGroupSeparator) {
        numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    }
    QString text = std::abs(v) >= kFixedLimit ? numbers.toString(v, 'g', 6)
                                              : numbers.toString(v, 'f', decimals);
    // A value that rounds to nothing has no sign.
    const bool zero = !AnyNonZeroDigit(text);
    if (zero && text.startsWith(numbers.negativeSign())) {
        text.remove(0, numbers.negativeSign().size());
    }
    if (signedValue && !zero && !text.startsWith(numbers.negativeSign())) {
        text.prepend(numbers.positiveSign());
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

QString FormatFrequency(double hz, double resolution, bool signedValue, const QLocale& locale) {
    if (!std::isfinite(hz)) {
        return kNoValue;
    }
    const double magnitude = std::abs(hz);
    const double scale = magnitude >= 1e6 ? 1e6 : magnitude >= 1e3 ? 1e3 : 1;
    const QString unit = scale == 1e6   ? QStringLiteral("MHz")
                         : scale == 1e3 ? QStringLiteral("kHz")
                                        : QStringLiteral("Hz");
    const int decimals = std::max(DecimalsFor(resolution / scale), SignificantDecimals(hz / scale));
    return Number(hz / scale, decimals, signedValue, locale) + QLatin1Char(' ') + unit;
}

QString FormatValue(double v, double resolution, const QString& unit, bool signedValue,
                    const QLocale& locale, bool unitShown) {
    if (!std::isfinite(v)) {
        return kNoValue;
    }
    const bool level = unit.isEmpty() || unit.startsWith(QLatin1String("dB"));
    const int least = level ? 1 : SignificantDecimals(v);
    QString text = Number(v, std::max(DecimalsFor(resolution), least), signedValue, locale);
    if (unitShown && !unit.isEmpty()) {
        text += QLatin1Char(' ') + unit;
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
    // Called right after painting: a log10 per curve would otherwise pay the switch.
    ClearUpperVectorState();
    std::vector<ReadoutLine> lines;
    lines.push_back(
        {FormatFrequency(x, ResolutionAt(model.bottom(), x), false, locale), kReadoutInk, 0});
    for (const CurveReading& r : ReadingsAt(model, x)) {
        lines.push_back(
            {r.label + QStringLiteral("  ") +
                 FormatValue(r.value, ResolutionAt(ValueAxis(model, r.valueAxis), r.value), r.unit,
                             false, locale),
             r.argb, r.label.size() + 2});
    }
    return lines;
}

}  // namespace orvr
