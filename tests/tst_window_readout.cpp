// Reading values off the chart through the whole window against the simulator's curves:
// the readout under the mouse, markers across readouts, wheel zoom, pan, undo, the
// chart's menu and the keys.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <cmath>

#include "chart/chartoverlay.h"
#include "chart/charttools.h"
#include "chart/readout.h"
#include "lang/texts.h"
#include "link/fields.h"
#include "support/chartinput.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

namespace {

// The simulator's curve of a channel as it sends it, read independently of the program.
std::vector<QPointF> simCurve(Rig& rig, int channel) {
    const QStringList f = SplitFields(
        QString::fromStdString(rig.server->model().curveLine(channel)), QLatin1Char(';'));
    std::vector<QPointF> points;
    for (qsizetype i = 0; i + 1 < f.size(); i += 2) {
        points.emplace_back(f[i].toDouble(), f[i + 1].toDouble());
    }
    std::sort(points.begin(), points.end(),
              [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    return points;
}

// Straight between neighbours along log X.
double logInterpolate(const std::vector<QPointF>& c, double x) {
    for (std::size_t i = 1; i < c.size(); ++i) {
        if (c[i].x() >= x) {
            const double t = (std::log(x) - std::log(c[i - 1].x())) /
                             (std::log(c[i].x()) - std::log(c[i - 1].x()));
            return c[i - 1].y() + t * (c[i].y() - c[i - 1].y());
        }
    }
    return std::nan("");
}

// The window shown at 900 x 500, the curves read.
std::unique_ptr<TForm1> readForm(Rig& rig) {
    auto form = makeForm(rig);
    form->Create();
    form->resize(900, 500);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        return nullptr;
    }
    form->sbOrvLeseAlleKanaeleClick();
    QCoreApplication::processEvents();
    return form;
}

// The pixel of the plot's vertical middle at a frequency.
QPoint at(ChartView& view, double hz) {
    return QPoint(qRound(view.plotScale().pixelOfX(hz)), PlotPoint(view, 0.5, 0.5).y());
}

double logSpan(const Axis& a) {
    return std::log10(a.max()) - std::log10(a.min());
}

}  // namespace

class WindowReadout : public QObject {
    Q_OBJECT
  private slots:
    void readoutAtKnownX();
    void markersKeepXAcrossReadouts();
    void wheelZoomsAroundCursorAndPanMoves();
    void undoAndFullRange();
    void peakAndRemoveFromMenu();
    void keysFollowTheirControls();
    void copyKeyOnlyOnChart();
    void textsInGerman();
};

void WindowReadout::readoutAtKnownX() {
    Rig rig;
    auto form = readForm(rig);
    QVERIFY(form);
    ChartView& view = *form->Chart1;
    QVERIFY(rig.dialogs->errors.isEmpty());
    const QPoint p = at(view, 1000);
    Hover(view, p);

    // The X under the mouse as Qt Charts draws it, within a pixel of 1 kHz.
    const QPointF inChart = view.chart()->mapFromScene(view.mapToScene(p));
    const double x = view.chart()->mapToValue(inChart, view.chart()->series().at(0)).x();
    QVERIFY2(std::abs(std::log10(x) - 3) < 0.01, qPrintable(QString::number(x)));
    const ChartModel& model = form->chart();
    QStringList expected{FormatFrequency(x, ResolutionAt(model.bottom(), x))};
    // At power-on the simulator holds curves on channels 1 and 2.
    for (int ch = 1; ch <= 2; ++ch) {
        const double y = logInterpolate(simCurve(rig, ch), x);
        expected << QStringLiteral("Ch%1  ").arg(ch) +
                        FormatValue(y, ResolutionAt(model.left(), y),
                                    form->chartData().Messdata[ch - 1].stDataEnheit);
    }
    QCOMPARE(view.overlay()->readoutLines(), expected);

    // Leaving the chart takes the readout away.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.viewport(), &leave);
    QVERIFY(view.overlay()->readoutLines().isEmpty());
}

void WindowReadout::markersKeepXAcrossReadouts() {
    Rig rig;
    auto form = readForm(rig);
    QVERIFY(form);
    ChartView& view = *form->Chart1;
    Click(view, at(view, 1000));
    Click(view, at(view, 5000));
    const MarkerSet& markers = view.tools()->markers();
    QCOMPARE(markers.count(), 2);
    const double m1 = *markers.at(0);
    const double m2 = *markers.at(1);

    auto rows = [&view] { return view.overlay()->markerTable().rows; };
    QCOMPARE(int(rows().size()), 3);  // M1, M2, M2's difference
    const std::vector<QPointF> curve1 = simCurve(rig, 1);
    const double y1 = logInterpolate(curve1, m1);
    QCOMPARE(rows()[0].cells[1], FormatValue(y1, ResolutionAt(form->chart().left(), y1)));
    const QString before = rows()[1].cells[1];

    // A new measurement on channel 1: the markers stay, their values follow.
    rig.server->setOverride("MEAS;1;", "10;3;100000;3;\r\n");
    form->sbOrvLeseAlleKanaeleClick();
    QCoreApplication::processEvents();
    QCOMPARE(*markers.at(0), m1);
    QCOMPARE(*markers.at(1), m2);
    QCOMPARE(rows()[0].cells[1].toDouble(), 3.0);
    QCOMPARE(rows()[1].cells[1].toDouble(), 3.0);
    QVERIFY(rows()[1].cells[1] != before);
    QCOMPARE(rows()[2].cells[1].toDouble(), 0.0);
    // Channel 2 was read again unchanged.
    const double y2 = logInterpolate(simCurve(rig, 2), m2);
    QCOMPARE(rows()[1].cells[2], FormatValue(y2, ResolutionAt(form->chart().left(), y2)));
}

void WindowReadout::wheelZoomsAroundCursorAndPanMoves() {
    Rig rig;
    auto form = readForm(rig);
    QVERIFY(form);
    ChartView& view = *form->Chart1;
    const Axis& bx = form->chart().bottom();
    const Axis& ly = form->chart().left();
    const PlotScale drawn = view.plotScale();
    const QPoint p = at(view, 2000) + QPoint(0, 40);
    const double fx = (p.x() - drawn.plot.left()) / drawn.plot.width();
    const double fy = (drawn.plot.bottom() - p.y()) / drawn.plot.height();
    const double x = drawn.xAt(p.x());
    const double y = drawn.yAt(p.y());
    const double span = logSpan(bx);
    const double height = ly.max() - ly.min();

    Hover(view, p);
    Wheel(view, p, 120);
    QVERIFY(std::abs(logSpan(bx) - span / 1.25) < 1e-9);
    QVERIFY(std::abs((ly.max() - ly.min()) - height / 1.25) < 1e-9);
    QVERIFY(std::abs(AxisScale{bx.min(), bx.max(), true}.fraction(x) - fx) < 1e-9);
    QVERIFY(std::abs(AxisScale{ly.min(), ly.max(), false}.fraction(y) - fy) < 1e-9);
    // Once drawn, the readout under the still mouse reads the new scale.
    QCoreApplication::processEvents();
    const double under = view.plotScale().xAt(p.x());
    QCOMPARE(view.overlay()->readoutLines().value(0),
             FormatFrequency(under, ResolutionAt(bx, under)));

    // The middle button drags the curves: 100 pixels to the right show lower frequencies.
    const PlotScale zoomed = view.plotScale();
    const double minBefore = bx.min();
    const double yMin = ly.min();
    const double zoomedSpan = logSpan(bx);
    Drag(view, Qt::MiddleButton, p, p + QPoint(100, 0));
    QVERIFY(std::abs(std::log10(bx.min()) -
                     (std::log10(minBefore) - 100 / zoomed.plot.width() * zoomedSpan)) < 1e-9);
    QVERIFY(std::abs(logSpan(bx) - zoomedSpan) < 1e-9);
    QCOMPARE(ly.min(), yMin);
}

void WindowReadout::undoAndFullRange() {
    Rig rig;
    auto form = readForm(rig);
    QVERIFY(form);
    ChartView& view = *form->Chart1;
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    const ViewRanges read = CaptureRanges(form->chart());
    QVERIFY(!form->popUndoZoom->isEnabled());

    const QPoint p = at(view, 1000);
    Wheel(view, p, 120);
    Wheel(view, p, 120);  // one step with the first
    const ViewRanges wheeled = CaptureRanges(form->chart());
    Drag(view, Qt::MiddleButton, p, p + QPoint(-50, 30));
    QCoreApplication::processEvents();
    QVERIFY(form->popUndoZoom->isEnabled());

    // The keys work wherever the focus is, but a text field keeps its Backspace.
    form->edFileSaveName->setText(QStringLiteral("ab"));
    form->edFileSaveName->setFocus();
    QTest::keyClick(form->edFileSaveName, Qt::Key_Backspace);
    QCOMPARE(form->edFileSaveName->text(), QStringLiteral("a"));
    QVERIFY(CaptureRanges(form->chart()) != wheeled);
    form->sbF[0]->setFocus();
    QTest::keyClick(form->sbF[0], Qt::Key_Backspace);
    QCOMPARE(CaptureRanges(form->chart()), wheeled);
    form->popUndoZoomClick();  // the menu entry does the same
    QCOMPARE(CaptureRanges(form->chart()), read);
    QVERIFY(!form->popUndoZoom->isEnabled());

    // Home and Escape do what a double-click does, and can be undone as well.
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Escape}) {
        QTest::keyClick(form.get(), key);
        QCOMPARE(form->chart().bottom().min(), 10.0);
        QCOMPARE(form->chart().bottom().max(), 90000.0);
        QTest::keyClick(form.get(), Qt::Key_Backspace);
        QCOMPARE(CaptureRanges(form->chart()), read);
    }
    DoubleClick(view, p);
    QCOMPARE(form->chart().bottom().max(), 90000.0);
    QCOMPARE(view.tools()->markers().count(), 0);
    QVERIFY(rig.dialogs->errors.isEmpty());
}

void WindowReadout::peakAndRemoveFromMenu() {
    Rig rig;
    auto form = readForm(rig);
    QVERIFY(form);
    ChartView& view = *form->Chart1;
    // The entries are there and, with no channel chosen, Peak has nothing to go by.
    QCOMPARE(form->ChartMenu->actions().contains(form->popPeak), true);
    form->cbMesskanal->setCurrentIndex(-1);
    form->updateChartActions();
    QVERIFY(!form->popPeak->isEnabled());
    QVERIFY(!form->popRemoveMarkers->isEnabled());

    form->cbMesskanal->setCurrentIndex(1);
    form->updateChartActions();
    QVERIFY(form->popPeak->isEnabled());
    form->popPeak->trigger();
    const std::vector<QPointF> curve = simCurve(rig, 2);
    const auto peak =
        std::max_element(curve.begin(), curve.end(),
                         [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    QCOMPARE(view.tools()->markers().at(0), std::optional<double>(peak->x()));

    Click(view, at(view, 300));
    QCOMPARE(view.tools()->markers().count(), 2);
    form->updateChartActions();
    QVERIFY(form->popRemoveMarkers->isEnabled());
    form->popRemoveMarkers->trigger();
    QCOMPARE(view.tools()->markers().count(), 0);
    QVERIFY(view.overlay()->markerTable().rows.empty());
}

void WindowReadout::keysFollowTheirControls() {
    Rig rig;
    auto form = readForm(rig);
    QVERIFY(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    rig.takeLog();

    auto sent = [&rig](const char* request) {
        const auto log = rig.takeLog();
        return std::find(log.begin(), log.end(), std::string(request)) != log.end();
    };
    QCOMPARE(form->sbOrvLeseAlleKanaele->toolTip(), QStringLiteral("Read all channels (F5)"));
    QCOMPARE(form->ChartCh[2]->toolTip(), QStringLiteral("Show or hide this channel (Ctrl+3)"));

    // Locked panels: F5, Ctrl+Return and Ctrl+1 are not there.
    form->LockControls(true);
    for (QAction* key : {form->keyReadAll, form->keyStart, form->keyChannel[0]}) {
        QVERIFY2(!key->isEnabled(), qPrintable(key->objectName()));
    }
    QTest::keyClick(form.get(), Qt::Key_F5);
    QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_1, Qt::ControlModifier);
    QVERIFY(!sent("MEAS;1;"));
    QVERIFY(!sent("MEASURE;"));
    QVERIFY(form->ChartCh[0]->isChecked());

    form->LockControls(false);
    QTest::keyClick(form.get(), Qt::Key_F5);
    QVERIFY(sent("MEAS;1;"));
    QTest::keyClick(form.get(), Qt::Key_1, Qt::ControlModifier);
    QVERIFY(!form->ChartCh[0]->isChecked());
    QVERIFY(!form->chart().series(0).visible);
    QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(sent("MEASURE;"));
    // Start showed all channels again and locked the panels until the run ends.
    QVERIFY(form->ChartCh[0]->isChecked());
    QVERIFY(!form->keyReadAll->isEnabled());
    form->LockControls(false);

    // Ctrl+L only while the legend box is shown, that is with one channel shown.
    QVERIFY(!form->keyLegend->isEnabled());
    for (int i = 1; i < 6; ++i) {
        QTest::keyClick(form.get(), Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
    }
    QVERIFY(form->keyLegend->isEnabled());
    QVERIFY(!form->chart().legendVisible());
    QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(form->cbChartLegendOnOff->isChecked());
    QVERIFY(form->chart().legendVisible());
}

void WindowReadout::copyKeyOnlyOnChart() {
    Rig rig;
    auto form = readForm(rig);
    QVERIFY(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // A text field keeps its own Ctrl+C.
    form->edFileSaveName->setText(QStringLiteral("name"));
    form->edFileSaveName->selectAll();
    form->edFileSaveName->setFocus();
    QTest::keyClick(form->edFileSaveName, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("name"));
    QVERIFY(rig.dialogs->infos.isEmpty());

    QGuiApplication::clipboard()->clear();
    form->Chart1->setFocus();
    QTest::keyClick(form->Chart1, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!QGuiApplication::clipboard()->image().isNull());
    QCOMPARE(rig.dialogs->infos, QStringList{text::English(text::ChartCopied)});
}

void WindowReadout::textsInGerman() {
    Rig rig;
    rig.locale = QLocale(QLocale::German, QLocale::Germany);
    writeFile(rig.filePath("DE_orvr.txt"), readFile(QFINDTESTDATA("../lang/DE_orvr.txt")));
    auto form = makeForm(rig);
    form->Create();
    // The texts follow the language file loaded after the window was built.
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(form->sbOrv_Mess, &tip);
    QCOMPARE(form->sbOrv_Mess->toolTip(), QStringLiteral("Messung starten (Ctrl+Return)"));
    QCOMPARE(form->cbChartLegendOnOff->toolTip(),
             QStringLiteral("Legende ein- oder ausblenden (Ctrl+L)"));
    form->updateChartActions();
    QCOMPARE(form->popUndoZoom->text(), QStringLiteral("Zoom rückgängig"));
    QCOMPARE(form->popRemoveMarkers->text(), QStringLiteral("Alle Marker entfernen"));
    QCOMPARE(form->popChartCopy->text(), QStringLiteral("Copy"));
}

QTEST_MAIN(WindowReadout)
#include "tst_window_readout.moc"
