// Importing other programs' files: a table of awkward files, the refusals, and every
// export format read back to the same points.
#include <QTemporaryDir>
#include <QtTest>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/units.h"
#include "export/writers.h"
#include "lang/texts.h"
#include "store/convert.h"
#include "store/importers.h"

using namespace orvr;

using Points = std::vector<QPointF>;
// Lets a point list be a test data column.
Q_DECLARE_METATYPE(Points)

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The points most rows below must give, bit for bit.
const Points kThree{{20, 85.5}, {1000, -3.25}, {20000, 1e-3}};

// Compares the raw bytes of the two arrays, so equality is bit for bit: NaN matches a NaN with the
// same bits, and 0 and -0 differ, unlike ==. The empty check keeps memcmp away from an empty
// array's data pointer.
bool samePoints(const Points& a, const Points& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(QPointF)) == 0);
}

// With 17 significant digits, any two different doubles print differently. Used only in failure
// messages.
QByteArray describe(const Points& p) {
    QByteArray out;
    for (const QPointF& q : p) {
        out += QByteArray::number(q.x(), 'g', 17) + ":" + QByteArray::number(q.y(), 'g', 17) + " ";
    }
    return out;
}

// Gives the ImportError's text id, or 0 when the bytes import; any other exception passes through.
int32_t importError(const QByteArray& bytes, const QString& name) {
    try {
        ImportBytes(bytes, name);
    } catch (const ImportError& e) {
        return e.textId();
    }
    return 0;
}

}  // namespace

class StoreImport : public QObject {
    Q_OBJECT

  private slots:
    // unit is the y unit the first curve must carry, empty where the row expects none.
    void awkwardFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Points>("points");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("phases");    // points with a phase, 0 when none
        QTest::addColumn<QString>("note");  // a note that must be there, or empty for none

        const QByteArray body = "20\t85.5\r\n1000\t-3.25\r\n20000\t1e-3\r\n";
        QTest::newRow("frd, star comments, CRLF")
            << QByteArray("* OrvR 0.1\r\n* Units: Hz, dB\r\n") + body << "w.frd" << kThree << "dB"
            << 0 << "";
        QTest::newRow("zma is impedance") << QByteArray("* imp\n20 85.5\n1000 -3.25\n20000 0.001\n")
                                          << "w.zma" << kThree << "Ohm" << 0 << "";
        // The same body behind each of four comment leaders; these .txt rows expect no unit.
        for (const char* c : {";", "#", "!", "\""}) {
            QTest::newRow(qPrintable(QStringLiteral("comment %1").arg(QLatin1String(c))))
                << QByteArray(c) + " Frequency response\n" + body << "m.txt" << kThree << "" << 0
                << "";
        }
        QTest::newRow("quoted header, semicolon, decimal comma")
            << QByteArray("\"Freq [Hz]\";\"SPL [dB]\"\n20;85,5\n1000;-3,25\n20000;0,001\n")
            << "m.csv" << kThree << "dB" << 0 << "";
        // The two literals join into +3E+1, a phase of 30 with signs before both the mantissa and
        // the exponent.
        QTest::newRow("comma separator, text header")
            << QByteArray(
                   "Freq(Hz),SPL(dB),Phase(degrees)\n20,85.5,10\n1000,-3.25,-20.5\n20000,1e-3,+3E+"
                   "1\n")
            << "m.txt" << kThree << "dB" << 3 << "";
        QTest::newRow("blanks, decimal comma, trailing blanks, tabs in runs")
            << QByteArray(
                   "Freq  SPL  Phase\n  20  \t 85,5  \t 0  \n1000 -3,25 1   \n20000\t\t0,001 2\t\n")
            << "m.txt" << kThree << "dB" << 3 << "";
        // The UTF-8 byte order mark comes before the comment line and must not spoil it.
        QTest::newRow("tab, three columns, BOM, LF")
            << QByteArray("\xEF\xBB\xBF* Impedance\n20\t85.5\t1\n1000\t-3.25\t2\n20000\t0.001\t3\n")
            << "z.txt" << kThree << "Ohm" << 3 << "";
        QTest::newRow("tab, decimal comma") << QByteArray("20\t85,5\n1000\t-3,25\n20000\t0,001\n")
                                            << "m.frd" << kThree << "dB" << 0 << "";
        // Only CR ends lines; 8.55e+1 is 85.5, -325e-2 is -3.25 and 2e4 is 20000.
        QTest::newRow("old Mac line ends, exponents")
            << QByteArray("2E1 8.55e+1\r1.0e3 -325e-2\r2e4 1E-3\r") << "m.frd" << kThree << "dB"
            << 0 << "";
        QTest::newRow("text before and after")
            << QByteArray("Measurement of the left woofer\nDate: today\n") + body +
                   "End of data\nbye\n"
            << "m.txt" << kThree << "" << 0 << "";
        QTest::newRow("stray text line between the numbers")
            << QByteArray("20 85.5\noops\n1000 -3.25\n20000 0.001\n") << "m.frd" << kThree << "dB"
            << 0 << "Left out: 1 line of text between the numbers";
        // Sorted by frequency; the stable sort keeps 20 85.5 ahead of the later 20 99, and the
        // first of the two is kept.
        QTest::newRow("unsorted, sorted stably, repeated keeps the first")
            << QByteArray("20000 0.001\n20 85.5\n1000 -3.25\n20 99\n") << "m.frd" << kThree << "dB"
            << 0 << "Left out: 1 line with a repeated frequency";
        // 0, -5, nan and inf make the four lines left out.
        QTest::newRow("frequency at or below 0 and not finite are left out")
            << QByteArray("0 1\n-5 2\nnan 3\ninf 4\n20 85.5\n1000 -3.25\n20000 0.001\n") << "m.frd"
            << kThree << "dB" << 0
            << "Left out: 4 lines with a frequency at or below 0 Hz or not a number";
        // Only the frequency must be finite. NaN and both infinities as values stay, INF in
        // capitals included.
        QTest::newRow("values not finite are kept")
            << QByteArray("20 nan\n1000 -inf\n20000 INF\n") << "m.frd"
            << Points{{20, kNan}, {1000, -kInf}, {20000, kInf}} << "dB" << 0 << "";
        // Curve 0 is Ch2, with its unit from the header; Ch5's empty cells shorten that channel.
        QTest::newRow("OrvR csv, channels and units from the header, shorter channel")
            << QByteArray(
                   "\xEF\xBB\xBF"
                   "Ch2 Hz,Ch2 dB SPL,Ch5 Hz,Ch5 "
                   "Ohm\r\n20,85.5,10,8\r\n1000,-3.25,,\r\n20000,0.001,,\r\n")
            << "all.csv" << kThree << "dB SPL" << 0 << "";
    }
    void awkwardFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(Points, points);
        QFETCH(QString, unit);
        QFETCH(int, phases);
        QFETCH(QString, note);
        const ImportResult r = ImportBytes(bytes, name);
        const Measurement& m = r.measurement;
        QCOMPARE(m.source, MeasurementSource::File);
        QCOMPARE(m.name, name);
        QVERIFY(!m.curves.empty());
        const ExportChannel& ch = m.curves[0];
        // Bitwise comparison; the message lists the points read.
        QVERIFY2(samePoints(ch.points, points), describe(ch.points).constData());
        QCOMPARE(ch.yUnit, unit);
        QCOMPARE(int(ch.phase.size()), phases);
        if (note.isEmpty()) {
            // An empty note column requires no notes at all.
            QCOMPARE(r.notes, QStringList());
        } else {
            QVERIFY2(r.notes.contains(note), qPrintable(r.notes.join(QLatin1Char('|'))));
        }
    }

    // Ch5 keeps only its first row, since its later cells are empty. Messdata[4] is paired with
    // Ch5 here and Messdata[1] with Ch2 below, an index of the channel number minus 1.
    void csvKeepsEveryChannel() {
        const ImportResult r =
            ImportBytes("Ch2 Hz,Ch2 dB SPL,Ch5 Hz,Ch5 Ohm\r\n20,85.5,10,8\r\n1000,-3.25,,\r\n",
                        QStringLiteral("a.csv"));
        QCOMPARE(r.measurement.curves.size(), std::size_t(2));
        QCOMPARE(r.measurement.curves[1].number, 5);
        QCOMPARE(r.measurement.curves[1].yUnit, QStringLiteral("Ohm"));
        QVERIFY(samePoints(r.measurement.curves[1].points, Points{{10, 8}}));
        QCOMPARE(r.measurement.fileFormat, QStringLiteral("csv"));
        QCOMPARE(r.measurement.details.Messdata[4].stDataEnheit, QStringLiteral("Ohm"));
        QVERIFY(r.measurement.notes.isEmpty());
    }

    // A smoothed or corrected column's title carries a tag after the unit; reading it back
    // gives the unit itself, and the tags go to the notes. Brackets of the unit's own stay.
    void processedCsvKeepsItsUnits() {
        ExportData d;
        const auto add = [&](int number, const char* unit, Smoothing s, const char* correction) {
            ExportChannel ch;
            ch.number = number;
            ch.yUnit = QString::fromUtf8(unit);
            ch.smoothing = s;
            ch.correction = QString::fromUtf8(correction);
            ch.points = kThree;
            d.channels.push_back(std::move(ch));
        };
        add(1, "dB SPL", Smoothing::Fraction(6), "mic.txt");
        add(2, "Ohm", Smoothing::Fraction(6), "");
        add(3, "dBV", Smoothing::Variable(), "");
        add(4, "", Smoothing::None(), "mic.txt");
        add(5, "dB (A)", Smoothing::Fraction(48), "");
        add(6, "Ohm (1/5 oct)", Smoothing::None(), "");
        const QByteArray csv = CsvBytes(d);
        // In the expected header only Ch1's title, which holds a comma, is quoted.
        QVERIFY2(csv.contains("\"Ch1 dB SPL (1/6 oct, corrected)\",Ch2 Hz,Ch2 Ohm (1/6 oct),"),
                 csv.left(200).constData());
        const ImportResult r = ImportBytes(csv, QStringLiteral("s.csv"));
        QStringList units;
        for (const ExportChannel& ch : r.measurement.curves) {
            units << ch.yUnit;
            QVERIFY(samePoints(ch.points, kThree));
        }
        // Export tags are removed on reading, while brackets that were part of the unit itself, as
        // in dB (A) and Ohm (1/5 oct), stay.
        QCOMPARE(units, (QStringList{"dB SPL", "Ohm", "dBV", "", "dB (A)", "Ohm (1/5 oct)"}));
        QVERIFY(IsImpedanceUnit(r.measurement.curves[1].yUnit));
        QCOMPARE(r.measurement.details.Messdata[1].stDataEnheit, QStringLiteral("Ohm"));
        // One entry per channel with a tag, in channel order; Ch6 has none and is absent.
        QCOMPARE(r.measurement.notes,
                 QStringLiteral("As exported: Ch1 1/6 oct, corrected; Ch2 1/6 oct; Ch3 var oct; "
                                "Ch4 corrected; Ch5 1/48 oct"));
    }

    // Rows come sorted by frequency and each phase moves with its row, so the 45 for 20 Hz comes
    // first.
    void phaseFollowsItsPointWhenSorted() {
        const ImportResult r = ImportBytes("1000 2 -90\n20 1 45\n", QStringLiteral("p.txt"));
        QCOMPARE(r.measurement.curves[0].phase, (std::vector<double>{45, -90}));
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("textId");
        QTest::newRow("empty") << QByteArray() << int(text::ImportNoData);
        QTest::newRow("header only") << QByteArray("* just\nFreq SPL\n") << int(text::ImportNoData);
        QTest::newRow("csv header only")
            << QByteArray("Ch1 Hz,Ch1 dB\r\n") << int(text::ImportNoData);
        QTest::newRow("one column") << QByteArray("20\n30\n40\n") << int(text::ImportNoData);
        QTest::newRow("only unusable frequencies")
            << QByteArray("0 1\n-1 2\n") << int(text::ImportNoData);
        // The length 16 is given so the embedded NUL bytes are kept in the array.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                << int(text::ImportBinary);
        // A JSON text that does not parse is refused as having no data, not as binary.
        QTest::newRow("broken json") << QByteArray("{\"channels\": [") << int(text::ImportNoData);
    }
    void refusals() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, textId);
        QCOMPARE(importError(bytes, QStringLiteral("f.txt")), textId);
    }

    // 1,000,000 points import, and one more line is refused with ImportTooLarge. The reserve is
    // only a size estimate.
    void aMillionPointsAndOneIsRefused() {
        QByteArray many;
        many.reserve(16 * 1000001);
        for (int i = 1; i <= 1000000; ++i) {
            many += QByteArray::number(i) + " 1\n";
        }
        QCOMPARE(ImportBytes(many, QStringLiteral("m.frd")).measurement.curves[0].points.size(),
                 std::size_t(1000000));
        many += "1000001 1\n";
        QCOMPARE(importError(many, QStringLiteral("m.frd")), int(text::ImportTooLarge));
    }

    // Each format is written, read back and compared with the points it started from.
    void exportsReadBack_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("csv") << int(DataFormat::Csv);
        QTest::newRow("frd") << int(DataFormat::Frd);
        QTest::newRow("json") << int(DataFormat::Json);
    }
    void exportsReadBack() {
        QFETCH(int, format);
        // Awkward doubles everywhere: shortest round-trip text must give the same bits.
        Measurement m;
        m.modeLine = QStringLiteral("Acoustic 20/20000 Hz");
        m.details.stxEinheit = QStringLiteral("Hz");
        // Channels 1 and 3 get 400 points each. Frequencies start at 10/3 and grow by a factor of
        // 1 + 1/97, and values are i/7 plus a tiny sine, so they need many digits to come back
        // exactly.
        for (int number : {1, 3}) {
            ExportChannel ch;
            ch.number = number;
            ch.yUnit = QStringLiteral("dB SPL");
            double f = 10.0 / 3.0;
            for (int i = 0; i < 400; ++i) {
                ch.points.emplace_back(f, std::sin(i * 0.1) * 1e-7 + i / 7.0);
                f *= 1.0 + 1.0 / 97.0;
            }
            // Points 5 to 8 get the smallest subnormal, the most negative finite value, NaN and
            // infinity; point 10 repeats point 9's frequency.
            ch.points[5].setY(std::numeric_limits<double>::denorm_min());
            ch.points[6].setY(-std::numeric_limits<double>::max());
            ch.points[7].setY(kNan);
            ch.points[8].setY(kInf);
            ch.points[10].setX(ch.points[9].x());  // repeated frequency
            m.curves.push_back(std::move(ch));
        }
        QTemporaryDir dir;
        const QStringList files =
            WriteExport(ToExportData(m), DataFormat(format), dir.filePath(QStringLiteral("x")));
        // FRD writes one file per channel; the other formats write one file holding both.
        QCOMPARE(files.size(), format == int(DataFormat::Frd) ? 2 : 1);
        for (qsizetype f = 0; f < files.size(); ++f) {
            const ImportResult r = ImportFile(files[f]);
            // File f of an FRD export holds channel f alone.
            const std::size_t first = format == int(DataFormat::Frd) ? std::size_t(f) : 0;
            const std::size_t count = format == int(DataFormat::Frd) ? 1 : 2;
            QCOMPARE(r.measurement.curves.size(), count);
            for (std::size_t c = 0; c < count; ++c) {
                // What every format does: the repeated frequency keeps its first point. The
                // FRD writer leaves out values that are not finite; JSON writes them as null,
                // read as nan.
                Points want = m.curves[first + c].points;
                // Point 10 goes first, so indices 7 and 8 still mean the NaN and infinity points.
                // FRD then drops both; JSON reads the infinity back as NaN, while the NaN at 7
                // stays NaN.
                want.erase(want.begin() + 10);
                if (format == int(DataFormat::Frd)) {
                    want.erase(want.begin() + 7, want.begin() + 9);
                } else if (format == int(DataFormat::Json)) {
                    want[8].setY(kNan);
                }
                const Points& got = r.measurement.curves[c].points;
                // Twelve points show the special ones at 5 to 10.
                QVERIFY2(samePoints(got, want),
                         describe(Points(got.begin(), got.begin() + 12)).constData());
            }
            if (format == int(DataFormat::Frd)) {
                QCOMPARE(r.measurement.fileFormat, QStringLiteral("frd"));
            } else {
                // CSV and JSON keep the second channel's number and unit.
                QCOMPARE(r.measurement.curves[1].number, 3);
                QCOMPARE(r.measurement.curves[1].yUnit, QStringLiteral("dB SPL"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(StoreImport)
#include "tst_store_import.moc"
