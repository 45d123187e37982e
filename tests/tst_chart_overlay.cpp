// Stored measurements over the live curves, and the difference view.
#include <QChart>
#include <QtTest>
#include <cmath>
#include <memory>

#include "chart/chartmodel.h"
#include "chart/chartoverlay.h"
#include "chart/charttools.h"
#include "chart/chartview.h"
#include "chart/markers.h"
#include "chart/readout.h"

using namespace orvr;

namespace {

// Stands for a missing value in test curves.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Makes count points at one level, spaced evenly in log frequency from from to to; count must be
// at least 2, since count - 1 divides the exponent.
std::vector<QPointF> Flat(double level, double from = 10, double to = 100000, int count = 200) {
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i) {
        points.emplace_back(from * std::pow(to / from, double(i) / (count - 1)), level);
    }
    return points;
}

// CIE L*a*b* of an sRGB colour, and the WCAG contrast ratio of two colours.
double Linear(int c) {
    // sRGB channel value to linear light, by the sRGB transfer curve.
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double Luminance(QRgb c) {
    // Relative luminance: Rec. 709 weights on linear channels.
    return 0.2126 * Linear(qRed(c)) + 0.7152 * Linear(qGreen(c)) + 0.0722 * Linear(qBlue(c));
}
std::array<double, 3> Lab(QRgb c) {
    const double r = Linear(qRed(c)), g = Linear(qGreen(c)), b = Linear(qBlue(c));
    // Linear RGB to CIE XYZ, with X and Z divided by the D65 white point.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // Cube root above the CIE threshold, its linear segment below it.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
double DeltaE(QRgb a, QRgb b) {
    const auto la = Lab(a), lb = Lab(b);
    // CIE76 colour difference: straight distance in L*a*b*.
    return std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
}
double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    // WCAG contrast ratio, from 1 for equal luminance up to 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Counts pixels of one colour in area, both edges included; alpha is forced opaque on both sides
// so only RGB is compared.
int CountPixels(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += (image.pixel(x, y) | 0xFF000000u) == (colour | 0xFF000000u) ? 1 : 0;
        }
    }
    return n;
}

OverlayCurve Overlay(int channel, std::vector<QPointF> points, int index, const QString& label,
                     const QString& unit = QString()) {
    // Each overlay takes the non-light palette colour at index.
    return {channel, std::move(points), OverlayColour(index, false), label, unit};
}

}  // namespace

class ChartOverlayTest : public QObject {
    Q_OBJECT
  private slots:
    void paletteStaysApart();
    void overlaysDrawnUnderLiveCurves_data();
    void overlaysDrawnUnderLiveCurves();
    void readoutAndMarkersListOverlaysAfterLive();
    void autoRangesTakeOverlaysIn();
    void differenceToItselfIsZero();
    void differenceKeepsToReferenceRange();
};

void ChartOverlayTest::paletteStaysApart() {
    ChartModel model;
    for (const bool light : {false, true}) {
        for (int i = 0; i < kOverlayColours; ++i) {
            const QRgb c = OverlayColour(i, light);
            // Every palette colour needs contrast of at least 3 against each background checked
            // here.
            QVERIFY2(Contrast(c, 0xFF212121) >= 3, qPrintable(QString::number(c, 16)));
            if (light) {
                QVERIFY2(Contrast(c, 0xFFFFFFFF) >= 3, qPrintable(QString::number(c, 16)));
            }
            // Each colour must differ by a ΔE of 20 or more from every live series colour and
            // every earlier palette colour.
            for (int s = 0; s < kSeriesCount; ++s) {
                QVERIFY2(DeltaE(c, model.series(s).argb) >= 20,
                         qPrintable(QStringLiteral("%1 near channel %2").arg(c, 0, 16).arg(s + 1)));
            }
            for (int j = 0; j < i; ++j) {
                QVERIFY2(DeltaE(c, OverlayColour(j, light)) >= 20,
                         qPrintable(QStringLiteral("%1 near %2").arg(i).arg(j)));
            }
        }
        // Indexes wrap both ways: kOverlayColours + 2 gives 2, and -1 gives the last colour.
        QCOMPARE(OverlayColour(kOverlayColours + 2, light), OverlayColour(2, light));
        QCOMPARE(OverlayColour(-1, light), OverlayColour(kOverlayColours - 1, light));
    }
}

void ChartOverlayTest::overlaysDrawnUnderLiveCurves_data() {
    QTest::addColumn<int>("more");
    QTest::newRow("three") << 0;
    QTest::newRow("twenty") << 17;
}

void ChartOverlayTest::overlaysDrawnUnderLiveCurves() {
    ChartModel model;
    model.addPoints(0, Flat(0));
    model.setLineWidth(0, 2);
    // Fixed ranges so each Flat curve runs across the whole plot width.
    model.bottom().zoom(10, 100000);
    model.left().zoom(-100, 100);
    ChartView view(&model);
    view.resize(900, 500);
    view.show();
    // Rendering needs a window that is actually exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // One overlay well apart, one exactly under the live curve, one on a hidden channel;
    // many more take the layer's way for many curves.
    QFETCH(int, more);
    std::vector<OverlayCurve> overlays{Overlay(0, Flat(50), 0, "M1 Ch1"),
                                       Overlay(0, Flat(0), 1, "M2 Ch1"),
                                       Overlay(1, Flat(-50), 2, "M2 Ch2")};
    for (int i = 0; i < more; ++i) {
        // Extra overlays sit at -90 upward and cycle through palette indexes 3 to 7.
        overlays.push_back(Overlay(0, Flat(-90 + i), 3 + i % 5, "M9 Ch1"));
    }
    model.setOverlays(overlays);
    // Hides channel index 1, the channel of the "M2 Ch2" overlay.
    model.setVisible(1, false);
    const QImage picture = view.renderPicture().toImage();
    const QRect plot = view.chart()->plotArea().toAlignedRect();
    const int apart = CountPixels(picture, plot, OverlayColour(0, false));
    const int live = CountPixels(picture, plot, model.series(0).argb);
    // A full-width line one pixel thick, beside the live one two pixels thick.
    QVERIFY2(apart >= plot.width() - 2 && apart <= plot.width() + 2,
             qPrintable(QString::number(apart)));
    QVERIFY2(live >= 2 * plot.width() - 4, qPrintable(QString::number(live)));
    // Overlay 1 lies exactly under the live curve and none of it shows; overlay 2 is hidden with
    // its channel.
    QCOMPARE(CountPixels(picture, plot, OverlayColour(1, false)), 0);
    QCOMPARE(CountPixels(picture, plot, OverlayColour(2, false)), 0);

    // Shown with its channel; gone with no overlays set.
    model.setVisible(1, true);
    QVERIFY(CountPixels(view.renderPicture().toImage(), plot, OverlayColour(2, false)) > 0);
    model.setOverlays({});
    QCOMPARE(CountPixels(view.renderPicture().toImage(), plot, OverlayColour(0, false)), 0);
}

void ChartOverlayTest::readoutAndMarkersListOverlaysAfterLive() {
    ChartModel model;
    model.addPoints(0, {{100, -20}, {10000, 0}});
    model.setLegendText(0, QStringLiteral("dBV"));
    model.addPoints(1, {{100, 5}, {10000, 5}});
    model.bottom().zoom(10, 100000);
    model.left().zoom(-100, 100);
    // One overlay with a unit on channel index 1, one with a missing value at 100 Hz, one covering
    // only 2000 to 3000 Hz.
    model.setOverlays({Overlay(1, {{100, 1}, {10000, 3}}, 0, "M4 Ch2", "dB SPL"),
                       Overlay(0, {{100, kNaN}, {10000, 7}}, 1, "M4 Ch1"),
                       Overlay(0, {{2000, 1}, {3000, 1}}, 2, "M5 Ch1")});

    // At 1000 Hz, half-way in log between 100 and 10000 Hz, the live -20 to 0 curve reads -10 and
    // the overlay's 1 to 3 reads 2.
    const std::vector<ReadoutLine> lines = ReadoutLines(model, 1000);
    QStringList texts;
    for (const ReadoutLine& l : lines) {
        texts << l.text;
    }
    // The overlay ending short of 1 kHz is left out, as a live curve would be.
    QCOMPARE(texts, (QStringList{"1.00 kHz", "Ch1  -10.0 dBV", "Ch2  5.0", "M4 Ch2  2.0 dB SPL",
                                 "M4 Ch1  " + kNoValue}));
    // Overlay lines keep their overlay's colour.
    QCOMPARE(lines[3].argb, OverlayColour(0, false));
    QCOMPARE(lines[4].argb, OverlayColour(1, false));

    MarkerSet markers;
    markers.pin(100);
    markers.pin(10000);
    const MarkerTable table = TabulateMarkers(model, markers);
    QStringList headers;
    for (const MarkerTable::Column& c : table.columns) {
        headers << c.header;
    }
    // Headers are blank for frequency, then live channels, then every overlay in order, each with
    // its unit; the short M5 overlay still gets a column.
    QCOMPARE(headers, (QStringList{"", "Ch1 dBV", "Ch2", "M4 Ch2 dB SPL", "M4 Ch1", "M5 Ch1"}));
    QCOMPARE(table.columns[3].argb, OverlayColour(0, false));
    QCOMPARE(table.rows[0].cells,
             (QStringList{"100 Hz", "-20.0", "5.0", "1.0", kNoValue, kNoValue}));
    // The third row holds the change from the first pin to the second: 3 - 1 gives +2.0, and
    // columns without both values show kNoValue.
    QCOMPARE(table.rows[2].cells.mid(3), (QStringList{"+2.0", kNoValue, kNoValue}));

    // The view's readout box lists them too.
    ChartView view(&model);
    view.resize(900, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Brings the view up to date before its scale is read.
    view.sync();
    const PlotScale s = view.plotScale();
    // Cursor on the 1000 Hz pixel column, mid-height in the plot.
    view.overlay()->setCursor(QPointF(s.pixelOfX(1000), s.plot.center().y()));
    QCOMPARE(view.overlay()->readoutLines().size(), 5);
}

void ChartOverlayTest::autoRangesTakeOverlaysIn() {
    ChartModel model;
    model.addPoints(0, {{100, 1}, {1000, 2}});
    // Ranges from the live points alone, for comparison once overlays go.
    const ViewRanges alone = CaptureRanges(model);
    model.setOverlays({Overlay(0, {{50, -33}, {5000, 40}}, 0, "M1 Ch1"),
                       Overlay(2, {{1, 900}, {1e6, 900}}, 1, "M1 Ch3")});
    model.setVisible(2, false);
    // The hidden channel's overlay stretches nothing; the axis starts on a label step.
    QCOMPARE(model.bottom().min(), 50.0);
    QCOMPARE(model.bottom().max(), 5000.0);
    QCOMPARE(model.left().min(), -40.0);
    QCOMPARE(model.left().max(), 40.0);
    model.setOverlays({});
    // Removing the overlays restores the ranges held before.
    QCOMPARE(CaptureRanges(model), alone);
}

void ChartOverlayTest::differenceToItselfIsZero() {
    ChartModel model;
    std::vector<QPointF> curve;
    for (int i = 0; i < 300; ++i) {
        // 300 frequencies from 20 Hz, each 2% above the last, with levels swinging 6 around 80.
        const double f = 20 * std::pow(1.02, i);
        curve.emplace_back(f, 80 + 6 * std::sin(i * 0.3));
    }
    model.addPoints(0, curve);
    model.setOverlays({Overlay(0, curve, 0, "M1 Ch1")});
    DifferenceReference reference{QStringLiteral("M1"), {}};
    // Reference curves are held by channel index.
    reference.curves[0] = curve;
    model.setDifferenceReference(reference);
    QVERIFY(model.differenceView());
    QCOMPARE(model.valueAxisTitle(), QStringLiteral("Difference to M1"));
    const std::vector<ShownCurve> shown = model.shownCurves();
    // One entry per live series plus one for the single overlay.
    QCOMPARE(int(shown.size()), kSeriesCount + 1);
    // First live channel and the overlay, each minus the same reference, must be 0 at every point.
    for (const ShownCurve& c : {shown.front(), shown.back()}) {
        QCOMPARE(c.points->size(), curve.size());
        for (const QPointF& p : *c.points) {
            QCOMPARE(p.y(), 0.0);
        }
    }
    // Channels the reference has no curve for draw nothing.
    model.addPoints(1, curve);
    QVERIFY(model.drawnPoints(1).empty());
    // Ranged as drawn: around 0, not around 80.
    QVERIFY(model.left().min() <= 0 && model.left().max() < 1);
    const std::vector<CurveReading> readings = ReadingsAt(model, 100);
    // Channel index 1 draws nothing, so only live Ch1 and the overlay give readings.
    QCOMPARE(int(readings.size()), 2);
    QCOMPARE(readings[0].value, 0.0);
    QCOMPARE(readings[1].value, 0.0);

    // Off: as measured again.
    model.setDifferenceReference(std::nullopt);
    QCOMPARE(model.drawnPoints(0), curve);
    QVERIFY(model.valueAxisTitle().isEmpty());
    // Every measured level is at least 74, so the range leaves 0 again.
    QVERIFY(model.left().min() > 70);
}

void ChartOverlayTest::differenceKeepsToReferenceRange() {
    ChartModel model;
    model.addPoints(0, {{50, 10}, {100, 10}, {400, 16}, {1000, 4}, {4000, kNaN}});
    DifferenceReference reference{QStringLiteral("ref"), {}};
    reference.curves[0] = {{100, 4}, {1600, 8}};
    model.setDifferenceReference(reference);
    // 50 Hz lies below the reference; at 400 Hz the reference is 6 (half-way in log f).
    const std::vector<QPointF> expected{
        {100, 6}, {400, 10}, {1000, 4 - (4 + 4 * std::log2(10.0) / 4)}};
    // Points outside the reference's 100 to 1600 Hz span and the NaN point are not drawn: 50 and
    // 4000 Hz drop out.
    QCOMPARE(int(model.drawnPoints(0).size()), 3);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(model.drawnPoints(0)[i].x(), expected[i].x());
        QVERIFY(std::abs(model.drawnPoints(0)[i].y() - expected[i].y()) < 1e-9);
    }
    // New points of a live curve are taken against the reference as they come.
    model.addPoints(0, {{800, 7}});
    // 800 Hz lies inside the reference span, so it adds a fourth drawn point.
    QCOMPARE(int(model.drawnPoints(0).size()), 4);
}

QTEST_MAIN(ChartOverlayTest)
#include "tst_chart_overlay.moc"
