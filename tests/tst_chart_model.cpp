/*
 * Unit tests for the chart's axis rules and its data model, run without a GUI. Axis tests build a
 * manual axis through MakeAxis, apply one change inside Refusal and compare any AxisError text
 * with the expected row. Model tests feed points through addPoint or addPoints and check the
 * stored order, legend strings, automatic ranges and how many changed signals are emitted. Each
 * slot builds its own ChartModel or Axis, so no state passes between tests.
 */
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "chart/axis.h"
#include "chart/chartmodel.h"
#include "link/errors.h"

using namespace orvr;

namespace {

// Builds a manual axis from the 0 to 0 start. Max is raised to at least 0 before min is set, so
// neither limit ever crosses the other on the way: for 10 to 100 it sets max 100, min 10, max 100;
// for -50 to -5 it sets max 0, min -50, then max -5.
Axis MakeAxis(double min, double max, bool log) {
    Axis a;
    a.setAutomatic(false);
    a.setLogarithmic(log);  // while still 0 to 0
    a.setMax(std::max(max, 0.0));
    a.setMin(min);
    a.setMax(max);
    return a;
}

// Runs f and returns the text of the AxisError it throws, or an empty string when it throws none;
// any other exception passes through.
QString Refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const AxisError& e) {
        return e.text();
    }
    return {};
}

// Gives X values in stored order, so NaN entries can be checked with std::isnan, since a NaN never
// compares equal in QCOMPARE.
std::vector<double> Xs(const SeriesData& s) {
    std::vector<double> xs;
    for (const QPointF& p : s.points) {
        xs.push_back(p.x());
    }
    return xs;
}

}  // namespace

class ChartModelTest : public QObject {
    Q_OBJECT
  private slots:
    void axisRule_data();
    void axisRule();
    void automaticScaling();
    void drawnRange_data();
    void drawnRange();
    void labelStep_data();
    void labelStep();
    void startState();
    void orderedInsertion();
    void batchMatchesSingleInsertion();
    void nanXStaysOrdered();
    void legendEntries();
    void autoRanges();
    void changedOnEveryChange();
};

void ChartModelTest::axisRule_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("log");
    QTest::addColumn<QString>("op");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("error");

    // Expected error for rows whose change must be accepted.
    const QString none;
    // Equal limits are accepted; a crossing limit or a NaN is refused.
    QTest::newRow("min above max") << 10.0 << 100.0 << false << "min" << 101.0 << kAxisMinError;
    QTest::newRow("min equal max") << 10.0 << 100.0 << false << "min" << 100.0 << none;
    QTest::newRow("min NaN") << 10.0 << 100.0 << false << "min" << qQNaN() << kAxisMinError;
    QTest::newRow("max below min") << 10.0 << 100.0 << false << "max" << 9.0 << kAxisMaxError;
    QTest::newRow("max equal min") << 10.0 << 100.0 << false << "max" << 10.0 << none;
    QTest::newRow("max NaN") << 10.0 << 100.0 << false << "max" << qQNaN() << kAxisMaxError;
    // The log op turns logarithmic on for a nonzero value; any negative limit refuses it, even on
    // an axis that is already logarithmic, while zero limits do not.
    QTest::newRow("log, min negative") << -5.0 << 100.0 << false << "log" << 1.0 << kAxisLogError;
    QTest::newRow("log again, min negative")
        << -5.0 << 100.0 << true << "log" << 1.0 << kAxisLogError;
    QTest::newRow("log, max negative") << -50.0 << -5.0 << false << "log" << 1.0 << kAxisLogError;
    QTest::newRow("log, min zero") << 0.0 << 100.0 << false << "log" << 1.0 << none;
    QTest::newRow("log, both zero") << 0.0 << 0.0 << false << "log" << 1.0 << none;
    // A value of 0 switches back to linear, which negative limits do not block.
    QTest::newRow("linear, min negative") << -5.0 << 100.0 << true << "log" << 0.0 << none;
}

void ChartModelTest::axisRule() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, log);
    QFETCH(QString, op);
    QFETCH(double, value);
    QFETCH(QString, error);

    Axis a = MakeAxis(min, max, log);
    // The change runs inside Refusal so that a thrown AxisError is caught rather than ending the
    // test.
    const QString refusal = Refusal([&] {
        if (op == "min") {
            a.setMin(value);
        } else if (op == "max") {
            a.setMax(value);
        } else {
            a.setLogarithmic(value != 0);
        }
    });
    QCOMPARE(refusal, error);
    // A refused change must leave min, max and the scale exactly as MakeAxis built them.
    if (!error.isEmpty()) {
        QCOMPARE(a.min(), min);
        QCOMPARE(a.max(), max);
        QCOMPARE(a.logarithmic(), log);
    } else if (op == "min") {
        QCOMPARE(a.min(), value);
    } else if (op == "max") {
        QCOMPARE(a.max(), value);
    } else {
        QCOMPARE(a.logarithmic(), value != 0);
    }
    // No setter in this test turns automatic scaling back on.
    QVERIFY(!a.automatic());
}

void ChartModelTest::automaticScaling() {
    Axis a;
    QVERIFY(a.automatic());
    // While automatic, the data range fed here becomes the limits.
    a.setAutoRange(5, 50);
    a.setMin(10);  // a limit does not end automatic scaling
    QVERIFY(a.automatic());
    QCOMPARE(a.min(), 10.0);
    // The next automatic range overwrites the limit set by hand.
    a.setAutoRange(5, 50);
    QCOMPARE(a.min(), 5.0);

    // Zoom sorts its two values, so 40, 20 gives 20 to 40, and ends automatic scaling.
    a.zoom(40, 20);  // a rectangle dragged right to left
    QVERIFY(!a.automatic());
    QCOMPARE(a.min(), 20.0);
    QCOMPARE(a.max(), 40.0);
    a.setAutoRange(0, 1);  // ignored once off
    QCOMPARE(a.min(), 20.0);
    // A zoom with a NaN limit is ignored, so max stays 40.
    a.zoom(qQNaN(), 1);
    QCOMPARE(a.max(), 40.0);
}

void ChartModelTest::drawnRange_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("log");
    QTest::addColumn<double>("drawnMin");
    QTest::addColumn<double>("drawnMax");
    // A log axis draws a limit below 1 as 1, so 0 to 0.5 is drawn as 1 to 1; a linear axis is
    // drawn as set.
    QTest::newRow("log from 0") << 0.0 << 20000.0 << true << 1.0 << 20000.0;
    QTest::newRow("log from 10") << 10.0 << 20000.0 << true << 10.0 << 20000.0;
    QTest::newRow("log 0 to 0") << 0.0 << 0.0 << true << 1.0 << 1.0;
    QTest::newRow("log 0 to 0.5") << 0.0 << 0.5 << true << 1.0 << 1.0;
    QTest::newRow("linear from -5") << -5.0 << 5.0 << false << -5.0 << 5.0;
}

void ChartModelTest::drawnRange() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, log);
    const Axis a = MakeAxis(min, max, log);
    QTEST(a.drawnMin(), "drawnMin");
    QTEST(a.drawnMax(), "drawnMax");
}

void ChartModelTest::labelStep_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("roundedMin");
    // RoundDownToStep floors min to a multiple of the step: -37.3 / 5 = -7.46, floored to -8,
    // gives -40; -100 already lies on a step of 20; 3 with step 100 gives 0.
    QTest::newRow("-37.3 to 12") << -37.3 << 12.0 << 5.0 << -40.0;
    QTest::newRow("-100 to 20") << -100.0 << 20.0 << 20.0 << -100.0;
    QTest::newRow("0.13 to 0.9") << 0.13 << 0.9 << 0.1 << 0.1;
    QTest::newRow("3 to 1003") << 3.0 << 1003.0 << 100.0 << 0.0;
    // A zero span still yields a step: 5 around -37, 1 around 0.
    QTest::newRow("single -37") << -37.0 << -37.0 << 5.0 << -40.0;
    QTest::newRow("single 0") << 0.0 << 0.0 << 1.0 << 0.0;
}

void ChartModelTest::labelStep() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, step);
    QFETCH(double, roundedMin);
    QCOMPARE(LabelStep(min, max), step);
    QCOMPARE(RoundDownToStep(min, step), roundedMin);
}

void ChartModelTest::startState() {
    ChartModel m;
    const uint32_t colors[] = {0xFFFEAEAA, 0xFFBBFFA4, 0xFF067BEE,
                               0xFF09FC6E, 0xFFFC6262, 0xFFE7F79B};
    for (int i = 0; i < kSeriesCount; ++i) {
        const SeriesData& s = m.series(i);
        QCOMPARE(s.name, QStringLiteral("Series%1").arg(i + 1));
        QCOMPARE(s.argb, colors[i]);
        QCOMPARE(s.legendText, QStringLiteral("no data"));
        QVERIFY(s.visible);
        QVERIFY(s.points.empty());
        QCOMPARE(s.lineWidth, 1.0);
    }
    // The bottom axis starts logarithmic and the left one linear, both automatic on an empty 0
    // range.
    QVERIFY(m.bottom().logarithmic());
    QVERIFY(m.bottom().automatic());
    QVERIFY(!m.left().logarithmic());
    QVERIFY(m.left().automatic());
    QCOMPARE(m.bottom().max(), 0.0);
    QCOMPARE(m.left().min(), 0.0);
    QCOMPARE(m.legendEntries(), QStringList(6, QStringLiteral("no data")));
    QVERIFY(m.legendVisible());
    QVERIFY(m.legendSymbolsVisible());
}

void ChartModelTest::orderedInsertion() {
    ChartModel m;
    // Equal X values are told apart by Y, which records their arrival.
    const QPointF arrivals[] = {{1000, 1}, {100, 2}, {100, 3}, {5000, 4}, {1000, 5}, {10, 6}};
    for (const QPointF& p : arrivals) {
        // Each point goes in by ascending X; among equal X it lands after those already there.
        m.addPoint(0, p);
    }
    const std::vector<QPointF> expected = {{10, 6},   {100, 2},  {100, 3},
                                           {1000, 1}, {1000, 5}, {5000, 4}};
    QCOMPARE(m.series(0).points, expected);
    m.clearPoints(0);
    QVERIFY(m.series(0).points.empty());
}

void ChartModelTest::batchMatchesSingleInsertion() {
    std::mt19937 rng(7);
    // A fixed seed of 7 makes all 20 rounds repeatable.
    std::uniform_int_distribution<int> x(0, 40);  // many equal X
    const auto byX = [](QPointF a, QPointF b) { return a.x() < b.x(); };
    for (int round = 0; round < 20; ++round) {
        ChartModel single;
        ChartModel batch;
        int arrival = 0;  // Y tells equal X apart
        // shuffled, sorted but interleaved with what is there, sorted beyond it, shuffled
        for (int part = 0; part < 4; ++part) {
            // Each part holds 0 to 59 points, so empty batches are covered too.
            std::vector<QPointF> points(static_cast<size_t>(rng() % 60));
            for (QPointF& p : points) {
                // Part 2 is shifted by 100 so it lies beyond every X added before it.
                p = QPointF(x(rng) + (part == 2 ? 100 : 0), arrival++);
            }
            if (part == 1 || part == 2) {
                // stable_sort keeps arrival order among equal X, which the model must also keep.
                std::stable_sort(points.begin(), points.end(), byX);
            }
            for (const QPointF& p : points) {
                single.addPoint(2, p);
            }
            batch.addPoints(2, points);
            // After each part, one batch must leave the same points and order as the same points
            // added singly.
            QCOMPARE(batch.series(2).points, single.series(2).points);
        }
    }
}

void ChartModelTest::nanXStaysOrdered() {
    ChartModel m;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN X values go after every number, in arrival order: the later NaN, with Y 1, is last.
    m.addPoints(0, {{5, 0}, {nan, 0}, {1, 0}});
    m.addPoint(0, {3, 0});
    m.addPoint(0, {nan, 1});
    m.addPoint(0, {-1, 0});
    const std::vector<double> xs = Xs(m.series(0));
    QCOMPARE(xs.size(), size_t{6});
    QCOMPARE(std::vector<double>(xs.begin(), xs.begin() + 4), (std::vector<double>{-1, 1, 3, 5}));
    QVERIFY(std::isnan(xs[4]) && std::isnan(xs[5]));
    QCOMPARE(m.series(0).points[5].y(), 1.0);
    // NaN and infinite values do not stretch the automatic ranges
    m.addPoint(0, {std::numeric_limits<double>::infinity(), nan});
    // Only finite X values set the range, here -1 to 5.
    QCOMPARE(m.bottom().min(), -1.0);
    QCOMPARE(m.bottom().max(), 5.0);
}

void ChartModelTest::legendEntries() {
    ChartModel m;
    // An empty legend text shows the series name; any other text is shown as given.
    m.setLegendText(1, QString());
    m.setLegendText(2, QStringLiteral("dBV"));
    QCOMPARE(m.legendEntries(),
             (QStringList{"no data", "Series2", "dBV", "no data", "no data", "no data"}));

    for (int i : {0, 3, 4, 5}) {
        m.setVisible(i, false);
    }
    // Hidden series drop out of both the shown list and the legend.
    QCOMPARE(m.shownSeries(), (std::vector<int>{1, 2}));
    QCOMPARE(m.legendEntries(), (QStringList{"Series2", "dBV"}));

    // With one series shown that has points, the legend lists its points as "x y" in X order,
    // replacing its legend text.
    m.addPoints(2, {{1000, -1.25}, {100, -3.5}, {20000.5, 1e-7}});
    m.setVisible(1, false);
    QCOMPARE(m.shownCount(), 1);
    QCOMPARE(m.legendEntries(), (QStringList{"100 -3.5", "1000 -1.25", "20000.5 1e-07"}));

    m.setVisible(2, false);
    // With nothing shown, the legend is empty.
    QVERIFY(m.legendEntries().isEmpty());
    QCOMPARE(m.shownCount(), 0);
}

void ChartModelTest::autoRanges() {
    ChartModel m;
    // Automatic ranges span all shown series: X 10 from series 1 to 30000.
    m.addPoints(0, {{20, -37.3}, {20000, 12}});
    m.addPoints(1, {{10, 50}, {30000, 60}});
    QCOMPARE(m.bottom().min(), 10.0);
    QCOMPARE(m.bottom().max(), 30000.0);
    QCOMPARE(m.left().min(), -40.0);  // rounded down to a label step of 10
    QCOMPARE(m.left().max(), 60.0);

    m.setVisible(1, false);  // hidden points leave the range
    // Only series 0 remains: X 20 to 20000 and Y up to 12.
    QCOMPARE(m.bottom().min(), 20.0);
    QCOMPARE(m.left().max(), 12.0);

    // A limit set on an automatic axis holds until the range is read again.
    m.bottom().setMin(10);
    QCOMPARE(m.bottom().min(), 10.0);
    // Reading the range again replaces the hand-set 10 with the data's 20.
    m.updateAutoRanges();
    QCOMPARE(m.bottom().min(), 20.0);

    m.clearPoints(0);
    // With no shown points, all four limits fall back to 0.
    QCOMPARE(m.bottom().min(), 0.0);
    QCOMPARE(m.bottom().max(), 0.0);
    QCOMPARE(m.left().min(), 0.0);
    QCOMPARE(m.left().max(), 0.0);

    m.addPoint(0, {50, 5});
    // The zoom stops automatic scaling on the bottom axis only; the left axis still follows the
    // data up to 6.
    m.bottom().zoom(300, 400);
    m.addPoint(0, {60, 6});  // a zoomed axis keeps its range
    QCOMPARE(m.bottom().min(), 300.0);
    QCOMPARE(m.left().max(), 6.0);
}

void ChartModelTest::changedOnEveryChange() {
    ChartModel m;
    // Counts the changed signals the model emits.
    QSignalSpy spy(&m, &ChartModel::changed);
    const std::vector<std::function<void()>> changes = {
        [&] {
            m.addPoint(0, {1, 1});
        },
        [&] {
            m.addPoints(0, {{2, 2}});
        },
        [&] { m.clearPoints(0); },
        [&] { m.setLineWidth(0, 2); },
        [&] { m.setVisible(0, false); },
        [&] { m.setLegendText(0, "x"); },
        [&] { m.setLegendVisible(false); },
        [&] { m.setLegendSymbolsVisible(false); },
        [&] { m.notify(); },
    };
    // Each change in the list must emit exactly one signal.
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        QCOMPARE(spy.count(), static_cast<int>(i + 1));
    }
    // Setting what is already there is no change.
    m.setLineWidth(0, 2);
    m.setVisible(0, false);
    m.setLegendText(0, "x");
    m.clearPoints(0);
    m.addPoints(0, {});
    m.updateAutoRanges();
    QCOMPARE(spy.count(), static_cast<int>(changes.size()));
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(ChartModelTest)
#include "tst_chart_model.moc"
