// Correction files: the layouts met in practice, the sensitivity line, the lines that are
// refused, and the correction taken along log2 f and subtracted from levels.
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

#include "analysis/analysiserror.h"
#include "analysis/calibration.h"
#include "link/errors.h"

using namespace orvr;

namespace {

using Points = std::vector<QPointF>;

}  // namespace

// Each test hands text or a file to the calibration reader and checks the points, sensitivity,
// error text or correction that come back.
class AnalysisCalibration : public QObject {
    Q_OBJECT
  private slots:
    void parse_data();
    void parse();
    void refused_data();
    void refused();
    void correctionAlongLogF();
    void readFromFile();
};

void AnalysisCalibration::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Points>("points");
    QTest::addColumn<double>("sensitivity");
    // The quoted first line carries the sensitivity of -1.2 dB; tab-separated pairs with CR LF
    // endings follow.
    QTest::newRow("quoted sensitivity, tabs, CR LF")
        << QByteArray(
               "\"Sens Factor =-1.2dB, SERNO: 7001234\"\r\n20\t-0.5\r\n1000\t0\r\n"
               "20000\t2.25\r\n")
        << Points{{20, -0.5}, {1000, 0}, {20000, 2.25}} << -1.2;
    // Lines starting with * or #, a text header and a blank line give no point, and the third
    // column is not taken. Without a sensitivity line the sensitivity reads 0.
    QTest::newRow("comments, header, phase column")
        << QByteArray(
               "* made by hand\n# second comment\nFreq(Hz) SPL(dB) Phase(deg)\n"
               "  10.5   1.5   -3.2\n100 0.25 12\n\n")
        << Points{{10.5, 1.5}, {100, 0.25}} << 0.0;
    // The byte order mark is skipped and 1e2 reads as 100; of "2.0e3;0.5;7" only the first two
    // fields count.
    QTest::newRow("commas, semicolons, exponents, a byte order mark")
        << QByteArray(
               "\xEF\xBB\xBF"
               "Sensitivity factor: +0.8 dB\n1e2,-1;\n2.0e3;0.5;7\n")
        << Points{{100, -1}, {2000, 0.5}} << 0.8;
    // Where tabs or semicolons separate the fields, a comma is a decimal mark, so -0,5 is -0.5. In
    // "40, 2" and "50,3" the comma separates frequency and correction.
    QTest::newRow("decimal commas between tabs or semicolons, comma with blank")
        << QByteArray("20\t-0,5\t3,5\n31,5;1,25\n40, 2\n50,3\n")
        << Points{{20, -0.5}, {31.5, 1.25}, {40, 2}, {50, 3}} << 0.0;
    QTest::newRow("unsorted, sorted on reading")
        << QByteArray("1000 3\n100 1\n10000 5\n") << Points{{100, 1}, {1000, 3}, {10000, 5}} << 0.0;
}

void AnalysisCalibration::parse() {
    QFETCH(QByteArray, text);
    QFETCH(Points, points);
    QFETCH(double, sensitivity);
    const Calibration cal = ParseCalibration(text);
    QCOMPARE(cal.points, points);
    QCOMPARE(cal.sensitivity, sensitivity);
}

void AnalysisCalibration::refused_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("no data") << QByteArray("* only a comment\nFreq dB\n")
                             << "no frequency and correction lines";
    QTest::newRow("empty") << QByteArray() << "no frequency and correction lines";
    QTest::newRow("frequency alone")
        << QByteArray("* c\n100\n") << "line 2: no correction in dB after the frequency";
    QTest::newRow("correction not a number")
        << QByteArray("100 1\n200 abc\n") << "line 2: no correction in dB after the frequency";
    QTest::newRow("0 Hz") << QByteArray("0 1\n") << "line 1: the frequency must be above 0 Hz";
    // A NaN correction gets the same message as text that is not a number.
    QTest::newRow("nan correction")
        << QByteArray("10 nan\n") << "line 1: no correction in dB after the frequency";
}

void AnalysisCalibration::refused() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        ParseCalibration(text);
        QFAIL("accepted");
    } catch (const AnalysisError& e) {
        QCOMPARE(e.text(), message);
    }
}

void AnalysisCalibration::correctionAlongLogF() {
    Calibration cal;
    cal.points = {{100, 1}, {400, 3}, {1000, -2}};
    cal.sensitivity = -0.5;
    // Halfway from 100 to 400 Hz along u is 200 Hz; outside, the nearest end's value.
    QCOMPARE(CorrectionAt(cal, 200), 2 - 0.5);
    QCOMPARE(CorrectionAt(cal, 20), 1 - 0.5);
    QCOMPARE(CorrectionAt(cal, 100), 1 - 0.5);
    QCOMPARE(CorrectionAt(cal, 1000), -2 - 0.5);
    QCOMPARE(CorrectionAt(cal, 50000), -2 - 0.5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // ApplyCalibration subtracts that correction from each level: at 200 Hz 90 − 1.5 = 88.5, and
    // at 100 kHz 70 − (−2.5) = 72.5. The 0 Hz point keeps its 5, and the NaN level stays NaN.
    const Points corrected =
        ApplyCalibration({{0, 5}, {20, 80}, {200, 90}, {300, nan}, {1e5, 70}}, cal);
    QCOMPARE(corrected.size(), std::size_t(5));
    QCOMPARE(corrected[0], QPointF(0, 5));
    QCOMPARE(corrected[1], QPointF(20, 79.5));
    QCOMPARE(corrected[2], QPointF(200, 88.5));
    QVERIFY(std::isnan(corrected[3].y()));
    QCOMPARE(corrected[4], QPointF(1e5, 72.5));
}

void AnalysisCalibration::readFromFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mic 123.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("\"Sens Factor =-1.2dB\"\n100 1\n");
    f.close();
    const Calibration cal = ReadCalibration(path);
    // The name is the file name without its folder.
    QCOMPARE(cal.name, QStringLiteral("mic 123.txt"));
    QCOMPARE(CorrectionAt(cal, 5000), 1 - 1.2);
    // A missing file raises IoError. Content that cannot be parsed raises AnalysisError, whose
    // text starts with the file's path.
    QVERIFY_THROWS_EXCEPTION(IoError, ReadCalibration(dir.filePath(QStringLiteral("none.txt"))));
    QFile bad(dir.filePath(QStringLiteral("bad.txt")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("text only\n");
    bad.close();
    try {
        ReadCalibration(bad.fileName());
        QFAIL("accepted");
    } catch (const AnalysisError& e) {
        QCOMPARE(e.text(), bad.fileName() + QStringLiteral(": no frequency and correction lines"));
    }
}

QTEST_GUILESS_MAIN(AnalysisCalibration)
#include "tst_analysis_calibration.moc"
