// The cursor readout as a mouse moves it: the reader that walks each curve on from its
// last position, the numbers written without QLocale's machinery, and the readout box
// kept as a picture whose values are drawn again in place.
#include <QBackingStore>
#include <QChart>
#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

#include "chart/chartmodel.h"
#include "chart/chartoverlay.h"
#include "chart/charttools.h"
#include "chart/chartview.h"
#include "chart/readout.h"
#include "support/chartinput.h"
#include "support/noisycurve.h"

using namespace orvr;
using orvr::test::NoisyCurve;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What the box must list at x, worked out from CurveValueAt's search over each curve.
QStringList expectedLines(const ChartModel& model, double x, const QLocale& locale) {
    QStringList lines{FormatFrequency(x, ResolutionAt(model.bottom(), x), false, locale)};
    for (const ShownCurve& c : model.shownCurves()) {
        if (const std::optional<double> y =
                CurveValueAt(*c.points, x, model.bottom().logarithmic())) {
            lines.push_back(c.label + QStringLiteral("  ") +
                            FormatValue(*y, ResolutionAt(ValueAxis(model, c.valueAxis), *y), c.unit,
                                        false, locale));
        }
    }
    return lines;
}

QStringList texts(const std::vector<CursorReader::Line>& lines) {
    QStringList out;
    for (const CursorReader::Line& l : lines) {
        out.push_back(l.text());
    }
    return out;
}

// A shown view over its own model: six live curves and `measurements` stored ones.
struct Rig {
    ChartModel model;
    std::unique_ptr<ChartView> view;

    explicit Rig(int measurements, double shift = 0) {
        for (int i = 0; i < kSeriesCount; ++i) {
            model.addPoints(i, NoisyCurve(3000, 30.0 * i - 80 + shift, quint32(i)));
            model.setLegendText(i, QStringLiteral("dBV"));
        }
        std::vector<OverlayCurve> overlays;
        for (int m = 0; m < measurements; ++m) {
            for (int i = 0; i < kSeriesCount; ++i) {
                overlays.push_back({i, NoisyCurve(2000, 30.0 * i - 75 + shift, quint32(100 + m)),
                                    OverlayColour(m, false),
                                    QStringLiteral("M%1 Ch%2").arg(m + 1).arg(i + 1),
                                    QStringLiteral("dBV")});
            }
        }
        model.setOverlays(std::move(overlays));
        model.bottom().setAutomatic(false);
        model.bottom().zoom(10, 100000);
        model.left().setAutomatic(false);
        model.left().zoom(-100, 100);
        view = std::make_unique<ChartView>(&model);
        view->resize(900, 500);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            qFatal("the view was not shown");
        }
        view->sync();
        settle();
    }
    void settle() {
        for (int turn = 0; turn < 10; ++turn) {
            QCoreApplication::processEvents();
        }
    }
    void hover(double fx, double fy) {
        test::Hover(*view, test::PlotPoint(*view, fx, fy));
        settle();
    }
    // The pixels the window shows now: what the repaints so far left in its backing store.
    QImage shown() const {
        const auto* image = dynamic_cast<const QImage*>(view->backingStore()->paintDevice());
        return image == nullptr ? QImage() : image->convertToFormat(QImage::Format_RGB32);
    }
    QImage drawnAfresh() const {
        return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

int differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

class ChartCursorTest : public QObject {
    Q_OBJECT
  private slots:
    void readerWalksAsASearchFinds_data();
    void readerWalksAsASearchFinds();
    void numbersAsQLocaleWritesThem_data();
    void numbersAsQLocaleWritesThem();
    void halvesRoundAwayFromZero_data();
    void halvesRoundAwayFromZero();
    void repaintsLeaveNothingBehind();
    void keptBoxEqualsOneDrawnAfresh();
    void boxShowsChangedCurves();
    void markerPanelFollowsMarkersAndCursor();
};

void ChartCursorTest::readerWalksAsASearchFinds_data() {
    QTest::addColumn<bool>("log");
    QTest::newRow("log X") << true;
    QTest::newRow("linear X") << false;
}

void ChartCursorTest::readerWalksAsASearchFinds() {
    QFETCH(bool, log);
    ChartModel model;
    model.addPoints(0, NoisyCurve(2000, 0, 1));
    // Repeated X, values that are none, and a point off the log scale.
    model.addPoints(1, {{-5, 1},
                        {0, 2},
                        {20, 3},
                        {20, 9},
                        {50, kNaN},
                        {80, 4},
                        {80, 5},
                        {80, 6},
                        {3000, kInf},
                        {5000, -2},
                        {kNaN, 7}});
    model.addPoints(2, {{1000, 3}});
    // A stretch of the range only, with long gaps between its points.
    model.addPoints(3, {{200, -1}, {201, 1}, {40000, 8}});
    model.setOverlays({{0, NoisyCurve(500, 5, 2), OverlayColour(0, false), "M1 Ch1", "dBV"},
                       {3, {{30, 1}, {30000, 2}}, OverlayColour(1, false), "M2 Ch4", "V"}});
    // The curve reaching below 0 made the automatic range one a log scale refuses.
    model.bottom().zoom(10, 100000);
    model.bottom().setLogarithmic(log);
    if (!log) {
        model.bottom().zoom(0, 100000);
    }
    model.left().setAutomatic(false);
    model.left().zoom(-20, 20);

    // Sweeps both ways across and beyond every curve, points' own X, and jumps.
    std::vector<double> xs;
    for (int i = 0; i <= 300; ++i) {
        xs.push_back(std::pow(10.0, 0.5 + 5.0 * i / 300));
    }
    for (int i = 300; i >= 0; --i) {
        xs.push_back(std::pow(10.0, 0.5 + 5.0 * i / 300));
    }
    for (double x : {20.0, 80.0, 80.0, 5000.0, 1000.0, 200.0, 201.0, 40000.0, 10.0, 100000.0}) {
        xs.push_back(x);
    }
    QRandomGenerator random(5);
    for (int i = 0; i < 300; ++i) {
        xs.push_back(std::pow(10.0, random.bounded(5.5)));
    }
    if (!log) {
        xs.push_back(0);
        xs.push_back(-5);
    }
    const QLocale german(QLocale::German, QLocale::Germany);
    CursorReader reader;
    reader.setCurves(model);
    for (double x : xs) {
        const QStringList got = texts(reader.readAt(model, x, german));
        QCOMPARE(got, expectedLines(model, x, german));
    }
}

void ChartCursorTest::numbersAsQLocaleWritesThem_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("German: decimal comma") << "de_DE";
    QTest::newRow("Swedish: a minus sign of its own") << "sv_SE";
    QTest::newRow("Arabic digits") << "ar_EG";
}

void ChartCursorTest::numbersAsQLocaleWritesThem() {
    QFETCH(QString, locale);
    const QLocale numbers(locale);
    QLocale plain = numbers;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QRandomGenerator random(11);
    for (int i = 0; i < 20000; ++i) {
        // Many halves and near-halves among them: sixteenths at every scale.
        const double scale = std::pow(10.0, random.bounded(-6, 8));
        double v = (random.bounded(2.0) - 1) * scale;
        if (i % 3 == 0) {
            v = std::round(v * 16) / 16;
        }
        const int decimals = random.bounded(1, 13);
        const QString got = FormatValue(v, std::pow(10.0, -decimals), QString(), false, numbers);
        QString want = plain.toString(v, 'f', decimals);
        const bool zero = std::none_of(want.begin(), want.end(),
                                       [](QChar c) { return c.isDigit() && c.digitValue() > 0; });
        if (zero && want.startsWith(plain.negativeSign())) {
            want.remove(0, plain.negativeSign().size());
        }
        QVERIFY2(got == want, qPrintable(QStringLiteral("%1 to %2 decimals: %3, not %4")
                                             .arg(v, 0, 'g', 17)
                                             .arg(decimals)
                                             .arg(got, want)));
    }
}

void ChartCursorTest::halvesRoundAwayFromZero_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");
    QTest::newRow("level") << -87.25 << 0.1 << "dBV"
                           << "-87.3 dBV";
    QTest::newRow("two decimals") << 0.125 << 0.01 << ""
                                  << "0.13";
    QTest::newRow("whole numbers") << 1002.5 << 1.0 << "V"
                                   << "1003 V";
    QTest::newRow("below a half") << 0.12499999999999999 << 0.01 << ""
                                  << "0.12";
}

void ChartCursorTest::halvesRoundAwayFromZero() {
    QFETCH(double, value);
    QFETCH(double, resolution);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    QCOMPARE(FormatValue(value, resolution, unit), text);
}

void ChartCursorTest::repaintsLeaveNothingBehind() {
    Rig rig(2);
    // Near moves (one repainted rectangle), a jump across the plot (the old and the new
    // place apart), the box turning to the cursor's left at the right edge, and away.
    const QPointF path[] = {{0.3, 0.4},  {0.31, 0.41}, {0.33, 0.45}, {0.8, 0.1},
                            {0.97, 0.9}, {0.1, 0.95},  {0.11, 0.95}};
    for (const QPointF& at : path) {
        rig.hover(at.x(), at.y());
        QVERIFY(!rig.view->overlay()->readoutLines().isEmpty());
        QCOMPARE(differing(rig.shown(), rig.drawnAfresh()), 0);
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(rig.view->viewport(), &leave);
    rig.settle();
    QCOMPARE(differing(rig.shown(), rig.drawnAfresh()), 0);
}

void ChartCursorTest::keptBoxEqualsOneDrawnAfresh() {
    // Taller than the plot: the lines below it are never drawn.
    Rig walked(6);
    for (int i = 0; i <= 40; ++i) {
        walked.hover(0.1 + 0.02 * i, 0.5);
    }
    // Back from the right edge, where the box turned to the cursor's left, in small steps.
    for (int i = 0; i <= 10; ++i) {
        walked.hover(0.9 - 0.04 * i, 0.3);
    }
    Rig fresh(6);
    fresh.hover(0.5, 0.3);
    QCOMPARE(walked.view->overlay()->readoutLines(), fresh.view->overlay()->readoutLines());
    QCOMPARE(walked.view->overlay()->readoutLines().size(), 1 + 7 * kSeriesCount);
    QVERIFY(walked.view->overlay()->readoutRect().height() >
            walked.view->chart()->plotArea().height());
    QCOMPARE(differing(walked.shown(), fresh.drawnAfresh()), 0);
}

void ChartCursorTest::boxShowsChangedCurves() {
    Rig rig(2);
    rig.hover(0.4, 0.5);
    const QStringList before = rig.view->overlay()->readoutLines();
    // The same curves 7 dB up, as a new readout brings them; the mouse stays where it is.
    Rig moved(2, 7);
    for (int i = 0; i < kSeriesCount; ++i) {
        rig.model.clearPoints(i);
        rig.model.addPoints(i, moved.model.series(i).points);
    }
    rig.model.setOverlays(moved.model.overlays());
    rig.hover(0.4, 0.5);
    moved.hover(0.4, 0.5);
    QCOMPARE(rig.view->overlay()->readoutLines(), moved.view->overlay()->readoutLines());
    QVERIFY(rig.view->overlay()->readoutLines() != before);
    QCOMPARE(differing(rig.shown(), moved.drawnAfresh()), 0);
}

void ChartCursorTest::markerPanelFollowsMarkersAndCursor() {
    // A column per curve: wider than the plot.
    Rig rig(6);
    const int moved = rig.view->tools()->pin(100);
    rig.view->tools()->pin(3000);
    rig.hover(0.6, 0.5);
    QCOMPARE(rig.view->overlay()->markerTable().rows.size(), std::size_t(3));  // with A - B
    QCOMPARE(differing(rig.shown(), rig.drawnAfresh()), 0);
    // Over the panel, which steps aside to the other corner, and back.
    for (const QPointF& at : {QPointF(0.05, 0.1), QPointF(0.06, 0.15), QPointF(0.5, 0.5)}) {
        rig.hover(at.x(), at.y());
        QCOMPARE(differing(rig.shown(), rig.drawnAfresh()), 0);
    }
    // A marker moved a little: the same rows and columns with other values, as a panel
    // drawn afresh lists them.
    rig.view->tools()->unpin(moved);
    rig.view->tools()->pin(103);
    rig.hover(0.52, 0.5);
    Rig fresh(6);
    fresh.view->tools()->pin(103);
    fresh.view->tools()->pin(3000);
    fresh.hover(0.52, 0.5);
    QCOMPARE(differing(rig.shown(), fresh.drawnAfresh()), 0);
}

QTEST_MAIN(ChartCursorTest)
#include "tst_chart_cursor.moc"
