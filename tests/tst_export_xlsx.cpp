// Workbooks read by a spreadsheet program: LibreOffice, headless, turns each sheet of each
// workbook into CSV, and the numbers, the empty cells of values that are not numbers, the
// header row and the details sheet must come back. It takes seconds to start, so all the
// workbooks go through one conversion.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cmath>
#include <limits>
#include <optional>

#include "export/exportdata.h"
#include "export/writers.h"
#include "support/orvctlrun.h"

using namespace orvr;

namespace {

// Values a number cell cannot hold; dataSheet expects an empty cell wherever the CSV writer's text
// for one of them does not parse as a finite number.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The short text comes from the number, so channel 4 gets "short 4"; infoSheet and processing
// compare against these texts.
ExportChannel channel(int number, const QString& unit, std::vector<QPointF> points) {
    ExportChannel c;
    c.number = number;
    c.yUnit = unit;
    c.shortText = QStringLiteral("short %1").arg(number);
    c.points = std::move(points);
    return c;
}

// Fields shared by every case; infoSheet reads the program, time and mode back from the Info
// sheet.
ExportData base() {
    ExportData d;
    d.modeLine = QStringLiteral("Z 20/20000 Hz");
    d.when = QDateTime(QDate(2025, 12, 9), QTime(14, 3, 27));
    d.program = QStringLiteral("OrvR test");
    return d;
}

// The position in this list is the workbook index: case i is written to case<i>.xlsx and read back
// from out/case<i>-<sheet>.csv, so the fixed indices 1 and 3 used by infoSheet and processing
// depend on this order. Each test slot calls this again, so it must build the same data every
// time.
std::vector<std::pair<const char*, ExportData>> cases() {
    std::vector<std::pair<const char*, ExportData>> out;
    {
        ExportData d = base();
        // A longer second channel: the first one's cells stay empty below its end.
        d.channels.push_back(channel(1, QStringLiteral("dB SPL"),
                                     {{20, 74.946}, {1000, -2.25}, {20000.5, 1.0 / 3}}));
        // Covers NaN, both infinities, negative zero, a tiny value and a NaN x in one column.
        d.channels.push_back(
            channel(4, QStringLiteral("Ohm"),
                    {{100, kNan}, {200, kInf}, {300, -kInf}, {400, -0.0}, {500, 1e-7}, {kNan, 3}}));
        out.emplace_back("values that are not numbers, a longer channel", d);
    }
    {
        ExportData d = base();
        d.xUnit = QStringLiteral("Hz, log");
        // Quotes, a comma and a non-ASCII character force quoting in the Info sheet's CSV, and
        // row(2) must get them back unchanged.
        d.modeLine = QString::fromUtf8("Acoustic \"A\", 20/20000 Hz \xc3\xa9");
        d.channels.push_back(channel(2, QString::fromUtf8("dB \"SPL\", re 20\xc2\xb5Pa"),
                                     {{10, 123456789012345678.0}, {20, -1e-300}}));
        d.channels.push_back(channel(6, QString::fromUtf8("\xce\xa9"), {{10, 6.5}}));
        // An empty unit; row(7) expects an empty Y unit cell.
        d.channels.push_back(channel(5, QString(), {{10, 1}}));
        out.emplace_back("units with quotes, commas and signs", d);
    }
    {
        ExportData d = base();
        std::vector<QPointF> long1;
        // Logarithmic spacing from 20 to 20000: i = 0 gives 20 * 1000^0 = 20, and i = 12189 gives
        // 20 * 1000^1 = 20000; y is a sine of amplitude 30.
        for (int i = 0; i < 12190; ++i) {
            long1.emplace_back(20 * std::pow(1000.0, i / 12189.0), std::sin(i * 0.01) * 30);
        }
        d.channels.push_back(channel(3, QStringLiteral("dBV"), long1));
        out.emplace_back("a curve of the longest reply", d);
    }
    {
        ExportData d = base();
        d.channels.push_back(channel(1, QStringLiteral("dB SPL"), {{20, 70}, {40, 72}}));
        // processing expects "(1/6 oct, corrected)" in this channel's header and "1/6 octave" and
        // "mic.txt" on its Info row.
        d.channels.back().smoothing = Smoothing::Fraction(6);
        d.channels.back().correction = QStringLiteral("mic.txt");
        d.channels.push_back(channel(2, QStringLiteral("Ohm"), {{20, 8}, {40, 9}}));
        d.channels.back().smoothing = Smoothing::Variable();
        out.emplace_back("smoothed and corrected", d);
    }
    return out;
}

// RFC 4180 as LibreOffice writes it, LF or CR LF.
std::vector<QStringList> parseCsv(const QByteArray& bytes) {
    // A small state machine. Bytes are collected per field and only decoded as UTF-8 once the
    // field ends, so multi-byte characters are never split. For example, a,"b""c" followed by CR
    // LF gives the record {"a", "b\"c"}.
    std::vector<QStringList> records;
    QStringList record;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote; a single quote ends the quoted
            // part.
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            // A quote starts quoting even in mid-field; text before and after it joins the same
            // field.
            quoted = true;
        } else if (c == ',') {
            record << QString::fromUtf8(field);
            field.clear();
        } else if (c == '\n') {
            record << QString::fromUtf8(field);
            field.clear();
            records.push_back(record);
            record.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    // Keeps a last record that has no line end. Input that ends in LF leaves the field and record
    // empty, so no empty record is added.
    if (!field.isEmpty() || !record.isEmpty()) {
        record << QString::fromUtf8(field);
        records.push_back(record);
    }
    return records;
}

// An unopenable file gives empty bytes and so no records; the size comparisons in the tests then
// fail before any row is indexed.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A spreadsheet shows 15 significant digits.
bool close(double read, double written) {
    // Exact equality covers zero and equal infinities. Otherwise the tolerance is relative: for
    // 74.946 it is about 7.5e-13. For a written 0, only an exact match passes.
    return read == written || std::abs(read - written) <= 1e-14 * std::abs(written);
}

}  // namespace

// initTestCase converts all workbooks at once; the other slots only parse the CSV files it left in
// out/.
class ExportXlsx : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void dataSheet_data();
    void dataSheet();
    void infoSheet();
    void processing();

  private:
    QTemporaryDir dir_;
    // For example, sheet(1, "Info") gives out/case1-Info.csv inside dir_, the name under which the
    // conversion writes that workbook's sheet.
    QString sheet(int index, const char* name) const {
        return dir_.filePath(QStringLiteral("out/case%1-%2.csv").arg(index).arg(name));
    }
};

// A QSKIP here skips every test in the class. The workbooks must all exist before the single
// soffice run that converts them together.
void ExportXlsx::initTestCase() {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        QSKIP("LibreOffice (soffice) is not installed");
    }
    QStringList books;
    int i = 0;
    for (const auto& [name, data] : cases()) {
        books << dir_.filePath(QStringLiteral("case%1.xlsx").arg(i++));
        // WriteExport must report exactly the one file it was asked to write.
        QCOMPARE(WriteExport(data, DataFormat::Xlsx, books.back()), QStringList{books.back()});
    }
    // A profile of its own, never the user's; every sheet into a file of its own, UTF-8,
    // the full value rather than the shown one.
    const QString home = dir_.filePath(QStringLiteral("home"));
    QStringList args{QStringLiteral("--headless"),
                     QStringLiteral("-env:UserInstallation=") +
                         QUrl::fromLocalFile(dir_.filePath(QStringLiteral("profile"))).toString(),
                     QStringLiteral("--convert-to"),
                     QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,"
                                    "false,false,false,-1"),
                     QStringLiteral("--outdir"),
                     dir_.filePath(QStringLiteral("out"))};
    args << books;
    // Runs with its own home under dir_ and with dir_ as the working directory; books are given by
    // absolute path.
    const test::Ran r = test::runProgram(soffice, args, test::isolated(home), dir_.path(), 180000);
    QVERIFY2(r.exit == 0, r.err.constData());
    // A zero exit status alone is not trusted: the first sheet's CSV must exist, or the program's
    // output is shown.
    QVERIFY2(QFile::exists(sheet(0, "Data")), (r.out + r.err).constData());
}

// Only the index is stored per row; dataSheet rebuilds the data from cases() with it.
void ExportXlsx::dataSheet_data() {
    QTest::addColumn<int>("index");
    int i = 0;
    for (const auto& [name, data] : cases()) {
        QTest::newRow(name) << i++;
    }
}

// The CSV writer's table is the reference: the same header cells, the same numbers, and
// an empty cell where it writes nan or inf.
void ExportXlsx::dataSheet() {
    QFETCH(int, index);
    const ExportData data = cases()[std::size_t(index)].second;
    const std::vector<QStringList> read = parseCsv(readAll(sheet(index, "Data")));
    // The writer's first three bytes are dropped before parsing, so the expected header row starts
    // with its first cell.
    const std::vector<QStringList> expected = parseCsv(CsvBytes(data).mid(3));
    QCOMPARE(read.size(), expected.size());
    QCOMPARE(read.front(), expected.front());
    for (std::size_t r = 1; r < expected.size(); ++r) {
        const QStringList& want = expected[r];
        QCOMPARE(read[r].size(), want.size());
        for (qsizetype c = 0; c < want.size(); ++c) {
            bool numeric = false;
            const double w = want[c].toDouble(&numeric);
            const QString& got = read[r][c];
            // An expected cell that is empty (below a shorter channel's end) or reads as nan or
            // inf fails this test, and the sheet's cell must be empty.
            if (!numeric || !std::isfinite(w)) {
                QVERIFY2(
                    got.isEmpty(),
                    qPrintable(QStringLiteral("row %1: '%2' for '%3'").arg(r).arg(got, want[c])));
                continue;
            }
            bool ok = false;
            const double g = got.toDouble(&ok);
            QVERIFY2(ok && close(g, w),
                     qPrintable(QStringLiteral("row %1: %2 for %3").arg(r).arg(got, want[c])));
        }
    }
}

// Case 1 has three channels, so 8 rows: program, time and mode, an unchecked row 3, column heads,
// then one row per channel in the order 2, 6, 5.
void ExportXlsx::infoSheet() {
    const ExportData data = cases()[1].second;
    const std::vector<QStringList> read = parseCsv(readAll(sheet(1, "Info")));
    QCOMPARE(read.size(), std::size_t(8));
    // The expected lists hold four cells, so each row must have at least four cells to compare
    // equal.
    const auto row = [&](std::size_t r) { return read[r].mid(0, 4); };
    QCOMPARE(row(0), (QStringList{"Program", "OrvR test", "", ""}));
    QCOMPARE(row(1), (QStringList{"Time", "2025-12-09 14:03:27", "", ""}));
    QCOMPARE(row(2), (QStringList{"Mode", data.modeLine, "", ""}));
    QCOMPARE(row(4), (QStringList{"Channel", "X unit", "Y unit", "Short text"}));
    QCOMPARE(row(5), (QStringList{"2", "Hz, log", data.channels[0].yUnit, "short 2"}));
    QCOMPARE(row(6), (QStringList{"6", "Hz, log", QString::fromUtf8("\xce\xa9"), "short 6"}));
    QCOMPARE(row(7), (QStringList{"5", "Hz, log", "", "short 5"}));
}

// The header names the smoothing and correction as the CSV's does, and the details sheet
// says them per channel.
void ExportXlsx::processing() {
    // Case 3 is the smoothed and corrected one; its Info sheet gains Smoothing and Correction
    // columns and has 7 rows for two channels.
    const std::vector<QStringList> data = parseCsv(readAll(sheet(3, "Data")));
    QCOMPARE(data.front(), (QStringList{"Ch1 Hz", "Ch1 dB SPL (1/6 oct, corrected)", "Ch2 Hz",
                                        "Ch2 Ohm (var oct)"}));
    const std::vector<QStringList> info = parseCsv(readAll(sheet(3, "Info")));
    QCOMPARE(info.size(), std::size_t(7));
    QCOMPARE(info[4],
             (QStringList{"Channel", "X unit", "Y unit", "Short text", "Smoothing", "Correction"}));
    QCOMPARE(info[5], (QStringList{"1", "Hz", "dB SPL", "short 1", "1/6 octave", "mic.txt"}));
    // A channel without a correction shows "none".
    QCOMPARE(info[6], (QStringList{"2", "Hz", "Ohm", "short 2", "variable", "none"}));
}

QTEST_GUILESS_MAIN(ExportXlsx)
#include "tst_export_xlsx.moc"
