// Limits on the chart and the measurement panel's curve math, through the window against
// the in-process simulator: loading limits, the band, the badge, the failing colour in
// the plot's pixels, the settings file, the verdict kept with each recorded measurement;
// averages, differences, normalising and offsets made into new measurements.
#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QMenu>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "analysis/curvemath.h"
#include "analysis/limits.h"
#include "analysis/limitsfile.h"
#include "analysis/limitsreport.h"
#include "app/curvemathactions.h"
#include "app/limitsactions.h"
#include "app/measurementpanel.h"
#include "app/sessiondesk.h"
#include "chart/chartmodel.h"
#include "chart/chartview.h"
#include "chart/limitslayer.h"
#include "lang/texts.h"
#include "link/commands.h"
#include "store/measurementmodel.h"
#include "store/session.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

namespace {

// The recording dialogs, answering the open-file dialog too.
class LimitsDialogs : public RecordingDialogs {
  public:
    // Hands back the queued answer once and empties it with std::exchange, so a later open-file
    // dialog gets an empty list unless the test sets openAnswer again before triggering the load.
    QStringList openFiles(QWidget*, const QString&, const QString&, const QStringList&) override {
        return std::exchange(openAnswer, {});
    }
    // Paths the next open-file dialog returns; each test sets it just before it triggers the load
    // entry.
    QStringList openAnswer;
};

// Builds the window on the rig's environment with the given session path. The readout test passes
// an empty path for its not-recording case. Both timers are set to an hour so they stay quiet
// during a test, and the size is fixed so pixel counts on the chart compare between runs; Create
// runs before the form is returned.
std::unique_ptr<TForm1> limitsForm(Rig& rig, const QString& sessionPath) {
    Environment env = rig.environment();
    env.sessionPath = sessionPath;
    auto form = std::make_unique<TForm1>(env);
    form->TimerBusy->setInterval(3600 * 1000);
    form->Timer1->setInterval(3600 * 1000);
    form->resize(900, 600);
    form->Create();
    return form;
}

// Converts to ARGB32 so each scanline can be read as QRgb words, and clamps the area to the image.
// A rectangle partly outside counts only the overlap, and one wholly outside counts 0. QRect's
// right and bottom are inclusive, so QRect(0, 0, 10, 10) covers rows and columns 0 to 9. The match
// is exact, alpha included.
int countPixels(const QImage& image, const QRect& area, QRgb argb) {
    const QImage x = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int row = std::max(0, area.top()); row <= std::min(x.height() - 1, area.bottom()); ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        for (int col = std::max(0, area.left()); col <= std::min(x.width() - 1, area.right());
             ++col) {
            n += line[col] == argb ? 1 : 0;
        }
    }
    return n;
}

// Counts the failing colour in the chart's own rendered picture, inside the plot area rounded
// outward to whole pixels by toAlignedRect.
int failPixels(TForm1& f) {
    return countPixels(f.Chart1->renderPicture().toImage(),
                       f.Chart1->chart()->plotArea().toAlignedRect(), kFailColour);
}

// Flat lines for channel 1 over the curve's whole range, in its unit.
QString writeFlatLimits(const QString& path, const std::vector<QPointF>& curve, const QString& unit,
                        double lower, double upper) {
    // One set in the given unit with a single channel. Front and back are read, so the curve must
    // not be empty. Each line has two points at the curve's first and last frequency, so the band
    // spans exactly the drawn range.
    LimitSet set;
    set.unit = unit;
    ChannelLimits lines;
    lines.channel = 1;
    const double f0 = curve.front().x();
    const double f1 = curve.back().x();
    lines.upper = {{f0, upper}, {f1, upper}};
    lines.lower = {{f0, lower}, {f1, lower}};
    set.channels.push_back(lines);
    WriteLimitsFile(set, path);
    return path;
}

// Skips points whose value is not finite. With no finite point at all the result stays {inf,
// -inf}, so lo is above hi.
std::pair<double, double> valueRange(const std::vector<QPointF>& points) {
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const QPointF& p : points) {
        if (std::isfinite(p.y())) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    }
    return {lo, hi};
}

void settle() {
    // The check is queued behind the change that asks for it.
    QCoreApplication::processEvents();
    // A second pass runs what the first pass posted, such as the check queued behind a change.
    QCoreApplication::processEvents();
}

// Clears the view's selection and then adds whole rows through their column-0 index. The
// difference test selects 2 then 0 and still expects row 0 minus row 2.
void selectRows(TForm1& f, const std::vector<int>& rows) {
    QTableView* view = f.sessionDesk().panel()->view();
    view->clearSelection();
    for (int row : rows) {
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// A one-channel FRD file: level(f) on frequencies from f0 to f1, `step` apart as factors.
QString writeFrd(const QString& path, double f0, double f1, double step,
                 const std::function<double(double)>& level) {
    // The header line begins with '*'. Each line holds a frequency and a level at 17 significant
    // digits, so the doubles read back unchanged. The loop multiplies by step, so f0 must be above
    // 0 and step above 1 or it never ends. The 1.000001 factor keeps a last frequency that reaches
    // f1 only up to rounding.
    QByteArray text = "* made by hand\n";
    for (double f = f0; f <= f1 * 1.000001; f *= step) {
        text += QByteArray::number(f, 'g', 17) + ' ' + QByteArray::number(level(f), 'g', 17) + '\n';
    }
    writeFile(path, text);
    return path;
}

// Indexes the session's items with no bounds check; row must be below their count.
const SessionItem& itemAt(TForm1& f, int row) {
    return f.sessionDesk().session().items()[static_cast<size_t>(row)];
}

}  // namespace

// Each private slot is one test. readoutJudgedWhenWhole_data supplies the rows its namesake runs
// with.
class WindowLimits : public QObject {
    Q_OBJECT
  private slots:
    void limitsOnTheChart();
    void limitsAtStart();
    void readoutJudgedWhenWhole_data();
    void readoutJudgedWhenWhole();
    void learnFromSelected();
    void curveMathMakesMeasurements();
    void curveMathRefusals();
};

void WindowLimits::limitsOnTheChart() {
    Rig rig;
    auto dialogs = std::make_shared<LimitsDialogs>();
    rig.dialogs = dialogs;
    QTemporaryDir data;
    auto form = limitsForm(rig, data.filePath(QStringLiteral("session.orvr")));
    TForm1& f = *form;
    LimitsDesk& limits = f.limitsDesk();
    // The settings file the window writes in the rig's folder, checked for its [Limits] section.
    const QString ini = rig.filePath(QStringLiteral("OrvR.ini"));

    // The submenu in both menus.
    QCOMPARE(f.ChartMenu->actions().count(limits.popLimits->menuAction()), 1);
    QCOMPARE(f.PopupMenu1->actions().count(limits.popLimits->menuAction()), 1);
    QCOMPARE(limits.popLimits->objectName(), QStringLiteral("popLimits"));
    QCOMPARE(limits.popLoadLimits->text(), QStringLiteral("Load limits..."));

    // First readout before any limits: no badge, no failing pixel, and no [Limits] section written
    // yet.
    f.sbOrvLeseAlleKanaeleClick();
    settle();
    QVERIFY(limits.badgeText().isEmpty());
    QCOMPARE(failPixels(f), 0);
    QVERIFY(!readFile(ini).contains("[Limits]"));

    // The first curve as drawn. Its range must exceed 2 so that an upper line at the midpoint cuts
    // it.
    const std::vector<QPointF> curve = f.chart().drawnPoints(0);
    const QString unit = f.chart().unit(0);
    QVERIFY(curve.size() > 10);
    const auto [lo, hi] = valueRange(curve);
    QVERIFY(hi > lo + 2);

    // Passing limits: a wide band, no failing pixel.
    const QString pass =
        writeFlatLimits(data.filePath(QStringLiteral("pass.json")), curve, unit, lo - 5, hi + 5);
    // The band lies 5 below the lowest value and 5 above the highest, so every point passes.
    dialogs->openAnswer = {pass};
    limits.popLoadLimits->trigger();
    // Any message here means the load was refused; its text becomes the failure message.
    QVERIFY2(rig.dialogs->infos.isEmpty(), qPrintable(rig.dialogs->infos.join('\n')));
    QCOMPARE(limits.badgeText(), QStringLiteral("PASS"));
    QCOMPARE(limits.limitsFile(), QFileInfo(pass).absoluteFilePath());
    QCOMPARE(failPixels(f), 0);
    QVERIFY(limits.picture() && limits.picture()->bands.size() == 1);
    // The absolute path is stored under [Limits] with CRLF line ends.
    QVERIFY(
        readFile(ini).contains("[Limits]\r\nFile=" + QFileInfo(pass).absoluteFilePath().toUtf8()));

    // Failing limits: the badge names the worst point as the check of analysis/ finds it,
    // the failing stretches are drawn in their colour.
    const double middle = (lo + hi) / 2;
    const QString fail =
        writeFlatLimits(data.filePath(QStringLiteral("fail.json")), curve, unit, lo - 5, middle);
    dialogs->openAnswer = {fail};
    limits.popLoadLimits->trigger();
    // The expected report comes straight from the check, fed channel 1, the unit, the drawn curve
    // and nullptr for the fourth field. The badge and the failing count must match it.
    const LimitsReport expected = CheckLimits(ReadLimitsFile(fail), {{1, unit, &curve, nullptr}});
    QVERIFY(!expected.pass);
    QCOMPARE(limits.badgeText(), ShortVerdict(expected));
    QVERIFY(limits.badgeText().startsWith(QStringLiteral("FAIL Ch1 ")));
    QCOMPARE(limits.picture()->failingPoints, expected.channels.front().failingPoints);
    const int failing = failPixels(f);
    // Enough failing pixels that a stray antialiased pixel could not pass for the drawn stretches.
    QVERIFY2(failing > 20, qPrintable(QString::number(failing)));
    // The window painted as a whole: the stretches where the chart's picture has them, on
    // the plot, wherever the chart sits in the window.
    {
        const QImage window = f.grab().toImage();
        ChartView* view = f.Chart1;
        // Maps the plot area from chart coordinates to scene coordinates, then to the view.
        const QPolygonF plot =
            view->mapFromScene(view->chart()->mapToScene(view->chart()->plotArea()));
        // The bounding rectangle is widened 2 pixels on each side to take in edge pixels that
        // rounding pushes outward.
        const QRect inView = plot.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
        // Moves the rectangle from viewport coordinates into the window's.
        const QRect inWindow(view->viewport()->mapTo(&f, inView.topLeft()), inView.size());
        const int all = countPixels(window, window.rect(), kFailColour);
        QVERIFY2(all > 20, qPrintable(QString::number(all)));
        // Every failing-colour pixel in the whole window lies on the plot, so nothing else in the
        // window uses that colour.
        QCOMPARE(countPixels(window, inWindow, kFailColour), all);
    }

    // The next readout is judged and keeps its verdict in the session and the panel.
    f.sbOrvLeseAlleKanaeleClick();
    const MeasurementListModel& model = f.sessionDesk().model();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(itemAt(f, 0).measurement.verdict, QString());  // recorded before any limits
    QCOMPARE(itemAt(f, 1).measurement.verdict, limits.badgeText());
    // The panel's Verdict column shows what the session item keeps.
    QCOMPARE(model.index(1, MeasurementListModel::Verdict).data().toString(), limits.badgeText());

    // Channel 1 hidden: nothing the limits apply to is drawn.
    f.ChartCh[0]->click();
    settle();
    QVERIFY(limits.badgeText().isEmpty());
    QCOMPARE(failPixels(f), 0);
    f.ChartCh[0]->click();
    settle();
    QVERIFY(limits.badgeText().startsWith(QStringLiteral("FAIL")));

    // A file that breaks the rules: a message naming it, the limits before kept.
    const QString bad = data.filePath(QStringLiteral("bad.csv"));
    // Rows here go from 1000 down to 100. The load is refused with one message naming the file.
    writeFile(bad, "Hz,lower,upper\n1000,0,10\n100,0,10\n");
    dialogs->openAnswer = {bad};
    limits.popLoadLimits->trigger();
    QCOMPARE(rig.dialogs->infos.size(), 1);
    QVERIFY(rig.dialogs->infos.front().contains(QStringLiteral("bad.csv")));
    // The failing limits stay loaded after the refusal.
    QCOMPARE(limits.limitsFile(), QFileInfo(fail).absoluteFilePath());
    // Limits in another unit do not fit the curves: refused the same way.
    const QString ohm = writeFlatLimits(data.filePath(QStringLiteral("ohm.json")), curve,
                                        QStringLiteral("Ohm"), 0, 100);
    dialogs->openAnswer = {ohm};
    limits.popLoadLimits->trigger();
    QCOMPARE(rig.dialogs->infos.size(), 2);
    QVERIFY(rig.dialogs->infos.back().contains(QStringLiteral("ohm.json")));
    QCOMPARE(limits.limitsFile(), QFileInfo(fail).absoluteFilePath());

    // Cleared: no band, no badge, and not loaded at the next start.
    limits.popClearLimits->trigger();
    QVERIFY(!limits.limits());
    QVERIFY(limits.badgeText().isEmpty());
    QCOMPARE(failPixels(f), 0);
    QVERIFY(readFile(ini).contains("[Limits]\r\nFile=\r\n"));
    QVERIFY(rig.dialogs->errors.isEmpty());

    // Pictures to look at, when asked for.
    const QString pictures = qEnvironmentVariable("ORVR_LIMITS_PICTURES");
    if (!pictures.isEmpty()) {
        for (const QString& which : {pass, fail}) {
            dialogs->openAnswer = {which};
            limits.popLoadLimits->trigger();
            // Each pass names its files after the look current at saving, then clicks the style
            // entry before the next pass.
            for (int look = 0; look < 2; ++look) {
                f.Chart1->renderPicture().save(
                    pictures + QLatin1Char('/') + QFileInfo(which).baseName() +
                    (f.currentLook() == Look::Light ? "-light.png" : "-dark.png"));
                f.grab().save(
                    pictures + QLatin1Char('/') + QFileInfo(which).baseName() +
                    (f.currentLook() == Look::Light ? "-window-light.png" : "-window-dark.png"));
                f.popStyleClick();
            }
        }
    }
}

// Only an upper line at 200 from 20 Hz to 20 kHz, with no lower line and no unit set, named in a
// settings file written before the window exists.
void WindowLimits::limitsAtStart() {
    Rig rig;
    QTemporaryDir data;
    const QString file = data.filePath(QStringLiteral("limits.json"));
    LimitSet set;
    ChannelLimits lines;
    lines.channel = 1;
    lines.upper = {{20, 200}, {20000, 200}};
    set.channels.push_back(lines);
    WriteLimitsFile(set, file);
    writeFile(rig.filePath(QStringLiteral("OrvR.ini")),
              "[System]\r\nIP=127.0.0.1\r\n[Limits]\r\nFile=" + file.toUtf8() + "\r\n");
    {
        // The block closes the first window before the file is removed and a second window starts.
        auto form = limitsForm(rig, data.filePath(QStringLiteral("session.orvr")));
        QVERIFY(form->limitsDesk().limits());
        QCOMPARE(form->limitsDesk().limitsFile(), file);
        QVERIFY(rig.dialogs->infos.isEmpty());
        form->sbOrvLeseAlleKanaeleClick();
        QCOMPARE(form->limitsDesk().badgeText(), QStringLiteral("PASS"));
        form->close();
    }
    // The file gone: a message naming it, nothing loaded.
    QFile::remove(file);
    auto form = limitsForm(rig, data.filePath(QStringLiteral("session.orvr")));
    QVERIFY(!form->limitsDesk().limits());
    QCOMPARE(rig.dialogs->infos.size(), 1);
    QVERIFY(rig.dialogs->infos.front().contains(QStringLiteral("limits.json")));
}

// Runs the readout test twice, with and without a session to record into.
void WindowLimits::readoutJudgedWhenWhole_data() {
    QTest::addColumn<bool>("recording");
    // Not recording: the readout's judgement is the one asked for while it put its curves
    // in, made once the click's handler is done.
    QTest::newRow("not recording") << false;
    // Recording: judged beside the readout's end, the verdict kept with the measurement.
    QTest::newRow("recording") << true;
}

void WindowLimits::readoutJudgedWhenWhole() {
    QFETCH(bool, recording);
    Rig rig;
    QTemporaryDir data;
    // An empty session path means nothing is recorded, so the model stays at zero rows.
    auto form =
        limitsForm(rig, recording ? data.filePath(QStringLiteral("session.orvr")) : QString());
    TForm1& f = *form;
    LimitsDesk& limits = f.limitsDesk();
    f.sbOrvLeseAlleKanaeleClick();
    settle();
    const std::vector<QPointF> curve = f.chart().drawnPoints(0);
    const auto [lo, hi] = valueRange(curve);
    limits.loadFile(writeFlatLimits(data.filePath(QStringLiteral("pass.json")), curve,
                                    f.chart().unit(0), lo - 5, hi + 5));
    QCOMPARE(limits.badgeText(), QStringLiteral("PASS"));

    // The instrument's next curve on channel 1 lies far above the band.
    QByteArray line;
    // Builds the simulator's answer as frequency;level; pairs with 3 decimals. Each level is
    // raised by 1000, far above the upper line at hi + 5, so every point fails.
    for (const QPointF& p : curve) {
        line += QByteArray::number(p.x(), 'f', 3) + ';' + QByteArray::number(p.y() + 1000, 'f', 3) +
                ';';
    }
    // Overrides the reply to the measurement command for channel 1, ending it with CRLF.
    rig.server->setOverride(cmd::Meas(1).toStdString(), line.toStdString() + "\r\n");
    f.sbOrvLeseAlleKanaeleClick();
    // Judged when the handler returned, with no event processed since.
    QVERIFY2(limits.badgeText().startsWith(QStringLiteral("FAIL Ch1 ")),
             qPrintable(limits.badgeText()));
    const LimitsPicture* judged = limits.picture();
    // Every point is outside the band, so the failing count equals the curve's point count.
    QCOMPARE(judged->failingPoints, static_cast<int>(curve.size()));
    const MeasurementListModel& model = f.sessionDesk().model();
    // When recording, the first readout and this one give two rows; otherwise there are none.
    QCOMPARE(model.rowCount(), recording ? 2 : 0);
    if (recording) {
        QCOMPARE(itemAt(f, 1).measurement.verdict, limits.badgeText());
    }
    settle();  // and not again afterwards
    // The same picture object after further events shows no second judgement replaced it.
    QCOMPARE(limits.picture(), judged);
    QVERIFY(rig.dialogs->infos.isEmpty() && rig.dialogs->errors.isEmpty());
}

// Three flat curves at 80, 81 and 82 on the same grid.
void WindowLimits::learnFromSelected() {
    Rig rig;
    QTemporaryDir data;
    auto form = limitsForm(rig, data.filePath(QStringLiteral("session.orvr")));
    TForm1& f = *form;
    SessionDesk& desk = f.sessionDesk();
    // Three good units, 1 dB apart.
    for (int k = 0; k < 3; ++k) {
        desk.openPaths({writeFrd(data.filePath(QStringLiteral("unit%1.frd").arg(k)), 100, 10000,
                                 1.1, [k](double) { return 80.0 + k; })});
    }
    QCOMPARE(desk.model().rowCount(), 3);
    selectRows(f, {0, 1, 2});
    // The menu is built on request, so the entries are checked after emitting it.
    emit desk.panel()->menuRequested();
    QVERIFY(desk.panel()->menu()->actions().contains(f.limitsDesk().popLearnLimits));

    const QString saved = data.filePath(QStringLiteral("learned"));
    rig.dialogs->saveAnswer = saved;
    f.limitsDesk().popLearnLimits->trigger();
    // The first input is offered 3 and answered 2; the second is offered 1 and answered 0.5.
    QCOMPARE(rig.dialogs->inputs.size(), std::size_t(1));
    QCOMPARE(rig.dialogs->inputs[0].value, QStringLiteral("3"));
    rig.dialogs->inputs[0].done(1, {QStringLiteral("2")});
    QCOMPARE(rig.dialogs->inputs.size(), std::size_t(2));
    QCOMPARE(rig.dialogs->inputs[1].value, QStringLiteral("1"));
    rig.dialogs->inputs[1].done(1, {QStringLiteral("0.5")});
    QVERIFY2(rig.dialogs->infos.isEmpty(), qPrintable(rig.dialogs->infos.join('\n')));

    // Written with the ending, then loaded: mean +- max(k * std, m) of the three.
    const QString written = saved + QStringLiteral(".json");
    // The chosen name gets .json appended, and that file is loaded at once.
    QCOMPARE(f.limitsDesk().limitsFile(), written);
    const LimitSet learned = ReadLimitsFile(written);
    QCOMPARE(learned.channels.size(), std::size_t(1));
    const ChannelLimits& c = learned.channels.front();
    QVERIFY(!c.upper.empty());
    const std::vector<double> values{80, 81, 82};
    const double mean = MeanOf(values, true);
    // With 2 × 1 = 2 against the 0.5 margin, the half-width is 2, giving an upper line of mean + 2
    // and a lower line of mean − 2 at the middle point.
    const double spread = 2 * 1.0;  // sample standard deviation of 80, 81, 82 is 1
    QVERIFY(std::abs(c.upper[c.upper.size() / 2].y() - (mean + spread)) < 1e-9);
    QVERIFY(std::abs(c.lower[c.lower.size() / 2].y() - (mean - spread)) < 1e-9);
}

void WindowLimits::curveMathMakesMeasurements() {
    Rig rig;
    QTemporaryDir data;
    auto form = limitsForm(rig, data.filePath(QStringLiteral("session.orvr")));
    TForm1& f = *form;
    SessionDesk& desk = f.sessionDesk();
    CurveMathDesk& math = f.curveMathDesk();
    // Ragged levels on different frequency grids and ranges.
    auto ragged = [](double shift) {
        return [shift](double fr) { return 70 + shift + 6 * std::sin(std::log(fr) * 3 + shift); };
    };
    desk.openPaths({writeFrd(data.filePath(QStringLiteral("M1.frd")), 20, 20000, 1.05, ragged(0)),
                    writeFrd(data.filePath(QStringLiteral("M2.frd")), 50, 10000, 1.07, ragged(1)),
                    writeFrd(data.filePath(QStringLiteral("M3.frd")), 30, 15000, 1.03, ragged(2))});
    QCOMPARE(desk.model().rowCount(), 3);
    std::vector<std::vector<QPointF>> curves;
    std::vector<QString> names;
    // Keeps each row's first curve and name before any new rows are added.
    for (int row = 0; row < 3; ++row) {
        curves.push_back(itemAt(f, row).measurement.curves.front().points);
        names.push_back(itemAt(f, row).measurement.name);
    }
    const QString unit = itemAt(f, 0).measurement.curves.front().yUnit;

    // The entries follow the selection.
    selectRows(f, {0, 1, 2});
    emit desk.panel()->menuRequested();
    QList<QAction*> entries = desk.panel()->menu()->actions();
    // With three rows selected, both averages are offered but the two-curve difference is not; the
    // average comes before the panel's own Difference entry.
    QVERIFY(entries.contains(math.popAverage) && entries.contains(math.popAverageDb));
    QVERIFY(!entries.contains(math.popCurveDifference));
    QVERIFY(entries.indexOf(math.popAverage) < entries.indexOf(desk.popDifference));

    struct Case {
        QAction* action;
        LevelAverage how;
        QString name;
    };
    // Power and plain averaging, each named after the count of curves, each expected to equal
    // Average on the stored curves exactly.
    for (const Case& c : {Case{math.popAverage, LevelAverage::Power, "Average of 3"},
                          Case{math.popAverageDb, LevelAverage::Plain, "Average of 3 (dB)"}}) {
        selectRows(f, {0, 1, 2});
        const int before = desk.model().rowCount();
        c.action->trigger();
        QCOMPARE(desk.model().rowCount(), before + 1);
        const SessionItem& made = desk.session().items().back();
        QCOMPARE(made.measurement.name, c.name);
        QCOMPARE(made.measurement.source, MeasurementSource::Derived);
        QVERIFY(made.shown);
        for (const QString& n : names) {
            QVERIFY2(made.measurement.notes.contains(n), qPrintable(made.measurement.notes));
        }
        QCOMPARE(made.measurement.curves.size(), std::size_t(1));
        QCOMPARE(made.measurement.curves.front().yUnit, unit);
        QCOMPARE(made.measurement.curves.front().points, Average(curves, true, c.how));
    }

    // Difference: exactly two, the first minus the second.
    selectRows(f, {2, 0});
    emit desk.panel()->menuRequested();
    QVERIFY(desk.panel()->menu()->actions().contains(math.popCurveDifference));
    math.popCurveDifference->trigger();
    const SessionItem& diff = desk.session().items().back();
    QCOMPARE(diff.measurement.name, names[0] + QStringLiteral(" - ") + names[2]);
    QCOMPARE(diff.measurement.curves.front().points, Difference(curves[0], curves[2]));
    QVERIFY(diff.measurement.notes.contains(names[0]) && diff.measurement.notes.contains(names[2]));

    // Normalise at a frequency and a level typed in the input dialogs.
    selectRows(f, {1});
    rig.dialogs->inputs.clear();
    math.popNormalise->trigger();
    QCOMPARE(rig.dialogs->inputs.size(), std::size_t(1));
    rig.dialogs->inputs[0].done(1, {QStringLiteral("1000")});
    QCOMPARE(rig.dialogs->inputs.size(), std::size_t(2));
    rig.dialogs->inputs[1].done(1, {QStringLiteral("-6")});
    const SessionItem& normalised = desk.session().items().back();
    QCOMPARE(normalised.measurement.curves.front().points, Normalise(curves[1], 1000, -6));
    QVERIFY(normalised.measurement.name.startsWith(names[1]));

    // Offset; a typed text that is no number makes nothing.
    const int before = desk.model().rowCount();
    rig.dialogs->inputs.clear();
    math.popOffset->trigger();
    rig.dialogs->inputs[0].done(1, {QStringLiteral("abc")});
    QCOMPARE(desk.model().rowCount(), before);
    QCOMPARE(rig.dialogs->infos.size(), 1);
    // Inputs were not cleared, so the second offset's dialog is index 1.
    math.popOffset->trigger();
    rig.dialogs->inputs[1].done(1, {QStringLiteral("2.5")});
    QCOMPARE(desk.session().items().back().measurement.curves.front().points,
             Offset(curves[1], 2.5));
    QVERIFY(rig.dialogs->errors.isEmpty());
}

void WindowLimits::curveMathRefusals() {
    Rig rig;
    QTemporaryDir data;
    auto form = limitsForm(rig, data.filePath(QStringLiteral("session.orvr")));
    TForm1& f = *form;
    SessionDesk& desk = f.sessionDesk();
    auto flat = [](double) { return 80.0; };
    // 20–200 Hz and 2–20 kHz share no frequency, so averaging and difference both refuse with one
    // message.
    desk.openPaths({writeFrd(data.filePath(QStringLiteral("low.frd")), 20, 200, 1.1, flat),
                    writeFrd(data.filePath(QStringLiteral("high.frd")), 2000, 20000, 1.1, flat)});
    QCOMPARE(desk.model().rowCount(), 2);
    for (QAction* a : {f.curveMathDesk().popAverage, f.curveMathDesk().popCurveDifference}) {
        selectRows(f, {0, 1});
        rig.dialogs->infos.clear();
        a->trigger();
        QCOMPARE(desk.model().rowCount(), 2);
        QCOMPARE(rig.dialogs->infos,
                 QStringList{QStringLiteral(
                     "The curves have no frequency range in common; nothing was made.")});
    }
    // Normalising outside a curve's range says so and makes nothing.
    selectRows(f, {0});
    rig.dialogs->infos.clear();
    f.curveMathDesk().popNormalise->trigger();
    // Each answered dialog adds the next one, so back() is the frequency first and then the level.
    // 5000 Hz lies outside the 20–200 Hz curve.
    rig.dialogs->inputs.back().done(1, {QStringLiteral("5000")});
    rig.dialogs->inputs.back().done(1, {QStringLiteral("0")});
    QCOMPARE(desk.model().rowCount(), 2);
    QCOMPARE(rig.dialogs->infos.size(), 1);
    QVERIFY(rig.dialogs->errors.isEmpty());
}

// Builds the test application and runs every slot of WindowLimits.
QTEST_MAIN(WindowLimits)
#include "tst_window_limits.moc"
