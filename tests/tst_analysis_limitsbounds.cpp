// The check's short way through the points between two limit points, on curves that hug
// steep limits: rising and falling along log f, absolute and on a steep reference, every
// point a few ten-thousandths of a dB inside and some a ten-millionth outside. The short
// way bounds the limits with lines in f; a bound on the wrong side of a limit would let a
// failing point or a new smallest margin through, which the point-by-point walk here sees.
#include <QtTest>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "analysis/interpolate.h"
#include "analysis/limits.h"
#include "support/slowalonglog.h"

using orvr::ChannelLimits;
using orvr::ChannelReport;
using Points = std::vector<QPointF>;
using orvr::test::SlowAlongLog;

namespace {

struct Walk {
    int checked = 0;
    int failing = 0;
    double worstAt = 0;
    double worstBy = 0;
    double margin = std::numeric_limits<double>::infinity();
    double marginAt = 0;
};

// Each point against LimitAt(), which reads a line as the check does, to the bit.
Walk walk(const Points& curve, const Points& upper, const Points& lower, const Points* reference) {
    Walk w;
    for (const QPointF& p : curve) {
        std::optional<double> up = orvr::LimitAt(upper, p.x(), true);
        std::optional<double> lo = orvr::LimitAt(lower, p.x(), false);
        if (!up && !lo) {
            continue;
        }
        const double ref = reference ? orvr::ValueAlongLog(*reference, p.x()).value_or(NAN) : 0.0;
        ++w.checked;
        const double toUpper = up ? *up + ref - p.y() : INFINITY;
        const double toLower = lo ? p.y() - (*lo + ref) : INFINITY;
        const double by = -std::min(toUpper, toLower);
        if (by > 0) {
            ++w.failing;
            if (by > w.worstBy) {
                w.worstBy = by;
                w.worstAt = p.x();
            }
        } else if (-by < w.margin) {
            w.margin = -by;
            w.marginAt = p.x();
        }
    }
    return w;
}

}  // namespace

class AnalysisLimitsBounds : public QObject {
    Q_OBJECT
  private slots:
    void hugsSteepLines_data();
    void hugsSteepLines();
};

void AnalysisLimitsBounds::hugsSteepLines_data() {
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("hugUpper");
    QTest::newRow("absolute, under the upper line") << false << true;
    QTest::newRow("absolute, over the lower line") << false << false;
    QTest::newRow("on a reference, under the upper line") << true << true;
    QTest::newRow("on a reference, over the lower line") << true << false;
}

void AnalysisLimitsBounds::hugsSteepLines() {
    QFETCH(bool, relative);
    QFETCH(bool, hugUpper);
    // 200-point lines rising and falling by up to 40 dB a step, over three decades.
    Points upper;
    Points lower;
    for (int k = 0; k < 200; ++k) {
        const double f = 20 * std::pow(1000.0, k / 199.0);
        const double y = 40 * std::sin(k * 0.9) + (k % 3) * 7;
        upper.emplace_back(f, y + 3);
        lower.emplace_back(f, y - 3);
    }
    // A steep reference for the relative run, with points of its own between the lines'.
    Points reference;
    for (int k = 0; k < 90; ++k) {
        reference.emplace_back(19 * std::pow(1100.0, k / 89.0), 25 * std::cos(k * 1.3));
    }
    const Points* ref = relative ? &reference : nullptr;
    // 20,000 points, each a little inside the line it hugs, every 997th a hair outside
    // (each further than the one before, so the worst is one point).
    Points curve;
    for (int i = 0; i < 20000; ++i) {
        const double f = 21 * std::pow(19000.0 / 21, i / 19999.0);
        const double r = ref ? SlowAlongLog(reference, f) : 0.0;
        // One point nearly on the line early on: the short way then needs bounds within a
        // billionth of a dB of the limits to take any point.
        const double inside = i % 997 == 0 ? -1e-7 * (1 + i / 997)
                              : i == 5     ? 1e-9
                                           : 1e-4 * (1 + i % 7);
        const double y = hugUpper ? *orvr::LimitAt(upper, f, true) + r - inside
                                  : *orvr::LimitAt(lower, f, false) + r + inside;
        curve.emplace_back(f, y);
    }

    ChannelLimits lines;
    lines.channel = 1;
    lines.upper = upper;
    lines.lower = lower;
    const ChannelReport r = orvr::CheckLines(lines, curve, ref, relative, std::nullopt, true);
    const Walk w = walk(curve, upper, lower, ref);
    QVERIFY(w.failing > 10);
    QCOMPARE(r.checkedPoints, w.checked);
    QCOMPARE(r.failingPoints, w.failing);
    QCOMPARE(r.worst->frequency, w.worstAt);

    // Without its failing points the curve passes, with the walk's smallest margin.
    Points passing;
    for (const QPointF& p : curve) {
        const std::optional<double> up = orvr::LimitAt(upper, p.x(), true);
        const std::optional<double> lo = orvr::LimitAt(lower, p.x(), false);
        const double rr = ref ? orvr::ValueAlongLog(reference, p.x()).value_or(NAN) : 0.0;
        if (p.y() <= *up + rr && p.y() >= *lo + rr) {
            passing.push_back(p);
        }
    }
    const ChannelReport pass = orvr::CheckLines(lines, passing, ref, relative, std::nullopt, true);
    const Walk pw = walk(passing, upper, lower, ref);
    QVERIFY(pass.pass);
    QCOMPARE(pass.checkedPoints, pw.checked);
    QVERIFY2(std::abs(pass.smallestMargin->by - pw.margin) < 1e-12,
             qPrintable(QString::number(pass.smallestMargin->by - pw.margin)));
    QCOMPARE(pass.smallestMargin->frequency, pw.marginAt);
}

QTEST_GUILESS_MAIN(AnalysisLimitsBounds)
#include "tst_analysis_limitsbounds.moc"
