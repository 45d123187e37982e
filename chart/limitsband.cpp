#include "chart/limitsband.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "analysis/interpolate.h"
#include "analysis/limitsreport.h"
#include "chart/vectorstate.h"

namespace orvr {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Pieces a line segment is cut into for drawing: straight along log2(f), it bends on a
// linear frequency axis.
constexpr int kPieces = 16;

bool usable(const QPointF& p) {
    return p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y());
}

// A relative line drawn on the reference: at the line's own points and at the reference's
// points within the line's range, in one pass over both.
std::vector<QPointF> relativeLine(const LimitLine& line, bool upper,
                                  const std::vector<QPointF>& ref) {
    if (line.empty()) {
        return {};
    }
    const double from = line.front().x();
    const double to = line.back().x();
    std::vector<QPointF> out;
    out.reserve(line.size() + ref.size());
    size_t i = 0;   // the line's next point
    size_t j = 0;   // the reference's next usable point within the range
    size_t at = 0;  // where the line was read last
    auto skip = [&] {
        while (j < ref.size() && (!usable(ref[j]) || ref[j].x() < from)) {
            ++j;
        }
        if (j < ref.size() && ref[j].x() > to) {
            j = ref.size();
        }
    };
    skip();
    while (i < line.size() || j < ref.size()) {
        const bool onRef = j < ref.size() && (i == line.size() || ref[j].x() <= line[i].x());
        const double f = onRef ? ref[j].x() : line[i].x();
        double r = kNan;
        if (onRef) {
            r = ref[j].y();  // the first usable point at f, as ValueAlongLog reads it
        } else {
            r = ValueAlongLog(ref, f).value_or(kNan);
        }
        const std::optional<double> v = LimitAt(line, f, upper, at);
        out.emplace_back(f, v ? *v + r : kNan);
        while (i < line.size() && line[i].x() == f) {
            ++i;
        }
        while (j < ref.size() && ref[j].x() == f) {
            ++j;
        }
        skip();
    }
    return out;
}

QPointF between(const QPointF& a, const QPointF& b) {
    // Halfway along the segment as a logarithmic frequency axis draws it.
    const double x = a.x() > 0 && b.x() > 0 ? std::sqrt(a.x() * b.x()) : (a.x() + b.x()) / 2;
    return {x, (a.y() + b.y()) / 2};
}

// The failing stretches of one curve from the indices of its failing points: runs of
// consecutive indices, each with the pieces of the curve halfway to its neighbours; a
// point without a value is not drawn and breaks a run.
void addStretches(const JudgedCurve& c, const std::vector<size_t>& failing, double shift,
                  std::vector<LimitsPicture::Stretch>& out) {
    const std::vector<QPointF>& points = *c.points;
    LimitsPicture::Stretch stretch{c.channel, c.secondAxis, {}};
    size_t last = 0;  // the index of the stretch's last point
    auto close = [&] {
        if (stretch.points.empty()) {
            return;
        }
        if (last + 1 < points.size() && usable(points[last + 1])) {
            stretch.points.push_back(between(stretch.points.back(), points[last + 1]));
        }
        out.push_back(std::move(stretch));
        stretch = {c.channel, c.secondAxis, {}};
    };
    for (const size_t i : failing) {
        const QPointF& p = points[i];
        if (!std::isfinite(p.y() + shift)) {
            close();
            continue;
        }
        if (!stretch.points.empty() && i != last + 1) {
            close();
        }
        if (stretch.points.empty() && i > 0 && usable(points[i - 1])) {
            stretch.points.push_back(between(points[i - 1], p));
        }
        stretch.points.push_back(p);
        last = i;
    }
    close();
}

}  // namespace

std::vector<QPointF> DenseLine(const LimitLine& line) {
    // Written in place: a readout judges six bands of two 3,200-point lines each time.
    std::vector<QPointF> out(line.empty() ? 0 : (line.size() - 1) * kPieces + 1);
    QPointF* at = out.data();
    for (size_t i = 0; i < line.size(); ++i) {
        const QPointF& a = line[i];
        *at++ = a;
        if (i + 1 == line.size()) {
            break;
        }
        const QPointF& b = line[i + 1];
        if (!usable(a) || !usable(b) || !(b.x() > a.x())) {
            continue;
        }
        // Equal steps along log2(f): one factor per segment.
        const double step = std::exp2(std::log2(b.x() / a.x()) / kPieces);
        const double rise = b.y() - a.y();
        double f = a.x();
        for (int k = 1; k < kPieces; ++k) {
            const double t = static_cast<double>(k) / kPieces;
            f *= step;
            *at++ = QPointF(f, a.y() + t * rise);
        }
    }
    out.resize(static_cast<size_t>(at - out.data()));
    return out;
}

LimitsPicture JudgeCurves(const LimitSet& set, const std::vector<JudgedCurve>& curves) {
    // Judged after the window has drawn; the log2 of the bands would pay for the switch.
    ClearUpperVectorState();
    LimitsPicture out;
    // The check hands back the indices of the failing points: the stretches are what it
    // judged, with no second reading of the lines.
    std::vector<std::vector<size_t>> failing(curves.size());
    std::vector<CheckCurve> check;
    check.reserve(curves.size());
    for (size_t k = 0; k < curves.size(); ++k) {
        const JudgedCurve& c = curves[k];
        check.push_back({c.channel, c.unit, c.points, c.reference, &failing[k]});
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
            if (shift != 0) {
                for (auto* line : {&band.upper, &band.lower}) {
                    for (QPointF& p : *line) {
                        p.setY(p.y() - shift);
                    }
                }
            }
            out.bands.push_back(std::move(band));
        }
        out.failingPoints += static_cast<int>(failing[k].size());
        addStretches(c, failing[k], shift, out.failing);
    }

    if (out.checkedChannels > 0) {
        out.verdict = !failed && checkedPoints == 0 ? QStringLiteral("NOT CHECKED")
                                                    : ShortVerdict(out.report);
    }
    return out;
}

}  // namespace orvr
