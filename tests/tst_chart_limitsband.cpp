// What the chart lays out of the limits (the bands and the failing stretches) against a
// plain per-point walk written here: every point's limits read on their own (LimitAt, the
// reference by ValueAlongLog), relative lines on the sorted union of line and reference
// frequencies, the band's pieces by exp2 of each step.
#include <QtTest>
#include <cmath>
#include <limits>

#include "analysis/interpolate.h"
#include "analysis/limits.h"
#include "chart/limitsband.h"

using namespace orvr;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A point takes part only with a positive, finite X (the axis and the halfway points are
// logarithmic) and a finite Y.
bool usable(const QPointF& p) {
    return p.x() > 0 && std::isfinite(p.x()) && std::isfinite(p.y());
}

// A relative limit is the line's value plus the reference read at the same frequency along log X.
// For example, a limit of 3 over a reference of 90 gives 93. With no reference the line's own
// value is returned, and NaN stands for no limit at f.
double slowLimit(const LimitLine& line, double f, bool upper, const std::vector<QPointF>* ref) {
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

// Samples a relative line at its own frequencies plus each usable reference frequency between the
// line's front and back X. Each of these points gets the limit plus the reference there, so the
// band follows the reference's shape.
std::vector<QPointF> slowRelative(const LimitLine& line, bool upper,
                                  const std::vector<QPointF>& ref) {
    if (line.empty()) {
        return {};
    }
    std::vector<double> fs;
    for (const QPointF& p : line) {
        fs.push_back(p.x());
    }
    for (const QPointF& p : ref) {
        if (usable(p) && p.x() >= line.front().x() && p.x() <= line.back().x()) {
            fs.push_back(p.x());
        }
    }
    std::sort(fs.begin(), fs.end());
    // After sorting, a repeated frequency such as the stepped line's two points at 1000 becomes
    // one entry, so it gives one point, read by LimitAt.
    fs.erase(std::unique(fs.begin(), fs.end()), fs.end());
    std::vector<QPointF> out;
    for (const double f : fs) {
        out.emplace_back(f, slowLimit(line, f, upper, &ref));
    }
    return out;
}

// Puts 15 points between each pair of usable points with rising X, evenly spaced in log2
// frequency, with Y linear in the same step. For example, from 100 to 1600 Hz the log2 span is 4,
// so the first inserted point lies at 100 * 2^0.25, about 118.9 Hz. Pairs with equal X, as at a
// step, are copied with nothing between them.
std::vector<QPointF> slowDense(const LimitLine& line) {
    std::vector<QPointF> out;
    for (size_t i = 0; i < line.size(); ++i) {
        const QPointF& a = line[i];
        out.push_back(a);
        // The last point has no partner, so it is pushed and the walk stops.
        if (i + 1 == line.size()) {
            break;
        }
        const QPointF& b = line[i + 1];
        if (!usable(a) || !usable(b) || !(b.x() > a.x())) {
            continue;
        }
        const double ua = std::log2(a.x());
        const double ub = std::log2(b.x());
        for (int k = 1; k < 16; ++k) {
            const double t = k / 16.0;
            out.emplace_back(std::exp2(ua + t * (ub - ua)), a.y() + t * (b.y() - a.y()));
        }
    }
    return out;
}

// Midpoint on a log axis: geometric mean of X, mean of Y. For example, 100 and 400 Hz meet at 200
// Hz.
QPointF halfway(const QPointF& a, const QPointF& b) {
    return {std::sqrt(a.x() * b.x()), (a.y() + b.y()) / 2};
}

// The failing stretches of one curve, every point judged against limits read on their own.
void slowStretches(const JudgedCurve& c, const ChannelLimits& lines,
                   const std::vector<QPointF>* ref, double shift,
                   std::vector<LimitsPicture::Stretch>& out, int& failing) {
    // `run` gathers the failing stretch that is open. `close` ends it with a halfway point towards
    // the next point when that point is usable, so the stretch stops midway to the passing point.
    const std::vector<QPointF>& points = *c.points;
    std::vector<QPointF> run;
    auto close = [&](size_t next) {
        if (run.empty()) {
            return;
        }
        if (next < points.size() && usable(points[next])) {
            run.push_back(halfway(run.back(), points[next]));
        }
        out.push_back({c.channel, c.secondAxis, std::move(run)});
        run.clear();
    };
    for (size_t i = 0; i < points.size(); ++i) {
        const QPointF& p = points[i];
        const double up = slowLimit(lines.upper, p.x(), true, ref);
        const double lo = slowLimit(lines.lower, p.x(), false, ref);
        const double v = p.y() + shift;
        // Passes when X is not positive, when neither limit exists, or when the shifted value lies
        // within them. Writing !(v > up) means a NaN limit on one side never fails a point.
        if (!(p.x() > 0) || (std::isnan(up) && std::isnan(lo)) ||
            (std::isfinite(v) && !(v > up) && !(v < lo))) {
            close(i);
            continue;
        }
        // A non-finite value against an existing limit counts as failing but cannot be drawn, so
        // it closes the run instead of joining it.
        ++failing;
        if (!std::isfinite(v)) {
            close(i);
            continue;
        }
        // A new run opens halfway from the previous usable point.
        if (run.empty() && i > 0 && usable(points[i - 1])) {
            run.push_back(halfway(points[i - 1], p));
        }
        run.push_back(p);
    }
    // A run that reaches the end closes without a trailing halfway point, since there is no next
    // point.
    close(points.size());
}

// Point i sits at from * (to/from)^(i/(n-1)), so n must be at least 2.
std::vector<QPointF> logSpaced(int n, double from, double to, double (*value)(int)) {
    std::vector<QPointF> out;
    for (int i = 0; i < n; ++i) {
        out.emplace_back(from * std::pow(to / from, double(i) / (n - 1)), value(i));
    }
    return out;
}

// X must agree to 1e-12 of its size and Y to 1e-9. NaN against NaN counts as equal, while NaN
// against a number fails, because every comparison with NaN is false.
bool closeLines(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const bool bothNan = std::isnan(a[i].y()) && std::isnan(b[i].y());
        if (std::abs(a[i].x() - b[i].x()) > 1e-12 * std::abs(b[i].x()) ||
            (!bothNan && !(std::abs(a[i].y() - b[i].y()) <= 1e-9))) {
            return false;
        }
    }
    return true;
}

// Stretches must match exactly, point for point.
bool sameStretch(const LimitsPicture::Stretch& a, const LimitsPicture::Stretch& b) {
    if (a.channel != b.channel || a.secondAxis != b.secondAxis ||
        a.points.size() != b.points.size()) {
        return false;
    }
    for (size_t i = 0; i < a.points.size(); ++i) {
        if (a.points[i].x() != b.points[i].x() || a.points[i].y() != b.points[i].y()) {
            return false;
        }
    }
    return true;
}

}  // namespace

class TestLimitsBand : public QObject {
    Q_OBJECT

  private slots:
    void fastEqualsSlow_data();
    void fastEqualsSlow();
};

void TestLimitsBand::fastEqualsSlow_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("passing") << 0;
    QTest::newRow("failing in stretches, two channels on one line") << 1;
    QTest::newRow("nan inside, failing and passing") << 2;
    QTest::newRow("relative to a reference, stepped line") << 3;
    QTest::newRow("floating over a band") << 4;
    QTest::newRow("floating at one frequency, second axis") << 5;
}

void TestLimitsBand::fastEqualsSlow() {
    QFETCH(int, kind);
    // A ripple of +-6 around 90 on 3,000 points, 20 Hz .. 20 kHz.
    auto ripple = [](int i) { return 90 + 6 * std::sin(i * 0.013); };
    std::vector<QPointF> curve = logSpaced(3000, 20, 20000, ripple);
    std::vector<QPointF> second =
        logSpaced(2500, 30, 15000, [](int i) { return 88 + 7 * std::cos(i * 0.011); });
    std::vector<QPointF> reference =
        logSpaced(1700, 25, 18000, [](int i) { return 90 + 0.5 * std::sin(i * 0.02); });

    LimitSet set;
    set.unit = QStringLiteral("dB SPL");
    ChannelLimits all;  // every channel
    // Both lines run from 15 Hz to 25 kHz, wider than both curves, so every curve point has both
    // limits. The upper line is 95 to 95.6 and the lower 83.6 to 84, so the base ripples (84..96
    // and 81..95) already fail in places.
    all.upper = logSpaced(40, 15, 25000, [](int i) { return 95.0 + 0.1 * (i % 7); });
    all.lower = logSpaced(40, 15, 25000, [](int i) { return 84.0 - 0.1 * (i % 5); });
    bool secondAxis = false;
    switch (kind) {
        // Widening by 5 on each side puts the limits at 100 and above and 79 and below, so both
        // curves pass.
        case 0:
            for (QPointF& p : all.upper) {
                p.setY(p.y() + 5);
            }
            for (QPointF& p : all.lower) {
                p.setY(p.y() - 5);
            }
            break;
        case 1:
            // Failing points with one passing point between them: each a stretch of its own.
            for (int i = 1000; i <= 1010; ++i) {
                // Even indices at 110 and odd at 90 give six single failing points, each its own
                // stretch between two halfway points.
                curve[size_t(i)].setY(i % 2 == 0 ? 110 : 90);
            }
            break;
        case 2:
            for (int i : {5, 200, 201, 1500, 2999}) {  // inside and outside the failing parts
                curve[size_t(i)].setY(kNan);
            }
            break;
        case 3:
            set.relative = true;
            // The two upper points at 1000 make a step from 3 to 4.5 with no points placed between
            // them.
            all.upper = {{100, 3}, {1000, 3}, {1000, 4.5}, {8000, 5}};
            all.lower = {{100, -3}, {2000, -4}, {8000, -4}};
            break;
        case 4:
            // The curve is lifted by 12, and the judge is expected to float the limits to it. Its
            // shift is read back from the report below.
            set.floating = Floating{500, 2000};
            for (QPointF& p : curve) {
                p.setY(p.y() + 12);
            }
            break;
        case 5:
            set.floating = Floating{1000, 1000};
            for (QPointF& p : second) {
                p.setY(p.y() - 8.5);
            }
            secondAxis = true;
            break;
        default:
            break;
    }
    set.channels.push_back(all);
    const std::vector<QPointF>* ref = set.relative ? &reference : nullptr;
    // Channels 1 and 3 are both judged against the one ChannelLimits, `all`.
    const std::vector<JudgedCurve> curves = {{1, set.unit, &curve, ref, false},
                                             {3, set.unit, &second, ref, secondAxis}};

    const LimitsPicture fast = JudgeCurves(set, curves);
    QVERIFY2(fast.error.isEmpty(), qPrintable(fast.error));
    QCOMPARE(fast.checkedChannels, 2);

    std::vector<LimitsPicture::Band> bands;
    std::vector<LimitsPicture::Stretch> stretches;
    int failing = 0;
    int reported = 0;
    for (size_t k = 0; k < curves.size(); ++k) {
        const JudgedCurve& c = curves[k];
        // The slow walk takes each channel's shift from the fast report rather than working it
        // out, so only the band and stretch layout is compared.
        const double shift = fast.report.channels[k].shift.value_or(0);
        reported += fast.report.channels[k].failingPoints;
        // Absolute lines not moved by a float are drawn once per value axis.
        const bool shared = ref == nullptr && shift == 0;
        // An absolute, unshifted band is drawn once per value axis. A second curve on the same
        // axis reuses the last band; every other case adds its own band.
        if (!shared || bands.empty() || bands.back().secondAxis != c.secondAxis) {
            LimitsPicture::Band band{c.channel, c.secondAxis, {}, {}};
            band.upper = ref ? slowRelative(all.upper, true, *ref) : slowDense(all.upper);
            band.lower = ref ? slowRelative(all.lower, false, *ref) : slowDense(all.lower);
            for (auto* line : {&band.upper, &band.lower}) {
                for (QPointF& p : *line) {
                    // Limits are moved down by the shift, while stretch values are moved up by it
                    // (v = y + shift), so the band lies where the curve is judged against it.
                    p.setY(p.y() - shift);
                }
            }
            bands.push_back(band);
        }
        slowStretches(c, all, ref, shift, stretches, failing);
    }

    // The slow count must equal both the fast total and the sum of the per-channel counts.
    QCOMPARE(fast.failingPoints, failing);
    QCOMPARE(fast.failingPoints, reported);
    QCOMPARE(fast.bands.size(), bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        QCOMPARE(fast.bands[i].channel, bands[i].channel);
        QCOMPARE(fast.bands[i].secondAxis, bands[i].secondAxis);
        QVERIFY2(closeLines(fast.bands[i].upper, bands[i].upper), qPrintable(QString::number(i)));
        QVERIFY2(closeLines(fast.bands[i].lower, bands[i].lower), qPrintable(QString::number(i)));
    }
    QCOMPARE(fast.failing.size(), stretches.size());
    for (size_t i = 0; i < stretches.size(); ++i) {
        QVERIFY2(sameStretch(fast.failing[i], stretches[i]), qPrintable(QString::number(i)));
    }
    // The table is meant to exercise the stretches: all but the first case fail somewhere.
    QCOMPARE(failing == 0, kind == 0);
}

QTEST_GUILESS_MAIN(TestLimitsBand)
#include "tst_chart_limitsband.moc"
