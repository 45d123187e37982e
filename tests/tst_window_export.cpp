// Getting data out through the window against the in-process simulator: the two actions
// in both menus and on their shortcuts, the save dialog, the "Export" section of the
// settings file, the error report, and the pictures.
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QtTest>
#include <bit>
#include <charconv>

#include "chart/chartview.h"
#include "cli/orvctl.h"
#include "lang/texts.h"
#include "support/formrig.h"
#include "support/immutabledir.h"

using namespace orvr;
using namespace orvr::test;

namespace {

// This is the settings file a form writes on close after no successful export: only the System
// section, with CRLF line ends. freshSettingsFileWithoutExport compares it byte for byte.
const QByteArray kFreshIni =
    "[System]\r\nIP=127.0.0.1\r\nleft=1\r\ntop=1\r\nwidth=650\r\nheight=350\r\nStyle=0\r\n";

// These are the filter texts exactly as the save dialogs list them. The recorded dialogs answer
// with one of these strings to pick a format, so they must match the form's texts character for
// character.
const QString kCsvFilter = QStringLiteral("CSV, all channels (*.csv)");
const QString kFrdFilter = QStringLiteral("FRD/ZMA (one file per channel) (*.frd *.zma)");
const QString kXlsxFilter = QStringLiteral("Excel workbook (*.xlsx)");
const QString kPngFilter = QStringLiteral("PNG picture (*.png)");
const QString kPng2xFilter = QStringLiteral("PNG picture, twice the size (*.png)");
const QString kSvgFilter = QStringLiteral("SVG drawing (*.svg)");

// A form that has read the simulator's curves (channels 1 and 2 at power-on) and its
// mode line.
std::unique_ptr<TForm1> readForm(Rig& rig) {
    auto form = makeForm(rig);
    form->Create();
    // One timer tick before the readout fetches the mode, which the FRD/ZMA headers later quote
    // from the readout.
    form->TimerBusyTimer();
    form->sbOrvLeseAlleKanaeleClick();
    return form;
}

// Where the first dialog opens: the documents folder where there is one, else home.
QString documents() {
    // The reported documents location may not exist yet; the fallback to home is what
    // firstDialogOpensInAFolderThatExists expects on its first dialog.
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(d).isDir() ? d : QDir::homePath();
}

// Mean difference per colour channel, 0..255, of two pictures of one size, each taken
// down to a quarter of its size first: drawings that differ only in how text and lines are
// smoothed come out close, a missing curve or caption does not.
double meanDifference(const QImage& a, const QImage& b) {
    // Both images are scaled to a's quarter size (a 900x600 picture becomes 225x150), so a and b
    // must share one size. Smooth scaling blurs away one-pixel differences in antialiasing.
    const QSize quarter = a.size() / 4;
    const QImage x = a.scaled(quarter, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(quarter, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // This adds the absolute red, green and blue differences of each pixel pair.
            sum += std::abs(qRed(p[col]) - qRed(q[col])) +
                   std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    // Dividing by three channels times the pixel count gives the mean per channel. A result of 3
    // means the pictures differ by 3 of 255 levels on average.
    return sum / (3.0 * x.width() * x.height());
}

// Pixels far from the chart's background: the lines, labels and grid drawn.
int inkedPixels(const QImage& image) {
    const QImage x = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // A pixel counts when its gray level is above 0x60, that is 97 to 255; pictures() asks
            // for more than 1000 of them.
            n += qGray(p[col]) > 0x60 ? 1 : 0;
        }
    }
    return n;
}

}  // namespace

// The Rig's dialogs record every save dialog's title, filters and proposed path, and answer with
// saveAnswer and saveFilterAnswer. The Rig's folder holds OrvR.ini and the written files.
class WindowExport : public QObject {
    Q_OBJECT
  private slots:
    void actionsInBothMenusAndOnShortcuts();
    void csvOfTheShownChannels();
    void frdOrZmaByUnitWithTheReadoutsMode();
    void orvctlWritesWhatTheWindowExports_data();
    void orvctlWritesWhatTheWindowExports();
    void firstDialogOpensInAFolderThatExists();
    void nothingToExport();
    void unwritableFolderIsReported();
    void freshSettingsFileWithoutExport();
    void pictures();
    void germanTexts();
};

void WindowExport::actionsInBothMenusAndOnShortcuts() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    TForm1& f = *form;

    const QList<QAction*> popup = f.PopupMenu1->actions();
    // Style and Copy, then the two exports; what other parts add comes after them.
    QVERIFY(popup.size() >= 5);
    QCOMPARE(popup.mid(0, 2), (QList<QAction*>{f.popStyle, f.popCopy}));
    QVERIFY(popup[2]->isSeparator());
    // Index 2 is the separator, so the exports sit at 3 and 4. The chart menu starts with the same
    // two action objects, not copies.
    QCOMPARE(popup.mid(3, 2), (QList<QAction*>{f.popExportData, f.popSavePicture}));
    QCOMPARE(f.ChartMenu->actions().mid(0, 2),
             (QList<QAction*>{f.popExportData, f.popSavePicture}));
    QCOMPARE(f.popExportData->objectName(), QStringLiteral("popExportData"));
    QCOMPARE(f.popSavePicture->objectName(), QStringLiteral("popSavePicture"));
    QCOMPARE(f.popExportData->text(), QStringLiteral("Export data..."));
    QCOMPARE(f.popSavePicture->text(), QStringLiteral("Save picture..."));
    QCOMPARE(f.popExportData->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    QCOMPARE(f.popSavePicture->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));

    // A right-click on the plot opens the chart's own menu.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QWidget* plot = f.Chart1->viewport();
    const QPoint at(40, 40);
    // A synthetic context-menu event at (40,40) on the plot's viewport, carrying its global
    // position, acts as the right-click.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, plot->mapToGlobal(at));
    QCoreApplication::sendEvent(plot, &event);
    QVERIFY(f.ChartMenu->isVisible());
    QVERIFY(!f.PopupMenu1->isVisible());
    f.ChartMenu->hide();

    // The shortcuts open the dialogs with no menu open.
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // Curves are read first; with nothing read, Export data reports nothing to export and opens no
    // dialog, as nothingToExport shows.
    f.sbOrvLeseAlleKanaeleClick();
    QTest::keyClick(&f, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rig.dialogs->saves.size(), std::size_t(2));
    QCOMPARE(rig.dialogs->saves[0].title, QStringLiteral("Export data"));
    QCOMPARE(rig.dialogs->saves[1].title, QStringLiteral("Save picture"));
    QVERIFY(rig.dialogs->errors.isEmpty());
}

void WindowExport::csvOfTheShownChannels() {
    Rig rig;
    auto form = readForm(rig);
    QVERIFY(rig.dialogs->errors.isEmpty());
    QVERIFY(form->chart().series(0).points.size() > 1);
    QVERIFY(form->chart().series(1).points.size() > 1);
    form->ChartCh[1]->setChecked(false);  // channel 2 hidden: not exported

    const QString folder = rig.filePath(QStringLiteral("runs"));
    QVERIFY(QDir().mkpath(folder));
    rig.dialogs->saveAnswer = folder + QStringLiteral("/first");  // typed without ending
    form->popExportDataClick();
    QVERIFY(rig.dialogs->errors.isEmpty());
    QCOMPARE(rig.dialogs->saves.size(), std::size_t(1));
    const auto& dialog = rig.dialogs->saves[0];
    // The dialog offers the three data formats with CSV preselected.
    QCOMPARE(dialog.filters, (QStringList{kCsvFilter, kFrdFilter, kXlsxFilter}));
    QCOMPARE(dialog.filter, kCsvFilter);
    // No export yet: the documents folder, and the date and time as the name.
    QCOMPARE(dialog.proposedPath,
             QDir(documents()).filePath(QStringLiteral("2025-12-09_14-03-27.csv")));

    // The missing ending comes from the chosen filter: "first" becomes first.csv.
    const QByteArray csv = readFile(folder + QStringLiteral("/first.csv"));
    // The file starts with the UTF-8 byte order mark, which mid(3) skips before the rows are
    // split.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    // Rows end in CRLF. Splitting at LF leaves a CR on each row and one empty element after the
    // last, hence points plus 2 elements and chopped(1).
    const QList<QByteArray> rows = csv.mid(3).split('\n');
    const QString unit = form->chartData().Messdata[0].stDataEnheit;
    QVERIFY(!unit.isEmpty());
    // Only channel 1's two columns appear, since channel 2 is hidden.
    QCOMPARE(QString::fromUtf8(rows[0]), QStringLiteral("Ch1 Hz,Ch1 ") + unit + QLatin1Char('\r'));
    const auto& points = form->chart().series(0).points;
    QCOMPARE(std::size_t(rows.size()), points.size() + 2);  // header, points, nothing after
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QByteArray row = rows[qsizetype(i + 1)].chopped(1);
        const qsizetype comma = row.indexOf(',');
        double x = 0, y = 0;
        // from_chars reads the text without any locale. Comparing bit patterns requires every
        // written number to give back exactly the chart's double.
        std::from_chars(row.constData(), row.constData() + comma, x);
        std::from_chars(row.constData() + comma + 1, row.constData() + row.size(), y);
        QCOMPARE(std::bit_cast<uint64_t>(x), std::bit_cast<uint64_t>(points[i].x()));
        QCOMPARE(std::bit_cast<uint64_t>(y), std::bit_cast<uint64_t>(points[i].y()));
    }
    // A successful export stores its folder in the Export section of OrvR.ini.
    QVERIFY(readFile(rig.filePath(QStringLiteral("OrvR.ini")))
                .contains("[Export]\r\nFolder=" + folder.toUtf8() + "\r\n"));

    // The next dialog opens in that folder and takes the name from the save-file field.
    form->edFileSaveName->setText(QStringLiteral(" left/right "));
    rig.dialogs->saveAnswer = folder + QStringLiteral("/second.frd");
    rig.dialogs->saveFilterAnswer = kFrdFilter;
    form->popExportDataClick();
    QCOMPARE(rig.dialogs->saves.size(), std::size_t(2));
    QCOMPARE(rig.dialogs->saves[1].proposedPath, folder + QStringLiteral("/left_right.csv"));
    // FRD writes one file per shown channel, named from the typed name plus _Ch<n>; hidden channel
    // 2 gets none.
    QVERIFY(QFile::exists(folder + QStringLiteral("/second_Ch1.frd")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/second_Ch2.frd")));
    QVERIFY(rig.dialogs->errors.isEmpty());
}

// Each channel's file follows its own unit, and the mode line is the one reported when the
// curves were read, not the mode the instrument was switched to since.
void WindowExport::frdOrZmaByUnitWithTheReadoutsMode() {
    Rig rig;
    auto& model = rig.server->model();
    // In mode 5, measuring channel 3 gives it an Ohm curve, and the form reads the mode as Z.
    model.setModeNumber(5);
    model.respond("CHANNEL;3;");
    model.respond("MEASURE;");
    model.finishMeasurement();  // channel 3 in Ohm; 1 and 2 keep their levels
    auto form = readForm(rig);
    QCOMPARE(form->lbMessmode->text(), QStringLiteral("Z"));
    // The expected header line is built from the readout's mode and limits before the instrument
    // is switched.
    const QString z = "* Mode: Z " + LimitsText(form->mode()) + " Hz";
    // One timer tick after switching to mode 1 updates the label, but not the mode kept with the
    // curves already read.
    model.setModeNumber(1);
    form->TimerBusyTimer();
    QCOMPARE(form->lbMessmode->text(), QStringLiteral("Acoustic"));

    rig.dialogs->saveAnswer = rig.filePath(QStringLiteral("run"));
    rig.dialogs->saveFilterAnswer = kFrdFilter;
    form->popExportDataClick();
    QVERIFY(rig.dialogs->errors.isEmpty());
    const QStringList written =
        QDir(rig.dirPath()).entryList({QStringLiteral("run*")}, QDir::Files, QDir::Name);
    // Names are listed in name order: .zma for the Ohm channel and .frd for the level channels.
    QCOMPARE(written, (QStringList{"run_Ch1.frd", "run_Ch2.frd", "run_Ch3.zma"}));
    for (const QString& name : written) {
        const QByteArray file = readFile(rig.filePath(name));
        QVERIFY2(file.contains("\r\n" + z.toLatin1() + "\r\n"), qPrintable(name));
        QVERIFY(file.contains(name.endsWith(QLatin1String(".zma")) ? "* Units: Hz, Ohm\r\n"
                                                                   : "* Units: Hz, dB SPL\r\n"));
    }

    // A new readout brings the mode it was made in.
    form->sbOrvLeseAlleKanaeleClick();
    // The filter answer is still FRD; the typed .zma ending applies to channel 3 while channel 1
    // still gets .frd.
    rig.dialogs->saveAnswer = rig.filePath(QStringLiteral("again.zma"));
    form->popExportDataClick();
    QVERIFY(
        readFile(rig.filePath(QStringLiteral("again_Ch3.zma")))
            .contains("\r\n* Mode: Acoustic " + LimitsText(form->mode()).toLatin1() + " Hz\r\n"));
    QVERIFY(QFile::exists(rig.filePath(QStringLiteral("again_Ch1.frd"))));
}

void WindowExport::orvctlWritesWhatTheWindowExports_data() {
    QTest::addColumn<QByteArray>("ch1");
    QTest::addColumn<QByteArray>("ch2");
    // Each row is the raw replies of channels 1 and 2 as x;y pairs: descending, partly sorted,
    // repeated x, and NaN as x with infinities as y.
    QTest::newRow("descending") << QByteArray("1000;-2.25;100;1.5;10;3;")
                                << QByteArray("20;1;30;2;");
    QTest::newRow("partly sorted")
        << QByteArray("10;1;20;2;15;3;30;4;25;5;40;6;") << QByteArray("40;1;30;2;20;3;10;4;");
    QTest::newRow("equal frequencies")
        << QByteArray("100;1;50;2;100;3;50;4;100;5;") << QByteArray("10;1;10;2;5;3;");
    QTest::newRow("values that are not numbers")
        << QByteArray("100;1;NAN;2;50;INF;10;-INF;") << QByteArray("300;1;200;2;");
}

// orvctl against the same replies, in-process with the window's clock and locale, writes
// every format byte for byte as the window's export does, in the chart's order.
void WindowExport::orvctlWritesWhatTheWindowExports() {
    QFETCH(QByteArray, ch1);
    QFETCH(QByteArray, ch2);
    Rig rig;
    rig.server->setOverride("MEAS;1;", ch1.toStdString() + "\r\n");
    rig.server->setOverride("MEAS;2;", ch2.toStdString() + "\r\n");
    auto form = readForm(rig);
    QVERIFY(rig.dialogs->errors.isEmpty());
    // The FRD export is named without an ending, so its files become window_Ch1.frd and
    // window_Ch2.frd.
    const auto exportAs = [&](const QString& filter, const QString& name) {
        rig.dialogs->saveFilterAnswer = filter;
        rig.dialogs->saveAnswer = rig.filePath(name);
        form->popExportDataClick();
    };
    exportAs(kCsvFilter, QStringLiteral("window.csv"));
    exportAs(kFrdFilter, QStringLiteral("window"));
    exportAs(kXlsxFilter, QStringLiteral("window.xlsx"));
    QVERIFY(rig.dialogs->errors.isEmpty());

    struct Ran {
        int exit = -1;
        QByteArray out;
        QByteArray err;
    };
    // The command line tool runs in-process with the rig's locale and clock. Sleeping and the
    // steady clock do nothing, and stdout and stderr are collected, with every write to out
    // reported as done.
    const auto orvctl = [&rig](const QStringList& args) {
        Ran r;
        cli::Environment env;
        env.locale = rig.locale;
        env.clock = [&rig] { return rig.now; };
        env.sleep = [](int) {};
        env.steadyMs = [] { return int64_t(0); };
        env.out = [&r](const QByteArray& b) {
            r.out += b;
            return true;
        };
        env.err = [&r](const QByteArray& b) { r.err += b; };
        r.exit = cli::Run(QStringList{"orvctl", "--quiet", "--host", "127.0.0.1", "--port",
                                      QString::number(rig.server->port())} +
                              args,
                          env);
        return r;
    };
    const QString ctl = rig.filePath(QStringLiteral("ctl"));
    // These write the same three formats as the window: ctl.csv, ctl_Ch<n>.frd and ctl.xlsx.
    for (const QStringList& args : {QStringList{"read", "-o", ctl + ".csv"},
                                    QStringList{"read", "--format", "frd", "-o", ctl},
                                    QStringList{"read", "--format", "xlsx", "-o", ctl + ".xlsx"}}) {
        const Ran r = orvctl(args);
        QVERIFY2(r.exit == 0, r.err.constData());
    }
    // Without -o the CSV goes to stdout, which must equal the window's file byte for byte.
    const Ran csv = orvctl({"read"});
    QCOMPARE(csv.exit, 0);
    const QByteArray window = readFile(rig.filePath(QStringLiteral("window.csv")));
    // The size check keeps two empty or header-only files from passing as equal.
    QVERIFY(window.size() > 40);
    QCOMPARE(csv.out, window);
    QCOMPARE(readFile(ctl + ".csv"), window);
    QCOMPARE(readFile(ctl + ".xlsx"), readFile(rig.filePath(QStringLiteral("window.xlsx"))));
    for (const char* ch : {"_Ch1.frd", "_Ch2.frd"}) {
        const QByteArray frd = readFile(rig.filePath(QStringLiteral("window")) + ch);
        QVERIFY(frd.startsWith("* OrvR "));
        QCOMPARE(readFile(ctl + ch), frd);
    }

    // The JSON's arrays hold the chart's points in its order.
    const Ran json = orvctl({"read", "--format", "json"});
    QCOMPARE(json.exit, 0);
    const QJsonArray channels =
        QJsonDocument::fromJson(json.out).object().value(QLatin1String("channels")).toArray();
    QCOMPARE(channels.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto& points = form->chart().series(i).points;
        const QJsonArray x = channels[i].toObject().value(QLatin1String("x")).toArray();
        const QJsonArray y = channels[i].toObject().value(QLatin1String("y")).toArray();
        QCOMPARE(std::size_t(x.size()), points.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            for (const auto& [value, shown] : {std::pair{x[qsizetype(k)], points[k].x()},
                                               std::pair{y[qsizetype(k)], points[k].y()}}) {
                // JSON has no number form for NaN or infinity, so non-finite chart values must be
                // null and finite ones exactly equal.
                QCOMPARE(value.isNull(), !std::isfinite(shown));
                if (!value.isNull()) {
                    QCOMPARE(value.toDouble(), shown);
                }
            }
        }
    }
}

void WindowExport::firstDialogOpensInAFolderThatExists() {
    Rig rig;
    auto form = readForm(rig);
    // HOME points at an empty folder and XDG_CONFIG_HOME is removed, so the documents location
    // follows the fake home. Both are restored before any comparison, because a failing QCOMPARE
    // returns early.
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QString fakeHome = rig.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(fakeHome));
    qputenv("HOME", fakeHome.toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    // No documents folder yet: home. Then the documents folder once it is there.
    form->popExportDataClick();
    QVERIFY(QDir(fakeHome).mkdir(QStringLiteral("Documents")));
    form->popExportDataClick();
    qputenv("HOME", home);
    // qgetenv gives a null array for an unset variable, so only a variable that was set is put
    // back.
    if (!config.isNull()) {
        qputenv("XDG_CONFIG_HOME", config);
    }
    QCOMPARE(rig.dialogs->saves.size(), std::size_t(2));
    // The proposed name is the rig clock's time with a .csv ending.
    QCOMPARE(rig.dialogs->saves[0].proposedPath,
             fakeHome + QStringLiteral("/2025-12-09_14-03-27.csv"));
    QCOMPARE(rig.dialogs->saves[1].proposedPath,
             fakeHome + QStringLiteral("/Documents/2025-12-09_14-03-27.csv"));
}

void WindowExport::nothingToExport() {
    Rig rig;
    auto form = makeForm(rig);
    form->Create();
    rig.dialogs->saveAnswer = rig.filePath(QStringLiteral("never.csv"));
    // Both cases only inform: no dialog opens, no file is written and no settings file is created.
    form->popExportDataClick();  // nothing read yet
    form->sbOrvLeseAlleKanaeleClick();
    for (QCheckBox* c : form->ChartCh) {
        c->setChecked(false);
    }
    form->popExportDataClick();  // curves read, none shown
    const QString told = text::English(text::NothingToExport);
    QCOMPARE(rig.dialogs->infos, (QStringList{told, told}));
    QVERIFY(rig.dialogs->saves.empty());
    QVERIFY(!QFile::exists(rig.dialogs->saveAnswer));
    QVERIFY(!QFile::exists(rig.filePath(QStringLiteral("OrvR.ini"))));
}

void WindowExport::unwritableFolderIsReported() {
    Rig rig;
    auto form = readForm(rig);
    const QString folder = rig.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/run.csv");
    rig.dialogs->saveAnswer = path;
    {
        // The folder stays locked for this scope only; where the system cannot lock it, the test
        // is skipped.
        ImmutableDir locked(folder);
        if (!locked.set()) {
            QSKIP(qPrintable(QStringLiteral("no immutable folder here: ") + locked.why()));
        }
        // Both the CSV export and the SVG picture run while locked. Each reports one error naming
        // its full path.
        form->popExportDataClick();
        rig.dialogs->saveFilterAnswer = kSvgFilter;
        rig.dialogs->saveAnswer = folder + QStringLiteral("/chart.svg");
        form->popSavePictureClick();
    }
    QCOMPARE(rig.dialogs->errors,
             (QStringList{
                 QStringLiteral("Unable to write to ") + path + QLatin1Char('.'),
                 QStringLiteral("Unable to write to ") + folder + QStringLiteral("/chart.svg.")}));
    // Nothing is left in the folder, hidden entries included.
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // A failed export is not remembered.
    QVERIFY(!QFile::exists(rig.filePath(QStringLiteral("OrvR.ini"))));
    // The window goes on as before.
    QVERIFY(form->TimerBusy->enabled());
    QVERIFY(noneLocked(*form));
}

void WindowExport::freshSettingsFileWithoutExport() {
    Rig rig;
    auto form = readForm(rig);
    // Dialogs opened and cancelled export nothing.
    form->popExportDataClick();
    form->popSavePictureClick();
    QCOMPARE(rig.dialogs->saves.size(), std::size_t(2));
    form->close();
    QCOMPARE(readFile(rig.filePath(QStringLiteral("OrvR.ini"))), kFreshIni);
}

void WindowExport::pictures() {
    Rig rig;
    auto form = readForm(rig);
    form->resize(900, 600);
    // The picture lays the hidden window out first; its size is the chart's from then on.
    const QImage copy = form->Chart1->renderPicture().toImage();
    const QSize size = form->Chart1->size();
    QCOMPARE(copy.size(), size);
    QVERIFY(inkedPixels(copy) > 1000);

    // This is a plain PNG, a double-size PNG named without ending (so two.png), and an SVG name
    // typed under the PNG filter.
    const std::pair<QString, QString> asked[] = {
        {kPngFilter, QStringLiteral("one.png")},
        {kPng2xFilter, QStringLiteral("two")},
        {kPngFilter, QStringLiteral("vector.svg")},  // a typed ending decides over the filter
    };
    for (const auto& [filter, name] : asked) {
        rig.dialogs->saveFilterAnswer = filter;
        rig.dialogs->saveAnswer = rig.filePath(name);
        form->popSavePictureClick();
        // Every picture dialog offers these five formats, whatever was chosen before.
        QCOMPARE(rig.dialogs->saves.back().filters,
                 (QStringList{kPngFilter, kPng2xFilter, kSvgFilter,
                              QStringLiteral("PNG for print (*.png)"),
                              QStringLiteral("SVG for print (*.svg)")}));
    }
    QVERIFY(rig.dialogs->errors.isEmpty());

    const QImage one(rig.filePath(QStringLiteral("one.png")));
    QCOMPARE(one.size(), size);
    // The plain PNG equals the rendered copy pixel for pixel once both are RGB32.
    QCOMPARE(one.convertToFormat(QImage::Format_RGB32), copy.convertToFormat(QImage::Format_RGB32));

    const QImage two(rig.filePath(QStringLiteral("two.png")));
    QCOMPARE(two.size(), size * 2);
    // The double-size picture scaled back down must stay under 3 levels of difference on average,
    // like the same drawing with finer text and lines.
    const QImage twoDown = two.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(meanDifference(twoDown, copy) < 3,
             qPrintable(QString::number(meanDifference(twoDown, copy))));

    const QString svgPath = rig.filePath(QStringLiteral("vector.svg"));
    // The typed .svg ending wins, so no PNG of that name is written.
    QVERIFY(!QFile::exists(rig.filePath(QStringLiteral("vector.png"))));
    const QByteArray svg = readFile(svgPath);
    // Drawn as vectors and text, not one embedded bitmap.
    QVERIFY(!svg.contains("<image"));
    QVERIFY(svg.count("<polyline") + svg.count("<path") > 10);
    QVERIFY(svg.contains("Rivezorud"));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    // The viewBox is the chart's pixel size, and the width is in millimetres at 96 pixels per
    // inch: a 900-pixel-wide chart gives 900 * 25.4 / 96 = 238.125 mm.
    QCOMPARE(renderer.viewBox(), QRect(QPoint(), size));
    QVERIFY(
        svg.contains(QStringLiteral("width=\"%1mm\"").arg(size.width() * 25.4 / 96).toLatin1()));
    // Rendered onto white at the chart's size, the SVG must match the copy within the same
    // tolerance as the double-size PNG.
    QImage drawn(size, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    renderer.render(&painter);
    painter.end();
    QVERIFY2(meanDifference(drawn, copy) < 3,
             qPrintable(QString::number(meanDifference(drawn, copy))));
    // A saved picture also records its folder, here the rig's directory.
    QVERIFY(readFile(rig.filePath(QStringLiteral("OrvR.ini")))
                .contains("[Export]\r\nFolder=" + rig.dirPath().toUtf8() + "\r\n"));
}

void WindowExport::germanTexts() {
    sim::Options options = Rig::quickOptions();
    options.decimalPoint = ',';  // the curves in the German number format
    Rig rig(options);
    // The German locale, plus DE_orvr.txt copied into the rig folder, gives the translated menu,
    // dialog and message texts checked below.
    rig.locale = QLocale(QLocale::German, QLocale::Germany);
    writeFile(rig.filePath(QStringLiteral("DE_orvr.txt")),
              readFile(QFINDTESTDATA("../lang/DE_orvr.txt")));
    auto form = readForm(rig);
    QCOMPARE(form->popExportData->text(), QStringLiteral("Daten exportieren..."));
    QCOMPARE(form->popSavePicture->text(), QStringLiteral("Bild speichern..."));
    form->popExportDataClick();
    QVERIFY(rig.dialogs->errors.isEmpty());
    QCOMPARE(rig.dialogs->saves.size(), std::size_t(1));
    QCOMPARE(rig.dialogs->saves.back().title, QStringLiteral("Daten exportieren"));
    QCOMPARE(rig.dialogs->saves.back().filters,
             (QStringList{QString::fromUtf8("CSV, alle Kanäle (*.csv)"),
                          QStringLiteral("FRD/ZMA (eine Datei je Kanal) (*.frd *.zma)"),
                          QStringLiteral("Excel-Arbeitsmappe (*.xlsx)")}));
    // With every channel hidden, the German nothing-to-export message is the last info shown.
    for (QCheckBox* c : form->ChartCh) {
        c->setChecked(false);
    }
    form->popExportDataClick();
    QCOMPARE(rig.dialogs->infos.back(),
             QString::fromUtf8(
                 "Nichts zu exportieren: Kein im Diagramm gezeigter Kanal enthält Daten."));
}

QTEST_MAIN(WindowExport)
#include "tst_window_export.moc"
