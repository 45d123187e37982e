// The limit check, floating, relative lines and learning, as tables of small curves whose
// verdicts follow by hand; floating and learning against slow references written here.
#include <QtTest>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/limits.h"
#include "support/slowalonglog.h"

using orvr::ChannelLimits;
using orvr::ChannelReport;
using orvr::CheckCurve;
using orvr::Floating;
using orvr::LimitsError;
using orvr::LimitSet;
using Points = std::vector<QPointF>;
using orvr::test::SlowAlongLog;

// Registers the point list with Qt's meta-type system so QTest data columns can hold it and QFETCH
// can read it back.
Q_DECLARE_METATYPE(Points)

namespace {

// Marks a curve point without value and, inside a limit line, a break in that line.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A two-point line with the same value at both ends, so reading it anywhere between from and to
// gives v.
Points flat(double from, double to, double v) {
    return {{from, v}, {to, v}};
}

// Builds the lines for channel 1; an empty Points on either side means that side has no line, as
// in the row with only a lower line.
ChannelLimits lines(Points upper, Points lower) {
    ChannelLimits c;
    c.channel = 1;
    c.upper = std::move(upper);
    c.lower = std::move(lower);
    return c;
}

// The power mean written out.
double powerMean(const std::vector<double>& v) {
    // Turns each dB value into power as 10^(x/10), averages, and returns to dB. For {20, -20}:
    // (100 + 0.01) / 2 = 50.005, so 16.990 dB.
    double sum = 0;
    for (double x : v) {
        sum += std::pow(10.0, x / 10);
    }
    return 10 * std::log10(sum / static_cast<double>(v.size()));
}

}  // namespace

// Each _data slot fills a table whose rows QtTest feeds, one at a time, to the slot of the same
// name.
class AnalysisLimits : public QObject {
    Q_OBJECT
  private slots:
    void check_data();
    void check();
    void limitAtStepsAndBreaks();
    void denseCurveAgainstPointByPoint();
    void floating_data();
    void floating();
    void floatingWithoutCurveValueFails();
    void relative_data();
    void relative();
    void relativeFollowsAChangedReference();
    void setRulesAndErrors();
    void learn_data();
    void learn();
    void learnRejects();
};

// For failing rows at and by give the worst violation's frequency and how far past the limit it
// lies; for passing rows they give the smallest margin and its frequency; when nothing is checked
// they are not compared.
void AnalysisLimits::check_data() {
    QTest::addColumn<Points>("curve");
    QTest::addColumn<Points>("upper");
    QTest::addColumn<Points>("lower");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("failing");
    QTest::addColumn<double>("at");  // the worst violation's frequency, or the smallest margin's
    QTest::addColumn<double>("by");

    const Points up95 = flat(100, 10000, 95);
    const Points lo85 = flat(100, 10000, 85);
    // 95 at 1 kHz and 85 at 5 kHz both sit on a limit with margin 0; the expected 1000 Hz shows
    // that of equal margins the lower frequency is reported.
    QTest::newRow("touching both limits exactly passes")
        << Points{{100, 90}, {1000, 95}, {5000, 85}, {10000, 90}} << up95 << lo85 << true << 4 << 0
        << 1000.0 << 0.0;
    QTest::newRow("0.001 over the upper fails there")
        << Points{{100, 90}, {1000, 95.001}, {10000, 90}} << up95 << lo85 << false << 3 << 1
        << 1000.0 << 0.001;
    QTest::newRow("0.001 under the lower fails there")
        << Points{{100, 90}, {2000, 84.999}, {10000, 90}} << up95 << lo85 << false << 3 << 1
        << 2000.0 << 0.001;
    // 96 is 1 over, 99 is 4 over, 82 is 3 under, and 90 at 500 Hz is inside: three failing, the
    // worst 4 at 300 Hz.
    QTest::newRow("the worst of several violations")
        << Points{{200, 96}, {300, 99}, {400, 82}, {500, 90}} << up95 << lo85 << false << 4 << 3
        << 300.0 << 4.0;
    // Upper from 80 at 100 Hz to 100 at 10 kHz: 90 at 1 kHz along log f, 81.8 along f.
    QTest::newRow("between line points along log f: 89 passes")
        << Points{{1000, 89}} << Points{{100, 80}, {10000, 100}} << Points{} << true << 1 << 0
        << 1000.0 << 1.0;
    QTest::newRow("between line points along log f: 90.5 fails")
        << Points{{1000, 90.5}} << Points{{100, 80}, {10000, 100}} << Points{} << false << 1 << 1
        << 1000.0 << 0.5;
    // The curve ends at 200 Hz and the line starts at 1 kHz, so check() expects a "nothing
    // checked" note instead of a margin.
    QTest::newRow("no overlap checks nothing")
        << Points{{20, 200}, {200, 200}} << flat(1000, 10000, 95) << Points{} << true << 0 << 0
        << 0.0 << 0.0;
    // A point without value within the lines is checked and fails by an infinite amount; check()
    // then expects its value to be nan.
    QTest::newRow("a point without value inside fails")
        << Points{{100, 90}, {1000, kNan}, {10000, 90}} << up95 << lo85 << false << 3 << 1 << 1000.0
        << std::numeric_limits<double>::infinity();
    QTest::newRow("infinite inside fails")
        << Points{{100, 90}, {1000, std::numeric_limits<double>::infinity()}} << up95 << lo85
        << false << 2 << 1 << 1000.0 << std::numeric_limits<double>::infinity();
    // The nan points at 50 Hz and 20 kHz lie outside 100 Hz .. 10 kHz and are not counted; the one
    // checked point, 90 at 100 Hz, is 5 from both lines.
    QTest::newRow("a point without value outside is not judged")
        << Points{{50, kNan}, {100, 90}, {20000, kNan}} << up95 << lo85 << true << 1 << 0 << 100.0
        << 5.0;
    // The nan at 500 Hz leaves no upper limit from 200 Hz to 1 kHz, so 300 Hz is not judged, and 3
    // kHz lies past the line's end: nothing is checked.
    QTest::newRow("a break in the line: no limit inside it")
        << Points{{300, 120}, {3000, 94}} << Points{{100, 95}, {200, 95}, {500, kNan}, {1000, 95}}
        << Points{} << true << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("only a lower line")
        << Points{{100, 200}, {1000, 84}} << Points{} << lo85 << false << 2 << 1 << 1000.0 << 1.0;
}

// Checks each row with no reference, not relative, not floating, and as levels; a report without
// floating never carries a shift.
void AnalysisLimits::check() {
    QFETCH(Points, curve);
    QFETCH(Points, upper);
    QFETCH(Points, lower);
    QFETCH(bool, pass);
    QFETCH(int, checked);
    QFETCH(int, failing);
    QFETCH(double, at);
    QFETCH(double, by);
    const ChannelReport r =
        orvr::CheckLines(lines(upper, lower), curve, nullptr, false, std::nullopt, true);
    QCOMPARE(r.pass, pass);
    QCOMPARE(r.checkedPoints, checked);
    QCOMPARE(r.failingPoints, failing);
    QVERIFY(!r.shift);
    // A failing report names the worst point and no smallest margin; a passing one with checked
    // points does the reverse.
    if (!pass) {
        QVERIFY(r.worst);
        QVERIFY(!r.smallestMargin);
        QCOMPARE(r.worst->frequency, at);
        if (std::isinf(by)) {
            QVERIFY(std::isinf(r.worst->by));
            QVERIFY(std::isnan(r.worst->value));
        } else {
            QVERIFY2(std::abs(r.worst->by - by) < 1e-9, qPrintable(QString::number(r.worst->by)));
            // Compared exactly: by must be the value minus the limit for an upper violation and
            // the limit minus the value for a lower one, with no other rounding.
            QCOMPARE(r.worst->by, r.worst->upper ? r.worst->value - r.worst->limit
                                                 : r.worst->limit - r.worst->value);
        }
    } else if (checked > 0) {
        QVERIFY(!r.worst);
        QVERIFY(r.smallestMargin);
        QCOMPARE(r.smallestMargin->frequency, at);
        QVERIFY2(std::abs(r.smallestMargin->by - by) < 1e-9,
                 qPrintable(QString::number(r.smallestMargin->by)));
    } else {
        QVERIFY2(r.note.startsWith(QLatin1String("nothing checked")), qPrintable(r.note));
    }
}

// LimitAt's last argument says whether the line is read as an upper limit. Two points at the same
// frequency make a step; there the upper reading takes the smaller value, 90, and the lower
// reading the larger, 95. Outside the line's frequencies there is no limit.
void AnalysisLimits::limitAtStepsAndBreaks() {
    // A step at 1 kHz from 95 to 90: at the step the stricter value of each line.
    const Points upper{{100, 95}, {1000, 95}, {1000, 90}, {10000, 90}};
    QCOMPARE(orvr::LimitAt(upper, 1000, true), std::optional<double>(90));
    QCOMPARE(orvr::LimitAt(upper, 1000, false), std::optional<double>(95));
    QCOMPARE(orvr::LimitAt(upper, 999, true), std::optional<double>(95));
    QCOMPARE(orvr::LimitAt(upper, 99, true), std::nullopt);
    QCOMPARE(orvr::LimitAt(upper, 10001, true), std::nullopt);
    const Points broken{{100, 95}, {200, kNan}, {400, 90}};
    // 150 Hz lies between 100 Hz and the nan at 200 Hz, so the break leaves it without a limit,
    // while 400 Hz, a real line point, gives 90.
    QCOMPARE(orvr::LimitAt(broken, 150, true), std::nullopt);
    QCOMPARE(orvr::LimitAt(broken, 400, true), std::optional<double>(90));
    // The check reads the step the same way.
    const ChannelReport r =
        orvr::CheckLines(lines(upper, {}), {{1000, 92}}, nullptr, false, std::nullopt, true);
    QVERIFY(!r.pass);
    QCOMPARE(r.worst->limit, 90.0);
}

// Long curves take the check's short way between line points; judged one point at a time
// through LimitAt they must give the same counts, worst point and margin.
void AnalysisLimits::denseCurveAgainstPointByPoint() {
    // 3000 points from 15 Hz, each 0.3% above the last, so the curve runs past the lines at both
    // ends; one point is nan and the sine of ±4 around 90 crosses the upper line.
    Points curve;
    for (int i = 0; i < 3000; ++i) {
        const double f = 15 * std::pow(1.003, i);
        curve.emplace_back(f, 90 + 4 * std::sin(i * 0.05) + (i == 1234 ? kNan : 0));
    }
    Points upper;
    Points lower;
    for (int i = 0; i < 40; ++i) {
        const double f = 20 * std::pow(1.2, i);
        // A nan in the upper line makes a break where only the lower line applies, and the extra
        // point at the same frequency makes a step down to 92.8.
        upper.emplace_back(f, i == 17 ? kNan : 93.5 + (i % 5) * 0.4);
        lower.emplace_back(f, 86.5 - (i % 3) * 0.3);
        if (i == 25) {
            upper.emplace_back(f, 92.8);  // a step
        }
    }
    // In the relative run the reference value is added to both limits, and points outside its 30
    // Hz .. 30 kHz are skipped.
    const Points reference{{30, -0.5}, {500, 0.5}, {4000, -0.25}, {30000, 0.25}};
    for (const bool relative : {false, true}) {
        const ChannelReport r =
            orvr::CheckLines(lines(upper, lower), curve, relative ? &reference : nullptr, relative,
                             std::nullopt, true);
        // The point-by-point rule: a point counts when any limit applies; by is the larger of its
        // overshoot above the upper and below the lower, with -1e300 for an absent side and
        // infinity for nan; by > 0 fails, otherwise -by is a margin.
        int checked = 0;
        int failing = 0;
        double worstBy = 0;
        double worstAt = 0;
        double margin = std::numeric_limits<double>::infinity();
        for (const QPointF& p : curve) {
            std::optional<double> up = orvr::LimitAt(upper, p.x(), true);
            std::optional<double> lo = orvr::LimitAt(lower, p.x(), false);
            if (relative) {
                if (p.x() < 30 || p.x() > 30000) {
                    continue;
                }
                const double ref = SlowAlongLog(reference, p.x());
                up = up ? std::optional<double>(*up + ref) : std::nullopt;
                lo = lo ? std::optional<double>(*lo + ref) : std::nullopt;
            }
            if (!up && !lo) {
                continue;
            }
            ++checked;
            const double by = std::isnan(p.y())
                                  ? std::numeric_limits<double>::infinity()
                                  : std::max(up ? p.y() - *up : -1e300, lo ? *lo - p.y() : -1e300);
            if (by > 0) {
                ++failing;
                if (by > worstBy) {
                    worstBy = by;
                    worstAt = p.x();
                }
            } else {
                margin = std::min(margin, -by);
            }
        }
        // Makes sure the data really has failures and many more passing points than failing ones,
        // so the comparison means something.
        QVERIFY(failing > 0 && checked > failing + 100);
        QCOMPARE(r.checkedPoints, checked);
        QCOMPARE(r.failingPoints, failing);
        QCOMPARE(r.worst->frequency, worstAt);
        // Without the failing points the same curve passes with the same smallest margin.
        Points passing;
        // Drops nan and failing points; in the relative run points outside the reference are kept,
        // as the check never judges them.
        for (const QPointF& p : curve) {
            if (std::isnan(p.y())) {
                continue;
            }
            std::optional<double> up = orvr::LimitAt(upper, p.x(), true);
            std::optional<double> lo = orvr::LimitAt(lower, p.x(), false);
            const double ref = relative ? SlowAlongLog(reference, p.x()) : 0.0;
            if (relative && (p.x() < 30 || p.x() > 30000)) {
                passing.push_back(p);
                continue;
            }
            if ((!up || p.y() <= *up + ref) && (!lo || p.y() >= *lo + ref)) {
                passing.push_back(p);
            }
        }
        const ChannelReport pass =
            orvr::CheckLines(lines(upper, lower), passing, relative ? &reference : nullptr,
                             relative, std::nullopt, true);
        QVERIFY(pass.pass);
        // Every dropped point was counted failing, so exactly the failing count disappears from
        // the checked points.
        QCOMPARE(pass.checkedPoints, checked - failing);
        QVERIFY(std::abs(pass.smallestMargin->by - margin) < 1e-9);
    }
}

// Floating moves the curve by one shift so that at a frequency, or over a band, it matches the
// middle of the band between the lines, then checks the moved curve.
void AnalysisLimits::floating_data() {
    QTest::addColumn<Points>("curve");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<bool>("pass");
    // Band: upper 100 -> 110, lower 90 -> 100 from 100 Hz to 10 kHz: middle 95 -> 105.
    QTest::newRow("at 1 kHz: 12 dB too loud, shape right")
        << Points{{100, 107}, {1000, 112}, {10000, 117}} << 1000.0 << 1000.0 << true;
    // Along log f the curve is 85 at 1 kHz against a middle of 100: shifted by 15 it becomes 95 ..
    // 105, the middle itself.
    QTest::newRow("at 1 kHz between curve points, along log f")
        << Points{{100, 80}, {10000, 90}} << 1000.0 << 1000.0 << true;
    // Shifted by -12 the top point is 111, 1 above the upper 110.
    QTest::newRow("at 1 kHz: shape off by 6 dB at the top")
        << Points{{100, 107}, {1000, 112}, {10000, 123}} << 1000.0 << 1000.0 << false;
    QTest::newRow("over a band of unequal levels")
        << Points{{100, 60}, {500, 70}, {1000, 80}, {2000, 70}, {10000, 75}} << 500.0 << 2000.0
        << false;
    // The middle at 3 kHz is 95 + 10·log2(30)/log2(100) = 102.3856, so every curve point lies 10
    // under the middle and a shift of 10 puts it exactly there.
    QTest::newRow("over a band, shape right")
        << Points{{100, 85}, {1000, 90}, {3000, 92.3856}, {10000, 95}} << 300.0 << 5000.0 << true;
}

void AnalysisLimits::floating() {
    QFETCH(Points, curve);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(bool, pass);
    const ChannelLimits band = lines({{100, 100}, {10000, 110}}, {{100, 90}, {10000, 100}});
    // The middle of the band, 95 at 100 Hz to 105 at 10 kHz, straight along log2 f.
    auto middle = [](double f) { return 95 + 10 * std::log2(f / 100) / std::log2(100); };
    // The slow reference: the middle's power mean less the curve's over the band's points.
    double expected = 0;
    // At one frequency the shift is the middle there minus the curve read along log f; over a band
    // it is a power mean of the middle at the curve's points inside the band minus the power mean
    // of those points' values.
    if (from == to) {
        expected = middle(from) - SlowAlongLog(curve, from);
    } else {
        std::vector<double> mids;
        std::vector<double> values;
        for (const QPointF& p : curve) {
            if (p.x() >= from && p.x() <= to) {
                mids.push_back(middle(p.x()));
                values.push_back(p.y());
            }
        }
        expected = powerMean(mids) - powerMean(values);
    }
    // At one frequency no mean is taken, so levels and plain values must give the same shift;
    // bands as plain values are checked below.
    for (const bool level : {true, false}) {
        if (!level && from != to) {
            continue;
        }
        const ChannelReport r =
            orvr::CheckLines(band, curve, nullptr, false, Floating{from, to}, level);
        QVERIFY(r.shift);
        QVERIFY2(std::abs(*r.shift - expected) < 1e-9,
                 qPrintable(QString::number(*r.shift) + " != " + QString::number(expected)));
        QCOMPARE(r.pass, pass);
        // Every row's curve lies within 100 Hz .. 10 kHz, so all its points are checked.
        QCOMPARE(r.checkedPoints, static_cast<int>(curve.size()));
    }
    // Not levels: plain means over the band.
    if (from != to) {
        const ChannelReport plain =
            orvr::CheckLines(band, curve, nullptr, false, Floating{from, to}, false);
        double mids = 0;
        double values = 0;
        int n = 0;
        for (const QPointF& p : curve) {
            if (p.x() >= from && p.x() <= to) {
                mids += middle(p.x());
                values += p.y();
                ++n;
            }
        }
        // The band rows each have curve points inside the band, so n is never zero here.
        QVERIFY(std::abs(*plain.shift - (mids - values) / n) < 1e-9);
    }
}

// The curve starts at 2 kHz, so there is no value at 1 kHz to float by: no shift, a fail, and a
// note naming the frequency.
void AnalysisLimits::floatingWithoutCurveValueFails() {
    const ChannelLimits band = lines(flat(100, 10000, 100), flat(100, 10000, 90));
    const ChannelReport r = orvr::CheckLines(band, {{2000, 95}, {5000, 95}}, nullptr, false,
                                             Floating{1000, 1000}, true);
    QVERIFY(!r.pass);
    QVERIFY(!r.shift);
    QVERIFY2(r.note.contains(QLatin1String("1000 Hz")), qPrintable(r.note));
}

void AnalysisLimits::relative_data() {
    QTest::addColumn<Points>("curve");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<double>("worstAt");
    // The reference rises from 80 at 100 Hz to 100 at 10 kHz (90 at 1 kHz along log f);
    // the band is +-2 around it.
    QTest::newRow("1.9 above the reference passes")
        << Points{{100, 81.9}, {1000, 91.9}, {10000, 101.9}} << true << 0.0;
    // The reference is 90 at 1 kHz, so the upper limit is 92 and 92.1 is 0.1 over; relative()
    // expects 0.1 for every failing row.
    QTest::newRow("2.1 above at 1 kHz, between reference points, fails")
        << Points{{100, 81.9}, {1000, 92.1}, {10000, 101.9}} << false << 1000.0;
    // At 10 kHz the lower limit is 100 - 2 = 98, and 97.9 is 0.1 under it.
    QTest::newRow("2.1 below at 10 kHz fails")
        << Points{{100, 80}, {10000, 97.9}} << false << 10000.0;
    QTest::newRow("outside the reference nothing is checked")
        << Points{{20, 200}, {50, 0}} << true << 0.0;
}

// The offsets ±2 cover 20 Hz .. 20 kHz, and each is added to the reference's value at the curve's
// frequency.
void AnalysisLimits::relative() {
    QFETCH(Points, curve);
    QFETCH(bool, pass);
    QFETCH(double, worstAt);
    const Points reference{{100, 80}, {10000, 100}};
    // Offsets wider than the reference: it is the reference's range that limits.
    const ChannelLimits offsets = lines(flat(20, 20000, 2), flat(20, 20000, -2));
    const ChannelReport r = orvr::CheckLines(offsets, curve, &reference, true, std::nullopt, true);
    QCOMPARE(r.pass, pass);
    if (!pass) {
        QCOMPARE(r.worst->frequency, worstAt);
        QVERIFY(std::abs(r.worst->by - 0.1) < 1e-9);
    }
    // Only the row lying wholly below 100 Hz checks nothing and must say why with a note about the
    // reference.
    if (curve.front().x() < 100 && curve.back().x() < 100) {
        QCOMPARE(r.checkedPoints, 0);
        QVERIFY2(r.note.contains(QLatin1String("reference")), qPrintable(r.note));
    }
}

// The same reference object changed in place between checks, and back: each check judges
// against the reference as it is then.
void AnalysisLimits::relativeFollowsAChangedReference() {
    // The reference is passed by pointer; with shift -1 its 10 kHz end is 99, making it 89.5 at 1
    // kHz, so 91.9 exceeds 91.5. The last pass, back at 0, shows no earlier reading is kept.
    Points reference{{100, 80}, {10000, 100}};
    const ChannelLimits offsets = lines(flat(20, 20000, 2), flat(20, 20000, -2));
    const Points curve{{100, 81.9}, {1000, 91.9}, {10000, 101.9}};
    for (const double shift : {0.0, -1.0, 0.0}) {
        reference[1].setY(100 + shift);
        const ChannelReport r =
            orvr::CheckLines(offsets, curve, &reference, true, std::nullopt, true);
        QCOMPARE(r.pass, shift == 0.0);
        QCOMPARE(r.checkedPoints, 3);
    }
}

// unitLine and kindLine are the source-file line numbers that prefix errors about the unit and
// about the kind of set; channel 0 holds the lines for every channel without its own.
void AnalysisLimits::setRulesAndErrors() {
    LimitSet set;
    set.unit = QStringLiteral("dB SPL");
    set.source = QStringLiteral("band.json");
    set.unitLine = 4;
    set.kindLine = 5;
    ChannelLimits all = lines(flat(100, 10000, 95), flat(100, 10000, 85));
    all.channel = 0;
    ChannelLimits two = lines(flat(100, 10000, 80), {});
    two.channel = 2;
    set.channels = {all, two};

    const Points good{{100, 90}, {10000, 90}};
    const Points missing;
    // Channel 2 has lines of its own and fails them; channel 3 takes those for all; a
    // channel named but without a curve fails.
    const orvr::LimitsReport r = orvr::CheckLimits(set, {{1, "dB SPL", &good, nullptr},
                                                         {2, "dB SPL", &good, nullptr},
                                                         {3, "", &good, nullptr},
                                                         {4, "dB SPL", &missing, nullptr}});
    QCOMPARE(r.channels.size(), size_t(4));
    QVERIFY(r.channels[0].pass);
    QVERIFY(!r.channels[1].pass);
    // Channel 2 fails against its own upper 80, not against the 95 of the lines for every channel.
    QCOMPARE(r.channels[1].worst->limit, 80.0);
    QVERIFY(r.channels[2].pass);
    QCOMPARE(r.channels[2].unit, QStringLiteral("dB SPL"));
    QVERIFY(!r.channels[3].pass);
    QVERIFY(!r.channels[3].hasCurve);
    QVERIFY(!r.pass);

    // A set for channel 2 only leaves channel 1 unchecked, which does not fail the set.
    LimitSet only2 = set;
    // Channel 1 has no lines here, so it is reported with no checked points and a note, yet the
    // set passes.
    only2.channels = {lines(flat(100, 10000, 95), {})};
    only2.channels[0].channel = 2;
    const orvr::LimitsReport r2 =
        orvr::CheckLimits(only2, {{1, "dB SPL", &good, nullptr}, {2, "dB SPL", &good, nullptr}});
    QVERIFY(r2.pass);
    QCOMPARE(r2.channels[0].checkedPoints, 0);
    QVERIFY(!r2.channels[0].note.isEmpty());

    // A curve in another unit is refused with a LimitsError whose text starts with the source and
    // unitLine and names the unit.
    try {
        orvr::CheckLimits(set, {{1, "Ohm", &good, nullptr}});
        QFAIL("a curve in another unit was checked");
    } catch (const LimitsError& e) {
        QVERIFY2(e.text.startsWith(QLatin1String("band.json:4: ")), qPrintable(e.text));
        QVERIFY2(e.text.contains(QLatin1String("Ohm")), qPrintable(e.text));
    }
    set.relative = true;
    // A relative set needs a reference for each curve; without one the error starts with the
    // source and kindLine and names the channel.
    try {
        orvr::CheckLimits(set, {{1, "dB SPL", &good, nullptr}});
        QFAIL("a relative set was checked without reference");
    } catch (const LimitsError& e) {
        QVERIFY2(e.text.startsWith(QLatin1String("band.json:5: ")), qPrintable(e.text));
        QVERIFY2(e.text.contains(QLatin1String("channel 1")), qPrintable(e.text));
    }
}

void AnalysisLimits::learn_data() {
    QTest::addColumn<bool>("level");
    // The half-width of the learned band is k times the spread of the curves, or m if that is
    // larger.
    QTest::addColumn<double>("k");
    QTest::addColumn<double>("m");
    QTest::addColumn<bool>("withReference");
    QTest::newRow("levels, k = 3") << true << 3.0 << 1.0 << false;
    QTest::newRow("levels, m wins") << true << 3.0 << 4.5 << false;
    QTest::newRow("plain values, k = 2") << false << 2.0 << 1.0 << false;
    QTest::newRow("k = 0: m alone") << false << 0.0 << 0.5 << false;
    QTest::newRow("relative to a reference") << true << 3.0 << 1.0 << true;
}

void AnalysisLimits::learn() {
    QFETCH(bool, level);
    QFETCH(double, k);
    QFETCH(double, m);
    QFETCH(bool, withReference);
    // The first runs 100 Hz .. 10 kHz; the others start later and end earlier, on other
    // frequencies: the lines lie on the first's frequencies within 200 Hz .. 8 kHz.
    const Points a{{100, 90}, {200, 90}, {1000, 91}, {4000, 92}, {8000, 90}, {10000, 90}};
    const Points b{{150, 91}, {250, 91}, {500, 91.5}, {2000, 92.5}, {9000, 91}};
    const Points c{{200, 92}, {800, 92.5}, {8000, 92}, {20000, 92}};
    const Points reference{{100, 80}, {10000, 80}};
    const ChannelLimits learned =
        orvr::LearnLimits({&a, &b, &c}, level, {k, m}, withReference ? &reference : nullptr);
    // The first curve has four points in the range all three cover: 10 kHz lies past the second
    // curve's end at 9 kHz and 100 Hz before the third's start at 200 Hz.
    QCOMPARE(learned.upper.size(), size_t(4));
    QCOMPARE(learned.lower.size(), size_t(4));
    const std::vector<double> at{200, 1000, 4000, 8000};
    for (size_t i = 0; i < at.size(); ++i) {
        const double f = at[i];
        std::vector<double> v;
        for (const Points* p : {&a, &b, &c}) {
            // Each curve is read along log f at the first curve's frequencies.
            v.push_back(SlowAlongLog(*p, f));
        }
        // Levels are averaged as power, plain values arithmetically. The spread is always the
        // sample standard deviation over three values, n - 1 = 2, around the arithmetic mean. The
        // flat reference at 80 is subtracted, so learned lines are offsets from it.
        const double mean = level ? powerMean(v) : (v[0] + v[1] + v[2]) / 3;
        const double arith = (v[0] + v[1] + v[2]) / 3;
        double sq = 0;
        for (double x : v) {
            sq += (x - arith) * (x - arith);
        }
        const double half = std::max(k * std::sqrt(sq / 2), m);
        const double offset = withReference ? 80 : 0;
        QCOMPARE(learned.upper[i].x(), f);
        QVERIFY(std::abs(learned.upper[i].y() - (mean + half - offset)) < 1e-9);
        QVERIFY(std::abs(learned.lower[i].y() - (mean - half - offset)) < 1e-9);
    }
    // With k >= 2 the band holds each of three curves where it was learned: the first
    // passes its own lines at every point they cover.
    if (k >= 2) {
        // Only the first curve's four points at the learned frequencies lie within the lines,
        // hence four checked.
        const ChannelReport r = orvr::CheckLines(learned, a, withReference ? &reference : nullptr,
                                                 withReference, std::nullopt, level);
        QVERIFY(r.pass);
        QCOMPARE(r.checkedPoints, 4);
    }
}

void AnalysisLimits::learnRejects() {
    const Points a{{100, 90}, {200, 90}};
    const Points far{{1000, 90}, {2000, 90}};
    const Points empty{{100, kNan}};
    // Refused: no curves, curves with no range in common, and a curve whose only point is nan at
    // 100 Hz.
    for (const auto& curves :
         std::vector<std::vector<const Points*>>{{}, {&a, &far}, {&a, &empty}}) {
        bool thrown = false;
        try {
            orvr::LearnLimits(curves, true, {});
        } catch (const LimitsError&) {
            thrown = true;
        }
        QVERIFY(thrown);
    }
    bool thrown = false;
    try {
        // One curve with a k of -1 is refused too.
        orvr::LearnLimits({&a}, true, {-1, 1});
    } catch (const LimitsError&) {
        thrown = true;
    }
    QVERIFY(thrown);
}

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(AnalysisLimits)
#include "tst_analysis_limits.moc"
