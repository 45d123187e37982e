// The real orvctl program against the in-process simulator: every command's requests on
// the wire in order, its output and its exit code; a table of bad input and of an
// instrument that is absent, silent, hanging, refusing or answering garbage.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include "sim/server.h"
#include "support/orvctlrun.h"

using namespace orvr::test;

namespace {

using Log = std::vector<std::string>;

// Each test gets its own simulator on a free loopback port, with temporary directories for the
// simulator's store, the program's home and its working directory. The points value of 50 is what
// the CSV row count and the JSON x-array size below rely on. The server is declared after the
// directories, so it is destroyed before they are removed.
struct Instrument {
    Instrument() {
        orvr::sim::Options options;
        options.busyMs = 0;
        options.points = 50;
        options.storeDir = store.path().toStdString();
        server = std::make_unique<orvr::sim::Server>(options);
        // Port 0 lets the system pick a free port. run() and badInput() read the chosen port back
        // through server->port().
        server->listen("127.0.0.1", 0);
    }
    // orvctl with the address and port of this simulator before its arguments.
    Ran run(const QStringList& args, const QStringList& global = {}) {
        // Host and port come first, then the global options, then the command and its arguments.
        // Global options must precede the command because options after it are parsed per command.
        // badInput shows the two give different messages for the same unknown option.
        QStringList all{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"), QString::number(server->port())};
        all << global << args;
        // The isolated environment is built on this test's home directory, so settings written
        // there in hostFromTheSettings are the only ones the program sees.
        return runProgram(besideTest(QStringLiteral("orvctl")), all, isolated(home.path()),
                          work.path());
    }
    // Takes the recorded requests and clears them, so each check sees only what was sent since the
    // previous take. Several runs share one simulator in the read and measure tests.
    Log takeLog() {
        Log log = server->log();
        server->clearLog();
        return log;
    }
    QTemporaryDir store;
    QTemporaryDir home;
    QTemporaryDir work;
    std::unique_ptr<orvr::sim::Server> server;
};

// Builds a Log from string literals, so table rows can spell out the expected wire traffic inline.
Log lines(std::initializer_list<const char*> l) {
    return {l.begin(), l.end()};
}

// The UTF-8 byte order mark that CSV output is expected to begin with.
const QByteArray kBom = "\xEF\xBB\xBF";

// Returns an empty array if the file cannot be opened, so a missing file fails the later
// contains() checks instead of stopping the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Registers Log with the meta-type system so QTest data columns can hold it.
Q_DECLARE_METATYPE(Log)

class CliCommands : public QObject {
    Q_OBJECT
  private slots:
    void commands_data();
    void commands();
    void readCsvToStandardOutput();
    void readJsonAndFrd();
    void readFrdByUnit();
    void save();
    void measureFollowsTheBusyPoll();
    void measureTimesOut();
    void badInput_data();
    void badInput();
    void instrumentFaults_data();
    void instrumentFaults();
    void helpAndVersion();
    void hostFromTheSettings();
};

// Each row gives the arguments, the exact request sequence and the exact stdout. Every command
// here except send first asks VER?; for the firmware check.
void CliCommands::commands_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Log>("wire");
    QTest::addColumn<QByteArray>("out");
    // status asks for the version, mode and busy state, then all six curves. The data line lists
    // only the channels that returned points, here the two power-on curves.
    QTest::newRow("status") << QStringList{"status"}
                            << lines({"VER?;", "MODE?;", "BUSY?;", "MEAS;1;", "MEAS;2;", "MEAS;3;",
                                      "MEAS;4;", "MEAS;5;", "MEAS;6;"})
                            << QByteArray(
                                   "firmware: 3.0 (supported)\nmode: Acoustic 20/20000 Hz\n"
                                   "channel: 1\nbusy: no\ndata: 1 2\n");
    // The mode word is matched without regard to case; "Electric" in the next row still sends
    // AMPLE;.
    QTest::newRow("mode acoustic")
        << QStringList{"mode", "acoustic"} << lines({"VER?;", "AMPLA;"}) << QByteArray();
    QTest::newRow("mode electric")
        << QStringList{"mode", "Electric"} << lines({"VER?;", "AMPLE;"}) << QByteArray();
    QTest::newRow("mode fft") << QStringList{"mode", "fft"} << lines({"VER?;", "FFT;"})
                              << QByteArray();
    QTest::newRow("mode z") << QStringList{"mode", "z"} << lines({"VER?;", "Z;"}) << QByteArray();
    QTest::newRow("preset") << QStringList{"preset", "4"} << lines({"VER?;", "FPR;4;"})
                            << QByteArray();
    // The window's number rules: a sign, hexadecimal, leading blanks; written in decimal.
    QTest::newRow("limits") << QStringList{"limits", "+30", "0x4E20"}
                            << lines({"VER?;", "FMIN;30;", "FMAX;20000;"}) << QByteArray();
    // A leading blank is accepted and "$3E8" is read as hexadecimal: 3·256 + 14·16 + 8 = 1000. A
    // trailing blank is rejected, as the "limits blank after" row in badInput shows.
    QTest::newRow("limits with blanks")
        << QStringList{"limits", "  25", "$3E8"} << lines({"VER?;", "FMIN;25;", "FMAX;1000;"})
        << QByteArray();
    QTest::newRow("channel") << QStringList{"channel", "5"} << lines({"VER?;", "CHANNEL;5;"})
                             << QByteArray();
    // xyview maps freq to XY_MODE;A; and z to XY_MODE;I;.
    QTest::newRow("xyview freq") << QStringList{"xyview", "freq"} << lines({"VER?;", "XY_MODE;A;"})
                                 << QByteArray();
    QTest::newRow("xyview z") << QStringList{"xyview", "z"} << lines({"VER?;", "XY_MODE;I;"})
                              << QByteArray();
    // Raw: no firmware check, the reply as it came, BUSY and all.
    QTest::newRow("send") << QStringList{"send", "BUSY?;"} << lines({"BUSY?;"})
                          << QByteArray("BUSY;0;\n");
}

// Each row uses a fresh simulator, so the log holds only this run. stderr must be empty, the exit
// code 0, and stdout and the wire must match the row exactly.
void CliCommands::commands() {
    QFETCH(QStringList, args);
    QFETCH(Log, wire);
    QFETCH(QByteArray, out);
    Instrument orv;
    const Ran r = orv.run(args);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exit, 0);
    QCOMPARE(r.out, out);
    QCOMPARE(orv.takeLog(), wire);
}

// read sends no VER?;. It asks for every curve and then the chart details, in that order.
void CliCommands::readCsvToStandardOutput() {
    Instrument orv;
    const Ran r = orv.run({"read"});
    QCOMPARE(r.exit, 0);
    QCOMPARE(orv.takeLog(), lines({"MEAS;1;", "MEAS;2;", "MEAS;3;", "MEAS;4;", "MEAS;5;", "MEAS;6;",
                                   "CHARTDETAILS?;"}));
    // Channels 1 and 2 hold the simulator's power-on curves; the empty ones are left out.
    QVERIFY(r.out.startsWith(kBom + "Ch1 Hz,Ch1 dB SPL,Ch2 Hz,Ch2 dB SPL\r\n"));
    // Rows end in "\r\n". Splitting on '\n' gives the header, 50 data rows and one empty tail
    // element, hence 50 + 2. Each row keeps a trailing '\r' that chopped(1) removes below.
    const QList<QByteArray> rows = r.out.split('\n');
    QCOMPARE(rows.size(), 50 + 2);
    // The simulator's own curve text for channel 1, separated by ';', whose first two fields
    // should equal the first CSV row's frequency and level.
    const QStringList curve =
        QString::fromStdString(orv.server->model().curveLine(1)).split(QLatin1Char(';'));
    const QList<QByteArray> first = rows[1].chopped(1).split(',');
    QCOMPARE(first[0].toDouble(), curve[0].toDouble());
    QCOMPARE(first[1].toDouble(), curve[1].toDouble());

    // The channels asked for, and only those on the wire.
    const Ran three = orv.run({"read", "--channels", "3,1"});
    QCOMPARE(three.exit, 0);
    // "3,1" is still requested in ascending order. Channel 3 returns no points, so only Ch1
    // appears in the header.
    QCOMPARE(orv.takeLog(), lines({"MEAS;1;", "MEAS;3;", "CHARTDETAILS?;"}));
    QVERIFY(three.out.startsWith(kBom + "Ch1 Hz,Ch1 dB SPL\r\n"));

    // Nothing to export: told, nothing written.
    const Ran empty = orv.run({"read", "--channels", "4"});
    // An export with no data exits 1, leaves stdout empty and explains on stderr.
    QCOMPARE(empty.exit, 1);
    QCOMPARE(empty.out, QByteArray());
    QCOMPARE(empty.err,
             QByteArray("orvctl: Nothing to export: no channel shown in the chart holds data.\n"));
}

void CliCommands::readJsonAndFrd() {
    Instrument orv;
    const Ran json = orv.run({"read", "--format", "json", "--channels", "2"});
    QCOMPARE(json.exit, 0);
    // JSON output also asks MODE?; after the chart details, to fill the "mode" field.
    QCOMPARE(orv.takeLog(), lines({"MEAS;2;", "CHARTDETAILS?;", "MODE?;"}));
    QJsonParseError error{};
    const QJsonObject root = QJsonDocument::fromJson(json.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(root.value(QLatin1String("mode")).toString(), QStringLiteral("Acoustic 20/20000 Hz"));
    QCOMPARE(root.value(QLatin1String("details")).toObject().value(QLatin1String("xMax")).toInt(),
             20000);
    const QJsonArray channels = root.value(QLatin1String("channels")).toArray();
    QCOMPARE(channels.size(), 1);
    QCOMPARE(channels[0].toObject().value(QLatin1String("channel")).toInt(), 2);
    QCOMPARE(channels[0].toObject().value(QLatin1String("x")).toArray().size(), 50);

    // FRD into files.
    const QString base = orv.work.filePath(QStringLiteral("run"));
    const Ran frd = orv.run({"read", "--format", "frd", "-o", base});
    QCOMPARE(frd.exit, 0);
    QCOMPARE(frd.out, QByteArray());
    QVERIFY(frd.err.contains("wrote " + base.toUtf8() + "_Ch1.frd\n"));
    QVERIFY(QFile::exists(base + QStringLiteral("_Ch1.frd")));
    QVERIFY(QFile::exists(base + QStringLiteral("_Ch2.frd")));
    QVERIFY(!QFile::exists(base + QStringLiteral("_Ch3.frd")));
}

// Each channel's file follows its own unit, and its mode line is the mode reported when
// the curves were read: levels stay .frd in Z mode, an impedance stays .zma in another.
void CliCommands::readFrdByUnit() {
    // The model is driven directly, so these steps put a new curve in channel 3 without any
    // request reaching the log. Per the checks below, mode 5 reports as Z, and the curve measured
    // in it is written as .zma in Ohm.
    Instrument orv;
    auto& model = orv.server->model();
    model.setModeNumber(5);
    model.respond("CHANNEL;3;");
    model.respond("MEASURE;");
    model.finishMeasurement();
    const QString z = orv.work.filePath(QStringLiteral("z"));
    // Uses the "--output=" spelling. The global --quiet suppresses the "wrote" lines, so stderr
    // stays empty.
    const Ran inZ = orv.run({"read", "--format", "frd", "--output=" + z}, {"--quiet"});
    QCOMPARE(inZ.exit, 0);
    QCOMPARE(inZ.err, QByteArray());
    // The working directory must hold exactly these three files: the level curves keep .frd in Z
    // mode, while channel 3's impedance gets .zma.
    QCOMPARE(QDir(orv.work.path()).entryList(QDir::Files),
             (QStringList{"z_Ch1.frd", "z_Ch2.frd", "z_Ch3.zma"}));
    const QByteArray level = readAll(z + QStringLiteral("_Ch1.frd"));
    QVERIFY(level.contains("\r\n* Mode: Z 20/20000 Hz\r\n* Units: Hz, dB SPL\r\n"));
    QVERIFY(readAll(z + QStringLiteral("_Ch3.zma")).contains("\r\n* Units: Hz, Ohm\r\n"));

    // Mode 1 reports as Acoustic. Channel 3 still gets a .zma file, now with the Acoustic mode
    // line, and no .frd.
    model.setModeNumber(1);
    const QString a = orv.work.filePath(QStringLiteral("a"));
    QCOMPARE(orv.run({"read", "--format", "frd", "--channels", "3", "-o", a}).exit, 0);
    const QByteArray impedance = readAll(a + QStringLiteral("_Ch3.zma"));
    QVERIFY(impedance.contains("\r\n* Mode: Acoustic 20/20000 Hz\r\n* Units: Hz, Ohm\r\n"));
    QVERIFY(!QFile::exists(a + QStringLiteral("_Ch3.frd")));
}

// save sends VER?; and MODE?; and then FILESAVE;. It prints on stdout the file name it asked the
// instrument to use.
void CliCommands::save() {
    Instrument orv;
    const Ran r = orv.run({"save", "run;1"});
    QCOMPARE(r.exit, 0);
    const Log log = orv.takeLog();
    QCOMPARE(log.size(), std::size_t(3));
    QCOMPARE(log[0], std::string("VER?;"));
    QCOMPARE(log[1], std::string("MODE?;"));
    // The window's name: the ";" cleaned, the mode and the date and time after it.
    const QString name = QString::fromUtf8(r.out).chopped(1);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^run_1_Acoustic_[^;:]+\\.tes$")).match(name).hasMatch(),
        qPrintable(name));
    // The name printed and the name sent in FILESAVE must be identical.
    QCOMPARE(QString::fromStdString(log[2]), QStringLiteral("FILESAVE;") + name + u';');
}

// Queued replies are consumed in order by successive BUSY?; requests. The first is the check
// before MEASURE; the rest answer the polls.
void CliCommands::measureFollowsTheBusyPoll() {
    Instrument orv;
    // Idle before the start, busy at the first poll, idle at the second: done.
    orv.server->queueReplies("BUSY?;", {"BUSY;0;\r\n", "BUSY;1;\r\n", "BUSY;0;\r\n"});
    const Ran r = orv.run({"measure", "--channel", "3"});
    QCOMPARE(r.exit, 0);
    QCOMPARE(r.out, QByteArray());
    // Progress goes to stderr, one word per step, and stdout stays empty.
    QCOMPARE(r.err, QByteArray("measuring\nbusy\nidle\ndone\n"));
    QCOMPARE(orv.takeLog(),
             lines({"VER?;", "BUSY?;", "CHANNEL;3;", "MEASURE;", "BUSY?;", "BUSY?;"}));

    // Quiet: no progress; without --channel no CHANNEL request.
    orv.server->queueReplies("BUSY?;", {"0\r\n", "1\r\n", "0\r\n"});
    const Ran quiet = orv.run({"measure"}, {"--quiet"});
    QCOMPARE(quiet.exit, 0);
    QCOMPARE(quiet.err, QByteArray());
    QCOMPARE(orv.takeLog(), lines({"VER?;", "BUSY?;", "MEASURE;", "BUSY?;", "BUSY?;"}));
}

// The first reply lets the measurement start. The override then answers busy to every later poll.
void CliCommands::measureTimesOut() {
    Instrument orv;
    orv.server->queueReplies("BUSY?;", {"0\r\n"});
    orv.server->setOverride("BUSY?;", "1\r\n");  // busy for ever after the start
    const Ran r = orv.run({"measure", "--timeout", "1.5"}, {"--quiet"});
    // Exit 4 is the code help describes as the measurement not ending. Only one poll after MEASURE
    // is expected before the 1.5 s limit passes.
    QCOMPARE(r.exit, 4);
    QCOMPARE(r.err, QByteArray("orvctl: the measurement did not end within 1.5 s\n"));
    QCOMPARE(orv.takeLog(), lines({"VER?;", "BUSY?;", "MEASURE;", "BUSY?;"}));
}

// Each row gives arguments and the reason expected after "orvctl: " on the first stderr line. A
// global option error uses a different wording from a command option error.
void CliCommands::badInput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("reason");
    const auto row = [](const char* name, QStringList args, const char* reason) {
        QTest::newRow(name) << args << QByteArray(reason);
    };
    row("no command", {}, "no command given");
    row("unknown command", {"frobnicate"}, "unknown command 'frobnicate'");
    row("unknown global option", {"--bogus", "status"}, "Unknown option 'bogus'.");
    row("unknown command option", {"read", "--bogus"}, "unknown option '--bogus' for read");
    row("channel 7", {"channel", "7"}, "channel must be 1 to 6, not '7'");
    row("channel 0", {"channel", "0"}, "channel must be 1 to 6, not '0'");
    row("channel missing", {"channel"}, "channel: missing argument");
    row("channel twice", {"channel", "1", "2"}, "channel: unexpected argument '2'");
    row("preset word", {"preset", "F1"}, "preset must be 1 to 6, not 'F1'");
    row("mode unknown", {"mode", "loud"}, "mode must be acoustic, electric, fft or z, not 'loud'");
    row("xyview unknown", {"xyview", "x"}, "xyview must be freq or z, not 'x'");
    // The numeric rejection text differs in form from the other messages. Fractions and suffixes
    // such as "2.5k" are refused.
    row("limits fraction", {"limits", "20", "2.5k"}, "Numeric input required. Your input: 2.5k");
    row("limits blank after", {"limits", "20 ", "300"}, "Numeric input required. Your input: 20 ");
    row("limits one", {"limits", "20"}, "limits: missing argument");
    row("read format", {"read", "--format", "xml"},
        "--format must be csv, frd, json or xlsx, not 'xml'");
    row("read channel 9", {"read", "--channels", "1,9"}, "a channel must be 1 to 6, not '9'");
    // FRD and XLSX write files, so without -o they are usage errors rather than writes to stdout.
    row("read frd without file", {"read", "--format", "frd"},
        "--format frd writes one file per channel: it needs -o FILE");
    row("read xlsx without file", {"read", "--format", "xlsx"},
        "--format xlsx writes a workbook: it needs -o FILE");
    row("read option without value", {"read", "-o"}, "option '-o' needs a value");
    row("measure timeout", {"measure", "--timeout", "-1"},
        "--timeout needs a number of seconds above 0, not '-1'");
    row("measure channel", {"measure", "--channel", "8"}, "--channel must be 1 to 6, not '8'");
    row("save without name", {"save"}, "save: missing argument");
    row("port", {"--port", "70000", "status"}, "--port must be 1 to 65535, not '70000'");
    row("port word", {"--port", "x", "status"}, "--port must be 1 to 65535, not 'x'");
    row("bound", {"--reply-timeout", "0", "status"},
        "--reply-timeout needs a number of milliseconds above 0, not '0'");
}

void CliCommands::badInput() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, reason);
    // Built by hand rather than through run(), so a row's own --port is the only one on the
    // command line.
    Instrument orv;
    // The port is given last here, so a bad --port of the row wins.
    QStringList all = args;
    const Ran r = runProgram(
        besideTest(QStringLiteral("orvctl")),
        QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1")} +
            (args.contains(QStringLiteral("--port"))
                 ? QStringList()
                 : QStringList{QStringLiteral("--port"), QString::number(orv.server->port())}) +
            all,
        isolated(orv.home.path()), orv.work.path());
    // Every usage error exits 2 with stdout empty. The reason is followed by a line beginning with
    // the usage text.
    QCOMPARE(r.exit, 2);
    QCOMPARE(r.out, QByteArray());
    const QList<QByteArray> err = r.err.split('\n');
    QCOMPARE(err[0], "orvctl: " + reason);
    QVERIFY(err[1].startsWith("Usage: orvctl "));
    // Bad input is rejected before any connection, so the simulator logs nothing.
    QVERIFY(orv.takeLog().empty());
}

// A row either sets a fault (fault >= 0) or overrides one request's reply (fault -1). The err
// column is a regular expression; exit and wire give the code and the requests expected.
void CliCommands::instrumentFaults_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("fault");  // a sim::Fault, or -1 for the override below
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("err");  // a pattern for the one line on stderr
    QTest::addColumn<Log>("wire");
    using orvr::sim::Fault;
    // Matches the loopback address with the simulator's port, whatever port was chosen.
    const QString where = QStringLiteral("127\\.0\\.0\\.1:\\d+");
    // Connection-level failures exit 3 before any request is logged. A hang names the request that
    // got no reply, whether that is VER?; or the command itself.
    QTest::newRow("refused") << QStringList{"status"} << int(Fault::Refuse) << QString()
                             << QByteArray() << 3
                             << "^orvctl: no instrument at " + where + ": .*refused.*$" << Log{};
    QTest::newRow("silent") << QStringList{"mode", "z"} << int(Fault::Silent) << QString()
                            << QByteArray() << 3
                            << "^orvctl: no instrument at " + where + ": .*timed out.*$" << Log{};
    QTest::newRow("hang") << QStringList{"channel", "2"} << int(Fault::Hang) << QString()
                          << QByteArray() << 3 << "^orvctl: no reply to VER\\?; from " + where + "$"
                          << lines({"VER?;"});
    QTest::newRow("hang on the command")
        << QStringList{"channel", "2"} << int(Fault::Hang) << QStringLiteral("CHANNEL;2;")
        << QByteArray() << 3 << "^orvctl: no reply to CHANNEL;2; from " + where + "$"
        << lines({"VER?;", "CHANNEL;2;"});
    // The connection closes while the second curve is being read, which is still exit 3.
    QTest::newRow("closed mid-line")
        << QStringList{"read"} << int(Fault::Close) << QStringLiteral("MEAS;2;") << QByteArray()
        << 3 << "^orvctl: no instrument at " + where + ": .+$" << lines({"MEAS;1;", "MEAS;2;"});
    // Rejections by the program's own checks exit 1. A version the program refuses gives the
    // message in the pattern, with nothing sent after VER?;.
    QTest::newRow("firmware refused")
        << QStringList{"mode", "z"} << -1 << QStringLiteral("VER?;") << QByteArray("2.7;\r\n") << 1
        << QStringLiteral(
               "^orvctl: Your Orv Version is not supported\\. Please use the latest "
               "release from download page\\.$")
        << lines({"VER?;"});
    QTest::newRow("garbage version")
        << QStringList{"preset", "1"} << -1 << QStringLiteral("VER?;") << QByteArray("3.x;\r\n")
        << 1 << QStringLiteral("^orvctl: 'x' is not a valid integer value for Integer type$")
        << lines({"VER?;"});
    QTest::newRow("garbage curve")
        << QStringList{"read", "--channels", "1"} << -1 << QStringLiteral("MEAS;1;")
        << QByteArray("100;1;200;abc;\r\n") << 1
        << QStringLiteral("^orvctl: 'abc' is not a valid floating point value$")
        // As in the window, a bad value ends the read before the next request.
        << lines({"MEAS;1;"});
    // ESC and BEL in the reply appear as '?' in the message, so the terminal never receives them.
    QTest::newRow("control characters in the error text")
        << QStringList{"read", "--channels", "1"} << -1 << QStringLiteral("MEAS;1;")
        << QByteArray("1;\x1b[2Jx\x07;\r\n") << 1
        << QStringLiteral("^orvctl: '\\?\\[2Jx\\?' is not a valid floating point value$")
        << lines({"MEAS;1;"});
    QTest::newRow("garbage in an early curve")
        << QStringList{"read"} << -1 << QStringLiteral("MEAS;2;") << QByteArray("1;2;x;4;\r\n") << 1
        << QStringLiteral("^orvctl: 'x' is not a valid floating point value$")
        << lines({"MEAS;1;", "MEAS;2;"});
    // The second field of the chart details must be an integer, so the 'x' there is rejected after
    // all six curves were read.
    QTest::newRow("garbage chart details")
        << QStringList{"read"} << -1 << QStringLiteral("CHARTDETAILS?;")
        << QByteArray("10;x;1;Hz;0;0;0;0;0;a;b;c;d;e;f;u;u;u;u;u;u;1;1;1;1;1;1\r\n") << 1
        << QStringLiteral("^orvctl: 'x' is not a valid integer value$")
        << lines({"MEAS;1;", "MEAS;2;", "MEAS;3;", "MEAS;4;", "MEAS;5;", "MEAS;6;",
                  "CHARTDETAILS?;"});
    QTest::newRow("instrument refuses the command")
        << QStringList{"channel", "3"} << -1 << QStringLiteral("CHANNEL;3;")
        << QByteArray("ERR;\r\n") << 1
        << QStringLiteral("^orvctl: the instrument refused CHANNEL;3;$")
        << lines({"VER?;", "CHANNEL;3;"});
    // A busy instrument at the start stops measure before it sends MEASURE;.
    QTest::newRow("busy at the start")
        << QStringList{"measure"} << -1 << QStringLiteral("BUSY?;") << QByteArray("BUSY;1;\r\n")
        << 1 << QStringLiteral("^orvctl: Orv busy! Measurement not possible\\.$")
        << lines({"VER?;", "BUSY?;"});
}

// Short connect (200 ms) and reply (300 ms) timeouts keep the silent and hang rows quick.
void CliCommands::instrumentFaults() {
    QFETCH(QStringList, args);
    QFETCH(int, fault);
    QFETCH(QString, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, exit);
    QFETCH(QString, err);
    QFETCH(Log, wire);
    Instrument orv;
    if (fault >= 0) {
        orv.server->setFault(static_cast<orvr::sim::Fault>(fault), request.toStdString());
    } else {
        orv.server->setOverride(request.toStdString(), reply.toStdString());
    }
    const Ran r = orv.run(args, {"--connect-timeout", "200", "--reply-timeout", "300"});
    QCOMPARE(r.exit, exit);
    QCOMPARE(r.out, QByteArray());
    // The final newline is dropped before matching. The next check requires that stderr holds
    // exactly one line.
    QVERIFY2(QRegularExpression(err).match(QString::fromUtf8(r.err.chopped(1))).hasMatch(),
             r.err.constData());
    QVERIFY(r.err.endsWith('\n') && r.err.count('\n') == 1);
    QCOMPARE(orv.takeLog(), wire);
}

// The exit codes listed in help are the ones the other tests assert: 0 to 4.
void CliCommands::helpAndVersion() {
    Instrument orv;
    const Ran help = orv.run({"--help"});
    QCOMPARE(help.exit, 0);
    QVERIFY(help.out.startsWith("Usage: orvctl [OPTION]... COMMAND [ARGS]\n"));
    for (const char* code : {"  0  done", "  1  the instrument refused", "  2  usage error",
                             "  3  no instrument at that address", "  4  the measurement was"}) {
        QVERIFY2(help.out.contains(code), code);
    }
    // Each command's --help exits 0, prints its usage on stdout and writes nothing to stderr.
    for (const char* command : {"status", "mode", "preset", "limits", "channel", "xyview",
                                "measure", "read", "save", "send"}) {
        const Ran one = orv.run({command, "--help"});
        QCOMPARE(one.exit, 0);
        QVERIFY2(one.out.startsWith("Usage: orvctl [OPTION]... " + QByteArray(command)), command);
        QCOMPARE(one.err, QByteArray());
    }
    const Ran version = orv.run({"--version"});
    QCOMPARE(version.exit, 0);
    QVERIFY(QRegularExpression(QStringLiteral("^orvctl \\d+\\.\\d+\n$"))
                .match(QString::fromUtf8(version.out))
                .hasMatch());
    // Neither help nor version opens a connection, so nothing is logged.
    QVERIFY(orv.takeLog().empty());
}

void CliCommands::hostFromTheSettings() {
    // No --host: OrvR.ini beside orvctl (a copy of the program here), else the user's
    // settings, else 127.0.0.1.
    Instrument orv;
    // The program is copied into its own temporary directory so an OrvR.ini can be placed beside
    // it without touching the build directory.
    QTemporaryDir beside;
    const QString program = beside.filePath(QStringLiteral("orvctl"));
    QVERIFY(QFile::copy(besideTest(QStringLiteral("orvctl")), program));
    // No --host is given, so the address comes from the settings lookup. send MODE?; succeeds only
    // if the simulator is reached.
    const QStringList args{QStringLiteral("--port"), QString::number(orv.server->port()),
                           QStringLiteral("send"), QStringLiteral("MODE?;")};
    auto ask = [&] {
        return runProgram(program, args, isolated(orv.home.path()), orv.work.path());
    };
    QCOMPARE(ask().exit, 0);  // nothing set: 127.0.0.1, where the simulator listens

    // The user's settings file under the isolated home's .config directory. Lines end in CRLF.
    const QString user = orv.home.filePath(QStringLiteral(".config/OrvR"));
    QVERIFY(QDir().mkpath(user));
    QFile f(user + QStringLiteral("/OrvR.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[System]\r\nIP=127.0.0.2\r\n");  // nothing listens there
    f.close();
    const Ran viaUser = ask();
    QCOMPARE(viaUser.exit, 3);
    QVERIFY(viaUser.err.contains("127.0.0.2:"));

    QFile b(beside.filePath(QStringLiteral("OrvR.ini")));
    QVERIFY(b.open(QIODevice::WriteOnly));
    // The section and key are lower case and the value is quoted, yet they are still read. The
    // user file is left in place, so success here shows the file beside the program takes
    // precedence over it.
    b.write("[system]\r\nip=\"127.0.0.1\"\r\n");  // read like OrvR reads it
    b.close();
    QCOMPARE(ask().exit, 0);
}

// A QCoreApplication main with no GUI. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(CliCommands)
#include "tst_cli_commands.moc"
