// Limits files: the JSON form read and written back, the CSV form with its empty cells,
// and a table of bad input whose messages must name the file and the line.
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "analysis/limitsfile.h"

using orvr::LimitsError;
using orvr::LimitSet;

namespace {

const QByteArray kExample = R"({
  "format": "orvr-limits",
  "version": 1,
  "unit": "dB SPL",
  "kind": "absolute",
  "float": {"from": 500, "to": 2000},
  "channels": [
    {
      "channel": "all",
      "upper": [[100, 96], [1000, 93], [10000, 93]],
      "lower": [[100, 84], [1000, 87], [10000, 87]]
    },
    {
      "channel": 2,
      "upper": [[200, 95], [1000, 95], [1000, 92], [8000, 92]],
      "lower": [[200, 85], [300, null], [400, 88], [8000, 88]]
    }
  ]
}
)";

// Gives the message of the LimitsError the parse throws. If the bytes parse, it gives an empty
// string, and that fails every startsWith check in badInput.
QString parseError(const QByteArray& bytes) {
    try {
        orvr::ParseLimits(bytes, QStringLiteral("band.lim"));
    } catch (const LimitsError& e) {
        return e.text;
    }
    return QString();
}

}  // namespace

// Each slot ending in _data fills the row table for the slot of the same name without it. QtTest
// then runs that slot once per row.
class AnalysisLimitsFile : public QObject {
    Q_OBJECT
  private slots:
    void jsonExample();
    void jsonWrittenReadsBack();
    void csv_data();
    void csv();
    void badInput_data();
    void badInput();
    void fileErrorsNameThePath();
};

void AnalysisLimitsFile::jsonExample() {
    const LimitSet set = orvr::ParseLimits(kExample, QStringLiteral("band.json"));
    QCOMPARE(set.unit, QStringLiteral("dB SPL"));
    // The line numbers kept here are those of the "unit" and "kind" names in kExample. This is so
    // later messages about these values can point at them.
    QCOMPARE(set.unitLine, 4);
    QCOMPARE(set.kindLine, 5);
    QVERIFY(!set.relative);
    QVERIFY(set.floating);
    QCOMPARE(set.floating->from, 500.0);
    QCOMPARE(set.floating->to, 2000.0);
    QCOMPARE(set.channels.size(), size_t(2));
    // The entry named "all" is stored as channel 0.
    QCOMPARE(set.channels[0].channel, 0);
    QCOMPARE(set.channels[0].fileLine, 8);
    QCOMPARE(set.channels[0].upper, (orvr::LimitLine{{100, 96}, {1000, 93}, {10000, 93}}));
    QCOMPARE(set.channels[1].channel, 2);
    QCOMPARE(set.channels[1].upper.size(), size_t(4));
    QVERIFY(std::isnan(set.channels[1].lower[1].y()));
    // Channel 2 keeps its own lines; the others take those for all.
    QCOMPARE(set.forChannel(2), &set.channels[1]);
    // Channel 5 has no entry of its own, so the lookup falls back to the channel 0 entry.
    QCOMPARE(set.forChannel(5), &set.channels[0]);
}

void AnalysisLimitsFile::jsonWrittenReadsBack() {
    LimitSet set = orvr::ParseLimits(kExample, QStringLiteral("band.json"));
    set.relative = true;
    // A floating range whose from equals its to must still write out and read back.
    set.floating = orvr::Floating{1000, 1000};
    // Quotes and a backslash in the unit test the escaping on write.
    set.unit = QStringLiteral("dB \"re\" 1\\V");
    // This value differs from 93 in the last bits. The exact comparison below fails unless the
    // written number keeps enough digits to read back as the same double.
    set.channels[0].upper[1].setY(93.000000000000014);  // shortest text must still read back
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.json"));
    orvr::WriteLimitsFile(set, path);
    const LimitSet back = orvr::ReadLimitsFile(path);
    QCOMPARE(back.unit, set.unit);
    QVERIFY(back.relative);
    QCOMPARE(back.floating->from, 1000.0);
    QCOMPARE(back.floating->to, 1000.0);
    QCOMPARE(back.channels.size(), set.channels.size());
    for (size_t i = 0; i < set.channels.size(); ++i) {
        QCOMPARE(back.channels[i].channel, set.channels[i].channel);
        // Pointers to the upper and lower lines of both sets, so one loop body checks each kind of
        // line.
        for (const auto& [a, b] : {std::pair{&set.channels[i].upper, &back.channels[i].upper},
                                   std::pair{&set.channels[i].lower, &back.channels[i].lower}}) {
            QCOMPARE(b->size(), a->size());
            for (size_t j = 0; j < a->size(); ++j) {
                QCOMPARE((*b)[j].x(), (*a)[j].x());
                // NaN never equals NaN, so a break point matches only when both sides are NaN.
                QVERIFY((*b)[j].y() == (*a)[j].y() ||
                        (std::isnan((*b)[j].y()) && std::isnan((*a)[j].y())));
            }
        }
    }
    // A set read from disk records the path it came from.
    QCOMPARE(back.source, path);
}

void AnalysisLimitsFile::csv_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<orvr::LimitLine>("upper");
    QTest::addColumn<orvr::LimitLine>("lower");
    // An empty CSV cell is expected to read as a NaN value at that frequency.
    const double nan = std::nan("");
    QTest::newRow("plain") << QByteArray("Hz,lower,upper\n100,85,95\n1000,86.5,94\n")
                           << orvr::LimitLine{{100, 95}, {1000, 94}}
                           << orvr::LimitLine{{100, 85}, {1000, 86.5}};
    // A leading byte order mark, quoted names, CRLF ends and an empty line are all accepted.
    // Columns are matched by their header names, not their position.
    QTest::newRow("byte order mark, quotes, CRLF, other column order, blank lines")
        << QByteArray("\xEF\xBB\xBF\"upper\",\"Hz\",\"lower\"\r\n\r\n95,100,85\r\n94,1000,86\r\n")
        << orvr::LimitLine{{100, 95}, {1000, 94}} << orvr::LimitLine{{100, 85}, {1000, 86}};
    // A row that stops early, like "2000,85", leaves its missing upper cell empty, so it reads as
    // NaN too.
    QTest::newRow("empty cells: no limit there")
        << QByteArray("Hz,lower,upper\n100,,95\n1000,85,\n2000,85\n")
        << orvr::LimitLine{{100, 95}, {1000, nan}, {2000, nan}}
        << orvr::LimitLine{{100, nan}, {1000, 85}, {2000, 85}};
    // A column with no value in any row gives an empty line, not a line of NaN points.
    QTest::newRow("an empty column is no line")
        << QByteArray("Hz,lower,upper\n100,,95\n1000,,94\n")
        << orvr::LimitLine{{100, 95}, {1000, 94}} << orvr::LimitLine{};
    // With semicolons as separators, a comma is the decimal mark, so "1000,5" reads as 1000.5.
    QTest::newRow("semicolons with decimal commas")
        << QByteArray("Hz;lower;upper\n100;84,5;95,25\n1000,5;85;95\n")
        << orvr::LimitLine{{100, 95.25}, {1000.5, 95}}
        << orvr::LimitLine{{100, 84.5}, {1000.5, 85}};
}

void AnalysisLimitsFile::csv() {
    QFETCH(QByteArray, bytes);
    QFETCH(orvr::LimitLine, upper);
    QFETCH(orvr::LimitLine, lower);
    // A CSV file carries no unit, kind or floating range, and its single pair of lines applies to
    // every channel.
    const LimitSet set = orvr::ParseLimits(bytes, QStringLiteral("band.csv"));
    QVERIFY(!set.relative);
    QVERIFY(!set.floating);
    QVERIFY(set.unit.isEmpty());
    QCOMPARE(set.channels.size(), size_t(1));
    QCOMPARE(set.channels[0].channel, 0);
    for (const auto& [got, want] :
         {std::pair{&set.channels[0].upper, &upper}, std::pair{&set.channels[0].lower, &lower}}) {
        QCOMPARE(got->size(), want->size());
        for (size_t i = 0; i < want->size(); ++i) {
            QCOMPARE((*got)[i].x(), (*want)[i].x());
            // On a mismatch, the value that was read is printed.
            QVERIFY2((*got)[i].y() == (*want)[i].y() ||
                         (std::isnan((*got)[i].y()) && std::isnan((*want)[i].y())),
                     qPrintable(QString::number((*got)[i].y())));
        }
    }
}

void AnalysisLimitsFile::badInput_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Only this prefix of each message is checked.
    QTest::addColumn<QString>("message");  // the start of the message

    const QByteArray head = "{\"format\": \"orvr-limits\", \"version\": 1,\n";
    auto entry = [&head](const QByteArray& channels) {
        return head + "\"channels\": [\n" + channels + "\n]}";
    };
    // The literal is split so that the hex escape does not take in the letters after it. The
    // explicit length of 9 keeps the two zero bytes at the end.
    QTest::newRow("neither JSON nor CSV") << QByteArray(
                                                 "\x7F"
                                                 "ELF\x01\x02\n\x00\x00",
                                                 9)
                                          << "band.lim:1: not a limits file";
    QTest::newRow("empty file") << QByteArray() << "band.lim:1: not a limits file";
    QTest::newRow("CSV with other columns")
        << QByteArray("\nfreq,min,max\n100,1,2\n") << "band.lim:2: not a limits file";
    QTest::newRow("JSON list") << QByteArray("[1, 2]") << "band.lim:1: not a limits file";
    QTest::newRow("JSON of another format")
        << QByteArray("{\n\"format\": \"chart\", \"version\": 1}")
        << "band.lim:2: not a limits file";
    QTest::newRow("a newer version") << QByteArray("{\"format\": \"orvr-limits\",\n\"version\": 2}")
                                     << "band.lim:2: version 2 is newer";
    QTest::newRow("truncated JSON") << entry("{\"upper\": [[100, 1]").left(70) << "band.lim:3: ";
    // 1e999 is beyond the range of a double.
    QTest::newRow("a number out of range")
        << entry("{\"upper\": [[1e999, 1]]}") << "band.lim:3: number out of range";
    QTest::newRow("an unknown name")
        << entry("{\"upper\": [[100, 1]],\n \"uper\": []}") << "band.lim:4: unknown name \"uper\"";
    QTest::newRow("descending frequencies in JSON")
        << entry("{\"upper\": [\n[100, 1],\n[1000, 1],\n[900, 1]]}")
        << "band.lim:6: frequencies must ascend: 900 Hz after 1000 Hz";
    QTest::newRow("descending frequencies in CSV")
        << QByteArray("Hz,lower,upper\n100,1,2\n\n1000,1,2\n999,1,2\n")
        << "band.lim:5: frequencies must ascend";
    QTest::newRow("upper below lower in JSON")
        << entry("{\"upper\": [[100, 95], [10000, 95]],\n \"lower\": [[100, 85],\n [1000, 96]]}")
        << "band.lim:5: the upper limit 95 lies below the lower 96 at 1000 Hz";
    QTest::newRow("upper below lower in CSV")
        << QByteArray("Hz,lower,upper\n100,85,95\n1000,85,80\n10000,85,95\n")
        << "band.lim:3: the upper limit 80 lies below the lower 85 at 1000 Hz";
    // Channels 0 and 7 and the fraction 2.5 all fall outside 1 to 6 and are rejected with the same
    // message.
    QTest::newRow("channel 7") << entry("{\"channel\": 7,\n \"upper\": [[100, 1]]}")
                               << "band.lim:3: \"channel\" must be 1 to 6";
    QTest::newRow("channel 0") << entry("{\"channel\": 0, \"upper\": [[100, 1]]}")
                               << "band.lim:3: \"channel\" must be 1 to 6";
    QTest::newRow("channel 2.5") << entry("{\"channel\": 2.5, \"upper\": [[100, 1]]}")
                                 << "band.lim:3: \"channel\" must be 1 to 6";
    QTest::newRow("a channel twice")
        << entry("{\"channel\": 2, \"upper\": [[100, 1]]},\n{\"channel\": 2, \"upper\": [[1, 1]]}")
        << "band.lim:4: a second entry for channel 2";
    QTest::newRow("a point of three numbers")
        << entry("{\"upper\": [[100, 1, 2]]}") << "band.lim:3: a point is [Hz, value]";
    QTest::newRow("a frequency of 0 Hz")
        << entry("{\"upper\": [[0, 1]]}") << "band.lim:3: the frequency must be above 0 Hz";
    QTest::newRow("an entry without lines")
        << entry("{\"channel\": 1}") << "band.lim:3: an entry without";
    // The range is given by "at". Because there is no lower line at 1000 Hz, the error names the
    // line of "float".
    QTest::newRow("floating where the lower line is missing")
        << QByteArray(
               "{\"format\": \"orvr-limits\", \"version\": 1,\n\"float\": {\"at\": 1000},\n"
               "\"channels\": [{\"upper\": [[100, 1], [10000, 1]]}]}")
        << "band.lim:2: floating needs an upper and a lower line at 1000 Hz";
    // The null at 500 Hz breaks the upper line inside the floating range from 100 to 1000 Hz.
    QTest::newRow("floating across a break")
        << QByteArray(
               "{\"format\": \"orvr-limits\", \"version\": 1,\n\"float\": {\"from\": 100, "
               "\"to\": 1000},\n\"channels\": [{\"upper\": [[100, 1], [500, null], [10000, "
               "1]], \"lower\": [[100, 0], [10000, 0]]}]}")
        << "band.lim:2: floating needs";
    // Text after the number, like " dB", makes the whole cell invalid.
    QTest::newRow("a CSV cell that is no number")
        << QByteArray("Hz,lower,upper\n100,1,2\n200,1,2 dB\n")
        << "band.lim:3: upper is not a number";
    QTest::newRow("a CSV row without frequency")
        << QByteArray("Hz,lower,upper\n,1,2\n") << "band.lim:2: no Hz";
    // An empty cell means no limit at that frequency, but the text "nan" is rejected as not a
    // number.
    QTest::newRow("nan in a CSV cell")
        << QByteArray("Hz,lower,upper\n100,nan,2\n") << "band.lim:2: lower is not a number";
}

void AnalysisLimitsFile::badInput() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString text = parseError(bytes);
    QVERIFY2(text.startsWith(message), qPrintable(text));
}

// A read failure starts its message with the full path and ": ".
void AnalysisLimitsFile::fileErrorsNameThePath() {
    const QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.json"));
    try {
        orvr::ReadLimitsFile(missing);
        QFAIL("a missing file was read");
    } catch (const LimitsError& e) {
        QVERIFY2(e.text.startsWith(missing + QStringLiteral(": ")), qPrintable(e.text));
    }
    try {
        // Writing even an empty set into a folder that does not exist must throw. Its message
        // starts differently from the message for a read failure.
        orvr::WriteLimitsFile(LimitSet{}, dir.filePath(QStringLiteral("no/such/dir/x.json")));
        QFAIL("a file was written into a missing folder");
    } catch (const LimitsError& e) {
        QVERIFY2(e.text.startsWith(QLatin1String("Unable to write to ")), qPrintable(e.text));
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(AnalysisLimitsFile)
#include "tst_analysis_limitsfile.moc"
