// What the chart model draws of the measured points: correction, smoothing, difference,
// kept until the points or the settings change, and read by the readout and markers.
#include <QtTest>
#include <cmath>
#include <limits>

#include "analysis/calibration.h"
#include "analysis/curvemath.h"
#include "analysis/smoothing.h"
#include "chart/chartmodel.h"
#include "chart/markers.h"
#include "chart/readout.h"

using namespace orvr;

namespace {

// A ragged response: 2 dB up and down from point to point over a slope, log-spaced.
std::vector<QPointF> Ragged(double level = 80, int count = 300) {
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i) {
        const double f = 20 * std::pow(1000.0, double(i) / (count - 1));
        points.emplace_back(f, level + 3 * std::log10(f) + (i % 2 == 0 ? 2 : -2));
    }
    return points;
}

Calibration Correction(std::vector<QPointF> points, double sensitivity = 0) {
    Calibration c;
    c.points = std::move(points);
    c.sensitivity = sensitivity;
    c.name = QStringLiteral("mic.txt");
    return c;
}

// Equal to 1e-9 in every point, frequencies included.
bool Same(const std::vector<QPointF>& a, const std::vector<QPointF>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].x() - b[i].x()) > 1e-9 || std::abs(a[i].y() - b[i].y()) > 1e-9) {
            return false;
        }
    }
    return true;
}

OverlayCurve Overlay(int channel, std::vector<QPointF> points, const QString& unit) {
    OverlayCurve o;
    o.channel = channel;
    o.points = std::move(points);
    o.unit = unit;
    o.label = QStringLiteral("M1 Ch%1").arg(channel + 1);
    return o;
}

}  // namespace

class ChartSmoothing : public QObject {
    Q_OBJECT
  private slots:
    void smoothsLiveAndOverlaysByTheirUnit_data();
    void smoothsLiveAndOverlaysByTheirUnit();
    void followsNewPointsSettingsAndUnit();
    void correctionOnTheChannelsLevelsOnly();
    void correctionThenSmoothingThenDifference();
    void rangesReadoutAndMarkersReadWhatIsDrawn();
    void derivedRangesAsOfTheDrawnPoints_data();
    void derivedRangesAsOfTheDrawnPoints();
};

void ChartSmoothing::smoothsLiveAndOverlaysByTheirUnit_data() {
    QTest::addColumn<Smoothing>("smoothing");
    QTest::addColumn<QString>("unit");
    QTest::newRow("1/6 dB") << Smoothing::Fraction(6) << QStringLiteral("dB SPL");
    QTest::newRow("1/1 dB") << Smoothing::Fraction(1) << QStringLiteral("dBV");
    QTest::newRow("1/24 Ohm") << Smoothing::Fraction(24) << QStringLiteral("Ohm");
    QTest::newRow("variable dB") << Smoothing::Variable() << QStringLiteral("dB SPL");
    QTest::newRow("1/3 no unit") << Smoothing::Fraction(3) << QString();
}

void ChartSmoothing::smoothsLiveAndOverlaysByTheirUnit() {
    QFETCH(Smoothing, smoothing);
    QFETCH(QString, unit);
    ChartModel m;
    const std::vector<QPointF> raw = Ragged();
    m.setLegendText(0, unit.isEmpty() ? QStringLiteral("no data") : unit);
    m.addPoints(0, raw);
    m.setOverlays({Overlay(0, Ragged(70), unit)});
    QSignalSpy changed(&m, &ChartModel::changed);

    m.setSmoothing(smoothing);
    QCOMPARE(changed.count(), 1);
    QVERIFY(Same(m.drawnPoints(0), Smooth(raw, smoothing, unit)));
    // The smoothing changes what is drawn, never what was measured.
    QVERIFY(Same(m.series(0).points, raw));
    QVERIFY(!Same(m.drawnPoints(0), raw));
    const std::vector<ShownCurve> shown = m.shownCurves();
    // Six live series (shown though empty), then the overlay.
    QCOMPARE(shown.size(), std::size_t(7));
    QCOMPARE(shown[0].points, &m.drawnPoints(0));
    QVERIFY(Same(*shown[6].points, Smooth(Ragged(70), smoothing, unit)));
    QVERIFY(Same(m.overlays()[0].points, Ragged(70)));

    // The same setting again is no change; none gives the measured points back.
    m.setSmoothing(smoothing);
    QCOMPARE(changed.count(), 1);
    m.setSmoothing(Smoothing::None());
    QVERIFY(Same(m.drawnPoints(0), raw));
    QVERIFY(Same(*m.shownCurves()[6].points, Ragged(70)));
}

void ChartSmoothing::followsNewPointsSettingsAndUnit() {
    ChartModel m;
    m.setLegendText(1, QStringLiteral("dB SPL"));
    m.setSmoothing(Smoothing::Fraction(6));
    // A readout after the setting: what is drawn is made from the new points.
    m.addPoints(1, Ragged(80));
    QVERIFY(Same(m.drawnPoints(1), Smooth(Ragged(80), Smoothing::Fraction(6), true)));
    m.clearPoints(1);
    QVERIFY(m.drawnPoints(1).empty());
    m.addPoints(1, Ragged(60));
    QVERIFY(Same(m.drawnPoints(1), Smooth(Ragged(60), Smoothing::Fraction(6), true)));
    // Switching widths back and forth never leaves an older curve behind.
    for (const Smoothing s :
         {Smoothing::Fraction(1), Smoothing::Variable(), Smoothing::Fraction(6)}) {
        m.setSmoothing(s);
        QVERIFY2(Same(m.drawnPoints(1), Smooth(Ragged(60), s, true)), qPrintable(SmoothingName(s)));
    }
    // The unit decides how it is averaged: a curve that turns out to be in Ohm is
    // smoothed plainly from then on.
    m.setLegendText(1, QStringLiteral("Ohm"));
    QVERIFY(Same(m.drawnPoints(1), Smooth(Ragged(60), Smoothing::Fraction(6), false)));
    QVERIFY(!Same(m.drawnPoints(1), Smooth(Ragged(60), Smoothing::Fraction(6), true)));
}

void ChartSmoothing::correctionOnTheChannelsLevelsOnly() {
    ChartModel m;
    const std::vector<QPointF> raw = Ragged();
    for (int i : {0, 1, 2}) {
        m.setLegendText(i, i == 2 ? QStringLiteral("Ohm") : QStringLiteral("dB SPL"));
        m.addPoints(i, raw);
    }
    m.setOverlays(
        {Overlay(0, raw, QStringLiteral("dB SPL")), Overlay(1, raw, QStringLiteral("dB SPL"))});
    // A rising correction with a sensitivity: channel 1's and channel 3's.
    const Calibration cal = Correction({{100, 1}, {1000, 3}, {10000, -2}}, -1.5);
    m.setCorrection(0, cal);
    m.setCorrection(2, cal);
    QCOMPARE(m.correctionSummary(), QStringLiteral("Ch1 mic.txt; Ch3 mic.txt"));

    const std::vector<ShownCurve> shown = m.shownCurves();
    for (std::size_t k = 0; k < raw.size(); ++k) {
        const double f = raw[k].x();
        QCOMPARE((*shown[0].points)[k].y(), raw[k].y() - CorrectionAt(cal, f));
        // Channel 2 has none; channel 3's is in dB, its curve in Ohm: left alone.
        QCOMPARE((*shown[1].points)[k].y(), raw[k].y());
        QCOMPARE((*shown[2].points)[k].y(), raw[k].y());
        // Overlays go with their channel.
        QCOMPARE((*shown[6].points)[k].y(), raw[k].y() - CorrectionAt(cal, f));
        QCOMPARE((*shown[7].points)[k].y(), raw[k].y());
    }
    QVERIFY(Same(m.series(0).points, raw));

    m.setCorrection(0, std::nullopt);
    m.setCorrection(2, std::nullopt);
    QVERIFY(m.correctionSummary().isEmpty());
    QVERIFY(Same(m.drawnPoints(0), raw));
}

void ChartSmoothing::correctionThenSmoothingThenDifference() {
    ChartModel m;
    const QString unit = QStringLiteral("dB SPL");
    const std::vector<QPointF> a = Ragged(80);
    std::vector<QPointF> b = Ragged(70, 150);  // the reference on other frequencies
    m.setLegendText(0, unit);
    m.addPoints(0, a);
    const Calibration cal = Correction({{50, 6}, {5000, -6}});
    const Smoothing s = Smoothing::Fraction(3);
    m.setCorrection(0, cal);
    m.setSmoothing(s);
    DifferenceReference ref;
    ref.name = QStringLiteral("M1");
    ref.curves[0] = b;
    m.setDifferenceReference(ref);

    // The reference goes through its channel's correction and the smoothing too, so a
    // correction that is the same on both drops out of the difference.
    const std::vector<QPointF> expected = Difference(Smooth(ApplyCalibration(a, cal), s, unit),
                                                     Smooth(ApplyCalibration(b, cal), s, unit));
    QVERIFY(!expected.empty());
    QVERIFY(Same(m.drawnPoints(0), expected));
    // The order matters: smoothing after the correction is not smoothing before it.
    QVERIFY(!Same(m.drawnPoints(0), Difference(ApplyCalibration(Smooth(a, s, unit), cal),
                                               ApplyCalibration(Smooth(b, s, unit), cal))));

    // Taken against itself, every smoothed and corrected point is 0.
    ref.curves[0] = a;
    m.setDifferenceReference(ref);
    QCOMPARE(m.drawnPoints(0).size(), a.size());
    for (const QPointF& p : m.drawnPoints(0)) {
        QVERIFY(std::abs(p.y()) < 1e-9);
    }
    m.setDifferenceReference(std::nullopt);
    QVERIFY(Same(m.drawnPoints(0), Smooth(ApplyCalibration(a, cal), s, unit)));
}

void ChartSmoothing::rangesReadoutAndMarkersReadWhatIsDrawn() {
    ChartModel m;
    const QString unit = QStringLiteral("dB SPL");
    m.setLegendText(0, unit);
    m.addPoints(0, Ragged(80));
    const double rawTop = m.left().max();
    const double x = m.series(0).points[151].x();  // a point 2 dB above the trend
    const auto reading = [&m, x] { return ReadingsAt(m, x).at(0).value; };
    QCOMPARE(reading(), m.series(0).points[151].y());

    m.setSmoothing(Smoothing::Fraction(1));
    const double smoothed = m.drawnPoints(0)[151].y();
    QVERIFY(std::abs(smoothed - m.series(0).points[151].y()) > 1);
    QCOMPARE(reading(), smoothed);
    // The automatic range follows the smoothed curve, which no longer reaches the peaks.
    QVERIFY(m.left().max() < rawTop);

    MarkerSet markers;
    markers.pin(x);
    const MarkerTable table = TabulateMarkers(m, markers);
    QCOMPARE(table.rows.size(), std::size_t(1));
    // The cell's number, whatever unit follows it.
    const QString cell = table.rows[0].cells.at(1);
    bool ok = false;
    const double shown = cell.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    QVERIFY2(ok, qPrintable(cell));
    QVERIFY2(std::abs(shown - smoothed) <= 0.05, qPrintable(cell));
}

void ChartSmoothing::derivedRangesAsOfTheDrawnPoints_data() {
    QTest::addColumn<std::vector<QPointF>>("overlay");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto with = [](std::size_t at, QPointF p) {
        std::vector<QPointF> points = Ragged(40);
        points[at] = p;
        return points;
    };
    // The overlay reaches below and beyond the live curve (and starts lower), so it sets
    // the ranges.
    QTest::newRow("every point drawable") << Ragged(40);
    QTest::newRow("a nan value") << with(100, {200, nan});
    QTest::newRow("an infinite value at the top end") << with(299, {30000, inf});
    QTest::newRow("an infinite frequency") << with(299, {inf, 60});
    QTest::newRow("a frequency at 0") << with(0, {0, 10});
    QTest::newRow("out of order") << with(0, {100, 10});
    QTest::newRow("a single point") << std::vector<QPointF>{{300, 10}};
}

// However the model ranges a derived curve, the axes come out as for the same points
// measured.
void ChartSmoothing::derivedRangesAsOfTheDrawnPoints() {
    QFETCH(std::vector<QPointF>, overlay);
    const QString unit = QStringLiteral("dB SPL");
    ChartModel derived;
    derived.setLegendText(0, unit);
    const std::vector<QPointF> live = Ragged(80, 100);
    derived.addPoints(0, std::vector<QPointF>(live.begin() + 10, live.end()));
    derived.setOverlays({Overlay(0, overlay, unit)});
    derived.setSmoothing(Smoothing::Fraction(3));
    const std::vector<ShownCurve> shown = derived.shownCurves();
    QCOMPARE(int(shown.size()), kSeriesCount + 1);

    ChartModel measured;
    measured.setLegendText(0, unit);
    measured.addPoints(0, *shown.front().points);
    measured.setOverlays({Overlay(0, *shown.back().points, unit)});
    for (const auto& [a, b] : {std::pair(&derived.bottom(), &measured.bottom()),
                               std::pair(&derived.left(), &measured.left())}) {
        QCOMPARE(a->min(), b->min());
        QCOMPARE(a->max(), b->max());
    }
}

QTEST_MAIN(ChartSmoothing)
#include "tst_chart_smoothing.moc"
