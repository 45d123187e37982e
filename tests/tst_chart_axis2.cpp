// The second value axis: channels the chart details put on it are drawn, read, zoomed and
// panned against a value axis on the right.
#include <QChart>
#include <QPainter>
#include <QPicture>
#include <QValueAxis>
#include <QtTest>
#include <cmath>
#include <memory>

#include "chart/chartdetails.h"
#include "chart/chartmodel.h"
#include "chart/chartoverlay.h"
#include "chart/charttools.h"
#include "chart/chartview.h"
#include "chart/markers.h"
#include "chart/readout.h"
#include "support/chartinput.h"

using namespace orvr;
using namespace orvr::test;

namespace {

// Channel 1 in dBV on the first axis (-40..20), channel 2 in dB SPL on the second.
QString Details(bool secondActive, int y2Min = 40, int y2Max = 120) {
    return QStringLiteral("20;20000;1;Hz;-40;20;%1;%2;%3;EL1;SPL2;;;;;dBV;dB SPL;;;;;1;2;1;1;1;1;")
        .arg(y2Min)
        .arg(y2Max)
        .arg(secondActive ? 1 : 0);
}

std::vector<QPointF> Flat(double level) {
    std::vector<QPointF> points;
    for (int i = 0; i < 200; ++i) {
        points.emplace_back(20 * std::pow(1000.0, i / 199.0), level);
    }
    return points;
}

// Channel 1 at -25 dBV, channel 2 at 80 dB SPL, then the chart details.
void Fill(ChartModel& model, const QString& details) {
    model.addPoints(0, Flat(-25));
    model.addPoints(1, Flat(80));
    TChartData data;
    data.Messdata[0].ArrMessdatenVorhanden = 200;
    data.Messdata[1].ArrMessdatenVorhanden = 200;
    ApplyChartDetails(details, data, model);
}

QValueAxis* RightAxis(ChartView& view) {
    for (QAbstractAxis* a : view.chart()->axes(Qt::Vertical)) {
        if (a->alignment() == Qt::AlignRight) {
            return qobject_cast<QValueAxis*>(a);
        }
    }
    return nullptr;
}

// The rows of a plot column lit in a colour.
std::vector<int> RowsOf(const QImage& image, int column, QRgb colour, const QRect& plot) {
    std::vector<int> rows;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        if ((image.pixel(column, y) | 0xFF000000u) == (colour | 0xFF000000u)) {
            rows.push_back(y);
        }
    }
    return rows;
}

// Where min and max lie as shares of beforeMin..beforeMax.
std::pair<double, double> Shares(double beforeMin, double beforeMax, double min, double max) {
    const double span = beforeMax - beforeMin;
    return {(min - beforeMin) / span, (max - beforeMin) / span};
}

struct Shown {
    std::unique_ptr<ChartModel> model = std::make_unique<ChartModel>();
    std::unique_ptr<ChartView> view;
    explicit Shown(const QString& details) {
        Fill(*model, details);
        view = std::make_unique<ChartView>(model.get());
        view->resize(900, 500);
        view->show();
    }
};

}  // namespace

class ChartAxis2Test : public QObject {
    Q_OBJECT
  private slots:
    void rightAxisOnlyWhenACurveIsOnIt_data();
    void rightAxisOnlyWhenACurveIsOnIt();
    void zoomAndPanKeepBothAxesInProportion_data();
    void zoomAndPanKeepBothAxesInProportion();
    void readoutMarkersAndFitUseTheCurvesAxis();
};

void ChartAxis2Test::rightAxisOnlyWhenACurveIsOnIt_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hideChannel2");
    QTest::addColumn<bool>("clearChannel2");
    QTest::addColumn<bool>("shown");
    QTest::newRow("active, channel 2 shown") << true << false << false << true;
    QTest::newRow("inactive") << false << false << false << false;
    QTest::newRow("channel 2 hidden") << true << true << false << false;
    QTest::newRow("channel 2 without data") << true << false << true << false;
}

void ChartAxis2Test::rightAxisOnlyWhenACurveIsOnIt() {
    QFETCH(bool, active);
    QFETCH(bool, hideChannel2);
    QFETCH(bool, clearChannel2);
    QFETCH(bool, shown);

    // The same chart with no second axis at all, for the plot it leaves.
    ChartModel single;
    Fill(single, Details(false));
    single.setValueAxes(false, {1, 1, 1, 1, 1, 1});
    ChartView singleView(&single);
    singleView.resize(900, 500);
    singleView.show();
    QVERIFY(QTest::qWaitForWindowExposed(&singleView));
    singleView.sync();

    Shown s(Details(active));
    QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
    ChartModel& model = *s.model;
    // The left axis is set as without the second one.
    QCOMPARE(model.left().min(), -40.0);
    QCOMPARE(model.left().max(), 20.0);
    if (hideChannel2) {
        model.setVisible(1, false);
    }
    if (clearChannel2) {
        model.clearPoints(1);
    }
    s.view->sync();
    QCOMPARE(model.rightAxisShown(), shown);
    QValueAxis* right = RightAxis(*s.view);
    QVERIFY(right != nullptr);
    QCOMPARE(right->isVisible(), shown);

    const PlotScale scale = s.view->plotScale();
    const QImage picture = s.view->renderPicture().toImage();
    const QRect plot = scale.plot.toAlignedRect();
    const int column = static_cast<int>(scale.pixelOfX(500));
    if (!shown) {
        // Nothing changes: the plot as with a single axis.
        QCOMPARE(scale.plot, singleView.plotScale().plot);
        if (!hideChannel2 && !clearChannel2) {
            // Channel 2 on the left axis, far above its top: not in the plot.
            QVERIFY(RowsOf(picture, column, model.series(1).argb, plot).empty());
        }
        return;
    }
    QCOMPARE(right->min(), 40.0);
    QCOMPARE(right->max(), 120.0);
    QCOMPARE(right->titleText(), QStringLiteral("dB SPL"));
    QVERIFY(scale.plot.right() < singleView.plotScale().plot.right());
    // Each curve at its own axis' height: -25 of -40..20 a quarter up, 80 of 40..120 half-way;
    // also in a drawing that is not a raster picture (SVG, print), drawn as polylines.
    QPicture drawing;
    {
        QPainter painter(&drawing);
        s.view->QWidget::render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    QImage played(picture.size(), QImage::Format_RGB32);
    played.fill(Qt::black);
    {
        QPainter painter(&played);
        drawing.play(&painter);
    }
    for (const QImage* image : {&picture, static_cast<const QImage*>(&played)}) {
        for (const auto& [channel, share] : {std::pair{0, 0.25}, std::pair{1, 0.5}}) {
            const double row = scale.plot.bottom() - share * scale.plot.height();
            const std::vector<int> rows = RowsOf(*image, column, model.series(channel).argb, plot);
            QVERIFY2(!rows.empty(), qPrintable(QString::number(channel)));
            QVERIFY2(
                std::abs(rows.front() - row) <= 2,
                qPrintable(
                    QStringLiteral("%1 at %2, not %3").arg(channel).arg(rows.front()).arg(row)));
        }
    }
}

void ChartAxis2Test::zoomAndPanKeepBothAxesInProportion_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("rubber band") << "band";
    QTest::newRow("Ctrl+wheel") << "ctrlwheel";
    QTest::newRow("wheel") << "wheel";
    QTest::newRow("middle-drag pan") << "pan";
}

void ChartAxis2Test::zoomAndPanKeepBothAxesInProportion() {
    QFETCH(QString, gesture);
    Shown s(Details(true));
    QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
    ChartView& view = *s.view;
    const ChartModel& model = *s.model;
    view.sync();
    const ViewRanges before = CaptureRanges(model);

    if (gesture == "band") {
        Drag(view, Qt::LeftButton, PlotPoint(view, 0.2, 0.25), PlotPoint(view, 0.7, 0.5));
    } else if (gesture == "ctrlwheel") {
        Wheel(view, PlotPoint(view, 0.5, 0.3), 120, Qt::ControlModifier);
    } else if (gesture == "wheel") {
        Wheel(view, PlotPoint(view, 0.4, 0.6), 120);
    } else {
        Drag(view, Qt::MiddleButton, PlotPoint(view, 0.5, 0.5), PlotPoint(view, 0.5, 0.3));
    }
    const ViewRanges after = CaptureRanges(model);
    QVERIFY(after.yMin != before.yMin || after.yMax != before.yMax);
    QVERIFY(!after.yAutomatic && !after.y2Automatic);
    const auto [l0, l1] = Shares(before.yMin, before.yMax, after.yMin, after.yMax);
    const auto [r0, r1] = Shares(before.y2Min, before.y2Max, after.y2Min, after.y2Max);
    QVERIFY2(
        std::abs(l0 - r0) < 1e-9 && std::abs(l1 - r1) < 1e-9,
        qPrintable(QStringLiteral("left %1..%2, right %3..%4").arg(l0).arg(l1).arg(r0).arg(r1)));
    if (gesture == "band") {
        // The band's edges a quarter and a half down the plot.
        QVERIFY(std::abs(l0 - 0.5) < 0.02 && std::abs(l1 - 0.75) < 0.02);
    }
    if (gesture == "pan") {
        // Dragged a fifth of the plot up: both axes show a fifth lower down.
        QVERIFY(std::abs((l1 - l0) - 1) < 1e-9 && l0 < -0.15 && l0 > -0.25);
    }

    // A double-click leaves both value axes; undo goes back over it and then the gesture.
    view.sync();
    DoubleClick(view, PlotPoint(view, 0.5, 0.5));
    const ViewRanges clicked = CaptureRanges(model);
    QCOMPARE(clicked.yMin, after.yMin);
    QCOMPARE(clicked.yMax, after.yMax);
    QCOMPARE(clicked.y2Min, after.y2Min);
    QCOMPARE(clicked.y2Max, after.y2Max);
    while (view.tools()->canUndo()) {
        QVERIFY(view.tools()->undo());
    }
    QCOMPARE(CaptureRanges(model), before);
}

void ChartAxis2Test::readoutMarkersAndFitUseTheCurvesAxis() {
    // A right axis two units high reads levels to thousandths; the left one, 60 high, to
    // tenths.
    Shown s(Details(true, 79, 81));
    QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
    ChartModel& model = *s.model;
    ChartView& view = *s.view;
    model.clearPoints(1);
    model.addPoints(1, Flat(80.1234));
    view.sync();
    const PlotScale scale = view.plotScale();
    Hover(view, PlotPoint(view, scale.x.fraction(500), 0.5));
    const QStringList lines = view.overlay()->readoutLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], QStringLiteral("Ch1  -25.0 dBV"));
    QCOMPARE(lines[2], QStringLiteral("Ch2  80.123 dB SPL"));

    QVERIFY(view.tools()->pin(500) >= 0);
    const MarkerTable& table = view.overlay()->markerTable();
    QCOMPARE(table.columns[2].header, QStringLiteral("Ch2 dB SPL"));
    QCOMPARE(table.rows[0].cells.mid(1), (QStringList{"-25.0", "80.123"}));

    // Fit to data: each value axis to its own curves. -30..10 with 5 % room is -32..12, out
    // to steps of 5; a flat 80.1234 gets 5 % of itself, 76.12..84.13, out to whole units.
    model.clearPoints(0);
    model.addPoints(0, {{20, -30}, {20000, 10}});
    QVERIFY(view.tools()->fitToData());
    QCOMPARE(model.left().min(), -35.0);
    QCOMPARE(model.left().max(), 15.0);
    QCOMPARE(model.right().min(), 76.0);
    QCOMPARE(model.right().max(), 85.0);
    QVERIFY(view.tools()->undo());
    QCOMPARE(model.right().min(), 79.0);
    QCOMPARE(model.right().max(), 81.0);
}

QTEST_MAIN(ChartAxis2Test)
#include "tst_chart_axis2.moc"
