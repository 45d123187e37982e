// The data writers read back by readers of the test's own: CSV by an RFC 4180 parser,
// FRD/ZMA line by line, JSON through Qt's parser with the numbers taken from the text.
// Every number must come back with the bits the chart held.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "chart/chartmodel.h"
#include "export/atomicfile.h"
#include "export/exportdata.h"
#include "export/filechoice.h"
#include "export/writers.h"
#include "link/errors.h"
#include "support/filesizelimit.h"
#include "support/immutabledir.h"

using namespace orvr;

namespace {

// NaN and the infinities, for the cases the writers must skip, write as null or count.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Input for one channel. Index i of a Case's array is channel i + 1.
struct Channel {
    std::vector<QPointF> points;  // in arrival order; the model sorts them
    QString unit;
    bool visible = true;
};

// A chart's input: six channels, which stay empty unless set, plus the X unit, the mode line and
// whether the values are impedances.
struct Case {
    std::array<Channel, 6> channels;
    QString xUnit = QStringLiteral("Hz");
    QString modeLine = QStringLiteral("Acoustic 20/20000 Hz");
    bool impedance = false;
};

// Frequencies log-spaced from 10 Hz (i = 0) to 10 × 10000 = 100000 Hz (i = n − 1). The Y values
// follow a sine shaped by the seed, so channels with different seeds differ. n must be at least 2,
// or the exponent becomes 0/0.
std::vector<QPointF> logSpaced(int n, double seed) {
    std::vector<QPointF> out;
    for (int i = 0; i < n; ++i) {
        const double f = 10 * std::pow(10000.0, double(i) / (n - 1));
        out.emplace_back(f, std::sin(seed * i) * 40 - 20 + seed / 7);
    }
    return out;
}

// The cases every format is read back with.
std::vector<std::pair<const char*, Case>> cases() {
    std::vector<std::pair<const char*, Case>> out;
    {
        Case c;
        // A single point, the smallest non-empty channel.
        c.channels[0] = {{{1000, -3.5}}, QStringLiteral("dBV")};
        out.emplace_back("one point", c);
    }
    {
        Case c;
        c.channels[0] = {{{100, 1}, {200, 2}, {300, 3}}, QStringLiteral("dBV")};
        c.channels[1] = {{}, QStringLiteral("no data")};            // empty: left out
        c.channels[2] = {{{50, 9}}, QStringLiteral("dBV"), false};  // hidden: left out
        c.channels[4] = {{{10, -1}, {20, -2}, {30, -3}, {40, -4}, {50, -5}}, QStringLiteral("V")};
        out.emplace_back("empty, hidden and a longer channel", c);
    }
    {
        Case c;
        // Three points at 100 and two at 200, arriving out of order, to test which ones a
        // frequency file keeps and how many it reports as repeated.
        c.channels[0] = {{{100, 1}, {100, 2}, {200, 3}, {100, 7}, {200, 4}, {300, 5}},
                         QStringLiteral("dB")};
        out.emplace_back("repeated X", c);
    }
    {
        Case c;
        // NaN and infinite coordinates, X at zero and below, and a negative zero Y, marked as
        // impedance.
        c.channels[0] = {{{kNan, 1},
                          {100, kNan},
                          {200, kInf},
                          {300, -kInf},
                          {-kInf, 5},
                          {kInf, 6},
                          {0, 1},
                          {-5, 2},
                          {400, -0.0},
                          {500, 3}},
                         QStringLiteral("Ohm")};
        c.impedance = true;
        out.emplace_back("not finite, zero and negative", c);
    }
    {
        Case c;
        // Values at the edges of double: the smallest subnormal, the largest finite value, the
        // negated smallest normal, an integer too large to hold exactly, and 1e21. Each must still
        // come back with the same bits.
        c.channels[5] = {{{5e-324, std::numeric_limits<double>::max()},
                          {0.1, 1.0 / 3},
                          {1e-7, -std::numeric_limits<double>::min()},
                          {123456789012345678.0, 1e21},
                          {2.5, -0.0}},
                         QStringLiteral("dB")};
        out.emplace_back("awkward numbers", c);
    }
    {
        Case c;
        for (int i = 0; i < 6; ++i) {
            // 6 × 17000 points, with seeds 1.5 to 6.5, enough to exceed the size limit used in the
            // write-failure tests.
            c.channels[i] = {logSpaced(17000, i + 1.5), QStringLiteral("dB SPL")};
        }
        out.emplace_back("six channels of 17,000 points", c);
    }
    {
        Case c;
        // Quotes, commas, semicolons, line ends, tabs and other control characters in the labels,
        // to test CSV quoting and the one-line rule in every format.
        c.xUnit = QStringLiteral("Hz, \"log\"");
        c.modeLine = QString::fromUtf8("Z; \"odd\",\x07 mode \xc3\xa9\xe2\x84\xa6");
        c.channels[0] = {{{20, 1}, {30, 2}}, QString::fromUtf8("dB \"SPL\", re 20\xc2\xb5Pa")};
        c.channels[1] = {{{20, 3}}, QString::fromUtf8("a;b\r\nc\td\x01 \xc3\x9c\xe2\x84\xa6")};
        c.channels[2] = {{{20, 4}}, QString()};
        out.emplace_back("units with quotes, commas and controls", c);
    }
    return out;
}

// The chart model and its details are kept together because ExportData is collected from both.
struct Built {
    ChartModel chart;
    TChartData details;
};

// Each channel's points go through the chart model, which sorts them, and each channel's unit and
// the short text "short N" go into the details. FRD files later show that text as "Channel N:
// short N".
std::unique_ptr<Built> build(const Case& c) {
    auto b = std::make_unique<Built>();
    b->details.stxEinheit = c.xUnit;
    for (int i = 0; i < 6; ++i) {
        b->chart.addPoints(i, c.channels[i].points);
        b->chart.setVisible(i, c.channels[i].visible);
        b->details.Messdata[i].stDataEnheit = c.channels[i].unit;
        b->details.Messdata[i].stKurztext = QStringLiteral("short %1").arg(i + 1);
        b->details.Messdata[i].byYAchse = 1;
    }
    return b;
}

ExportData dataOf(const Case& c, const Built& b) {
    // The date and program name are fixed so that the output is the same on every run.
    ExportData d = CollectShown(b.chart, b.details);
    d.modeLine = c.modeLine;
    d.impedance = c.impedance;
    d.when = QDateTime(QDate(2025, 12, 9), QTime(14, 3, 27));
    d.program = QStringLiteral("OrvR test");
    return d;
}

// The channels the user sees: shown and holding points, with the model's order.
std::vector<std::pair<int, const std::vector<QPointF>*>> expectedChannels(const Built& b) {
    std::vector<std::pair<int, const std::vector<QPointF>*>> out;
    for (int i = 0; i < 6; ++i) {
        if (b.chart.series(i).visible && !b.chart.series(i).points.empty()) {
            // Channel numbers start at 1, and the pointer refers to the model's sorted points, not
            // to the case's arrival order.
            out.emplace_back(i + 1, &b.chart.series(i).points);
        }
    }
    return out;
}

// A label as every format must carry it: on one line.
QString oneLine(QString s) {
    // Each control character becomes one space, so "a;b\r\nc\td" becomes "a;b  c d".
    for (QChar& ch : s) {
        if (ch.category() == QChar::Other_Control) {
            ch = QLatin1Char(' ');
        }
    }
    return s;
}

// Any two NaNs count as equal, whatever their bits. Every other pair must match bit for bit, so
// 0.0 and -0.0 differ.
bool sameBits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Parses one token as the writers print it. The three special spellings are mapped directly, and
// any other token must be read by from_chars to its very last character, so trailing text is
// rejected.
std::optional<double> number(std::string_view text) {
    double v = 0;
    if (text == "nan") {
        return kNan;
    }
    if (text == "inf") {
        return kInf;
    }
    if (text == "-inf") {
        return -kInf;
    }
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

// RFC 4180, strictly: records end in CR LF, a quoted field doubles its quotes, nothing
// follows a closing quote but a comma or the record's end.
std::optional<std::vector<QStringList>> parseCsv(const QByteArray& bytes) {
    std::vector<QStringList> records;
    QStringList record;
    QByteArray field;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    // Each pass reads one field, then needs a comma or CR LF after it. Empty input gives no
    // records. Example: "\"a\"\"b\",c\r\n" gives one record {a"b, c}.
    while (i < n) {
        if (bytes[i] == '"') {
            ++i;
            for (;;) {
                // Input that ends inside quotes is rejected.
                if (i >= n) {
                    return std::nullopt;
                }
                if (bytes[i] == '"') {
                    // Inside quotes, two quote characters stand for one; a single quote closes the
                    // field.
                    if (i + 1 < n && bytes[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += bytes[i++];
            }
        } else {
            while (i < n && bytes[i] != ',' && bytes[i] != '\r' && bytes[i] != '\n') {
                if (bytes[i] == '"') {
                    // A quote inside an unquoted field is rejected.
                    return std::nullopt;
                }
                field += bytes[i++];
            }
        }
        record << QString::fromUtf8(field);
        field.clear();
        if (i < n && bytes[i] == ',') {
            ++i;
            continue;
        }
        // Only CR LF ends a record, so a bare LF, or a last record with no line end, is rejected
        // below.
        if (i + 1 < n && bytes[i] == '\r' && bytes[i + 1] == '\n') {
            i += 2;
            records.push_back(record);
            record.clear();
            continue;
        }
        // Anything else after a field, such as text after a closing quote, fails the parse.
        return std::nullopt;
    }
    return records;
}

// Where to find the numbers of one JSON array: the text between "key":[ and ], in the
// n-th channel object.
std::vector<std::string> jsonArrayTokens(const QByteArray& json, int channelIndex, char key) {
    // Relies on compact output with no spaces around the keys. The loop moves to the (channelIndex
    // + 1)-th "{\"channel\":" after "channels". The tokens are the text exactly as written, which
    // Qt's parser would turn into doubles before it could be compared.
    qsizetype at = json.indexOf("\"channels\":[");
    for (int k = 0; k <= channelIndex; ++k) {
        at = json.indexOf("{\"channel\":", at + 1);
    }
    const QByteArray marker = QByteArray("\"") + key + "\":[";
    const qsizetype from = json.indexOf(marker, at) + marker.size();
    const qsizetype to = json.indexOf(']', from);
    std::vector<std::string> out;
    // Empty pieces are dropped, so an empty array "[]" gives no tokens.
    for (const QByteArray& t : json.mid(from, to - from).split(',')) {
        if (!t.isEmpty()) {
            out.push_back(t.toStdString());
        }
    }
    return out;
}

QStringList entries(const QString& dir) {
    // All names in the folder, hidden ones included, sorted, so a temporary file left behind by a
    // write would show up in the before-and-after comparison.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Four ways to make writing the target fail: a folder where the file should be, a folder that
// cannot be changed, a limit on file size, and a name that is too long.
enum class Fault { Directory, Immutable, DiskFull, NameTooLong };

}  // namespace

Q_DECLARE_METATYPE(Fault)

class ExportFiles : public QObject {
    Q_OBJECT
  private slots:
    void csvRoundTrip_data() { addCases(); }
    void csvRoundTrip();
    void frdRoundTrip_data() { addCases(); }
    void frdRoundTrip();
    void jsonRoundTrip_data() { addCases(); }
    void jsonRoundTrip();
    void chartOrder_data();
    void chartOrder();
    void channelFileNames_data();
    void channelFileNames();
    void failedWriteLeavesEarlierFiles_data();
    void failedWriteLeavesEarlierFiles();
    void channelSetIsAllOrNothing();
    void fileChoice_data();
    void fileChoice();

  private:
    // The data column holds only the index into cases(), and each test builds its Case again from
    // it.
    void addCases() {
        QTest::addColumn<int>("index");
        int i = 0;
        for (const auto& [name, c] : cases()) {
            QTest::newRow(name) << i++;
        }
    }
};

void ExportFiles::fileChoice_data() {
    QTest::addColumn<QStringList>("endings");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("picked");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("path");
    // The picture dialog's formats: PNG, PNG at twice the size, SVG.
    const QStringList pictures{".png", ".png", ".svg"};
    // The data dialog's: CSV, one type for FRD and ZMA, the workbook.
    const QStringList data{".csv", ".frd .zma", ".xlsx"};
    const auto row = [](const char* name, const QStringList& endings, const char* typed, int picked,
                        int format, const char* path) {
        QTest::newRow(name) << endings << typed << picked << format << path;
    };
    // Each row gives the typed path, the offered endings, the filter index picked, and the format
    // index and final path expected.
    row("picked format, its ending", pictures, "/d/a.png", 1, 1, "/d/a.png");
    row("no ending: the picked one's", pictures, "/d/a", 2, 2, "/d/a.svg");
    row("typed ending wins", pictures, "/d/a.svg", 0, 2, "/d/a.svg");
    // The typed ending is matched without regard to case and chooses the first format that offers
    // it (0), over the picked filter (2). The typed spelling is kept.
    row("first format with it", pictures, "/d/a.PNG", 2, 0, "/d/a.PNG");
    // An ending known to the program but not offered here is replaced by the picked format's
    // ending.
    row("known, not offered: replaced", pictures, "/d/a.csv", 1, 1, "/d/a.png");
    // An ending that is not known stays part of the name, and the picked format's ending is added
    // after it.
    row("other ending kept", pictures, "/d/a.b", 0, 0, "/d/a.b.png");
    // Picked −1 means no filter was chosen, and the first format is used.
    row("no filter picked", pictures, "/d/a", -1, 0, "/d/a.png");
    row("second ending of a type", data, "/d/a.zma", 1, 1, "/d/a.zma");
    row("second ending of a type not picked", data, "/d/a.ZMA", 0, 1, "/d/a.ZMA");
    // A filter with two endings uses its first one when none is typed.
    row("no ending: the type's first", data, "/d/a", 1, 1, "/d/a.frd");
    row("workbook typed", data, "/d/a.xlsx", 0, 2, "/d/a.xlsx");
    row("json not offered: replaced", data, "/d/a.json", 2, 2, "/d/a.xlsx");
}

void ExportFiles::fileChoice() {
    QFETCH(QStringList, endings);
    QFETCH(QString, typed);
    QFETCH(int, picked);
    QFETCH(int, format);
    QFETCH(QString, path);
    const FileChoice c = ChooseFile(typed, endings, picked);
    QCOMPARE(c.format, format);
    QCOMPARE(c.path, path);
}

void ExportFiles::csvRoundTrip() {
    QFETCH(int, index);
    const Case c = cases()[index].second;
    const auto b = build(c);
    const QByteArray bytes = CsvBytes(dataOf(c, *b));

    // The output must start with these three bytes, and parsing begins after them.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const auto records = parseCsv(bytes.mid(3));
    QVERIFY2(records.has_value(), "not RFC 4180");
    const auto expected = expectedChannels(*b);
    std::size_t rows = 0;
    QStringList header;
    for (const auto& [number, points] : expected) {
        rows = std::max(rows, points->size());
        const QString ch = QStringLiteral("Ch") + QString::number(number);
        const QString y = oneLine(c.channels[number - 1].unit);
        header << ch + QLatin1Char(' ') + oneLine(c.xUnit)
               << (y.isEmpty() || y == QLatin1String("no data") ? ch : ch + QLatin1Char(' ') + y);
    }
    // One header record plus as many rows as the longest channel has points.
    QCOMPARE(records->size(), rows + 1);
    QCOMPARE(records->front(), header);
    for (std::size_t r = 0; r < rows; ++r) {
        const QStringList& cells = (*records)[r + 1];
        QCOMPARE(cells.size(), header.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const auto& points = *expected[k].second;
            const QString& xs = cells[qsizetype(2 * k)];
            const QString& ys = cells[qsizetype(2 * k + 1)];
            if (r >= points.size()) {
                // A channel shorter than the longest one leaves both of its cells empty in the
                // rows beyond its end.
                QVERIFY(xs.isEmpty() && ys.isEmpty());
                continue;
            }
            const auto x = number(xs.toStdString());
            const auto y = number(ys.toStdString());
            QVERIFY2(x && y, qPrintable(xs + QLatin1Char(',') + ys));
            QVERIFY2(sameBits(*x, points[r].x()) && sameBits(*y, points[r].y()),
                     qPrintable(xs + QLatin1Char(',') + ys));
        }
    }
    // Quotes only where needed: a plain header cell is never quoted.
    QVERIFY(!bytes.contains("\"Ch1 Hz\""));
}

void ExportFiles::frdRoundTrip() {
    QFETCH(int, index);
    const Case c = cases()[index].second;
    const auto b = build(c);
    const ExportData data = dataOf(c, *b);
    const auto expected = expectedChannels(*b);
    QCOMPARE(data.channels.size(), expected.size());

    for (std::size_t k = 0; k < expected.size(); ++k) {
        const QByteArray bytes = FrdBytes(data, data.channels[k]);
        for (const char ch : bytes) {
            // Every byte must be below 0x80, so the labels have to be reduced to ASCII.
            QVERIFY2(static_cast<unsigned char>(ch) < 0x80, "a character outside ASCII");
        }
        QVERIFY(bytes.endsWith("\r\n"));
        // The points a reader gets: the first of each frequency, finite, above 0 Hz.
        std::vector<QPointF> kept;
        int repeated = 0, notFinite = 0, notPositive = 0;
        // The checks run in the same order as the writer's: not finite first, then X at zero or
        // below, then not above the last kept X. For the repeated-X case, sorted as
        // 100,100,100,200,200,300, this keeps 100, 200 and 300 and counts 3 as repeated.
        for (const QPointF& p : *expected[k].second) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
                ++notFinite;
            } else if (p.x() <= 0) {
                ++notPositive;
            } else if (!kept.empty() && p.x() <= kept.back().x()) {
                ++repeated;
            } else {
                kept.push_back(p);
            }
        }
        std::vector<QPointF> read;
        QStringList comments;
        bool inData = false;
        // Dropping the final '\n' keeps the split from producing an empty last line. Every line
        // must then end in CR.
        for (const QByteArray& line : bytes.chopped(1).split('\n')) {
            QVERIFY(line.endsWith('\r'));
            const QByteArray text = line.chopped(1);
            if (text.startsWith('*')) {
                QVERIFY2(!inData, "a comment after the data");
                comments << QString::fromLatin1(text);
                continue;
            }
            inData = true;
            const QList<QByteArray> fields = text.split('\t');
            QCOMPARE(fields.size(), 2);
            const auto x = number(fields[0].toStdString());
            const auto y = number(fields[1].toStdString());
            QVERIFY2(x && y && std::isfinite(*x) && std::isfinite(*y), text.constData());
            read.emplace_back(*x, *y);
        }
        QCOMPARE(read.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            QVERIFY(sameBits(read[i].x(), kept[i].x()) && sameBits(read[i].y(), kept[i].y()));
            // Kept frequencies must rise strictly, with no equal neighbours.
            QVERIFY(i == 0 || read[i].x() > read[i - 1].x());
        }
        QVERIFY(comments.contains(QStringLiteral("* no phase data")));
        QVERIFY(comments.contains(QStringLiteral("* 2025-12-09 14:03:27")));
        QVERIFY(comments.contains(QStringLiteral("* Channel %1: short %1").arg(expected[k].first)));
        QVERIFY(comments.contains(
            QStringLiteral("* Left out: %1 with a repeated frequency, %2 not a finite number, %3 "
                           "at 0 Hz or below")
                .arg(repeated)
                .arg(notFinite)
                .arg(notPositive)));
        const auto units = std::find_if(comments.begin(), comments.end(), [](const QString& s) {
            return s.startsWith(QLatin1String("* Units: "));
        });
        QVERIFY(units != comments.end());
        // Only the case with odd labels gets its Mode and Units lines compared in full.
        if (QByteArray(cases()[index].first) == "units with quotes, commas and controls") {
            // Cleaned, never cut: the micro and ohm signs spelt out, accents dropped.
            QCOMPARE(comments.filter(QStringLiteral("* Mode: ")),
                     QStringList{QStringLiteral("* Mode: Z; \"odd\",  mode eOhm")});
            if (k == 0) {
                QCOMPARE(*units, QStringLiteral("* Units: Hz, \"log\", dB \"SPL\", re 20uPa"));
            }
            if (k == 1) {
                QCOMPARE(*units, QStringLiteral("* Units: Hz, \"log\", a;b  c d  UOhm"));
            }
        }
    }
}

void ExportFiles::jsonRoundTrip() {
    QFETCH(int, index);
    const Case c = cases()[index].second;
    const auto b = build(c);
    // Axis settings are given so the JSON details can be checked. 20000.5 is exact as a float, so
    // comparing it with the double 20000.5 is exact.
    b->details.siMinX = 10;
    b->details.siMaxX = 20000.5f;
    b->details.boXLogSkalierung = true;
    const QByteArray bytes = JsonBytes(dataOf(c, *b));

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject root = doc.object();
    QCOMPARE(root.value(QLatin1String("mode")).toString(), oneLine(c.modeLine));
    const QJsonObject details = root.value(QLatin1String("details")).toObject();
    QCOMPARE(details.value(QLatin1String("xUnit")).toString(), oneLine(c.xUnit));
    QCOMPARE(details.value(QLatin1String("xLog")).toBool(), true);
    QCOMPARE(details.value(QLatin1String("xMax")).toDouble(), 20000.5);
    const QJsonArray channels = root.value(QLatin1String("channels")).toArray();
    const auto expected = expectedChannels(*b);
    QCOMPARE(std::size_t(channels.size()), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const QJsonObject ch = channels[qsizetype(k)].toObject();
        const auto& points = *expected[k].second;
        QCOMPARE(ch.value(QLatin1String("channel")).toInt(), expected[k].first);
        QCOMPARE(ch.value(QLatin1String("unit")).toString(),
                 oneLine(c.channels[expected[k].first - 1].unit)
                     .replace(QStringLiteral("no data"), QString()));
        QCOMPARE(ch.value(QLatin1String("points")).toInt(), int(points.size()));
        int nulls = 0;
        const auto xs = jsonArrayTokens(bytes, int(k), 'x');
        const auto ys = jsonArrayTokens(bytes, int(k), 'y');
        QCOMPARE(xs.size(), points.size());
        QCOMPARE(ys.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            // A point counts once towards notFinite when either of its coordinates is not finite,
            // and each such coordinate is written as null.
            const bool finite = std::isfinite(points[i].x()) && std::isfinite(points[i].y());
            nulls += finite ? 0 : 1;
            for (const auto& [token, value] :
                 {std::pair{xs[i], points[i].x()}, std::pair{ys[i], points[i].y()}}) {
                if (!std::isfinite(value)) {
                    QCOMPARE(token, std::string("null"));
                } else {
                    const auto v = number(token);
                    QVERIFY2(v && sameBits(*v, value), token.c_str());
                }
            }
        }
        QCOMPARE(ch.value(QLatin1String("notFinite")).toInt(), nulls);
    }
}

void ExportFiles::chartOrder_data() {
    QTest::addColumn<std::vector<QPointF>>("arrival");
    QTest::addColumn<int>("repeated");
    QTest::newRow("descending") << std::vector<QPointF>{{1000, -2.25}, {100, 1.5}, {10, 3}} << 0;
    QTest::newRow("partly sorted")
        << std::vector<QPointF>{{10, 1}, {20, 2}, {15, 3}, {30, 4}, {25, 5}, {40, 6}} << 0;
    // A stable sort gives 50, 50, 100, 100, 100, which is 1 + 2 = 3 repeated frequencies.
    QTest::newRow("equal X keep their arrival order")
        << std::vector<QPointF>{{100, 1}, {50, 2}, {100, 3}, {50, 4}, {100, 5}} << 3;
    // NaN X values go after all numbers and are counted as not finite, not as repeated, so the
    // count stays 0.
    QTest::newRow("NaN X last")
        << std::vector<QPointF>{{100, 1}, {kNan, 2}, {50, 3}, {kNan, 4}, {10, 5}} << 0;
}

// Whoever hands the writers points in arrival order gets the chart's order: the same as
// the model's, and an out-of-order point in a frequency file is never called repeated.
void ExportFiles::chartOrder() {
    QFETCH(std::vector<QPointF>, arrival);
    QFETCH(int, repeated);
    ChartModel chart;
    chart.addPoints(0, arrival);
    const auto& shown = chart.series(0).points;

    // Curves collected from raw arrival order must come out in exactly the chart's order, bit for
    // bit.
    const ExportData data = CollectCurves(TChartData{}, {{1, arrival}});
    QCOMPARE(data.channels.size(), std::size_t(1));
    const auto& collected = data.channels[0].points;
    QCOMPARE(collected.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        QVERIFY(sameBits(collected[i].x(), shown[i].x()) &&
                sameBits(collected[i].y(), shown[i].y()));
    }

    // A phase moves with its point.
    ExportChannel unsorted;
    unsorted.number = 1;
    unsorted.points = arrival;
    for (const QPointF& p : arrival) {
        // Each phase is ten times its point's Y, so after sorting it can be checked against the Y
        // of the point it moved with.
        unsorted.phase.push_back(p.y() * 10);
    }
    ExportChannel sorted = unsorted;
    SortLikeChart(sorted);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        QCOMPARE(sorted.phase[i], shown[i].y() * 10);
    }

    // Writing a channel that is still in arrival order gives the same bytes as writing the sorted
    // one, so the FRD writer does its own sorting.
    const QByteArray frd = FrdBytes(data, unsorted);
    QCOMPARE(frd, FrdBytes(data, data.channels[0]));
    QVERIFY2(
        frd.contains(
            QStringLiteral("* Left out: %1 with a repeated frequency").arg(repeated).toLatin1()),
        frd.constData());
}

void ExportFiles::channelFileNames_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("units");  // of channels 2 and 5
    QTest::addColumn<QStringList>("paths");
    const QStringList levels{"dB SPL", "dBV"};
    // Each channel file is the chosen path plus "_ChN" and an ending.
    QTest::newRow("plain") << "/d/run" << levels << QStringList{"/d/run_Ch2.frd", "/d/run_Ch5.frd"};
    // A typed ".frd" or ".zma", in any case, is taken off first.
    QTest::newRow("ending taken off")
        << "/d/run.FRD" << levels << QStringList{"/d/run_Ch2.frd", "/d/run_Ch5.frd"};
    // The unit decides, whatever the typed ending or the mode.
    QTest::newRow("levels typed as .zma")
        << "/d/run.zma" << levels << QStringList{"/d/run_Ch2.frd", "/d/run_Ch5.frd"};
    QTest::newRow("one channel in Ohm") << "/d/run.frd" << QStringList{"dB SPL", "Ohm"}
                                        << QStringList{"/d/run_Ch2.frd", "/d/run_Ch5.zma"};
    // Other spellings of Ohm, including spaces around it, also give ".zma".
    QTest::newRow("Ohm spelt otherwise")
        << "/d/run" << QStringList{QString::fromUtf8("\xce\xa9"), " ohm "}
        << QStringList{"/d/run_Ch2.zma", "/d/run_Ch5.zma"};
    // A scaled unit such as kOhm, or no unit at all, gives ".frd".
    QTest::newRow("scaled or no unit")
        << "/d/run" << QStringList{"kOhm", ""} << QStringList{"/d/run_Ch2.frd", "/d/run_Ch5.frd"};
    QTest::newRow("other ending kept")
        << "/d/run.csv" << levels << QStringList{"/d/run.csv_Ch2.frd", "/d/run.csv_Ch5.frd"};
}

void ExportFiles::channelFileNames() {
    QFETCH(QString, chosen);
    QFETCH(QStringList, units);
    QFETCH(QStringList, paths);
    ExportData data;
    data.channels.resize(2);
    data.channels[0].number = 2;
    data.channels[0].yUnit = units[0];
    data.channels[1].number = 5;
    data.channels[1].yUnit = units[1];
    QCOMPARE(ChannelFilePaths(data, chosen), paths);
}

void ExportFiles::failedWriteLeavesEarlierFiles_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("format");
    // Four faults times four formats: 16 rows.
    for (const auto& [fault, name] :
         {std::pair{Fault::Directory, "folder in the file's place"},
          std::pair{Fault::Immutable, "unwritable folder"}, std::pair{Fault::DiskFull, "disk full"},
          std::pair{Fault::NameTooLong, "name the file system refuses"}}) {
        for (const auto& [format, fname] :
             {std::pair{DataFormat::Csv, "csv"}, std::pair{DataFormat::Frd, "frd"},
              std::pair{DataFormat::Json, "json"}, std::pair{DataFormat::Xlsx, "xlsx"}}) {
            QTest::newRow((QByteArray(name) + " / " + fname).constData()) << fault << int(format);
        }
    }
}

void ExportFiles::failedWriteLeavesEarlierFiles() {
    QFETCH(Fault, fault);
    QFETCH(int, format);
    QTemporaryDir dir;
    const Case c = cases()[5].second;  // six long channels: far above the size limit
    const auto b = build(c);
    const ExportData data = dataOf(c, *b);
    // 300 characters is longer than the 255-byte name limit of common file systems.
    const QString name =
        fault == Fault::NameTooLong ? QString(300, QLatin1Char('n')) : QStringLiteral("run");
    const QString chosen = dir.filePath(name + QStringLiteral(".out"));
    // FRD writes one file per channel, so every channel's path is a target. The other formats have
    // the chosen path as their only target.
    const QStringList targets = DataFormat(format) == DataFormat::Frd
                                    ? ChannelFilePaths(data, chosen)
                                    : QStringList{chosen};
    const QByteArray earlier = "earlier\r\n";
    for (const QString& t : targets) {
        if (fault == Fault::Directory) {
            // A non-empty folder takes the target's place.
            QVERIFY(QDir().mkpath(t + QStringLiteral("/inside")));
        } else if (fault != Fault::NameTooLong) {
            // Each target, except in the case of a name that is too long, already holds earlier
            // contents that must survive the failed write.
            writeAll(t, earlier);
        }
    }
    const QStringList before = entries(dir.path());

    QString message;
    {
        // The immutable flag and the size limit last only for this block, so both are lifted
        // before the checks and before the temporary folder is removed.
        std::unique_ptr<orvr::test::ImmutableDir> immutable;
        std::unique_ptr<orvr::test::FileSizeLimit> limit;
        if (fault == Fault::Immutable) {
            immutable = std::make_unique<orvr::test::ImmutableDir>(dir.path());
            if (!immutable->set()) {
                // Setting a folder immutable needs support from the file system and the right
                // permissions. Without them the row is skipped, not failed.
                QSKIP(qPrintable(QStringLiteral("no immutable folder here: ") + immutable->why()));
            }
        }
        if (fault == Fault::DiskFull) {
            // A 4096-byte limit, far below the size of six channels of 17000 points.
            limit = std::make_unique<orvr::test::FileSizeLimit>(4096);
            QVERIFY(limit->set());
        }
        try {
            WriteExport(data, DataFormat(format), chosen);
        } catch (const IoError& e) {
            message = e.text();
        }
    }
    // The message names the first target, even when FRD fails on a later file of the set.
    QCOMPARE(message, QStringLiteral("Unable to write to ") + targets.front());
    // The same names as before the write: no temporary or half-written file is left.
    QCOMPARE(entries(dir.path()), before);
    for (const QString& t : targets) {
        if (fault == Fault::Directory) {
            QVERIFY(QFileInfo(t + QStringLiteral("/inside")).isDir());
        } else if (fault != Fault::NameTooLong) {
            QCOMPARE(readAll(t), earlier);
        }
    }
}

void ExportFiles::channelSetIsAllOrNothing() {
    QTemporaryDir dir;
    const Case c = cases()[5].second;
    const auto b = build(c);
    const ExportData data = dataOf(c, *b);
    const QString chosen = dir.filePath(QStringLiteral("run.frd"));
    const QStringList targets = ChannelFilePaths(data, chosen);
    QCOMPARE(targets.size(), 6);
    // Earlier files for some channels, none for others, and a folder in the place of the
    // fourth: the three before it are replaced first and must be put back.
    writeAll(targets[0], "one");
    writeAll(targets[2], "three");
    QVERIFY(QDir().mkpath(targets[3] + QStringLiteral("/inside")));
    const QStringList before = entries(dir.path());

    QVERIFY_THROWS_EXCEPTION(IoError, WriteExport(data, DataFormat::Frd, chosen));
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(readAll(targets[0]), QByteArray("one"));
    QCOMPARE(readAll(targets[2]), QByteArray("three"));
    // Channel 2 had no earlier file, so after the rollback it must not exist at all.
    QVERIFY(!QFileInfo::exists(targets[1]));

    // Once the folder is gone the whole set goes through, over the earlier files.
    QVERIFY(QDir(targets[3]).removeRecursively());
    // On success WriteExport returns the paths it wrote, in the same order as ChannelFilePaths.
    QCOMPARE(WriteExport(data, DataFormat::Frd, chosen), targets);
    for (std::size_t k = 0; k < 6; ++k) {
        QCOMPARE(readAll(targets[qsizetype(k)]), FrdBytes(data, data.channels[k]));
    }
    // Exactly six entries: the channel files and nothing else.
    QCOMPARE(entries(dir.path()).size(), 6);
}

QTEST_GUILESS_MAIN(ExportFiles)
#include "tst_export_files.moc"
