// orvctl check, the real program: against the in-process simulator (its curve judged at
// the point where it touches or crosses a line, the requests a read makes) and against
// files (relative, floating, smoothing, bad limits, recording the verdict in a session).
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "sim/server.h"
#include "store/session.h"
#include "support/orvctlrun.h"

using namespace orvr::test;

namespace {

// One simulator per test on a free port, together with a home folder and a working folder for the
// program.
struct Instrument {
    Instrument() {
        orvr::sim::Options options;
        options.busyMs = 0;
        // Fifty points per curve, which the "50 points checked" lines below expect.
        options.points = 50;
        server = std::make_unique<orvr::sim::Server>(options);
        server->listen("127.0.0.1", 0);
    }
    // The simulator's host and port go ahead of args. A --port inside args comes later and so
    // takes effect.
    Ran run(const QStringList& args) {
        QStringList all{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"), QString::number(server->port())};
        all << args;
        return runProgram(besideTest(QStringLiteral("orvctl")), all, isolated(home.path()),
                          work.path());
    }
    // Returns the requests logged so far and clears the log, so each comparison sees only what
    // happened since the last take.
    std::vector<std::string> takeLog() {
        std::vector<std::string> log = server->log();
        server->clearLog();
        return log;
    }
    // The simulator's curve of a channel: its loudest point.
    QPointF loudest(int channel) {
        // The curve line is parsed as alternating frequency and level fields separated by ';'.
        // Empty fields are dropped and an odd last field is ignored.
        const QStringList f = QString::fromStdString(server->model().curveLine(channel))
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // Starts far below any level, so the first point always replaces it. Because the
        // comparison is strict, equal peaks keep the first frequency.
        QPointF top(0, -1e300);
        for (qsizetype i = 0; i + 1 < f.size(); i += 2) {
            if (f[i + 1].toDouble() > top.y()) {
                top = QPointF(f[i].toDouble(), f[i + 1].toDouble());
            }
        }
        return top;
    }
    // Writes into the working folder and returns the full path. A failed or short write stops the
    // whole test run through qFatal.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = work.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }
    QTemporaryDir home;
    QTemporaryDir work;
    // Declared last, so it is destroyed before the two folders.
    std::unique_ptr<orvr::sim::Server> server;
};

// Limits JSON with one flat upper line from 10 Hz to 90 kHz. channel is inserted raw, so a JSON
// string such as "\"all\"" is passed already quoted. The 17 digits keep top.y() exact, so
// "touching" really means equal.
QByteArray flatUpper(double value, const QByteArray& channel = "1") {
    return "{\"format\": \"orvr-limits\", \"version\": 1, \"unit\": \"dB SPL\",\n"
           "\"channels\": [{\"channel\": " +
           channel + ", \"upper\": [[10, " + QByteArray::number(value, 'g', 17) + "], [90000, " +
           QByteArray::number(value, 'g', 17) + "]]}]}\n";
}

// A measurement file as OrvR writes it: 100 Hz 90, 1 kHz 95, 10 kHz 90 on channel 1.
const QByteArray kCurveCsv =
    "\xEF\xBB\xBF"
    "Ch1 Hz,Ch1 dB SPL\r\n100,90\r\n1000,95\r\n10000,90\r\n";

}  // namespace

class CliCheck : public QObject {
    Q_OBJECT
  private slots:
    void instrumentTouchingAndOver_data();
    void instrumentTouchingAndOver();
    void jsonReport();
    void allChannels();
    void files_data();
    void files();
    void recordsTheVerdict();
    void errors_data();
    void errors();
};

void CliCheck::instrumentTouchingAndOver_data() {
    // An offset of 0 gives a line through the loudest point, which passes; −0.001 puts that one
    // point over the line.
    QTest::addColumn<double>("above");  // the upper line above the loudest point
    QTest::addColumn<int>("exit");
    QTest::newRow("touching passes") << 0.0 << 0;
    QTest::newRow("0.001 over fails") << -0.001 << 5;
}

void CliCheck::instrumentTouchingAndOver() {
    QFETCH(double, above);
    QFETCH(int, exit);
    Instrument orv;
    const QPointF top = orv.loudest(1);
    const QString limits = orv.file("up.json", flatUpper(top.y() + above));
    const Ran r = orv.run({"check", "--limits", limits});
    // A failed check is not an error: standard error stays empty and the verdict shows only in the
    // exit code and the output.
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exit, exit);
    // Limits for channel 1 only: only channel 1 is read, as read --channels 1 reads it.
    QCOMPARE(orv.takeLog(), (std::vector<std::string>{"MEAS;1;", "CHARTDETAILS?;"}));
    // The output gives frequencies with six significant digits.
    const QString f = QString::number(top.x(), 'g', 6);
    if (exit == 0) {
        QCOMPARE(r.out, "Ch1 PASS: 50 points checked, smallest margin 0 dB SPL at " + f.toUtf8() +
                            " Hz\n");
    } else {
        // Only the loudest point lies over a line that is 0.001 below it, so exactly 1 of the 50
        // fails.
        QVERIFY2(
            r.out.startsWith("Ch1 FAIL: 1 of 50 points outside, worst at " + f.toUtf8() + " Hz: "),
            r.out.constData());
        QVERIFY2(r.out.contains(" above the upper limit "), r.out.constData());
    }
}

void CliCheck::jsonReport() {
    Instrument orv;
    const QPointF top = orv.loudest(1);
    // An "all" limit 0.5 dB below the peak, with --channels narrowing it to 1 and 3.
    const QString limits = orv.file("up.json", flatUpper(top.y() - 0.5, "\"all\""));
    const Ran r = orv.run({"check", "--limits", limits, "--channels", "1,3", "--json"});
    QCOMPARE(r.exit, 5);
    QCOMPARE(orv.takeLog(), (std::vector<std::string>{"MEAS;1;", "MEAS;3;", "CHARTDETAILS?;"}));
    QJsonParseError error{};
    const QJsonObject root = QJsonDocument::fromJson(r.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The default of true makes a missing "pass" fail the comparison as well.
    QCOMPARE(root.value(QLatin1String("pass")).toBool(true), false);
    QCOMPARE(root.value(QLatin1String("limits")).toString(), limits);
    const QJsonArray channels = root.value(QLatin1String("channels")).toArray();
    QCOMPARE(channels.size(), 2);
    const QJsonObject one = channels[0].toObject();
    QCOMPARE(one.value(QLatin1String("verdict")).toString(), QStringLiteral("FAIL"));
    QCOMPARE(one.value(QLatin1String("unit")).toString(), QStringLiteral("dB SPL"));
    const QJsonObject worst = one.value(QLatin1String("worst")).toObject();
    QCOMPARE(worst.value(QLatin1String("frequency")).toDouble(), top.x());
    QCOMPARE(worst.value(QLatin1String("line")).toString(), QStringLiteral("upper"));
    // The excess is top.y() minus a line that is 0.5 lower, so it is 0.5 up to rounding.
    QVERIFY(std::abs(worst.value(QLatin1String("by")).toDouble() - 0.5) < 1e-9);
    // A failing channel reports its worst point and no smallest margin.
    QVERIFY(one.value(QLatin1String("smallestMargin")).isNull());
    // Channel 3 holds no curve at power-on: asked for and limited, it fails; limits for
    // all channels judge it, as they judge those holding data without --channels.
    const QJsonObject three = channels[1].toObject();
    QCOMPARE(three.value(QLatin1String("channel")).toInt(), 3);
    QCOMPARE(three.value(QLatin1String("verdict")).toString(), QStringLiteral("FAIL"));
    QCOMPARE(three.value(QLatin1String("note")).toString(), QStringLiteral("no curve"));
    QVERIFY(root.value(QLatin1String("verdict")).toString().startsWith(QLatin1String("FAIL Ch1 ")));
}

void CliCheck::allChannels() {
    // Limits for all channels judge every channel holding data, and pass.
    Instrument orv;
    // A CSV without a channel column applies to all channels, and ±300 dB cannot be crossed.
    const QString limits = orv.file("all.csv", "Hz,lower,upper\n10,-300,300\n90000,-300,300\n");
    const Ran r = orv.run({"check", "--limits", limits});
    QCOMPARE(r.exit, 0);
    QCOMPARE(orv.takeLog(), (std::vector<std::string>{"MEAS;1;", "MEAS;2;", "MEAS;3;", "MEAS;4;",
                                                      "MEAS;5;", "MEAS;6;", "CHARTDETAILS?;"}));
    const QList<QByteArray> lines = r.out.split('\n');
    // Two lines and the empty piece after the final newline: only channels 1 and 2 hold data and
    // are reported.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("Ch1 PASS: 50 points checked, smallest margin "));
    QVERIFY(lines[1].startsWith("Ch2 PASS: 50 points checked, smallest margin "));
}

void CliCheck::files_data() {
    QTest::addColumn<QByteArray>("limits");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QByteArray>("out");
    // No unit is given, so the check takes dB SPL from the curve file.
    const QByteArray head = "{\"format\": \"orvr-limits\", \"version\": 1,\n";
    QTest::newRow("absolute, touching at 1 kHz")
        << head + "\"channels\": [{\"upper\": [[100, 95], [10000, 95]]}]}" << QStringList{} << 0
        << QByteArray("Ch1 PASS: 3 points checked, smallest margin 0 dB SPL at 1000 Hz\n");
    // With no point inside the limits' range the check still passes, but says why nothing was
    // judged.
    QTest::newRow("no overlap: nothing checked, said so")
        << head + "\"channels\": [{\"upper\": [[20000, 95], [40000, 95]]}]}" << QStringList{} << 0
        << QByteArray(
               "Ch1 PASS: nothing checked: no point of the curve (100 Hz .. 10000 Hz) "
               "lies where a limit applies (20000 Hz .. 40000 Hz)\n");
    // The reference lies 1 below the curve at the ends and 0.8 at 1 kHz.
    QTest::newRow("relative to a reference file")
        << head +
               "\"kind\": \"relative\",\n\"channels\": [{\"upper\": [[10, 0.9], [20000, 0.9]], "
               "\"lower\": [[10, -2], [20000, -2]]}]}"
        << QStringList{"--reference", "ref.csv"} << 5
        << QByteArray(
               "Ch1 FAIL: 2 of 3 points outside, worst at 100 Hz: 90 dB SPL, 0.1 above the "
               "upper limit 89.9\n");
    // Floating at 1 kHz onto the middle 80: shifted by -15, 75 at the ends, the lower 76.
    QTest::newRow("floating at 1 kHz")
        << head +
               "\"float\": {\"at\": 1000},\n\"channels\": [{\"upper\": [[10, 84], [20000, "
               "84]], \"lower\": [[10, 76], [20000, 76]]}]}"
        << QStringList{} << 5
        << QByteArray(
               "Ch1 FAIL: 2 of 3 points outside, worst at 100 Hz: 75 dB SPL, 1 below the "
               "lower limit 76, float shift -15 dB SPL\n");
    // Smoothed over an octave the peak at 1 kHz drops below 95 and the ends rise.
    QTest::newRow("smoothed") << head + "\"channels\": [{\"upper\": [[100, 94.9], [10000, 94.9]]}]}"
                              << QStringList{"--smooth", "1/1"} << 0 << QByteArray();
    // Unsmoothed, the 95 dB at 1 kHz exceeds 94.9.
    QTest::newRow("the same unsmoothed fails")
        << head + "\"channels\": [{\"upper\": [[100, 94.9], [10000, 94.9]]}]}" << QStringList{} << 5
        << QByteArray();
}

void CliCheck::files() {
    QFETCH(QByteArray, limits);
    QFETCH(QStringList, extra);
    QFETCH(int, exit);
    QFETCH(QByteArray, out);
    Instrument orv;
    const QString input = orv.file("unit.csv", kCurveCsv);
    // Always written; only the row that passes --reference reads it.
    orv.file("ref.csv",
             "\xEF\xBB\xBF"
             "Ch1 Hz,Ch1 dB SPL\r\n100,89\r\n1000,94.2\r\n10000,89\r\n");
    const QString lim = orv.file("lim.json", limits);
    const Ran r = orv.run(QStringList{"check", "--limits", lim, "--input", input} + extra);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exit, exit);
    // An empty expected output leaves the text unchecked, for the rows judged by exit code alone.
    if (!out.isEmpty()) {
        QCOMPARE(r.out, out);
    }
    // With --input the curve comes from the file, so the instrument gets no request.
    QVERIFY(orv.takeLog().empty());
}

void CliCheck::recordsTheVerdict() {
    Instrument orv;
    const QPointF top = orv.loudest(1);
    // The line lies 1.3 dB under the peak, so the recorded verdict names +1.3 dB.
    const QString limits = orv.file("up.json", flatUpper(top.y() - 1.3));
    const QString session = orv.work.filePath(QStringLiteral("line.orvr"));
    const Ran r = orv.run({"check", "--limits", limits, "--record", session, "--name", "unit 17"});
    QCOMPARE(r.exit, 5);
    // The record notice goes to standard error, which leaves standard output for the verdict lines
    // compared below.
    QVERIFY2(r.err.contains("recorded as measurement 1 in"), r.err.constData());
    {
        // Closed again before orvctl opens it: a session file takes one program at a time.
        const auto s = orvr::Session::Open(session);
        QCOMPARE(s->items().size(), size_t(1));
        const orvr::Measurement& m = s->items()[0].measurement;
        QCOMPARE(m.name, QStringLiteral("unit 17"));
        // The mode line is taken from the simulator's chart details.
        QCOMPARE(m.modeLine, QStringLiteral("Acoustic 20/20000 Hz"));
        QCOMPARE(m.curves.size(), size_t(1));
        // The verdict shows three significant digits, switching to kHz from 1000 Hz up.
        const QString f = top.x() >= 1000 ? QString::number(top.x() / 1000, 'g', 3) + " kHz"
                                          : QString::number(top.x(), 'g', 3) + " Hz";
        QCOMPARE(m.verdict, "FAIL Ch1 " + f + " +1.3 dB");
    }
    // The recorded curve is judged again from the session, with the same verdict.
    const Ran again = orv.run({"check", "--limits", limits, "--session", session, "--id", "1"});
    QCOMPARE(again.exit, 5);
    QCOMPARE(again.out, r.out);
}

void CliCheck::errors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    // Matched as a prefix, so rows ending in \n pin the whole message and the others only its
    // start.
    QTest::addColumn<QByteArray>("err");  // the start of standard error
    QTest::newRow("no limits") << QStringList{"check"} << 2
                               << QByteArray("orvctl: check needs --limits FILE\n");
    QTest::newRow("bad smoothing") << QStringList{"check", "--limits", "up.json", "--smooth", "1/5"}
                                   << 2 << QByteArray("orvctl: --smooth must be");
    QTest::newRow("session without id")
        << QStringList{"check", "--limits", "up.json", "--session", "s.orvr"} << 2
        << QByteArray("orvctl: --session FILE and --id N go together\n");
    QTest::newRow("channel 7") << QStringList{"check", "--limits", "up.json", "--channels", "7"}
                               << 2 << QByteArray("orvctl: a channel must be 1 to 6");
    QTest::newRow("limits file missing")
        << QStringList{"check", "--limits", "none.json"} << 1 << QByteArray("orvctl: none.json: ");
    QTest::newRow("limits file descending")
        << QStringList{"check", "--limits", "down.csv"} << 1
        << QByteArray("orvctl: down.csv:3: frequencies must ascend");
    QTest::newRow("unit differs")
        << QStringList{"check", "--limits", "ohm.json", "--input", "unit.csv"} << 1
        << QByteArray(
               "orvctl: ohm.json:2: the limits are in Ohm, the curve of channel 1 in dB SPL\n");
    QTest::newRow("relative without reference")
        << QStringList{"check", "--limits", "rel.json", "--input", "unit.csv"} << 1
        << QByteArray("orvctl: rel.json:2: relative limits need a reference curve for channel 1\n");
    QTest::newRow("session missing")
        << QStringList{"check", "--limits", "up.json", "--session", "s.orvr", "--id", "1"} << 1
        << QByteArray("orvctl: s.orvr: no such session file\n");
    // Port 1 with a short connect timeout gives the "no instrument" exit code 3.
    QTest::newRow("no instrument")
        << QStringList{"--port", "1", "--connect-timeout", "200", "check", "--limits", "up.json"}
        << 3 << QByteArray("orvctl: no instrument at 127.0.0.1:1");
}

void CliCheck::errors() {
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QByteArray, err);
    Instrument orv;
    // Limit files for every row, made fresh in each Instrument's working folder.
    orv.file("up.json", flatUpper(200));
    orv.file("down.csv", "Hz,lower,upper\n100,1,2\n90,1,2\n");
    orv.file("ohm.json",
             "{\"format\": \"orvr-limits\", \"version\": 1,\n\"unit\": \"Ohm\", "
             "\"channels\": [{\"upper\": [[10, 1], [100, 1]]}]}");
    orv.file("rel.json",
             "{\"format\": \"orvr-limits\", \"version\": 1,\n\"kind\": \"relative\", "
             "\"channels\": [{\"upper\": [[10, 1], [100, 1]]}]}");
    orv.file("unit.csv", kCurveCsv);
    // --port given last wins over the fixture's own.
    const Ran r = orv.run(args);
    QVERIFY2(r.err.startsWith(err), r.err.constData());
    QCOMPARE(r.exit, exit);
    QCOMPARE(r.out, QByteArray());
    // No failing command creates the session file, not even the row that names it as missing.
    QVERIFY(!QFile::exists(orv.work.filePath(QStringLiteral("s.orvr"))));
}

QTEST_GUILESS_MAIN(CliCheck)
#include "tst_cli_check.moc"
