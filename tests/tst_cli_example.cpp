// The README's orvctl example, taken from the README as it stands and run with the real
// orvctl against the real orv-sim: three channels measured, three CSV files written.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "support/orvctlrun.h"

using namespace orvr::test;

namespace {

// The first sh block after the example's heading.
QString exampleScript() {
    // QFINDTESTDATA finds the README from the test's location. A README that cannot be opened
    // gives an empty script, and the caller's check for "orvctl" then fails with "no example in
    // the README".
    QFile f(QFINDTESTDATA("../README.md"));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString readme = QString::fromUtf8(f.readAll());
    // Each search starts where the last one matched: the heading first, then the first sh fence
    // after it, then the closing fence after that. A sh block earlier in the README is therefore
    // never taken.
    const qsizetype heading = readme.indexOf(QStringLiteral("### Example: three channels"));
    const qsizetype open = readme.indexOf(QStringLiteral("```sh\n"), heading);
    const qsizetype close = readme.indexOf(QStringLiteral("\n```"), open);
    if (heading < 0 || open < 0 || close < 0) {
        return {};
    }
    // The 6 skips the six characters of "```sh\n", and the +1 keeps the newline that begins the
    // closing fence. For example, open = 100 and close = 150 give mid(106, 45), which is
    // characters 106 to 150 with the '\n' last, so the script always ends in a newline.
    return readme.mid(open + 6, close - open - 6 + 1);
}

}  // namespace

class CliExample : public QObject {
    Q_OBJECT
  private slots:
    void threeChannelsThreeFiles();
};

void CliExample::threeChannelsThreeFiles() {
    const QString script = exampleScript();
    QVERIFY2(script.contains(QStringLiteral("orvctl")), "no example in the README");

    QTemporaryDir home;
    QTemporaryDir work;
    QTemporaryDir store;
    // Busy longer than a poll, so the first poll sees the measurement running.
    QProcess sim;
    sim.setProcessEnvironment(isolated(home.path()));
    // Listening on port 0 lets the system pick a free port, which is read back from the banner
    // line below. 200 points is the count that the line check on each CSV file expects.
    sim.start(besideTest(QStringLiteral("orv-sim")),
              {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
               QStringLiteral("--busy-ms"), QStringLiteral("1300"), QStringLiteral("--points"),
               QStringLiteral("200"), QStringLiteral("--store"), store.path()});
    QVERIFY(sim.waitForStarted());
    // The first line on standard output is taken as the banner, so the simulator has to print its
    // address before anything else.
    QVERIFY(sim.waitForReadyRead(5000));
    const QString banner = QString::fromUtf8(sim.readLine());
    const auto port = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")).match(banner);
    QVERIFY2(port.hasMatch(), qPrintable(banner));

    QFile file(work.filePath(QStringLiteral("example.sh")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();
    QProcessEnvironment env = isolated(home.path());
    // The test binary's folder goes first on PATH, so a bare "orvctl" in the script runs the
    // program built beside the test.
    env.insert(QStringLiteral("PATH"), QCoreApplication::applicationDirPath() + QLatin1Char(':') +
                                           env.value(QStringLiteral("PATH")));
    // The script gets the simulator's address only through these two variables, because the README
    // text is run exactly as it stands.
    env.insert(QStringLiteral("ORV_HOST"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("ORV_PORT"), port.captured(1));
    const Ran r =
        runProgram(QStringLiteral("/bin/sh"), {file.fileName()}, env, work.path(), 120000);
    // The simulator is stopped and waited for before its standard output is read, so the log holds
    // everything it printed during the script.
    sim.terminate();
    sim.waitForFinished(5000);
    const QString log = QString::fromUtf8(sim.readAllStandardOutput());
    QVERIFY2(r.exit == 0, r.err.constData());
    // The example must write nothing to standard output; all of its results go to files.
    QCOMPARE(r.out, QByteArray());

    QStringList bodies;
    for (int ch = 1; ch <= 3; ++ch) {
        QFile csv(work.filePath(QStringLiteral("channel%1.csv").arg(ch)));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        const QByteArray header =
            "\xEF\xBB\xBF" + QStringLiteral("Ch%1 Hz,Ch%1 dB SPL\r\n").arg(ch).toUtf8();
        QVERIFY2(bytes.startsWith(header), bytes.left(60).constData());
        // 201 line ends: one for the header and one for each of the 200 points the simulator was
        // started with.
        QCOMPARE(bytes.count('\n'), 1 + 200);
        bodies << QString::fromLatin1(bytes.mid(header.size()));
    }
    // Neighbouring channels must differ, so a script that saved the same channel's data three
    // times would fail here.
    QVERIFY(bodies[0] != bodies[1] && bodies[1] != bodies[2]);
    // Each channel selected and measured, then read, in that order.
    for (int ch = 1; ch <= 3; ++ch) {
        const QString run = QStringLiteral("CHANNEL;%1;\nMEASURE;\n").arg(ch);
        QVERIFY2(log.contains(run), qPrintable(log));
        // The selecting CHANNEL and MEASURE pair must appear in the log before the first MEAS line
        // for the same channel.
        QVERIFY(log.indexOf(run) < log.indexOf(QStringLiteral("MEAS;%1;").arg(ch)));
    }
}

QTEST_GUILESS_MAIN(CliExample)
#include "tst_cli_example.moc"
