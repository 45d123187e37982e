/*
 * Drives a shown ChartView over its own ChartModel with Qt Test and checks that the chart follows
 * the model: axes and their labels, drag and wheel zooming, marker pins, the readout, reduction of
 * long curves, the legend and rendered pictures. Rig builds and exposes the view. Each test
 * changes the model and then calls notify and sync, or turns the event loop, before reading the
 * QChart's axes, series or scene items. columnEnvelope judges a reduced line against the full
 * curve by the Y span an aliased pen lights in each pixel column.
 */
#include <QBackingStore>
#include <QChart>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtTest>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "chart/chartmodel.h"
#include "chart/chartoverlay.h"
#include "chart/charttools.h"
#include "chart/chartview.h"
#include "chart/curvelayer.h"
#include "support/chartinput.h"
#include "support/noisycurve.h"

using namespace orvr;
using orvr::test::NoisyCurve;

namespace {

// A shown view of 900 x 500 over its own model.
struct Rig {
    // Declared before the view, so it is built first and destroyed last; the view made over &model
    // never outlives it.
    ChartModel model;
    std::unique_ptr<ChartView> view;
    Rig() {
        view = std::make_unique<ChartView>(&model);
        view->resize(900, 500);
        view->show();
        // On failure QVERIFY records it and returns from the constructor, so sync below is
        // skipped.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Brings the chart in line with the model before any test reads the axes or series.
        view->sync();
    }
    QLineSeries* drawn(int i) const {
        // Chart series index i is taken as model series i; the cast relies on every series being a
        // line series.
        return static_cast<QLineSeries*>(view->chart()->series().at(i));
    }
    // The points a line of series i is drawn through on devices without pixels (a
    // printer, SVG), as the view lays it out now.
    QList<QPointF> lines(int i) const {
        // Uses the view's current X scale and plot rectangle, so the result changes with zoom and
        // resize just as the drawn line does.
        const PlotScale s = view->plotScale();
        return ReducedCurve(model.drawnPoints(i), s.x, s.plot.left(), s.plot.width(),
                            model.series(i).lineWidth);
    }
    // value(0) gives nullptr when there is no horizontal axis; callers cast it to a log or a
    // linear axis depending on the mode under test.
    QAbstractAxis* bottomAxis() const { return view->chart()->axes(Qt::Horizontal).value(0); }
    QValueAxis* leftAxis() const {
        // Null when the vertical axis is not a QValueAxis.
        return qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical).value(0));
    }
    // A point of the plot area, given as fractions of its width and height from top left.
    QPoint plotPoint(double fx, double fy) const {
        // Fractions are of the plot area, not the widget: in a plot starting at 60 and 800 wide,
        // fx 0.25 is chart X 260. The point then goes chart to scene to view coordinates for mouse
        // events.
        const QRectF plot = view->chart()->plotArea();
        return view->mapFromScene(view->chart()->mapToScene(
            QPointF(plot.left() + fx * plot.width(), plot.top() + fy * plot.height())));
    }
    void setRange(Axis& axis, double min, double max) {
        // Automatic ranging is turned off first so the given min and max are what the tests
        // compare against afterwards.
        axis.setAutomatic(false);
        axis.zoom(min, max);
    }
};

// Lowest and highest Y of the points that an aliased pen of `width` lights each device
// pixel column from (those within width/2 of its centre), as Qt Charts places them.
std::map<int, std::pair<double, double>> columnEnvelope(QChart* chart, QLineSeries* series,
                                                        const QList<QPointF>& points,
                                                        double width) {
    // Only points whose mapped X falls inside the plot horizontally count; points beyond either
    // edge light no column.
    const QRectF plot = chart->plotArea();
    std::map<int, std::pair<double, double>> columns;
    for (const QPointF& p : points) {
        const double px = chart->mapToPosition(p, series).x();
        if (px < plot.left() || px > plot.right()) {
            continue;
        }
        // A column is lit when its centre (column + 0.5) lies within width/2 of px. For px 100.3
        // and width 2: from = floor(98.8) + 1 = 99, to = floor(100.8) = 100, so columns 99 and
        // 100; with width 1 only column 100.
        const int from = static_cast<int>(std::floor(px - 0.5 - width / 2)) + 1;
        const int to = static_cast<int>(std::floor(px - 0.5 + width / 2));
        for (int column = from; column <= to; ++column) {
            // A new column starts with min and max equal to the point's Y; an existing one is only
            // widened.
            auto [it, fresh] = columns.try_emplace(column, p.y(), p.y());
            if (!fresh) {
                it->second.first = std::min(it->second.first, p.y());
                it->second.second = std::max(it->second.second, p.y());
            }
        }
    }
    return columns;
}

}  // namespace

// Each private slot is one test; a slot ending in _data supplies the rows its test runs with.
class ChartViewTest : public QObject {
    Q_OBJECT
  private slots:
    void axesFollowModel_data();
    void axesFollowModel();
    void axisSwapLeavesNoStaleDrawing();
    void valueLabelsKeepTheStepsDecimals_data();
    void valueLabelsKeepTheStepsDecimals();
    void dragZoomsBothAxes_data();
    void dragZoomsBothAxes();
    void clickPinsDoubleClickDoesNot();
    void wheelZoomsAroundCursor_data();
    void wheelZoomsAroundCursor();
    void readoutFollowsMouseWithoutRebuild();
    void oddCurvesAndZoomLimits();
    void screenFollowsRangeChanges();
    void reductionKeepsColumnEnvelope_data();
    void reductionKeepsColumnEnvelope();
    void legendListsEntriesBelowPlot();
    void pictureReflectsModelAtCall();
    void pictureOfHiddenWindowHasLaidOutSize();
};

void ChartViewTest::axesFollowModel_data() {
    QTest::addColumn<bool>("log");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("drawnMin");
    QTest::addColumn<double>("firstDrawnX");

    // A log axis cannot start at 0, so the drawn minimum and the first drawn X become 1; the
    // linear row keeps 0 as minimum and the first point's own X of -5.
    QTest::newRow("log from 0 begins at 1") << true << 0.0 << 1000.0 << 1.0 << 1.0;
    QTest::newRow("log") << true << 10.0 << 20000.0 << 10.0 << 10.0;
    QTest::newRow("linear from 0") << false << 0.0 << 1000.0 << 0.0 << -5.0;
}

void ChartViewTest::axesFollowModel() {
    QFETCH(bool, log);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, drawnMin);
    QFETCH(double, firstDrawnX);

    Rig rig;
    // A fresh view starts with a logarithmic bottom axis.
    QVERIFY(qobject_cast<QLogValueAxis*>(rig.bottomAxis()) != nullptr);
    // Points at X <= 0 cannot sit on a log scale: they are drawn at its start.
    rig.model.addPoints(0, {{-5, 1}, {0, 2}, {100, 3}});
    // Range first, then the scale kind, then notify to report the Axis changes and sync to apply
    // them to the chart at once.
    rig.setRange(rig.model.bottom(), min, max);
    rig.model.bottom().setLogarithmic(log);
    rig.setRange(rig.model.left(), -100, 20);
    rig.model.notify();
    rig.view->sync();

    QAbstractAxis* bottom = rig.bottomAxis();
    if (log) {
        auto* axis = qobject_cast<QLogValueAxis*>(bottom);
        QVERIFY(axis != nullptr);
        QCOMPARE(axis->min(), drawnMin);
        QCOMPARE(axis->max(), max);
    } else {
        auto* axis = qobject_cast<QValueAxis*>(bottom);
        QVERIFY(axis != nullptr);
        QCOMPARE(axis->min(), drawnMin);
        QCOMPARE(axis->max(), max);
    }
    // Exactly one horizontal axis: switching between log and linear replaces the axis rather than
    // adding a second.
    QCOMPARE(rig.view->chart()->axes(Qt::Horizontal).size(), 1);
    QCOMPARE(rig.leftAxis()->min(), -100.0);
    QCOMPARE(rig.leftAxis()->max(), 20.0);
    // The series stays attached to the new bottom axis as well as the left one.
    QCOMPARE(rig.drawn(0)->attachedAxes().size(), 2);
    // Compares the reduced line's first X, so clamping of X <= 0 happens in what is drawn, not in
    // the model.
    QCOMPARE(rig.lines(0).front().x(), firstDrawnX);
    // The model keeps what it was given.
    QCOMPARE(rig.model.series(0).points.front().x(), -5.0);
}

void ChartViewTest::valueLabelsKeepTheStepsDecimals_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QStringList>("expected");
    // A difference view around 0: Qt reaches 0 from -0.3 in steps of 0.1.
    QTest::newRow("tenths across 0")
        << -0.3 << 0.3
        << QStringList{QStringLiteral("0.0"), QStringLiteral("-0.1"), QStringLiteral("0.2")};
    QTest::newRow("hundredths") << -0.05 << 0.05
                                << QStringList{QStringLiteral("0.00"), QStringLiteral("-0.04")};
    QTest::newRow("whole steps") << -100.0 << 20.0
                                 << QStringList{QStringLiteral("-100"), QStringLiteral("0"),
                                                QStringLiteral("20")};
}

void ChartViewTest::valueLabelsKeepTheStepsDecimals() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QStringList, expected);
    Rig rig;
    rig.setRange(rig.model.left(), min, max);
    rig.model.notify();
    rig.view->sync();
    // Collects the text of every text item in the chart's scene, axis labels among them.
    const auto labels = [&rig] {
        QStringList texts;
        for (QGraphicsItem* item : rig.view->chart()->scene()->items()) {
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) {
                texts << text->toPlainText();
            }
        }
        return texts;
    };
    // Retries until the first expected label shows, since labels may appear only after the event
    // loop turns.
    QTRY_VERIFY2(labels().contains(expected.front()), qPrintable(labels().join(u'|')));
    const QStringList drawn = labels();
    for (const QString& text : expected) {
        QVERIFY2(drawn.contains(text),
                 qPrintable(text + QStringLiteral(" not in ") + drawn.join(u'|')));
    }
    for (const QString& text : drawn) {
        // No label may use exponent notation, matched as a digit followed by e and a sign.
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("\\de[-+]"))), qPrintable(text));
    }
}

void ChartViewTest::axisSwapLeavesNoStaleDrawing() {
    Rig rig;
    rig.setRange(rig.model.bottom(), 10, 100000);
    rig.model.notify();
    rig.view->sync();
    // Scene item count with the log axis in place, taken as the baseline.
    const qsizetype items = rig.view->scene()->items().size();
    // Linear and back again without an event loop turn, as a picture taken right away sees it.
    rig.model.bottom().setLogarithmic(false);
    rig.view->sync();
    rig.model.bottom().setLogarithmic(true);
    rig.view->sync();
    // Same count after two swaps, so each replaced axis leaves no items in the scene.
    QCOMPARE(rig.view->scene()->items().size(), items);
}

void ChartViewTest::dragZoomsBothAxes_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("zooms");

    // A left drag zooms in either direction; a click without movement and a right drag change
    // nothing.
    QTest::newRow("left drag") << int(Qt::LeftButton) << QPointF(0.25, 0.25) << QPointF(0.75, 0.75)
                               << true;
    QTest::newRow("left drag upwards")
        << int(Qt::LeftButton) << QPointF(0.75, 0.75) << QPointF(0.25, 0.25) << true;
    QTest::newRow("left click") << int(Qt::LeftButton) << QPointF(0.5, 0.5) << QPointF(0.5, 0.5)
                                << false;
    QTest::newRow("right drag") << int(Qt::RightButton) << QPointF(0.25, 0.25)
                                << QPointF(0.75, 0.75) << false;
}

void ChartViewTest::dragZoomsBothAxes() {
    QFETCH(int, button);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, zooms);

    Rig rig;
    // Automatic ranges: 10 to 100000 (log) and -100 to 100.
    rig.model.addPoints(0, {{10, -100}, {1000, 0}, {100000, 100}});
    rig.view->sync();
    // Before any drag both axes are automatic and span the points exactly.
    QCOMPARE(rig.model.bottom().min(), 10.0);
    QCOMPARE(rig.model.left().min(), -100.0);

    QWidget* viewport = rig.view->viewport();
    const auto b = static_cast<Qt::MouseButton>(button);
    QTest::mousePress(viewport, b, {}, rig.plotPoint(from.x(), from.y()));
    // An intermediate move between press and release, so the drag passes through motion events as
    // a real one would.
    QTest::mouseMove(viewport, rig.plotPoint(0.5, 0.4));
    QTest::mouseMove(viewport, rig.plotPoint(to.x(), to.y()));
    QTest::mouseRelease(viewport, b, {}, rig.plotPoint(to.x(), to.y()));

    const Axis& x = rig.model.bottom();
    const Axis& y = rig.model.left();
    // Both axes leave automatic mode only when the drag zooms.
    QCOMPARE(x.automatic(), !zooms);
    QCOMPARE(y.automatic(), !zooms);
    if (!zooms) {
        QCOMPARE(x.min(), 10.0);
        QCOMPARE(x.max(), 100000.0);
        QCOMPARE(y.min(), -100.0);
        QCOMPARE(y.max(), 100.0);
        return;
    }
    // A quarter in from each side: 100 to 10000 on four decades, -50 to 50 on 200.
    // A pixel of rounding is about 1 % of a decade here.
    QVERIFY2(std::abs(std::log10(x.min()) - 2) < 0.02, qPrintable(QString::number(x.min())));
    QVERIFY2(std::abs(std::log10(x.max()) - 4) < 0.02, qPrintable(QString::number(x.max())));
    QVERIFY2(std::abs(y.min() + 50) < 2, qPrintable(QString::number(y.min())));
    QVERIFY2(std::abs(y.max() - 50) < 2, qPrintable(QString::number(y.max())));
    // The view follows the zoomed model.
    QCoreApplication::processEvents();
    QCOMPARE(qobject_cast<QLogValueAxis*>(rig.bottomAxis())->min(), x.min());
    QCOMPARE(rig.leftAxis()->max(), y.max());
}

void ChartViewTest::clickPinsDoubleClickDoesNot() {
    Rig rig;
    rig.model.addPoints(0, {{10, -100}, {100000, 100}});
    rig.view->sync();
    QSignalSpy doubleClicks(rig.view.get(), &ChartView::doubleClicked);
    const MarkerSet& markers = rig.view->tools()->markers();

    // A single click pins a marker at the X under the cursor; a quarter across is 10^2 = 100 on 10
    // to 100000.
    test::Click(*rig.view, rig.plotPoint(0.25, 0.5));
    QCOMPARE(markers.count(), 1);
    // A quarter of four decades from 10 Hz; a pixel is about 1 % of a decade here.
    QVERIFY2(std::abs(std::log10(*markers.at(0)) - 2) < 0.02,
             qPrintable(QString::number(*markers.at(0))));

    // Neither click of a double-click leaves a marker behind, nor a zoom.
    test::DoubleClick(*rig.view, rig.plotPoint(0.75, 0.5));
    // The double-click is reported once and neither of its clicks pins or zooms.
    QCOMPARE(doubleClicks.count(), 1);
    QCOMPARE(markers.count(), 1);
    QVERIFY(markers.at(0).has_value());
    QVERIFY(rig.model.bottom().automatic());
    QVERIFY(rig.model.left().automatic());

    // A right-click on the marker's line takes it away and opens no menu.
    rig.view->setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy menus(rig.view.get(), &QWidget::customContextMenuRequested);
    // The marker's pixel column, at the plot's vertical middle.
    const QPoint onLine(qRound(rig.view->plotScale().pixelOfX(*markers.at(0))),
                        rig.plotPoint(0.5, 0.5).y());
    // Twenty pixels off the line: the marker stays and the menu request goes through.
    test::RightClick(*rig.view, onLine + QPoint(20, 0));
    QCOMPARE(markers.count(), 1);
    QCOMPARE(menus.count(), 1);
    // On the line: the marker goes and no further menu request is made.
    test::RightClick(*rig.view, onLine);
    QCOMPARE(markers.count(), 0);
    QCOMPARE(menus.count(), 1);
}

void ChartViewTest::wheelZoomsAroundCursor_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("zoomsX");
    QTest::addColumn<bool>("zoomsY");

    // 120 is one wheel step; -240 is two steps outwards.
    QTest::newRow("both axes in") << int(Qt::NoModifier) << 120 << true << true;
    QTest::newRow("both axes out") << int(Qt::NoModifier) << -240 << true << true;
    QTest::newRow("Shift: X only") << int(Qt::ShiftModifier) << 120 << true << false;
    QTest::newRow("Ctrl: Y only") << int(Qt::ControlModifier) << 120 << false << true;
}

void ChartViewTest::wheelZoomsAroundCursor() {
    QFETCH(int, modifiers);
    QFETCH(int, delta);
    QFETCH(bool, zoomsX);
    QFETCH(bool, zoomsY);
    Rig rig;
    rig.model.addPoints(0, {{10, -100}, {100000, 100}});
    rig.view->sync();
    const PlotScale before = rig.view->plotScale();
    const QPoint at = rig.plotPoint(0.3, 0.8);
    // Where the cursor sits as fractions across the plot from the left and up from the bottom,
    // before the zoom.
    const QPointF fraction((at.x() - before.plot.left()) / before.plot.width(),
                           (before.plot.bottom() - at.y()) / before.plot.height());
    // The axis values under the cursor, which must still be under it after the zoom.
    const double x = before.xAt(at.x());
    const double y = before.yAt(at.y());

    test::Wheel(*rig.view, at, delta, Qt::KeyboardModifiers(modifiers));
    const Axis& bx = rig.model.bottom();
    const Axis& ly = rig.model.left();
    QCOMPARE(bx.automatic(), !zoomsX);
    QCOMPARE(ly.automatic(), !zoomsY);
    // 1.25 per step of 120: delta 120 gives 1.25, delta -240 gives 1.25^-2 = 0.64.
    const double factor = std::pow(1.25, delta / 120.0);
    // Scales over the new ranges, to find where the old cursor values now sit.
    const AxisScale nx{bx.min(), bx.max(), true};
    const AxisScale ny{ly.min(), ly.max(), false};
    if (zoomsX) {
        // In decades, around the value under the cursor.
        QVERIFY(std::abs(std::log10(bx.max() / bx.min()) - 4 / factor) < 1e-9);
        QVERIFY(std::abs(nx.fraction(x) - fraction.x()) < 1e-9);
    } else {
        QCOMPARE(bx.min(), 10.0);
        QCOMPARE(bx.max(), 100000.0);
    }
    if (zoomsY) {
        // The 200 of -100 to 100 becomes 160 after one step in.
        QVERIFY(std::abs(ly.max() - ly.min() - 200 / factor) < 1e-9);
        QVERIFY(std::abs(ny.fraction(y) - fraction.y()) < 1e-9);
    } else {
        QCOMPARE(ly.min(), -100.0);
        QCOMPARE(ly.max(), 100.0);
    }
    // Outside the plot the wheel does nothing.
    const ViewRanges zoomed = CaptureRanges(rig.model);
    // (1, 1) is outside the plot area; the ranges captured before must come back unchanged.
    test::Wheel(*rig.view, QPoint(1, 1), 120);
    QCOMPARE(CaptureRanges(rig.model), zoomed);
}

void ChartViewTest::readoutFollowsMouseWithoutRebuild() {
    Rig rig;
    for (int i = 0; i < kSeriesCount; ++i) {
        // One noisy curve per series, each 10 higher than the last, from -30 at series 0.
        rig.model.addPoints(i, NoisyCurve(17000, 10.0 * i - 30, quint32(i)));
    }
    rig.setRange(rig.model.bottom(), 10, 100000);
    rig.setRange(rig.model.left(), -50, 50);
    rig.view->sync();
    // Set up after the sync, so it counts only rebuilds caused by hovering; none are allowed.
    QSignalSpy rebuilt(rig.view.get(), &ChartView::rebuilt);
    ChartOverlay* overlay = rig.view->overlay();
    const QRectF plot = rig.view->chart()->plotArea();

    for (const QPointF& f : {QPointF(0.1, 0.1), QPointF(0.95, 0.9), QPointF(0.5, 0.02)}) {
        const QPoint at = rig.plotPoint(f.x(), f.y());
        test::Hover(*rig.view, at);
        // One line for X plus one per series.
        QCOMPARE(overlay->readoutLines().size(), 1 + kSeriesCount);
        const QRectF box = overlay->readoutRect();
        // Inside the plot, clear of the cursor line on one side.
        QVERIFY(plot.contains(box));
        QVERIFY(box.left() > at.x() || box.right() < at.x());
    }
    // Near the right edge the box goes to the left of the cursor.
    QVERIFY(overlay->readoutRect().right() < rig.plotPoint(0.95, 0.5).x());
    QCOMPARE(rebuilt.count(), 0);

    QEvent leave(QEvent::Leave);
    // Leaving the viewport clears both the readout and the cursor line.
    QCoreApplication::sendEvent(rig.view->viewport(), &leave);
    QVERIFY(overlay->readoutLines().isEmpty());
    QVERIFY(!overlay->cursor().has_value());
}

void ChartViewTest::oddCurvesAndZoomLimits() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    Rig rig;
    ChartOverlay* overlay = rig.view->overlay();
    // False when a readout line shows nan or inf, or a marker table row shows nan.
    auto noNumberAsText = [&] {
        for (const QString& line : overlay->readoutLines()) {
            if (line.contains(QStringLiteral("nan"), Qt::CaseInsensitive) ||
                line.contains(QStringLiteral("inf"), Qt::CaseInsensitive)) {
                return false;
            }
        }
        for (const MarkerTable::Row& row : overlay->markerTable().rows) {
            if (row.cells.join(QLatin1Char(' '))
                    .contains(QStringLiteral("nan"), Qt::CaseInsensitive)) {
                return false;
            }
        }
        return true;
    };
    // The empty chart: the X line alone, and a marker with nothing to list.
    test::Hover(*rig.view, rig.plotPoint(0.5, 0.5));
    // With no series holding points the readout is the X line alone.
    QCOMPARE(overlay->readoutLines().size(), 1);
    test::Click(*rig.view, rig.plotPoint(0.5, 0.5));
    // A click still pins a marker; its table has one row with nothing to list.
    QCOMPARE(overlay->markerTable().rows.size(), std::size_t(1));

    // Curves built to trouble the readout: values all NaN, a single point, a repeated X with a NaN
    // X, and X at or below 0 with an infinite value.
    rig.model.addPoints(0, {{100, nan}, {1000, nan}});
    rig.model.addPoints(1, {{1000, 5}});
    rig.model.addPoints(2, {{100, 1}, {100, 9}, {1000, 2}, {nan, 3}});
    rig.model.addPoints(3, {{-10, 1}, {0, 2}, {500, inf}, {2000, 4}});
    rig.setRange(rig.model.bottom(), 10, 10000);
    rig.setRange(rig.model.left(), -10, 10);
    rig.view->sync();
    // Hovers across the plot in steps of 0.07 of its width.
    for (double f = 0.02; f < 1; f += 0.07) {
        test::Hover(*rig.view, rig.plotPoint(f, 0.5));
        QVERIFY2(noNumberAsText(), qPrintable(overlay->readoutLines().join(QLatin1Char('|'))));
    }

    // Zooming in and out to where the scale ends: steps past it are not taken, with no
    // error and with ranges the axes can hold.
    const QPoint middle = rig.plotPoint(0.5, 0.5);
    for (const int delta : {120, -120}) {
        // Four hundred steps in, then four hundred out; each must keep the log X minimum above 0,
        // the X maximum finite and both ranges ordered.
        for (int i = 0; i < 400; ++i) {
            test::Wheel(*rig.view, middle, delta);
            const Axis& x = rig.model.bottom();
            QVERIFY(x.min() > 0 && x.min() < x.max() && std::isfinite(x.max()));
            QVERIFY(rig.model.left().min() < rig.model.left().max());
        }
        // At the far end of each run the readout must still show no nan or inf.
        rig.view->sync();
        test::Hover(*rig.view, middle);
        QVERIFY2(noNumberAsText(), qPrintable(overlay->readoutLines().join(QLatin1Char('|'))));
    }
}

void ChartViewTest::screenFollowsRangeChanges() {
    Rig rig;
    rig.model.addPoints(0, NoisyCurve(400, 60, 9));
    rig.setRange(rig.model.bottom(), 20, 20000);
    rig.setRange(rig.model.left(), 40, 100);
    rig.view->sync();
    // As the window does on a double-click.
    connect(rig.view.get(), &ChartView::doubleClicked, this, [&rig] {
        rig.model.bottom().setMin(10);
        rig.model.bottom().setMax(90000);
        rig.model.notify();
    });
    // What the window shows against the chart drawn afresh, pixel for pixel.
    auto stale = [&rig] {
        // The rebuild and the repaints it asks for are posted one after another.
        for (int turn = 0; turn < 10; ++turn) {
            QCoreApplication::processEvents();
        }
        // What the window last painted; when the backing store does not paint to a QImage, -1 is
        // returned and the compare with 0 fails.
        const auto* shown = dynamic_cast<const QImage*>(rig.view->backingStore()->paintDevice());
        if (shown == nullptr) {
            return -1;
        }
        const QImage screen = shown->convertToFormat(QImage::Format_RGB32);
        // A fresh rendering of the whole view; any differing pixel means the screen kept stale
        // drawing.
        const QImage fresh = rig.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int differing = 0;
        for (int y = 0; y < fresh.height(); ++y) {
            for (int x = 0; x < fresh.width(); ++x) {
                differing += screen.pixel(x, y) != fresh.pixel(x, y) ? 1 : 0;
            }
        }
        return differing;
    };
    // A marker pinned at X 71, within 20 to 20000, so it must move when the range widens to 10 to
    // 90000.
    rig.view->tools()->pin(71);
    const QPoint at = rig.plotPoint(0.7, 0.5);
    // Hovering adds the cursor line and readout to what must match.
    test::Hover(*rig.view, at);
    QCOMPARE(stale(), 0);
    // A double-click takes back its first click's marker and changes the range in one go:
    // the marker still pinned must move with the range everywhere.
    test::DoubleClick(*rig.view, at);
    QCOMPARE(rig.model.bottom().max(), 90000.0);
    QCOMPARE(stale(), 0);
    // A wheel step in, checked the same way.
    test::Wheel(*rig.view, at, 120);
    QCOMPARE(stale(), 0);
}

void ChartViewTest::reductionKeepsColumnEnvelope_data() {
    QTest::addColumn<bool>("log");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("width");
    // A positive value resizes the view to that width and 400 high after the first sync.
    QTest::addColumn<int>("resizeTo");  // 0: keep the size

    QTest::newRow("log, whole curve") << true << 10.0 << 100000.0 << 2.0 << 0;
    QTest::newRow("log, whole curve, thin pen") << true << 10.0 << 100000.0 << 1.0 << 0;
    QTest::newRow("log, zoomed into a decade") << true << 1000.0 << 10000.0 << 2.0 << 0;
    QTest::newRow("linear, zoomed, wide pen") << false << 100.0 << 5000.0 << 3.0 << 0;
    QTest::newRow("log, after a resize") << true << 10.0 << 100000.0 << 2.0 << 500;
}

void ChartViewTest::reductionKeepsColumnEnvelope() {
    QFETCH(bool, log);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, width);
    QFETCH(int, resizeTo);

    Rig rig;
    // A long noisy curve on series 2, with the pen width under test.
    const std::vector<QPointF> curve = NoisyCurve(17000, 0, 7);
    rig.model.addPoints(2, curve);
    rig.model.setLineWidth(2, width);
    rig.model.bottom().setLogarithmic(log);
    rig.setRange(rig.model.bottom(), min, max);
    rig.setRange(rig.model.left(), -20, 20);
    rig.view->sync();
    if (resizeTo > 0) {
        // The view reduces again by itself once the new size is laid out.
        rig.view->resize(resizeTo, 400);
        // No sync here: the view must reduce again from the resize events alone.
        QCoreApplication::processEvents();
        QCOMPARE(rig.view->width(), resizeTo);
    }

    QChart* chart = rig.view->chart();
    QLineSeries* series = rig.drawn(2);
    const QList<QPointF> reduced = rig.lines(2);
    const QList<QPointF> full(curve.begin(), curve.end());
    // The reduced line keeps fewer than a quarter of the curve's points.
    QVERIFY2(reduced.size() * 4 < full.size(), qPrintable(QString::number(reduced.size())));

    // The same pen width and chart mapping for both lists, so any difference comes from the
    // reduction alone.
    const auto want = columnEnvelope(chart, series, full, width);
    const auto got = columnEnvelope(chart, series, reduced, width);
    // Over a hundred lit columns, so the comparison covers a real stretch of the plot.
    QVERIFY(want.size() > 100);
    // The same columns lit, each with exactly the same lowest and highest Y.
    QCOMPARE(got.size(), want.size());
    for (const auto& [column, range] : want) {
        const auto it = got.find(column);
        QVERIFY2(it != got.end(), qPrintable(QString::number(column)));
        QCOMPARE(it->second.first, range.first);
        QCOMPARE(it->second.second, range.second);
    }
    // The line still enters and leaves the plot at its edges.
    QCOMPARE(reduced.front().x() < min, curve.front().x() < min);
    QCOMPARE(reduced.back().x() > max, curve.back().x() > max);
}

void ChartViewTest::legendListsEntriesBelowPlot() {
    Rig rig;
    rig.model.addPoints(0, {{10, 1}, {20, 2.5}, {30, -3}});
    rig.model.addPoints(1, {{10, 4}});
    rig.model.setLegendText(1, QStringLiteral("dBV"));
    rig.model.setLegendText(0, QString());
    // Hides series 2 onward, leaving only series 0 and 1 in the legend.
    for (int i = 2; i < kSeriesCount; ++i) {
        rig.model.setVisible(i, false);
    }
    rig.view->sync();
    // An empty legend text falls back to "Series" and the series number from 1.
    QCOMPARE(rig.view->legendLines(), (QStringList{"Series1", "dBV"}));
    const qreal withLegend = rig.view->chart()->plotArea().bottom();

    rig.model.setVisible(1, false);
    rig.view->sync();
    // With one series left the legend lists its points, one line of X and Y each.
    QCOMPARE(rig.view->legendLines(), (QStringList{"10 1", "20 2.5", "30 -3"}));

    // withLegend was taken with the legend shown; hiding it must give the plot more height.
    rig.model.setLegendVisible(false);
    rig.view->sync();
    QVERIFY(rig.view->legendLines().isEmpty());
    // The legend takes its room below the plot instead of covering it.
    QVERIFY(rig.view->chart()->plotArea().bottom() > withLegend);

    // A lone series of a whole curve lists every point but leaves the plot most of the room.
    rig.model.setLegendVisible(true);
    rig.model.addPoints(0, NoisyCurve(17000, 0, 3));
    rig.view->sync();
    // 17003 is the three earlier points and the new curve's, one line each, with the plot keeping
    // over a third of the view's height.
    QCOMPARE(rig.view->legendLines().size(), 17003);
    QVERIFY(rig.view->chart()->plotArea().height() > rig.view->height() / 3);
}

void ChartViewTest::pictureReflectsModelAtCall() {
    Rig rig;
    rig.view->resize(640, 360);
    rig.setRange(rig.model.bottom(), 10, 100000);
    rig.setRange(rig.model.left(), -50, 50);
    // No event loop turn between the change and the picture.
    rig.model.addPoints(4, {{10, 0}, {100000, 0}});
    rig.model.setLineWidth(4, 2);
    QSignalSpy rebuilt(rig.view.get(), &ChartView::rebuilt);
    // renderPicture rebuilds once from the model as it stands at the call, at the view's current
    // size.
    const QPixmap picture = rig.view->renderPicture();
    QCOMPARE(picture.size(), QSize(640, 360));
    QCOMPARE(rebuilt.count(), 1);

    // The flat line across the middle of the plot shows in the series colour.
    const QImage image = picture.toImage();
    const QPoint middle = rig.plotPoint(0.5, 0.5);
    const QRgb colour = rig.model.series(4).argb;
    bool found = false;
    // Looks two pixels above and below the plot's middle for the exact series colour, allowing for
    // where the pen falls.
    for (int dy = -2; dy <= 2 && !found; ++dy) {
        found = image.pixel(middle.x(), middle.y() + dy) == colour;
    }
    QVERIFY(found);
    // A corner pixel, outside the plot, must be exactly the ARGB value given.
    QCOMPARE(image.pixel(1, 1), QColor::fromRgba(0xFF212121).rgba());
}

void ChartViewTest::pictureOfHiddenWindowHasLaidOutSize() {
    // As in a window that has never been shown: its layout is still pending.
    ChartModel model;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // addWidget gives the view to the window, which deletes it with itself.
    auto* view = new ChartView(&model);
    layout->addWidget(view);
    window.resize(700, 400);
    model.addPoints(0, NoisyCurve(17000, 0, 5));

    // The window was never shown, so its layout has not yet run when the picture is asked for.
    const QPixmap picture = view->renderPicture();
    // Wider than 600 only once laid out in the 700-wide window.
    QVERIFY2(view->width() > 600, qPrintable(QString::number(view->width())));
    QCOMPARE(picture.size(), view->size());
    // Drawn for the laid-out plot, not for the size before.
    QCOMPARE(view->chart()->size().toSize(), view->size());
}

QTEST_MAIN(ChartViewTest)
#include "tst_chart_view.moc"
