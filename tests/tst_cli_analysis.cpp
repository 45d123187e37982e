// orvctl's file commands (convert, average, subtract, normalize) and read's --smooth and
// --cal, run as the real program: exit codes, what is written and what is not.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>

#include "analysis/analysiserror.h"
#include "analysis/calibration.h"
#include "analysis/smoothing.h"
#include "cli/readprocessing.h"
#include "sim/server.h"
#include "support/orvctlrun.h"

using namespace orvr;
using namespace orvr::test;

namespace {

using Points = std::vector<QPointF>;

// The files of the table, made in a fresh folder for each run.
struct Folder {
    Folder() {
        // Builds FRD rows on n log-spaced frequencies from f0 to f1, so n must be at least 2. The
        // level follows slope dB per octave about 1 kHz. A ripple of 3·((7k mod 5) − 2) is added,
        // which cycles −6, 0, 6, −3, 3 over each five points.
        const auto curve = [](double level, double slope, double f0, double f1, int n) {
            QByteArray rows;
            for (int k = 0; k < n; ++k) {
                // At k = 0 this gives f0 and at k = n − 1 it gives f1 exactly. Points in between
                // are spaced evenly along log f.
                const double f = f0 * std::pow(f1 / f0, double(k) / (n - 1));
                const double y = level + slope * std::log2(f / 1000) + 3 * ((k * 7) % 5 - 2);
                // Seventeen significant digits let each double parse back to the same value. This
                // is what allows convertFormats to compare the unsmoothed output with zero
                // tolerance.
                rows +=
                    QByteArray::number(f, 'g', 17) + '\t' + QByteArray::number(y, 'g', 17) + '\n';
            }
            return rows;
        };
        // flat+20 spans 20 Hz .. 20 kHz and flat-20 spans 10 Hz .. 40 kHz. Their common range is
        // therefore flat+20's own frequencies, which averageCheckNumbers expects back.
        put("flat+20.frd", "20\t20\n1000\t20\n20000\t20\n");
        put("flat-20.frd", "10\t-20\n1000\t-20\n40000\t-20\n");
        put("ragged.frd", "* a ragged response\n" + curve(85, -1, 20, 20000, 120));
        // high.frd (5 kHz .. 40 kHz) and low.frd (10 Hz .. 2 kHz) share no range. The refusal rows
        // for average and subtract rely on that gap.
        put("high.frd", "5000\t1\n40000\t1\n");
        put("low.frd", "10\t1\n2000\t1\n");
        // Holds no numeric row at all, for the refusals of convert and of read --cal.
        put("text.txt", "nothing\nto see here\n");
        // OrvR's own CSV: a level and an impedance.
        put("two.csv",
            "Ch1 Hz,Ch1 dB SPL,Ch2 Hz,Ch2 Ohm\n"
            "100,80,100,6\n200,90,200,30\n400,84,400,8\n800,86,800,7\n1600,82,1600,9\n");
        // Only a Ch2 in Ohm, so averaging or subtracting it with two.csv leaves Ch2 as the single
        // common channel. two-db.csv has the same numbers in dB, so the units clash.
        put("two-ohm.csv", "Ch2 Hz,Ch2 Ohm\n100,2\n1600,4\n");
        put("two-db.csv", "Ch2 Hz,Ch2 dB\n100,2\n1600,4\n");
        // A correction file with a "Sens Factor" line, a comment line and three frequency, dB and
        // phase rows. readSmoothedAndCorrected expects −1.5 dB at 1 kHz, where the row reads 0, so
        // the factor enters the correction.
        put("mic.txt", "\"Sens Factor =-1.5dB\"\n* freq dB phase\n10 2 0\n1000 0 0\n100000 -2 0\n");
    }
    // QVERIFY records a failure and returns from put only, so the constructor goes on writing the
    // other files.
    void put(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // A missing file reads as empty, so the test fails on content rather than on an error.
    QByteArray read(const QString& name) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Names sorted, so two listings compare equal exactly when the same files exist. refusals uses
    // this to prove that nothing was written.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    // Runs the orvctl built beside this test with the separate home folder and with dir as working
    // folder. Relative names in args therefore resolve into dir. Global options go ahead of the
    // command.
    Ran run(const QStringList& args, const QStringList& global = {}) const {
        return runProgram(besideTest(QStringLiteral("orvctl")), global + args,
                          isolated(home.path()), dir.path());
    }
    // Removed with the Folder, so every test starts from the same table.
    QTemporaryDir dir;
    // Kept apart from dir, so files() lists only the table and what a command writes to the
    // working folder.
    QTemporaryDir home;
};

// A CSV as OrvR writes it: header cells and the columns of numbers.
struct Csv {
    // Cells without their quotes.
    QStringList header;
    // One vector per header cell, in header order.
    std::vector<std::vector<double>> columns;
};

// Splits a CSV into header cells and numeric columns. A UTF-8 byte order mark before the header is
// dropped. Quoting is handled in the header only.
Csv parseCsv(const QByteArray& bytes) {
    Csv csv;
    QList<QByteArray> lines = bytes.split('\n');
    QByteArray head = lines.takeFirst().trimmed();
    // OrvR's CSV may start with the UTF-8 byte order mark, which would otherwise stick to the
    // first header cell.
    if (head.startsWith("\xEF\xBB\xBF")) {
        head.remove(0, 3);
    }
    // Header cells may be quoted (a comma inside); the numbers never are.
    QString cell;
    bool quoted = false;
    for (const QChar c : QString::fromUtf8(head)) {
        if (c == QLatin1Char('"')) {
            // A quote only toggles the state and is not kept, so "a,b" in quotes yields the cell
            // a,b.
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            csv.header << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    // The last cell has no comma after it and is added here.
    csv.header << cell;
    csv.columns.resize(std::size_t(csv.header.size()));
    for (const QByteArray& line : lines) {
        // trimmed also drops the \r of CRLF lines, so both line endings parse alike.
        const QList<QByteArray> cells = line.trimmed().split(',');
        // Blank lines, such as the one after the final newline, add nothing.
        for (qsizetype c = 0; c < cells.size() && !line.trimmed().isEmpty(); ++c) {
            // Empty cells are skipped, so a channel with fewer rows leaves its columns shorter
            // than the others.
            if (!cells[c].isEmpty()) {
                csv.columns[std::size_t(c)].push_back(cells[c].toDouble());
            }
        }
    }
    return csv;
}

// Pairs column `column` (frequencies) with the next one (values) into points. For example, 0 gives
// Ch1 and 2 gives Ch2 in a two-channel file. The length follows the frequency column.
Points pointsOf(const Csv& csv, int column) {
    Points p;
    for (std::size_t i = 0; i < csv.columns[std::size_t(column)].size(); ++i) {
        p.emplace_back(csv.columns[std::size_t(column)][i],
                       csv.columns[std::size_t(column + 1)][i]);
    }
    return p;
}

// The rows of numbers of an FRD file as points.
Points framePoints(const QByteArray& frd) {
    Points p;
    // Only lines of exactly two tab-separated cells count, and lines starting with '*' are skipped
    // as comments. The header lines of an OrvR FRD therefore drop out.
    for (const QByteArray& line : frd.split('\n')) {
        const QList<QByteArray> cells = line.trimmed().split('\t');
        if (cells.size() == 2 && !line.startsWith('*')) {
            p.emplace_back(cells[0].toDouble(), cells[1].toDouble());
        }
    }
    return p;
}

// Frequencies must match exactly and levels within tolerance. A length mismatch fails at once.
bool close(const Points& a, const Points& b, double tolerance) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Written as !(diff <= tolerance) so that a NaN level also fails. The warning names the
        // first differing point.
        if (a[i].x() != b[i].x() || !(std::fabs(a[i].y() - b[i].y()) <= tolerance)) {
            qWarning() << i << a[i] << b[i];
            return false;
        }
    }
    return true;
}

}  // namespace

// QtTest runs each private slot as a test. Each name_data slot fills the table that the slot of
// the same name fetches from.
class CliAnalysis : public QObject {
    Q_OBJECT
  private slots:
    void convertSmoothsChannelByChannel();
    void convertFormats();
    void workbooks();
    void averageCheckNumbers();
    void subtractAndNormalize();
    void refusals_data();
    void refusals();
    void readSmoothedAndCorrected();
    void readRefusesBeforeAsking();
    void correctionOnlyForLevels();
};

// Each channel by its own unit: the level as power, the impedance plainly; the column
// titles say what was done.
void CliAnalysis::convertSmoothsChannelByChannel() {
    Folder folder;
    // Global arguments are empty here, so the command runs with the isolated home only.
    const Ran r = folder.run({"convert", "two.csv", "-o", "out.csv", "--smooth", "1/1"});
    QCOMPARE(r.exit, 0);
    const Csv in = parseCsv(folder.read("two.csv"));
    const Csv out = parseCsv(folder.read("out.csv"));
    // Smoothing is named inside each value title; the frequency columns keep their plain titles.
    QCOMPARE(out.header,
             QStringList({"Ch1 Hz", "Ch1 dB SPL (1/1 oct)", "Ch2 Hz", "Ch2 Ohm (1/1 oct)"}));
    // The expectation comes from the library itself: Smooth with true averages dB SPL as power.
    // Ch2 uses false, averaging Ohm values plainly.
    QVERIFY(close(pointsOf(out, 0), Smooth(pointsOf(in, 0), Smoothing::Fraction(1), true), 1e-12));
    QVERIFY(close(pointsOf(out, 2), Smooth(pointsOf(in, 2), Smoothing::Fraction(1), false), 1e-12));
    // At 200 Hz a full octave band reaches halfway to both neighbours along log f: the
    // Ohm curve runs 18 .. 30 .. 19 there, a mean of 24.25; the level runs 85 .. 90 .. 87,
    // whose power mean lies above the plain 88.
    QCOMPARE(out.columns[3][1], 24.25);
    // The plain mean would be exactly 88, so the 0.01 margin only passes a power mean.
    QVERIFY(out.columns[1][1] > 88.01);
}

void CliAnalysis::convertFormats() {
    Folder folder;
    // The format from the ending; FRD per channel, .zma for the impedance.
    QCOMPARE(folder.run({"convert", "two.csv", "-o", "set.frd", "--smooth", "variable"}).exit, 0);
    const QByteArray frd = folder.read("set_Ch1.frd");
    // The header lines end in CRLF.
    QVERIFY(frd.contains("* Smoothing: variable\r\n"));
    QVERIFY(folder.read("set_Ch2.zma").contains("* Smoothing: variable\r\n"));
    // Smoothing keeps the five input frequencies.
    QCOMPARE(framePoints(frd).size(), std::size_t(5));
    // --format wins over the ending; JSON names the smoothing per channel.
    QCOMPARE(
        folder.run({"convert", "ragged.frd", "-o", "r.data", "--format", "json", "--smooth", "1/6"})
            .exit,
        0);
    // The JSON writer gives a top-level "channels" array; ragged.frd holds one channel.
    const QJsonObject ch = QJsonDocument::fromJson(folder.read("r.data"))
                               .object()[QStringLiteral("channels")]
                               .toArray()[0]
                               .toObject();
    QCOMPARE(ch[QStringLiteral("smoothing")].toString(), QStringLiteral("1/6 octave"));
    // Still ragged.frd's 120 points after 1/6-octave smoothing.
    QCOMPARE(ch[QStringLiteral("points")].toInt(), 120);
    // Without smoothing the values go through untouched and nothing is said.
    QCOMPARE(folder.run({"convert", "ragged.frd", "-o", "plain.csv"}).exit, 0);
    const Csv plain = parseCsv(folder.read("plain.csv"));
    // A bare FRD level reads as plain dB in Ch1, with nothing added to the title.
    QCOMPARE(plain.header, QStringList({"Ch1 Hz", "Ch1 dB"}));
    // Zero tolerance: the values must come out exactly as they were written.
    QVERIFY(close(pointsOf(plain, 0), framePoints(folder.read("ragged.frd")), 0));
}

// Every file command writes a workbook, by the ending or by --format; what is in it is the
// writer's own test's business, here only that a workbook (a zip with both sheets) came.
void CliAnalysis::workbooks() {
    // Covers both ways of choosing a workbook. Endings in either case (xlsx, XLSX) work, and
    // --format overrides an unknown ending such as .out. Each file command appears once.
    const QList<QStringList> commands{
        {"convert", "two.csv", "-o", "c.xlsx", "--smooth", "1/6"},
        {"average", "flat+20.frd", "flat-20.frd", "-o", "a.XLSX"},
        {"subtract", "two.csv", "two-ohm.csv", "-o", "s.out", "--format", "xlsx"},
        {"normalize", "two.csv", "--at", "300", "-o", "n.xlsx"}};
    for (const QStringList& args : commands) {
        // A fresh folder per command keeps one command's output from standing in for another's.
        Folder folder;
        const Ran r = folder.run(args);
        QVERIFY2(r.exit == 0, r.err.constData());
        // The output name is the argument after -o.
        const QByteArray book = folder.read(args[args.indexOf("-o") + 1]);
        // A workbook must start with the zip signature and name both sheets.
        QVERIFY2(book.startsWith("PK\x03\x04") && book.contains("xl/worksheets/sheet1.xml") &&
                     book.contains("xl/worksheets/sheet2.xml"),
                 qPrintable(args.join(' ')));
    }
}

void CliAnalysis::averageCheckNumbers() {
    Folder folder;
    // On the first file's frequencies within the common range (20 Hz .. 20 kHz).
    QCOMPARE(folder.run({"average", "flat+20.frd", "flat-20.frd", "-o", "power.csv"}).exit, 0);
    const Csv power = parseCsv(folder.read("power.csv"));
    // flat+20's own frequencies, all inside the 20 Hz .. 20 kHz common range; flat-20's 10 Hz and
    // 40 kHz drop out.
    QCOMPARE(power.columns[0], std::vector<double>({20, 1000, 20000}));
    for (double y : power.columns[1]) {
        QCOMPARE(QString::number(y, 'f', 3), QStringLiteral("16.990"));
    }
    // With --db the dB values are averaged as numbers: (20 + −20) / 2 = 0.
    QCOMPARE(folder.run({"average", "flat+20.frd", "flat-20.frd", "-o", "plain.csv", "--db"}).exit,
             0);
    const Csv plain = parseCsv(folder.read("plain.csv"));
    for (double y : plain.columns[1]) {
        QCOMPARE(QString::number(y, 'f', 3), QStringLiteral("0.000"));
    }
    // Several channels: the ones all files hold, each by its unit (Ohm plainly).
    QCOMPARE(folder.run({"average", "two.csv", "two-ohm.csv", "-o", "z.csv"}).exit, 0);
    const Csv z = parseCsv(folder.read("z.csv"));
    QCOMPARE(z.header, QStringList({"Ch2 Hz", "Ch2 Ohm"}));
    // two-ohm.csv's values along log f: 2, 2.5, 3, 3.5 and 4 Ohm at 100 .. 1600 Hz.
    QVERIFY(close(pointsOf(z, 0), {{100, 4}, {200, 16.25}, {400, 5.5}, {800, 5.25}, {1600, 6.5}},
                  1e-12));
}

void CliAnalysis::subtractAndNormalize() {
    Folder folder;
    // Only Ch2 is in both files, so only Ch2 is written.
    QCOMPARE(folder.run({"subtract", "two.csv", "two-ohm.csv", "-o", "d.csv"}).exit, 0);
    const Csv d = parseCsv(folder.read("d.csv"));
    QCOMPARE(d.header, QStringList({"Ch2 Hz", "Ch2 Ohm"}));
    // two.csv minus two-ohm.csv on two.csv's frequencies. For example, 30 − 2.5 = 27.5 at 200 Hz,
    // with 2.5 interpolated along log f.
    QVERIFY(close(pointsOf(d, 0), {{100, 4}, {200, 27.5}, {400, 5}, {800, 3.5}, {1600, 5}}, 1e-12));

    // Both channels are shifted so that their value at 300 Hz becomes −6. The Ohm channel is
    // shifted as well.
    QCOMPARE(
        folder.run({"normalize", "two.csv", "--at", "300", "--level", "-6", "-o", "n.json"}).exit,
        0);
    const QJsonArray channels = QJsonDocument::fromJson(folder.read("n.json"))
                                    .object()[QStringLiteral("channels")]
                                    .toArray();
    QCOMPARE(channels.size(), 2);
    // 300 Hz is log2(1.5) of the way from 200 to 400 Hz along u.
    const double t = std::log2(1.5);
    // With t ≈ 0.585 the values at 300 Hz are about 86.49 dB SPL and 17.13 Ohm. The expected first
    // Ch1 value is 80 − 86.49 − 6 ≈ −12.49, and the last Ch2 value is 9 − 17.13 − 6 ≈ −14.13.
    const double at1 = 90 + t * (84 - 90), at2 = 30 + t * (8 - 30);
    // QCOMPARE on doubles compares fuzzily, so the rounding of the interpolation does not matter.
    QCOMPARE(channels[0].toObject()[QStringLiteral("y")].toArray()[0].toDouble(), 80 - at1 - 6);
    QCOMPARE(channels[1].toObject()[QStringLiteral("y")].toArray()[4].toDouble(), 9 - at2 - 6);
}

void CliAnalysis::refusals_data() {
    // The expected exit code is 2 for a usage error and 1 for input that cannot be used. The
    // message only has to appear somewhere in standard error.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("message");
    // Usage errors.
    QTest::newRow("--smooth abc")
        << QStringList{"convert", "ragged.frd", "-o", "x.csv", "--smooth", "abc"} << 2
        << "--smooth must be 1/1, 1/2, 1/3, 1/6, 1/12, 1/24, 1/48 or variable, not 'abc'";
    // Only the tail of the message is checked; the list of widths is covered by the row above.
    QTest::newRow("--smooth 0") << QStringList{"convert", "ragged.frd", "-o",
                                               "x.csv",   "--smooth",   "0"}
                                << 2 << "not '0'";
    // The --option=value form must be parsed like the separate form.
    QTest::newRow("--smooth 1/5") << QStringList{"convert", "ragged.frd", "-o", "x.csv",
                                                 "--smooth=1/5"}
                                  << 2 << "not '1/5'";
    QTest::newRow("convert without -o")
        << QStringList{"convert", "ragged.frd"} << 2 << "convert: missing -o FILE";
    QTest::newRow("average without -o")
        << QStringList{"average", "flat+20.frd", "flat-20.frd"} << 2 << "average: missing -o FILE";
    QTest::newRow("an ending of no format") << QStringList{"convert", "ragged.frd", "-o", "x.dat"}
                                            << 2 << "cannot tell the format from 'x.dat'";
    QTest::newRow("unknown --format")
        << QStringList{"convert", "ragged.frd", "-o", "x.csv", "--format", "zip"} << 2
        << "--format must be csv, frd, json or xlsx, not 'zip'";
    QTest::newRow("average of one")
        << QStringList{"average", "ragged.frd", "-o", "x.csv"} << 2 << "average: missing argument";
    // A third file is refused as an extra argument, not as a second pair.
    QTest::newRow("subtract three")
        << QStringList{"subtract", "low.frd", "low.frd", "low.frd", "-o", "x.csv"} << 2
        << "unexpected argument 'low.frd'";
    QTest::newRow("normalize without --at")
        << QStringList{"normalize", "ragged.frd", "-o", "x.csv"} << 2 << "missing --at F";
    QTest::newRow("normalize --at -5")
        << QStringList{"normalize", "ragged.frd", "--at", "-5", "-o", "x.csv"} << 2
        << "--at needs a frequency above 0 Hz, not '-5'";
    QTest::newRow("normalize --level x")
        << QStringList{"normalize", "ragged.frd", "--at", "100", "--level", "x", "-o", "x.csv"} << 2
        << "--level needs a number, not 'x'";
    // Input that cannot be used.
    QTest::newRow("missing file") << QStringList{"convert", "none.frd", "-o", "x.csv"} << 1
                                  << "none.frd";
    QTest::newRow("no numeric rows")
        << QStringList{"convert", "text.txt", "-o", "x.csv"} << 1 << "text.txt";
    // Messages are matched case-sensitively. This average message starts with a capital The, while
    // the subtract message below starts with a lower-case the.
    QTest::newRow("average without a common range")
        << QStringList{"average", "low.frd", "high.frd", "-o", "x.csv"} << 1
        << "Ch1: The curves have no frequency range in common";
    QTest::newRow("average, one file missing")
        << QStringList{"average", "low.frd", "none.frd", "-o", "x.csv"} << 1 << "none.frd";
    QTest::newRow("subtract without a common range")
        << QStringList{"subtract", "low.frd", "high.frd", "-o", "x.csv"} << 1
        << "Ch1: the curves have no frequency range in common";
    // low.frd holds only Ch1 and two-ohm.csv only Ch2.
    QTest::newRow("no channel in common")
        << QStringList{"average", "low.frd", "two-ohm.csv", "-o", "x.csv"} << 1
        << "the files hold no channel in common";
    // Ch1 is only in two.csv, so Ch2 is the channel compared, in Ohm against dB.
    QTest::newRow("units differ") << QStringList{"subtract", "two.csv", "two-db.csv", "-o", "x.csv"}
                                  << 1 << "Ch2: the units differ (Ohm, dB)";
    // low.frd spans 10 Hz .. 2 kHz, so 5 kHz has no value to normalize to.
    QTest::newRow("normalize outside the range")
        << QStringList{"normalize", "low.frd", "--at", "5000", "-o", "x.csv"} << 1
        << "Ch1: The curve has no value at 5000 Hz";
}

// A refused command writes nothing at all, whatever the stage it stopped at.
void CliAnalysis::refusals() {
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, message);
    Folder folder;
    // The listing from before the run, compared afterwards to show that no file appeared.
    const QStringList before = folder.files();
    const Ran r = folder.run(args);
    QCOMPARE(r.exit, exit);
    // A refusal prints nothing to standard output.
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    QCOMPARE(folder.files(), before);
}

// read --smooth and --cal against the simulator: the same curves as a plain read,
// corrected and smoothed, and the header says so.
void CliAnalysis::readSmoothedAndCorrected() {
    Folder folder;
    sim::Options options;
    options.busyMs = 0;
    options.points = 200;
    sim::Server server(options);
    // Port 0 lets the system pick a free port, read back through server.port().
    server.listen("127.0.0.1", 0);
    const QStringList at{"--host", "127.0.0.1", "--port", QString::number(server.port())};
    // Without -o the CSV goes to standard output, which is parsed directly below.
    const Ran raw = folder.run({"read", "--channels", "1,2"}, at);
    QCOMPARE(raw.exit, 0);
    // The correction applies to channel 2 only; channel 1 is only smoothed.
    const Ran done =
        folder.run({"read", "--channels", "1,2", "--cal", "2=mic.txt", "--smooth", "1/3"}, at);
    QCOMPARE(done.exit, 0);
    const Csv a = parseCsv(raw.out);
    const Csv b = parseCsv(done.out);
    // Only Ch2's title says "corrected", since only it had a --cal.
    QCOMPARE(b.header, QStringList({"Ch1 Hz", "Ch1 dB SPL (1/3 oct)", "Ch2 Hz",
                                    "Ch2 dB SPL (1/3 oct, corrected)"}));
    // The same correction file is read in-process to build the expected curve. The program and the
    // library must agree on it.
    const Calibration mic = ReadCalibration(folder.path("mic.txt"));
    QCOMPARE(CorrectionAt(mic, 1000), -1.5);
    QVERIFY(close(pointsOf(b, 0), Smooth(pointsOf(a, 0), Smoothing::Fraction(3), true), 1e-9));
    // The correction comes first and the smoothing second. The expectation is built in that order,
    // so the order in which orvctl applies them matters.
    QVERIFY(close(pointsOf(b, 2),
                  Smooth(ApplyCalibration(pointsOf(a, 2), mic), Smoothing::Fraction(3), true),
                  1e-9));
    // The files say it too.
    QCOMPARE(
        folder
            .run({"read", "--channels", "2", "--cal=2=mic.txt", "--format", "frd", "-o", "r.frd"},
                 at)
            .exit,
        0);
    const QByteArray frd = folder.read("r_Ch2.frd");
    QVERIFY(frd.contains("* Correction: mic.txt\r\n"));
    QVERIFY(!frd.contains("Smoothing"));
}

// A bad width or correction file stops before the instrument is asked anything.
void CliAnalysis::readRefusesBeforeAsking() {
    Folder folder;
    sim::Options options;
    options.busyMs = 0;
    sim::Server server(options);
    server.listen("127.0.0.1", 0);
    const QStringList at{"--host", "127.0.0.1", "--port", QString::number(server.port())};
    // Usage errors exit with 2 and unreadable or empty correction files with 1. Every case must
    // print nothing to standard output.
    const struct {
        QStringList args;
        int exit;
        const char* message;
    } cases[] = {
        {{"read", "--smooth", "abc"}, 2, "--smooth must be"},
        {{"read", "--smooth"}, 2, "option '--smooth' needs a value"},
        {{"read", "--cal", "mic.txt"}, 2, "--cal needs CHANNEL=FILE, not 'mic.txt'"},
        {{"read", "--cal", "7=mic.txt"}, 2, "the channel of --cal must be 1 to 6, not '7'"},
        {{"read", "--cal", "1=none.txt"}, 1, "Unable to read none.txt"},
        {{"read", "--cal", "1=text.txt"}, 1, "text.txt: no frequency and correction lines"},
    };
    for (const auto& c : cases) {
        const Ran r = folder.run(c.args, at);
        QCOMPARE(r.exit, c.exit);
        QVERIFY2(r.err.contains(c.message), r.err.constData());
        QCOMPARE(r.out, QByteArray());
    }
    // The simulator logs each request it gets, so an empty log proves that no case reached the
    // instrument, including those failing on file contents.
    QVERIFY(server.log().empty());
}

// A correction in dB belongs to levels: an impedance curve keeps its values and the read
// is refused; a correction for a channel without data is not used.
void CliAnalysis::correctionOnlyForLevels() {
    // Built in-process, so ApplyReadProcessing is tested without a program or an instrument.
    ExportData data;
    ExportChannel z;
    z.number = 1;
    z.yUnit = QStringLiteral("Ohm");
    z.points = {{100, 6}, {200, 8}};
    data.channels = {z};
    cli::ReadProcessing processing;
    // Corrections are keyed by channel number. Channel 3 has no data in this export.
    processing.corrections[1].points = {{100, 1}};
    processing.corrections[3].points = {{100, 1}};
    // A dB correction on an Ohm channel throws AnalysisError, and the channel's points are left as
    // they were.
    try {
        cli::ApplyReadProcessing(data, processing);
        QFAIL("accepted");
    } catch (const AnalysisError& e) {
        QCOMPARE(e.text(),
                 QStringLiteral("Ch1 is in Ohm: a correction in dB applies to levels only"));
    }
    // As a level channel the same data is accepted. The single-point correction of 1 dB lowers
    // both points, 6 → 5 and 8 → 7. The correction for the missing channel 3 is passed over
    // without an error.
    data.channels[0].yUnit = QStringLiteral("dBV");
    cli::ApplyReadProcessing(data, processing);
    QCOMPARE(data.channels[0].points, Points({{100, 5}, {200, 7}}));
}

// Generates main with a QCoreApplication, since no test here needs widgets.
QTEST_GUILESS_MAIN(CliAnalysis)
#include "tst_cli_analysis.moc"
