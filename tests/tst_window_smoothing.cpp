// Smoothing and correction of the drawn curves through the window, against the in-process
// simulator: the two submenus, their sections of OrvR.ini, the caption in the plot's
// corner, the cursor reading the smoothed curve, the export saying what it holds, and the
// note a recorded measurement keeps.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QtTest>
#include <charconv>

#include "analysis/calibration.h"
#include "analysis/smoothing.h"
#include "analysis/units.h"
#include "app/analysisactions.h"
#include "app/sessiondesk.h"
#include "chart/chartoverlay.h"
#include "chart/chartview.h"
#include "chart/readout.h"
#include "store/session.h"
#include "support/chartinput.h"
#include "support/formrig.h"

using namespace orvr;
using namespace orvr::test;

namespace {

// OrvR.ini as it must stay when neither smoothing nor correction was ever changed, with the file's
// own CRLF line ends; it is also the base onto which a Calibration section is appended.
const QByteArray kFreshIni =
    "[System]\r\nIP=127.0.0.1\r\nleft=1\r\ntop=1\r\nwidth=650\r\nheight=350\r\nStyle=0\r\n";

// The recording dialogs, answering the open-file dialog too.
class CalibrationDialogs : public RecordingDialogs {
  public:
    // Keeps each title and the filters, and hands out openAnswer only once: std::exchange empties
    // it, so a second call without a new answer returns an empty list.
    QStringList openFiles(QWidget*, const QString& title, const QString&,
                          const QStringList& filters) override {
        openTitles << title;
        openFilters = filters;
        return std::exchange(openAnswer, {});
    }
    QStringList openAnswer;
    QStringList openTitles;
    QStringList openFilters;
};

// A started window after one busy poll and a full readout, so the chart holds curves to smooth or
// correct.
std::unique_ptr<TForm1> readForm(Rig& rig) {
    auto form = makeForm(rig);
    form->Create();
    form->TimerBusyTimer();
    form->sbOrvLeseAlleKanaeleClick();
    return form;
}

// Looks an action up by its object name; findChild gives nullptr when no action has that name, so
// a misspelt name fails at the first use of the result.
QAction* entry(TForm1& f, const char* name) {
    return f.findChild<QAction*>(QLatin1String(name));
}

QString iniText(Rig& rig) {
    return QString::fromUtf8(readFile(rig.filePath(QStringLiteral("OrvR.ini"))));
}

// Menu captions in menu order, separators left out.
QStringList texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator()) {
            out << a->text();
        }
    }
    return out;
}

// The text is trimmed first because from_chars accepts no leading space; parsing stops at the
// first character that is not part of the number, so "-12.3 dB" gives -12.3. On failure v keeps
// its NaN, so every later distance check on it fails.
double numberIn(const QString& text) {
    const QByteArray bytes = text.trimmed().toUtf8();
    double v = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), v);
    return v;
}

}  // namespace

class WindowSmoothing : public QObject {
    Q_OBJECT
  private slots:
    void submenusInBothMenus();
    void smoothingRedrawsKeptInIniAndRead();
    void iniUntouchedWhileNeverChanged();
    void cursorReadsTheSmoothedCurve();
    void exportSaysWhatItHolds();
    void correctionPerChannel();
    void unreadableCorrectionAtStart();
};

// Smoothing sits in both the chart menu and the popup menu; Calibration is checked in the chart
// menu only.
void WindowSmoothing::submenusInBothMenus() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    TForm1& f = *form;
    QMenu* smoothing = f.analysisDesk().popSmoothing;
    QCOMPARE(smoothing->objectName(), QStringLiteral("popSmoothing"));
    QVERIFY(f.ChartMenu->actions().contains(smoothing->menuAction()));
    QVERIFY(f.PopupMenu1->actions().contains(smoothing->menuAction()));
    // Captions and titles are checked as they stand once the menu has been told it is about to
    // open.
    emit f.ChartMenu->aboutToShow();
    QCOMPARE(smoothing->title(), QStringLiteral("Smoothing"));
    QCOMPARE(texts(smoothing),
             (QStringList{"None", "1/48 octave", "1/24 octave", "1/12 octave", "1/6 octave",
                          "1/3 octave", "1/2 octave", "1/1 octave", "Variable"}));
    // One of them checked at a time, None at first.
    QList<QAction*> checked;
    for (QAction* a : smoothing->actions()) {
        // Every entry that is not a separator belongs to an exclusive group, so choosing one
        // unchecks the one chosen before.
        QVERIFY(a->isSeparator() || a->actionGroup()->isExclusive());
        if (a->isChecked()) {
            checked << a;
        }
    }
    QCOMPARE(checked, (QList<QAction*>{entry(f, "popSmoothingNone")}));
    entry(f, "popSmoothing1_3")->trigger();
    QVERIFY(entry(f, "popSmoothing1_3")->isChecked());
    QVERIFY(!entry(f, "popSmoothingNone")->isChecked());

    QMenu* calibration = f.analysisDesk().popCalibration;
    QCOMPARE(calibration->objectName(), QStringLiteral("popCalibration"));
    QVERIFY(f.ChartMenu->actions().contains(calibration->menuAction()));
    QCOMPARE(calibration->title(), QStringLiteral("Calibration"));
    // One entry per channel, six in all, then None.
    QCOMPARE(texts(calibration),
             (QStringList{"Ch1...", "Ch2...", "Ch3...", "Ch4...", "Ch5...", "Ch6...", "None"}));
}

void WindowSmoothing::smoothingRedrawsKeptInIniAndRead() {
    Rig rig;
    {
        auto form = readForm(rig);
        TForm1& f = *form;
        const std::vector<QPointF> raw = f.chart().series(0).points;
        const QString unit = f.chart().unit(0);
        QVERIFY(raw.size() > 10);
        QVERIFY(f.Chart1->cornerNote().isEmpty());
        // Drops the exchanges of start and readout, so the next log holds only what the smoothing
        // step asked.
        rig.takeLog();

        entry(f, "popSmoothing1_6")->trigger();
        QVERIFY(rig.dialogs->errors.isEmpty());
        // Drawn anew from the points at hand: nothing asked of the instrument.
        QVERIFY(rig.takeLog().empty());
        // The measured points stay as read; only the drawn points change.
        QCOMPARE(f.chart().series(0).points, raw);
        // The drawn curve must be what the library's Smooth gives for the same width and unit,
        // point for point.
        const std::vector<QPointF> expected = Smooth(raw, Smoothing::Fraction(6), unit);
        QCOMPARE(f.chart().drawnPoints(0).size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(f.chart().drawnPoints(0)[i].y(), expected[i].y());
        }
        // The corner caption is compared only after sync.
        f.Chart1->sync();
        QCOMPARE(f.Chart1->cornerNote(), QStringLiteral("Smoothing 1/6 octave"));
        // A fresh file has no Smoothing section, so the first choice appends it at the end; the
        // width is written as the fraction "1/6".
        QVERIFY(iniText(rig).endsWith(QStringLiteral("[Smoothing]\r\nWidth=1/6\r\n")));

        entry(f, "popSmoothingVariable")->trigger();
        f.Chart1->sync();
        QCOMPARE(f.Chart1->cornerNote(), QStringLiteral("Smoothing Variable"));
        QVERIFY(iniText(rig).contains(QStringLiteral("[Smoothing]\r\nWidth=variable\r\n")));
        // Left at 1/24 on close, which the next start must bring back.
        entry(f, "popSmoothing1_24")->trigger();
        form->close();
    }
    // The next start draws as the last one left off.
    auto form = makeForm(rig);
    form->Create();
    QCOMPARE(form->chart().smoothing(), Smoothing::Fraction(24));
    QVERIFY(entry(*form, "popSmoothing1_24")->isChecked());
    entry(*form, "popSmoothingNone")->trigger();
    form->Chart1->sync();
    QVERIFY(form->Chart1->cornerNote().isEmpty());
    // Choosing None writes Width=none; the section is kept.
    QVERIFY(iniText(rig).contains(QStringLiteral("[Smoothing]\r\nWidth=none\r\n")));
}

void WindowSmoothing::iniUntouchedWhileNeverChanged() {
    Rig rig;
    auto form = readForm(rig);
    // Opening both menus is part of the run: preparing them must not write the file either.
    emit form->ChartMenu->aboutToShow();
    emit form->PopupMenu1->aboutToShow();
    // None again, and a correction dialog cancelled, are no change.
    entry(*form, "popSmoothingNone")->trigger();
    entry(*form, "popCalibrationCh1")->trigger();
    entry(*form, "popCalibrationNone")->trigger();
    // The entry stays unchecked after the open dialog returned nothing.
    QVERIFY(!entry(*form, "popCalibrationCh1")->isChecked());
    form->close();
    // Byte for byte, including line ends and order.
    QCOMPARE(readFile(rig.filePath(QStringLiteral("OrvR.ini"))), kFreshIni);
}

void WindowSmoothing::cursorReadsTheSmoothedCurve() {
    Rig rig;
    auto form = readForm(rig);
    TForm1& f = *form;
    // Shown at a fixed size so the plot has room for the pointer to land on it.
    f.resize(900, 600);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // Channel 1 alone, so the box has one value line.
    for (int i = 1; i < 6; ++i) {
        f.ChartCh[i]->setChecked(false);
    }
    const std::vector<QPointF> raw = f.chart().series(0).points;
    const QString unit = f.chart().unit(0);
    // The widest width, which pulls the smoothed curve furthest from the measured one.
    entry(f, "popSmoothing1_1")->trigger();
    f.Chart1->sync();

    // The pointer at 37% of the plot's width, halfway up.
    Hover(*f.Chart1, PlotPoint(*f.Chart1, 0.37, 0.5));
    ChartOverlay* overlay = f.Chart1->overlay();
    QVERIFY(overlay->cursor().has_value());
    // The cursor's pixel x turned into the x value the curves are read at.
    const double x = f.Chart1->plotScale().xAt(overlay->cursor()->x());
    const std::optional<double> smoothed =
        CurveValueAt(Smooth(raw, Smoothing::Fraction(1), unit), x, true);
    const std::optional<double> measured = CurveValueAt(raw, x, true);
    QVERIFY(smoothed && measured);
    // Far enough apart for the box's tenths to tell them apart.
    QVERIFY2(std::abs(*smoothed - *measured) > 0.2,
             qPrintable(QStringLiteral("%1 %2").arg(*smoothed).arg(*measured)));
    const QStringList lines = overlay->readoutLines();
    // A header line and the one value line for channel 1.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[1].startsWith(QStringLiteral("Ch1  ")));
    // mid(5) skips the five characters of "Ch1  ".
    const double shown = numberIn(lines[1].mid(5));
    // The box shows tenths, so rounding moves the value by at most 0.05; 0.051 leaves a little
    // room.
    QVERIFY2(std::abs(shown - *smoothed) <= 0.051, qPrintable(lines[1]));
}

void WindowSmoothing::exportSaysWhatItHolds() {
    Rig rig;
    auto form = readForm(rig);
    TForm1& f = *form;
    // Index 1 is channel 2, hidden so it is left out of the export.
    f.ChartCh[1]->setChecked(false);
    entry(f, "popSmoothing1_6")->trigger();
    const QString unit = f.chartData().Messdata[0].stDataEnheit;
    const std::vector<QPointF> drawn = f.chart().drawnPoints(0);

    const QString folder = rig.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    rig.dialogs->saveAnswer = folder + QStringLiteral("/smoothed.csv");
    f.popExportDataClick();
    QVERIFY(rig.dialogs->errors.isEmpty());
    const QList<QByteArray> rows =
        readFile(folder + QStringLiteral("/smoothed.csv")).mid(3).split('\n');
    QCOMPARE(QString::fromUtf8(rows[0]),
             QStringLiteral("Ch1 Hz,Ch1 ") + unit + QStringLiteral(" (1/6 oct)\r"));
    // The values are the drawn ones, to the last bit.
    QCOMPARE(std::size_t(rows.size()), drawn.size() + 2);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const QByteArray row = rows[qsizetype(i + 1)].chopped(1);
        const qsizetype comma = row.indexOf(',');
        double y = 0;
        // The y value is what follows the first comma; chopped(1) above took off the '\r'.
        std::from_chars(row.constData() + comma + 1, row.constData() + row.size(), y);
        QCOMPARE(y, drawn[i].y());
    }

    rig.dialogs->saveAnswer = folder + QStringLiteral("/smoothed.frd");
    rig.dialogs->saveFilterAnswer = QStringLiteral("FRD/ZMA (one file per channel) (*.frd *.zma)");
    f.popExportDataClick();
    QVERIFY(rig.dialogs->errors.isEmpty());
    const QStringList written =
        QDir(folder).entryList({QStringLiteral("smoothed*.frd"), QStringLiteral("smoothed*.zma")});
    QCOMPARE(written.size(), 1);
    QVERIFY(
        readFile(folder + QLatin1Char('/') + written[0]).contains("* Smoothing: 1/6 octave\r\n"));
}

void WindowSmoothing::correctionPerChannel() {
    auto dialogs = std::make_shared<CalibrationDialogs>();
    Rig rig;
    rig.dialogs = dialogs;
    const QString calPath = rig.filePath(QStringLiteral("mic.txt"));
    // A quoted sensitivity line, then three frequency and value pairs.
    writeFile(calPath, "\"Sens Factor =-1.5dB\"\n20 2.0\n1000 0\n20000 -3.0\n");

    // A session file, so that readouts are recorded.
    Environment env = rig.environment();
    env.sessionPath = rig.filePath(QStringLiteral("s.orvr"));
    auto form = std::make_unique<TForm1>(env);
    // An hour's interval keeps the timers from firing; the test calls their handlers itself.
    form->TimerBusy->setInterval(3600 * 1000);
    form->Timer1->setInterval(3600 * 1000);
    form->Create();
    TForm1& f = *form;
    f.TimerBusyTimer();
    f.sbOrvLeseAlleKanaeleClick();
    const std::vector<QPointF> raw = f.chart().series(0).points;
    const QString unit = f.chart().unit(0);
    QVERIFY(raw.size() > 10);

    // Consumed by the next open dialog.
    dialogs->openAnswer = {calPath};
    entry(f, "popCalibrationCh1")->trigger();
    QVERIFY2(dialogs->errors.isEmpty(), qPrintable(dialogs->errors.join('\n')));
    QCOMPARE(dialogs->openTitles, QStringList{QStringLiteral("Correction file for channel 1")});
    emit f.ChartMenu->aboutToShow();
    QVERIFY(entry(f, "popCalibrationCh1")->isChecked());
    QCOMPARE(entry(f, "popCalibrationCh1")->text(), QStringLiteral("Ch1: mic.txt..."));
    const Calibration cal = ReadCalibration(calPath);
    // The expectation below subtracts the correction from each y, so the unit must be a level
    // unit.
    QVERIFY(IsLevelUnit(unit));
    for (std::size_t i = 0; i < raw.size(); ++i) {
        QCOMPARE(f.chart().drawnPoints(0)[i].y(), raw[i].y() - CorrectionAt(cal, raw[i].x()));
    }
    // Channel 2 has no correction, so it is drawn exactly as measured.
    QCOMPARE(f.chart().drawnPoints(1), f.chart().series(1).points);
    f.Chart1->sync();
    QCOMPARE(f.Chart1->cornerNote(), QStringLiteral("Correction Ch1"));
    entry(f, "popSmoothing1_3")->trigger();
    f.Chart1->sync();
    // Smoothing comes first, joined to the correction by a spaced middle dot.
    QCOMPARE(f.Chart1->cornerNote(),
             QStringLiteral("Smoothing 1/3 octave  \u00b7  Correction Ch1"));
    // The file stores the full path of the correction file.
    QVERIFY(iniText(rig).contains(QStringLiteral("[Calibration]\r\nCh1=") + calPath + "\r\n"));

    // A readout is recorded as read, with a note of the correction it was shown with.
    f.sbOrvLeseAlleKanaeleClick();
    Session& session = f.sessionDesk().session();
    QVERIFY(!session.items().empty());
    // Points are read on demand: the list holds none for a measurement not drawn.
    const Measurement& recorded = session.load(session.items().back().measurement.id)->measurement;
    QCOMPARE(recorded.notes, QStringLiteral("Shown with correction: Ch1 mic.txt"));
    // The recorded points are the measured ones, not the corrected ones drawn.
    QCOMPARE(recorded.curves.at(0).points, f.chart().series(0).points);

    // A file that is no correction file leaves the correction as it was, with a report.
    const QString bad = rig.filePath(QStringLiteral("bad.txt"));
    writeFile(bad, "no numbers here\n");
    dialogs->openAnswer = {bad};
    entry(f, "popCalibrationCh1")->trigger();
    // One report, and the earlier correction and its entry in the file stay.
    QCOMPARE(dialogs->errors.size(), 1);
    QVERIFY(f.chart().correction(0).has_value());
    QVERIFY(iniText(rig).contains(QStringLiteral("Ch1=") + calPath + "\r\n"));

    // The next start applies it again; None takes it off and out of the file.
    form->close();
    // A plain environment this time, with no session file.
    form = makeForm(rig);
    form->Create();
    QVERIFY(form->chart().correction(0).has_value());
    QCOMPARE(form->chart().correction(0)->name, QStringLiteral("mic.txt"));
    entry(*form, "popCalibrationNone")->trigger();
    QVERIFY(!form->chart().correction(0).has_value());
    // None leaves the key with an empty value instead of removing it.
    QVERIFY(iniText(rig).contains(QStringLiteral("[Calibration]\r\nCh1=\r\n")));
}

void WindowSmoothing::unreadableCorrectionAtStart() {
    Rig rig;
    // The correction named for channel 2 points at a file that was never written.
    writeFile(rig.filePath(QStringLiteral("OrvR.ini")),
              kFreshIni + "[Calibration]\r\nCh2=" + rig.filePath("gone.txt").toUtf8() + "\r\n");
    auto form = makeForm(rig);
    form->Create();
    // Start reports it once, prefixed by the channel, and goes on with no correction and no
    // caption.
    QCOMPARE(rig.dialogs->errors.size(), 1);
    QVERIFY(rig.dialogs->errors[0].startsWith(QStringLiteral("Ch2: ")));
    QVERIFY(!form->chart().correction(1).has_value());
    form->Chart1->sync();
    QVERIFY(form->Chart1->cornerNote().isEmpty());
}

QTEST_MAIN(WindowSmoothing)
#include "tst_window_smoothing.moc"
