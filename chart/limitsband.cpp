#include "chart/limitsband.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "analysis/interpolate.h"
#include "analysis/limitsreport.h"

namespace orvr {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Pieces a line segment is cut into for drawing: straight along log2(f), it bends on a
// linear frequency axis.
constexpr int kPieces = 16;

bool usable(const QPointF& p) {
    return p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y());
}

// The limit a point at f is held to: the line's value there, on the reference for relative
// sets; not a number where either has none.
double limitAt(const LimitLine& line, double f, bool upper, const std::vector<QPointF>* ref) {
    if (line.empty()) {
        return kNan;
    }
    const std::optional<double> v = LimitAt(line, f, upper);
    if (!v) {
        return kNan;
    }
    if (ref == nullptr) {
        return *v;
    }
    const std::optional<double> r = ValueAlongLog(*ref, f);
    return r ? *v + *r : kNan;
}

// A relative line drawn on the reference: at the reference's points within the line's
// range and at the line's own points.
std::vector<QPointF> relativeLine(const LimitLine& line, bool upper,
                                  const std::vector<QPointF>& ref) {
    if (line.empty()) {
        return {};
    }
    const double from = line.front().x();
    const double to = line.back().x();
    std::vector<double> fs;
    for (const QPointF& p : line) {
        fs.push_back(p.x());
    }
    for (const QPointF& p : ref) {
        if (usable(p) && p.x() >= from && p.x() <= to) {
            fs.push_back(p.x());
        }
    }
    std::sort(fs.begin(), fs.end());
    fs.erase(std::unique(fs.begin(), fs.end()), fs.end());
    std::vector<QPointF> out;
    out.reserve(fs.size());
    for (const double f : fs) {
        out.emplace_back(f, limitAt(line, f, upper, &ref));
    }
    return out;
}

QPointF between(const QPointF& a, const QPointF& b) {
    // Halfway along the segment as a logarithmic frequency axis draws it.
    const double x = a.x() > 0 && b.x() > 0 ? std::sqrt(a.x() * b.x()) : (a.x() + b.x()) / 2;
    return {x, (a.y() + b.y()) / 2};
}

}  // namespace

std::vector<QPointF> DenseLine(const LimitLine& line) {
    std::vector<QPointF> out;
    out.reserve(line.size() * kPieces);
    for (size_t i = 0; i < line.size(); ++i) {
        const QPointF& a = line[i];
        out.push_back(a);
        if (i + 1 == line.size()) {
            break;
        }
        const QPointF& b = line[i + 1];
        if (!usable(a) || !usable(b) || !(b.x() > a.x())) {
            continue;
        }
        const double ua = std::log2(a.x());
        const double ub = std::log2(b.x());
        for (int k = 1; k < kPieces; ++k) {
            const double t = static_cast<double>(k) / kPieces;
            out.emplace_back(std::exp2(ua + t * (ub - ua)), a.y() + t * (b.y() - a.y()));
        }
    }
    return out;
}

LimitsPicture JudgeCurves(const LimitSet& set, const std::vector<JudgedCurve>& curves) {
    LimitsPicture out;
    std::vector<CheckCurve> check;
    for (const JudgedCurve& c : curves) {
        check.push_back({c.channel, c.unit, c.points, c.reference});
    }
    try {
        out.report = CheckLimits(set, check);
    } catch (const LimitsError& e) {
        out.error = e.text;
        return out;
    }

    int checkedPoints = 0;
    bool failed = false;
    std::vector<std::pair<const ChannelLimits*, bool>> drawnBands;
    for (size_t k = 0; k < curves.size(); ++k) {
        const JudgedCurve& c = curves[k];
        const ChannelReport& r = out.report.channels[k];
        const ChannelLimits* lines = set.forChannel(c.channel);
        if (lines == nullptr || c.points == nullptr || c.points->empty()) {
            continue;
        }
        ++out.checkedChannels;
        checkedPoints += r.checkedPoints;
        failed = failed || !r.pass;
        const std::vector<QPointF>* ref = set.relative ? c.reference : nullptr;
        const double shift = r.shift.value_or(0);

        // Absolute lines shared by every channel, not moved by a float: drawn once per axis.
        const bool shared = ref == nullptr && shift == 0;
        const std::pair<const ChannelLimits*, bool> key{lines, c.secondAxis};
        if (!shared || std::find(drawnBands.begin(), drawnBands.end(), key) == drawnBands.end()) {
            if (shared) {
                drawnBands.push_back(key);
            }
            LimitsPicture::Band band{c.channel, c.secondAxis, {}, {}};
            band.upper = ref ? relativeLine(lines->upper, true, *ref) : DenseLine(lines->upper);
            band.lower = ref ? relativeLine(lines->lower, false, *ref) : DenseLine(lines->lower);
            for (auto* line : {&band.upper, &band.lower}) {
                for (QPointF& p : *line) {
                    p.setY(p.y() - shift);
                }
            }
            out.bands.push_back(std::move(band));
        }

        // The failing points, with the pieces of the curve halfway to their neighbours.
        const std::vector<QPointF>& points = *c.points;
        LimitsPicture::Stretch stretch{c.channel, c.secondAxis, {}};
        auto close = [&](size_t next) {
            if (stretch.points.empty()) {
                return;
            }
            if (next < points.size() && usable(points[next])) {
                stretch.points.push_back(between(stretch.points.back(), points[next]));
            }
            out.failing.push_back(std::move(stretch));
            stretch = {c.channel, c.secondAxis, {}};
        };
        for (size_t i = 0; i < points.size(); ++i) {
            const QPointF& p = points[i];
            if (!(p.x() > 0) || !std::isfinite(p.x())) {
                close(i);
                continue;
            }
            const double up = limitAt(lines->upper, p.x(), true, ref);
            const double lo = limitAt(lines->lower, p.x(), false, ref);
            if (std::isnan(up) && std::isnan(lo)) {
                close(i);
                continue;
            }
            const double v = p.y() + shift;
            if (std::isfinite(v) && !(v > up) && !(v < lo)) {
                close(i);
                continue;
            }
            ++out.failingPoints;
            if (!std::isfinite(v)) {
                // Nothing to draw at a point without a value.
                close(i);
                continue;
            }
            if (stretch.points.empty() && i > 0 && usable(points[i - 1])) {
                stretch.points.push_back(between(points[i - 1], p));
            }
            stretch.points.push_back(p);
        }
        close(points.size());
    }

    if (out.checkedChannels > 0) {
        out.verdict = !failed && checkedPoints == 0 ? QStringLiteral("NOT CHECKED")
                                                    : ShortVerdict(out.report);
    }
    return out;
}

}  // namespace orvr
