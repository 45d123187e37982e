// The second value axis through the whole window: an instrument in Electric mode with
// channels 1 to 3 in dB SPL (its second axis) and 4 to 6 in dBV.
#include <QChart>
#include <QtTest>

#include "chart/chartoverlay.h"
#include "chart/charttools.h"
#include "link/fields.h"
#include "support/chartinput.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

namespace {

sim::Options MixedUnits() {
    sim::Options options = Rig::quickOptions();
    options.mixedUnits = true;
    return options;
}

// The colour of a plot column's pixels nearest to `row`, within two pixels: whether the
// curve of `argb` passes there.
bool LitNear(const QImage& image, int column, double row, QRgb argb) {
    for (int y = static_cast<int>(row) - 2; y <= static_cast<int>(row) + 2; ++y) {
        if ((image.pixel(column, y) | 0xFF000000u) == (argb | 0xFF000000u)) {
            return true;
        }
    }
    return false;
}

}  // namespace

class WindowAxis2 : public QObject {
    Q_OBJECT
  private slots:
    void levelsOnTheRightAxisVoltagesOnTheLeft();
};

void WindowAxis2::levelsOnTheRightAxisVoltagesOnTheLeft() {
    Rig rig(MixedUnits());
    // What the instrument says, read apart from the program.
    const QStringList details = SplitFields(
        QString::fromStdString(rig.server->model().chartDetailsLine()), QLatin1Char(';'));
    QCOMPARE(details[8], QStringLiteral("1"));
    QCOMPARE(details.mid(15, 6), (QStringList{"dB SPL", "dB SPL", "dB SPL", "dBV", "dBV", "dBV"}));
    QCOMPARE(details.mid(21, 6), (QStringList{"2", "2", "2", "1", "1", "1"}));

    auto form = makeForm(rig);
    form->Create();
    form->resize(900, 600);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->sbOrvLeseAlleKanaeleClick();
    QCoreApplication::processEvents();
    QVERIFY(rig.dialogs->errors.empty());

    ChartModel& model = form->chart();
    ChartView& view = *form->Chart1;
    QVERIFY(model.rightAxisShown());
    QCOMPARE(model.left().min(), details[4].toDouble());
    QCOMPARE(model.left().max(), details[5].toDouble());
    QCOMPARE(model.right().min(), details[6].toDouble());
    QCOMPARE(model.right().max(), details[7].toDouble());

    // Every curve at its own axis' height at 1 kHz, and read there in its own unit.
    view.sync();
    const PlotScale scale = view.plotScale();
    const QImage picture = view.renderPicture().toImage();
    const int column = qRound(scale.pixelOfX(1000));
    const std::vector<CurveReading> readings = ReadingsAt(model, scale.xAt(column));
    QCOMPARE(int(readings.size()), 6);
    for (const CurveReading& r : readings) {
        const bool second = r.series < 3;
        QCOMPARE(r.valueAxis, second ? 2 : 1);
        QCOMPARE(r.unit, second ? QStringLiteral("dB SPL") : QStringLiteral("dBV"));
        const AxisScale& y = second ? scale.y2 : scale.y;
        QVERIFY2(y.fraction(r.value) > 0 && y.fraction(r.value) < 1, qPrintable(r.label));
        const double row = scale.plot.bottom() - y.fraction(r.value) * scale.plot.height();
        QVERIFY2(LitNear(picture, column, row, r.argb), qPrintable(r.label));
    }
    Hover(view, QPoint(column, PlotPoint(view, 0.5, 0.5).y()));
    const QStringList lines = view.overlay()->readoutLines();
    QCOMPARE(lines.size(), 7);
    QVERIFY2(lines[1].startsWith(QStringLiteral("Ch1  ")) && lines[1].endsWith(" dB SPL"),
             qPrintable(lines[1]));
    QVERIFY2(lines[4].startsWith(QStringLiteral("Ch4  ")) && lines[4].endsWith(" dBV"),
             qPrintable(lines[4]));

    // A double-click sets the frequency axis and leaves both value axes.
    Wheel(view, PlotPoint(view, 0.5, 0.5), 120, Qt::ControlModifier);
    const ViewRanges zoomed = CaptureRanges(model);
    QVERIFY(zoomed.y2Max - zoomed.y2Min < details[7].toDouble() - details[6].toDouble());
    DoubleClick(view, PlotPoint(view, 0.5, 0.5));
    const ViewRanges clicked = CaptureRanges(model);
    QCOMPARE(clicked.xMin, 10.0);
    QCOMPARE(clicked.xMax, 90000.0);
    QCOMPARE(clicked.yMin, zoomed.yMin);
    QCOMPARE(clicked.yMax, zoomed.yMax);
    QCOMPARE(clicked.y2Min, zoomed.y2Min);
    QCOMPARE(clicked.y2Max, zoomed.y2Max);
}

QTEST_MAIN(WindowAxis2)
#include "tst_window_axis2.moc"
