// Reading values off the chart on the model side: interpolation, peak, formatting, the
// marker panel, zoom and pan arithmetic through the axis rule, and the zoom history.
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>

#include "chart/chartmodel.h"
#include "chart/charttools.h"
#include "chart/markers.h"
#include "chart/navigation.h"
#include "chart/readout.h"

using namespace orvr;

// Registers ViewRanges with Qt's meta-type system so that fitToData_data can hold it in a QTest
// column and fitToData can read it back with QFETCH.
Q_DECLARE_METATYPE(orvr::ViewRanges)

namespace {

// Quiet NaN and infinity are fed in as X values, Y values and inputs to check that every reader
// skips or refuses values that are not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Points = QList<QPointF>;

// The readout functions and ChartModel::addPoints take a std::vector, while the data rows carry a
// QList; this builds the vector from the list's iterator range, keeping the order of the points.
std::vector<QPointF> curve(const Points& p) {
    return {p.begin(), p.end()};
}

// A model with given curves on channels 1.., all other channels empty, and fixed ranges.
struct Chart {
    // Each test builds its own model, so nothing a test changes carries over to another test.
    ChartModel model;
    explicit Chart(std::initializer_list<Points> curves, bool log = true, double xMin = 10,
                   double xMax = 100000, double yMin = -100, double yMax = 100) {
        // Curve k goes to model index k, which the readout names "Ch" k+1; indices with no curve
        // are never given points.
        int i = 0;
        for (const Points& c : curves) {
            model.addPoints(i++, curve(c));
        }
        // By default the X axis is logarithmic, 10 Hz .. 100 kHz, and Y is -100 .. 100;
        // readoutListsShownCurvesInRange works out its value steps from these ranges.
        model.bottom().setLogarithmic(log);
        model.bottom().zoom(xMin, xMax);
        model.left().zoom(yMin, yMax);
    }
};

}  // namespace

// QtTest runs every private slot below as its own test, and runs a slot once per row of the
// "_data" slot that shares its name.
class ChartReadoutTest : public QObject {
    Q_OBJECT
  private slots:
    void curveValueAt_data();
    void curveValueAt();
    void curvePeak_data();
    void curvePeak();
    void formatting_data();
    void formatting();
    void readoutListsShownCurvesInRange();
    void markerSlots();
    void markerPanel();
    void zoomAndPanKeepAnchor_data();
    void zoomAndPanKeepAnchor();
    void refusedRanges_data();
    void refusedRanges();
    void refusedWheelStepChangesNothing();
    void historyOrder();
    void peakMarker();
    void fifthMarkerIsRefused();
    void fitToData_data();
    void fitToData();
};

// Each row reads one curve at one x; with log set, interpolation follows log10 of X, otherwise X
// itself.
void ChartReadoutTest::curveValueAt_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("log");
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("y");  // NaN: present but no value

    const Points line{{100, 0}, {10000, 20}};
    // On a log scale 1000 is halfway between 100 and 10000 (decades 2, 3, 4), so y = 0 + 20 × 0.5
    // = 10.
    QTest::newRow("log: geometric midpoint") << line << 1000.0 << true << true << 10.0;
    // On a linear scale the fraction is (1000 − 100) / (10000 − 100) = 900/9900, about 0.091, so y
    // is about 1.82.
    QTest::newRow("linear: same points") << line << 1000.0 << false << true << 20.0 * 900 / 9900;
    QTest::newRow("at a point") << line << 10000.0 << true << true << 20.0;
    QTest::newRow("below the curve") << line << 99.0 << true << false << 0.0;
    QTest::newRow("above the curve") << line << 10001.0 << false << false << 0.0;
    const Points repeated{{100, 1}, {100, 5}, {200, 7}};
    // When several points share an X, the last of them gives the value there, and interpolation
    // past that X starts from it: at 150 the value is halfway from 5 to 7, which is 6.
    QTest::newRow("repeated X: the last of them") << repeated << 100.0 << false << true << 5.0;
    QTest::newRow("repeated X: on from the last") << repeated << 150.0 << false << true << 6.0;
    QTest::newRow("equal neighbours") << Points{{100, 4}, {200, 4}} << 123.0 << true << true << 4.0;
    const Points nan{{100, kNaN}, {200, 4}};
    // A NaN or infinite Y next to x still counts as inside the curve but yields NaN, while an
    // exact hit on the finite point at 200 still reads 4.
    QTest::newRow("NaN neighbour") << nan << 150.0 << false << true << kNaN;
    QTest::newRow("NaN neighbour, at the other point") << nan << 200.0 << false << true << 4.0;
    QTest::newRow("infinite neighbour")
        << Points{{100, kInf}, {200, 4}} << 150.0 << false << true << kNaN;
    const Points nanX{{100, 1}, {200, 3}, {kNaN, 9}};
    // The point with a NaN X is skipped, so the curve ends at 200; 150 reads 2, and 300 lies
    // outside the curve.
    QTest::newRow("NaN X is not read") << nanX << 150.0 << false << true << 2.0;
    QTest::newRow("NaN X gives no range") << nanX << 300.0 << false << false << 0.0;
    QTest::newRow("-inf X is not read")
        << Points{{-kInf, 5}, {10, 1}, {20, 3}} << 5.0 << false << false << 0.0;
    const Points zero{{-5, 100}, {0, 50}, {10, 1}, {100, 2}};
    QTest::newRow("log: X <= 0 is not read") << zero << 5.0 << true << false << 0.0;
    // On a log scale points at X ≤ 0 are dropped, so the curve starts at (10, 1); at 50 the value
    // is 1 + log10(50/10) on the way to (100, 2).
    QTest::newRow("log: from the first X above 0")
        << zero << 50.0 << true << true << 1 + std::log10(5.0);
    // On a linear scale 5 lies halfway from (0, 50) to (10, 1): 50 − 49 × 0.5 = 25.5.
    QTest::newRow("linear: X <= 0 is read") << zero << 5.0 << false << true << 25.5;
    QTest::newRow("single point") << Points{{1000, 3}} << 1000.0 << true << true << 3.0;
    QTest::newRow("single point, beside it") << Points{{1000, 3}} << 999.0 << true << false << 0.0;
    QTest::newRow("empty curve") << Points{} << 1000.0 << true << false << 0.0;
    QTest::newRow("x not a number") << line << kNaN << false << false << 0.0;
    QTest::newRow("log: x at 0") << Points{{-1, 1}, {1, 1}} << 0.0 << true << false << 0.0;
}

// The test returns early when nothing is expected, so it never dereferences an empty optional.
void ChartReadoutTest::curveValueAt() {
    QFETCH(Points, points);
    QFETCH(double, x);
    QFETCH(bool, log);
    QFETCH(bool, present);
    QFETCH(double, y);
    const std::optional<double> got = CurveValueAt(curve(points), x, log);
    QCOMPARE(got.has_value(), present);
    if (!present) {
        return;
    }
    // NaN never equals NaN, so an expected NaN is checked with isnan, and every other value to an
    // absolute 1e-12.
    if (std::isnan(y)) {
        QVERIFY2(std::isnan(*got), qPrintable(QString::number(*got)));
    } else {
        QVERIFY2(std::abs(*got - y) < 1e-12, qPrintable(QString::number(*got, 'g', 17)));
    }
}

// The peak is the point with the highest finite Y that lies on the scale; among equal highs the
// first is chosen, and a curve with no such point has no peak.
void ChartReadoutTest::curvePeak_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<bool>("log");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QPointF>("peak");

    QTest::newRow("first of equal highs")
        << Points{{10, 1}, {20, 5}, {30, 5}, {40, 2}} << true << true << QPointF(20, 5);
    QTest::newRow("NaN and infinity are no peak")
        << Points{{10, kNaN}, {20, kInf}, {30, 1}} << false << true << QPointF(30, 1);
    QTest::newRow("log: X at 0 is not on the scale")
        << Points{{0, 100}, {10, 1}} << true << true << QPointF(10, 1);
    QTest::newRow("linear: X at 0 is")
        << Points{{0, 100}, {10, 1}} << false << true << QPointF(0, 100);
    QTest::newRow("nothing finite") << Points{{10, kNaN}} << true << false << QPointF();
    QTest::newRow("empty") << Points{} << true << false << QPointF();
}

void ChartReadoutTest::curvePeak() {
    QFETCH(Points, points);
    QFETCH(bool, log);
    QFETCH(bool, present);
    QFETCH(QPointF, peak);
    const std::optional<QPointF> got = CurvePeak(curve(points), log);
    QCOMPARE(got.has_value(), present);
    if (present) {
        QCOMPARE(*got, peak);
    }
}

// resolution is the value step one pixel stands for; together with the size of the value it sets
// the number of decimals shown. An empty locale means the C locale.
void ChartReadoutTest::formatting_data() {
    QTest::addColumn<bool>("frequency");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("signedValue");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");

    // At a 1 kHz value with an 18.4 Hz step the text resolves to 10 Hz, which takes two decimals
    // in kHz; with a 368 Hz step, 20 kHz gets one decimal.
    QTest::newRow("kHz to 10 Hz") << true << 1000.0 << 18.4 << "" << false << "1.00 kHz"
                                  << "";
    QTest::newRow("Hz to 0.1 Hz") << true << 50.0 << 0.92 << "" << false << "50.0 Hz"
                                  << "";
    QTest::newRow("kHz to 100 Hz") << true << 20000.0 << 368.0 << "" << false << "20.0 kHz"
                                   << "";
    QTest::newRow("MHz") << true << 2.5e6 << 1e4 << "" << false << "2.50 MHz"
                         << "";
    QTest::newRow("difference") << true << 1590.0 << 20.0 << "" << true << "+1.59 kHz"
                                << "";
    QTest::newRow("negative difference") << true << -30.0 << 1.0 << "" << true << "-30.0 Hz"
                                         << "";
    QTest::newRow("frequency NaN") << true << kNaN << 1.0 << "" << false << kNoValue << "";
    QTest::newRow("with unit") << false << 87.31 << 0.8 << "dB SPL" << false << "87.3 dB SPL"
                               << "";
    QTest::newRow("a tenth stays one decimal") << false << 1.23 << 0.1 << "" << false << "1.2"
                                               << "";
    // −0.04 rounds to 0.0 at one decimal, and a zero result gets no sign, even when the row asks
    // for a signed value.
    QTest::newRow("rounds to zero: no sign") << false << -0.04 << 0.8 << "" << true << "0.0"
                                             << "";
    QTest::newRow("signed") << false << 2.16 << 0.1 << "" << true << "+2.2"
                            << "";
    QTest::newRow("NaN") << false << kNaN << 0.1 << "dBV" << false << kNoValue << "";
    QTest::newRow("infinite") << false << -kInf << 0.1 << "dBV" << false << kNoValue << "";
    QTest::newRow("huge") << false << 1e12 << 1.0 << "" << false << "1e+12"
                          << "";
    QTest::newRow("no resolution: three decimals")
        << false << 1.23456 << 0.0 << "" << false << "1.235"
        << "";
    // Zoomed far out a level still shows its tenth, any other value three figures.
    QTest::newRow("level zoomed out") << false << 89.0 << 2.0 << "dB SPL" << false << "89.0 dB SPL"
                                      << "";
    QTest::newRow("difference zoomed out") << false << 0.0 << 3.0 << "" << true << "0.0"
                                           << "";
    // Away from levels and differences, a zoomed-out value keeps three significant figures (6.23),
    // while a large value keeps its whole digits (1234).
    QTest::newRow("ohm zoomed out") << false << 6.234 << 0.5 << "Ohm" << false << "6.23 Ohm"
                                    << "";
    QTest::newRow("large ohm") << false << 1234.4 << 5.0 << "Ohm" << false << "1234 Ohm"
                               << "";
    QTest::newRow("frequency zoomed out") << true << 20.0 << 5.0 << "" << false << "20.0 Hz"
                                          << "";
    QTest::newRow("German level") << false << 89.43 << 0.1 << "dBV" << false << "89,4 dBV"
                                  << "de_DE";
    QTest::newRow("German signed kHz") << true << 1590.0 << 20.0 << "" << true << "+1,59 kHz"
                                       << "de_DE";
    // With a German locale the decimal separator becomes a comma and no group separator is
    // written: 12345,6, not 12.345,6.
    QTest::newRow("German large") << false << 12345.6 << 0.1 << "Ohm" << false << "12345,6 Ohm"
                                  << "de_DE";
}

// QLocale::c() uses a point for decimals and adds no grouping, so rows with no locale set give the
// same text on every machine.
void ChartReadoutTest::formatting() {
    QFETCH(bool, frequency);
    QFETCH(double, value);
    QFETCH(double, resolution);
    QFETCH(QString, unit);
    QFETCH(bool, signedValue);
    QFETCH(QString, text);
    QFETCH(QString, locale);
    const QLocale numbers = locale.isEmpty() ? QLocale::c() : QLocale(locale);
    QCOMPARE(frequency ? FormatFrequency(value, resolution, signedValue, numbers)
                       : FormatValue(value, resolution, unit, signedValue, numbers),
             text);
}

// ReadoutLines gives first the X text and then one line for each visible curve whose X range
// covers the cursor.
void ChartReadoutTest::readoutListsShownCurvesInRange() {
    // Log 10 Hz .. 100 kHz and -100 .. 100: at 1 kHz a value step of 18.6 Hz, of 0.4 on Y.
    Chart c({{{100, -20}, {10000, 0}},
             {{500, 1}, {800, 2}},
             {{100, kNaN}, {10000, 3}},
             {{100, 7}, {10000, 7}}});
    c.model.setLegendText(0, QStringLiteral("dBV"));
    c.model.setVisible(3, false);
    // Ch1 reads halfway in decades between −20 and 0, which is −10.0, and its legend text "dBV"
    // becomes the unit; the curve's name and its value are separated by two spaces.
    const std::vector<ReadoutLine> lines = ReadoutLines(c.model, 1000);
    QStringList texts;
    for (const ReadoutLine& l : lines) {
        texts << l.text;
    }
    // Channel 2 ends below 1 kHz, channel 4 is hidden; channel 3 has no value there.
    QCOMPARE(texts, (QStringList{"1.00 kHz", "Ch1  -10.0 dBV", "Ch3  " + kNoValue}));
    // Each curve line carries its curve's colour, so lines[1] belongs to series 0 and lines[2] to
    // series 2.
    QCOMPARE(lines[1].argb, c.model.series(0).argb);
    QCOMPARE(lines[2].argb, c.model.series(2).argb);

    // Nothing shown or nothing there: the X line alone.
    ChartModel empty;
    // An empty model still gives the X line on its own.
    QCOMPARE(ReadoutLines(empty, 5).size(), std::size_t(1));
}

// pin returns the slot it took, or −1 when x is NaN or every slot is taken; free slots are filled
// starting from the lowest.
void ChartReadoutTest::markerSlots() {
    MarkerSet m;
    QCOMPARE(m.pin(kNaN), -1);
    for (int i = 0; i < kMarkerCount; ++i) {
        QCOMPARE(m.pin(100.0 * (i + 1)), i);
    }
    QVERIFY(m.full());
    QCOMPARE(m.pin(5), -1);
    // A freed name is the next one taken; the others keep theirs.
    m.remove(1);
    QCOMPARE(m.pin(50), 1);
    QCOMPARE(m.at(1), std::optional<double>(50));
    QCOMPARE(m.at(2), std::optional<double>(300));
    // Marker names count from 1: slot 3 is "M4".
    QCOMPARE(MarkerSet::name(3), QStringLiteral("M4"));
    m.clear();
    QCOMPARE(m.count(), 0);
}

// Pinning 100 and removing it frees slot 0 again, so 1000 becomes M1, 10000 becomes M2 and 50
// becomes M3.
void ChartReadoutTest::markerPanel() {
    Chart c({{{100, 10}, {1000, 20}, {10000, 0}}, {{100, -3}, {10000, -3}}, {{100, 1}}});
    c.model.setLegendText(0, QStringLiteral("dBV"));
    c.model.setVisible(2, false);
    MarkerSet m;
    m.pin(100);
    m.remove(0);
    m.pin(1000);  // M1 again
    QCOMPARE(m.pin(10000), 1);
    QCOMPARE(m.pin(50), 2);  // M3, below both curves

    // The table has an X column with an empty header, then one column for each visible curve; each
    // marker row after M1 is followed by a Δ row measured against M1.
    const MarkerTable t = TabulateMarkers(c.model, m);
    QStringList headers;
    for (const MarkerTable::Column& col : t.columns) {
        headers << col.header;
    }
    // No unit for a curve whose legend reads "no data"; the hidden curve has no column.
    QCOMPARE(headers, (QStringList{"", "Ch1 dBV", "Ch2"}));
    QCOMPARE(t.columns[1].argb, c.model.series(0).argb);
    QCOMPARE(int(t.rows.size()), 5);
    auto row = [&t](int i) { return QStringList{t.rows[i].label} + t.rows[i].cells; };
    // At 1 kHz the first curve passes through its point at 20, and the flat second curve reads −3,
    // so M1's cells hold 20.0 and −3.0.
    QCOMPARE(row(0), (QStringList{"M1", "1.00 kHz", "20.0", "-3.0"}));
    QCOMPARE(row(1), (QStringList{"M2", "10.0 kHz", "0.0", "-3.0"}));
    // Δ for M2 is M2 minus M1: 10000 − 1000 = +9.00 kHz, 0 − 20 = −20.0 and −3 − (−3) = 0.0.
    QCOMPARE(row(2), (QStringList{"\u0394", "+9.00 kHz", "-20.0", "0.0"}));
    QVERIFY(t.rows[2].difference);
    QCOMPARE(row(3), (QStringList{"M3", "50.0 Hz", kNoValue, kNoValue}));
    // M3 at 50 Hz lies below both curves, so its cells, and the cells of its Δ row, hold no value;
    // its X difference, 50 − 1000, still reads −950 Hz.
    QCOMPARE(row(4), (QStringList{"\u0394", "-950 Hz", kNoValue, kNoValue}));

    // Without M1 there is nothing to differ from.
    m.remove(0);
    // Without M1 only the rows of M2 and M3 remain, with no Δ rows.
    QCOMPARE(int(TabulateMarkers(c.model, m).rows.size()), 2);
}

// anchor is the cursor's fraction across the axis; a positive notch count zooms in, a negative one
// zooms out.
void ChartReadoutTest::zoomAndPanKeepAnchor_data() {
    QTest::addColumn<bool>("log");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("anchor");
    QTest::addColumn<double>("notches");  // 0: a pan by `anchor` instead
    QTest::addColumn<double>("newLo");
    QTest::addColumn<double>("newHi");

    // The rows imply that one notch scales the width by 0.8: 100 becomes 80, centred at 50, giving
    // 10 .. 90. Zooming out one notch gives 100 / 0.8 = 125, so −12.5 .. 112.5.
    QTest::newRow("linear, in at the centre")
        << false << 0.0 << 100.0 << 0.5 << 1.0 << 10.0 << 90.0;
    QTest::newRow("linear, in at the left") << false << 0.0 << 100.0 << 0.0 << 1.0 << 0.0 << 80.0;
    QTest::newRow("linear, out") << false << 0.0 << 100.0 << 0.5 << -1.0 << -12.5 << 112.5;
    // In decades, 10 .. 100 kHz is 1 .. 5; a width of 4 × 0.8 = 3.2 around 3 gives 1.4 .. 4.6.
    QTest::newRow("log, in at 1 kHz, in decades")
        << true << 10.0 << 100000.0 << 0.5 << 1.0 << std::pow(10.0, 1.4) << std::pow(10.0, 4.6);
    // Two notches give 0.8² = 0.64 = 1/1.5625, so the width becomes 2.56 decades; the anchor at
    // 0.25 sits at decade 2, leaving 0.64 below it and 1.92 above.
    QTest::newRow("log, two notches at once")
        << true << 10.0 << 100000.0 << 0.25 << 2.0 << std::pow(10.0, 2 - 1 / 1.5625)
        << std::pow(10.0, 2 + 3 / 1.5625);
    // In a pan the anchor is the shift as a fraction of the width: +0.25 of 100 adds 25, and −0.25
    // of 4 decades subtracts one decade, giving 1 .. 10000.
    QTest::newRow("linear pan") << false << 0.0 << 100.0 << 0.25 << 0.0 << 25.0 << 125.0;
    QTest::newRow("log pan by a decade")
        << true << 10.0 << 100000.0 << -0.25 << 0.0 << 1.0 << 10000.0;
}

void ChartReadoutTest::zoomAndPanKeepAnchor() {
    QFETCH(bool, log);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, anchor);
    QFETCH(double, notches);
    QFETCH(double, newLo);
    QFETCH(double, newHi);
    const AxisScale s{lo, hi, log};
    const AxisScale got = notches == 0 ? PannedScale(s, anchor)
                                       : ZoomedScale(s, anchor, ChartTools::wheelFactor(notches));
    // The relative 1e-9 bound, plus an absolute 1e-12, lets expected values of 0 compare as well.
    const auto near = [](double a, double b) {
        return std::abs(a - b) <= 1e-9 * std::abs(b) + 1e-12;
    };
    QVERIFY2(near(got.lo, newLo), qPrintable(QString::number(got.lo, 'g', 17)));
    QVERIFY2(near(got.hi, newHi), qPrintable(QString::number(got.hi, 'g', 17)));
    // A pan shifts every value, so only a zoom is checked for keeping the anchor's value at the
    // same fraction.
    if (notches != 0) {
        // The value under the cursor stays under it.
        QVERIFY(std::abs(got.fraction(s.value(anchor)) - anchor) < 1e-12);
    }
}

// The axis starts at max 10 (a log axis also at min 1); a range outside it is still taken, while
// reversed, empty, too narrow, non-finite or, on a log axis, non-positive ranges are refused.
void ChartReadoutTest::refusedRanges_data() {
    QTest::addColumn<bool>("log");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<bool>("taken");

    QTest::newRow("ordinary") << false << 2.0 << 8.0 << true;
    QTest::newRow("beyond the current maximum") << false << 20.0 << 30.0 << true;
    QTest::newRow("below the current minimum") << false << -30.0 << -20.0 << true;
    QTest::newRow("descending") << false << 8.0 << 2.0 << false;
    QTest::newRow("equal") << false << 5.0 << 5.0 << false;
    QTest::newRow("too narrow for a double") << false << 1.0 << 1.0 + 1e-12 << false;
    QTest::newRow("not a number") << false << kNaN << 8.0 << false;
    QTest::newRow("past the largest double") << false << 0.0 << kInf << false;
    QTest::newRow("log from 0") << true << 0.0 << 8.0 << false;
    QTest::newRow("log, negative") << true << -1.0 << 8.0 << false;
    QTest::newRow("log, narrow but fine") << true << 1000.0 << 1000.1 << true;
}

void ChartReadoutTest::refusedRanges() {
    QFETCH(bool, log);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(bool, taken);
    Axis axis;
    axis.setMax(10);
    axis.setLogarithmic(log);
    if (log) {
        axis.setMin(1);
    }
    // The copy lets a refused call be shown to leave min and max as they were; a refused call also
    // leaves the axis automatic, while a taken one turns automatic off.
    const Axis before = axis;
    QCOMPARE(TryZoomAxis(axis, lo, hi), taken);
    if (taken) {
        QCOMPARE(axis.min(), lo);
        QCOMPARE(axis.max(), hi);
        QVERIFY(!axis.automatic());
    } else {
        QCOMPARE(axis.min(), before.min());
        QCOMPARE(axis.max(), before.max());
        QVERIFY(axis.automatic());
    }
}

// The two booleans passed to wheelZoom choose the axes: with both set, a refusal on Y cancels the
// whole step, so X is unchanged, no changed signal is sent and no undo step is recorded.
void ChartReadoutTest::refusedWheelStepChangesNothing() {
    // Y is as narrow as the scale tells apart: zooming in further is refused, and so is
    // the X half of the same step.
    Chart c({{{10, 1}, {1000, 2}}}, true, 10, 1000, 1, 1 + 1.2e-9);
    ChartTools tools(&c.model);
    QSignalSpy changed(&c.model, &ChartModel::changed);
    const AxisScale x{10, 1000, true};
    const AxisScale y{1, 1 + 1.2e-9, false};
    QVERIFY(!tools.wheelZoom(x, y, {0.5, 0.5}, 1, true, true));
    QCOMPARE(c.model.bottom().min(), 10.0);
    QCOMPARE(c.model.bottom().max(), 1000.0);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!tools.canUndo());
    // X alone is fine.
    QVERIFY(tools.wheelZoom(x, y, {0.5, 0.5}, 1, true, false));
    // A step on X alone leaves Y exactly as it was.
    QCOMPARE(c.model.left().max(), 1 + 1.2e-9);
    QVERIFY(c.model.bottom().max() < 1000);
}

// Each undo restores the ranges from before one step, newest step first; the automatic flags are
// restored with them.
void ChartReadoutTest::historyOrder() {
    // Automatic ranges from the points: 10 .. 100000, -5 .. 5.
    ChartModel model;
    model.addPoints(0, {{10, -5}, {100000, 5}});
    ChartTools tools(&model);
    const ViewRanges start = CaptureRanges(model);
    QVERIFY(start.xAutomatic && start.yAutomatic);
    const AxisScale x{10, 100000, true};
    const AxisScale y{-5, 5, false};

    // Three wheel notches make one step, one pan with two moves another, a rubber band a
    // third, a wheel notch after it a fourth.
    for (int i = 0; i < 3; ++i) {
        // Every notch is given the model's current ranges, so the three zooms build on one
        // another.
        QVERIFY(tools.wheelZoom({model.bottom().min(), model.bottom().max(), true},
                                {model.left().min(), model.left().max(), false}, {0.5, 0.5}, 1,
                                true, true));
    }
    const ViewRanges wheeled = CaptureRanges(model);
    QVERIFY(!wheeled.xAutomatic && !wheeled.yAutomatic);
    tools.beginPan();
    const AxisScale wx{wheeled.xMin, wheeled.xMax, true};
    const AxisScale wy{wheeled.yMin, wheeled.yMax, false};
    // Both moves are given the scales captured when the pan began, between beginPan and the end of
    // the pan; a Y move of 0 leaves Y as it was.
    QVERIFY(tools.pan(wx, wy, {0.1, 0}));
    QVERIFY(tools.pan(wx, wy, {0.2, 0}));
    const ViewRanges panned = CaptureRanges(model);
    QCOMPARE(panned.yMin, wheeled.yMin);
    // This stands in for a rubber band: the axes are set directly, then recordStep pushes the
    // ranges from before as one step.
    const ViewRanges banded = [&] {
        const ViewRanges before = CaptureRanges(model);
        model.bottom().zoom(200, 300);
        model.left().zoom(-1, 1);
        tools.recordStep(before);
        return CaptureRanges(model);
    }();
    QVERIFY(tools.wheelZoom({200, 300, true}, {-1, 1, false}, {0.5, 0.5}, 1, true, true));

    for (const ViewRanges& expected : {banded, panned, wheeled, start}) {
        QVERIFY(tools.canUndo());
        QVERIFY(tools.undo());
        QCOMPARE(CaptureRanges(model), expected);
    }
    // Once the start has been restored there is nothing left to undo.
    QVERIFY(!tools.undo());
    // Back at the start, both axes follow the points again.
    model.addPoint(0, {1000000, 50});
    QCOMPARE(model.bottom().max(), 1000000.0);
    QCOMPARE(model.left().max(), 50.0);

    // A wheel notch after an undo is a step of its own, and a readout between two notches
    // separates them too.
    QVERIFY(tools.wheelZoom(x, y, {0.5, 0.5}, 1, true, true));
    // Setting the axis directly between two notches splits them, so two undos empty the history.
    model.bottom().zoom(10, 20);
    QVERIFY(tools.wheelZoom(x, y, {0.5, 0.5}, 1, true, true));
    QVERIFY(tools.undo());
    QVERIFY(tools.undo());
    QVERIFY(!tools.canUndo());
}

// canPlacePeak refuses a curve with no finite point, an index with no curve and a negative index;
// placePeak pins the peak's X (20, where Y is 9) and returns its slot, or −1 when it is refused.
void ChartReadoutTest::peakMarker() {
    Chart c({{{10, 1}, {20, 9}, {30, 3}}, {{10, kNaN}}});
    ChartTools tools(&c.model);
    QSignalSpy markers(&tools, &ChartTools::markersChanged);
    QVERIFY(!tools.canPlacePeak(1));  // no finite point
    QVERIFY(!tools.canPlacePeak(2));  // empty
    QVERIFY(!tools.canPlacePeak(-1));
    QCOMPARE(tools.placePeak(0), 0);
    QCOMPARE(tools.markers().at(0), std::optional<double>(20));
    QCOMPARE(markers.count(), 1);
    // The remaining slots are filled with pins at 1, 2 and so on, so the peak can no longer be
    // placed.
    for (int i = 1; i < kMarkerCount; ++i) {
        tools.pin(i);
    }
    QVERIFY(!tools.canPlacePeak(0));
    QCOMPARE(tools.placePeak(0), -1);
    tools.clearMarkers();
    QCOMPARE(tools.markers().count(), 0);
}

// markersFull is sent only when a pin is refused because the slots are full, not when the last
// slot is filled.
void ChartReadoutTest::fifthMarkerIsRefused() {
    ChartModel model;
    ChartTools tools(&model);
    QSignalSpy full(&tools, &ChartTools::markersFull);
    for (int i = 0; i < kMarkerCount; ++i) {
        QCOMPARE(tools.pin(100.0 * (i + 1)), i);
    }
    QCOMPARE(full.count(), 0);
    QCOMPARE(tools.pin(5000), -1);
    QCOMPARE(full.count(), 1);
    // A number that cannot be pinned is not a fifth marker.
    tools.unpin(2);
    // With slot 2 free, a NaN pin is refused for its value, so markersFull stays at one.
    QCOMPARE(tools.pin(kNaN), -1);
    QCOMPARE(full.count(), 1);
}

void ChartReadoutTest::fitToData_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<bool>("log");
    QTest::addColumn<ViewRanges>("expected");
    // Values -13.7 .. 41.2: 5 % margin each side (2.745), out to steps of 10.
    QTest::newRow("log") << Points{{20, -13.7}, {0, 99}, {500, 41.2}, {18000, kNaN}, {19000, 3}}
                         << true << ViewRanges{20, 19000, -20, 50, false, false};
    QTest::newRow("linear, one value")
        << Points{{-5, 2}, {5, 2}} << false << ViewRanges{-5, 5, 1.5, 2.5, false, false};
    QTest::newRow("one frequency")
        << Points{{1000, 80}} << true
        << ViewRanges{1000 / std::sqrt(10.0), 1000 * std::sqrt(10.0), 76, 84, false, false};
}

// Fit uses only the visible curves, and the hidden curve at (1e-3, 1e6) would widen both axes if
// it counted.
void ChartReadoutTest::fitToData() {
    QFETCH(Points, points);
    QFETCH(bool, log);
    QFETCH(ViewRanges, expected);
    ChartModel model;
    model.bottom().setLogarithmic(log);
    model.addPoints(0, curve(points));
    model.setVisible(1, true);
    model.addPoints(1, {{1e-3, 1e6}});
    model.setVisible(1, false);  // a hidden curve fits nothing
    // Fixed ranges that differ from the fit make the undo visible; the log X range starts at 10,
    // because 0 cannot lie on a log axis.
    model.bottom().zoom(log ? 10 : -100, 100000);
    model.left().zoom(-200, 200);
    const ViewRanges before = CaptureRanges(model);
    ChartTools tools(&model);
    QVERIFY(tools.fitToData());
    const ViewRanges got = CaptureRanges(model);
    QVERIFY2(
        std::abs(got.xMin - expected.xMin) < 1e-9 && std::abs(got.xMax - expected.xMax) < 1e-9 &&
            std::abs(got.yMin - expected.yMin) < 1e-9 && std::abs(got.yMax - expected.yMax) < 1e-9,
        qPrintable(
            QStringLiteral("%1 %2 %3 %4").arg(got.xMin).arg(got.xMax).arg(got.yMin).arg(got.yMax)));
    QVERIFY(!got.xAutomatic && !got.yAutomatic);
    // One step back undoes it.
    QVERIFY(tools.undo());
    QCOMPARE(CaptureRanges(model), before);
    QVERIFY(!tools.canUndo());
}

QTEST_MAIN(ChartReadoutTest)
#include "tst_chart_readout.moc"
