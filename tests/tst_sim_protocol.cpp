/*
 * Checks the simulator's line protocol, both on a sim::Server run inside the test and on the
 * orv-sim program started with QProcess from the test binary's folder. Exchange, a plain POSIX
 * socket helper, opens one loopback connection per request, sends the line with CR LF and reads
 * until an LF. The program tests read the chosen port from the first line the program prints, talk
 * to it, then stop it with terminate(). Bad arguments must end the program with exit code 2 and an
 * orv-sim: prefix on standard error. The decimal point in curve values must follow the locale
 * variables or --decimal.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "sim/server.h"

namespace {

// One request over a fresh loopback connection, the way the program talks: the line
// with CR LF, then the reply up to and including its LF. Empty when nothing came.
QString Exchange(uint16_t port, const std::string& request) {
    // SOCK_CLOEXEC keeps the descriptor out of processes this test starts. A failed socket gives
    // the same empty result as no reply.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return QString();
    }
    // Five-second receive and send bounds: a peer that neither answers nor closes makes recv fail
    // instead of blocking, which ends the read loop.
    timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string line = request + "\r\n";
        // MSG_NOSIGNAL turns a write to a closed peer into an error rather than SIGPIPE. A short
        // or failed send leaves the reply empty.
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
            char buf[65536];
            // Reads until an LF is anywhere in what has arrived, keeping the whole last read. A
            // close (0), timeout or error (-1) returns what came so far, which then has no LF.
            while (reply.find('\n') == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                reply.append(buf, std::size_t(n));
            }
        }
    }
    ::close(fd);
    // Latin-1 maps each received byte to one character.
    return QString::fromLatin1(reply);
}

}  // namespace

class TstSimProtocol : public QObject {
    Q_OBJECT

  private slots:
    void serverAnswersWithTheModel();
    void programServesUntilTerminated();
    void programRefusesBadArguments_data();
    void programRefusesBadArguments();
    void programWritesTheSystemsDecimalPoint_data();
    void programWritesTheSystemsDecimalPoint();

  private:
    // orv-sim is expected in the same folder as the test executable.
    QString program() const { return QCoreApplication::applicationDirPath() + "/orv-sim"; }
};

void TstSimProtocol::serverAnswersWithTheModel() {
    orvr::sim::Options o;
    // With busyMs at -1, the measurement here ends only through finishMeasurement(): BUSY?;
    // answers 1 before it and 0 after.
    o.busyMs = -1;
    o.points = 20;
    orvr::sim::Server server(o);
    QVERIFY(server.listen("127.0.0.1", 0));
    const uint16_t port = server.port();
    QCOMPARE(Exchange(port, "Z;"), "OK;\r\n");
    QCOMPARE(Exchange(port, "CHANNEL;3;"), "OK;\r\n");
    QCOMPARE(Exchange(port, "MEASURE;"), "OK;\r\n");
    QCOMPARE(Exchange(port, "BUSY?;"), "BUSY;1;\r\n");
    server.model().finishMeasurement();
    QCOMPARE(Exchange(port, "BUSY?;"), "BUSY;0;\r\n");
    QCOMPARE(Exchange(port, "MODE?;"), "5;20;20000;3;0;0;\r\n");
    // The whole curve line arrives, ended by CR LF, and matches what the model holds.
    QCOMPARE(Exchange(port, "MEAS;3;"),
             QString::fromStdString(server.model().curveLine(3)) + "\r\n");
    // Channel 4, not measured here, answers with only the line end.
    QCOMPARE(Exchange(port, "MEAS;4;"), "\r\n");
}

void TstSimProtocol::programServesUntilTerminated() {
    QVERIFY2(QFileInfo::exists(program()), "orv-sim is not built beside the tests");
    QTemporaryDir store;
    QProcess sim;
    // Port 0 lets the system choose. --decimal , must put commas in curve values, and the close
    // fault is limited to MODE?;.
    sim.start(program(),
              {"--listen", "127.0.0.1:0", "--version", "2.9", "--decimal", ",", "--points", "5",
               "--store", store.path(), "--busy-ms", "0", "--fault", "close:MODE?;"});
    QVERIFY(sim.waitForStarted());
    // Waits for the banner; readLine() takes only that line, leaving the echoed requests for the
    // final check.
    QVERIFY(sim.waitForReadyRead(5000));
    const QString banner = QString::fromLatin1(sim.readLine());
    const auto m = QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)").match(banner);
    QVERIFY2(m.hasMatch(), qPrintable(banner));
    const auto port = static_cast<uint16_t>(m.captured(1).toUInt());

    QCOMPARE(Exchange(port, "VER?;"), "2.9;OrvSim;\r\n");
    QCOMPARE(Exchange(port, "FPR;6;"), "OK;\r\n");  // 5 Hz to 500 Hz
    QCOMPARE(Exchange(port, "MEASURE;"), "OK;\r\n");
    const QString curve = Exchange(port, "MEAS;1;");
    // With --decimal , the values carry commas and no dots.
    QVERIFY2(curve.startsWith("5;") && curve.contains(',') && !curve.contains('.'),
             qPrintable(curve));
    // The fault applies to its one request only.
    QVERIFY(!Exchange(port, "MODE?;").endsWith('\n'));
    QCOMPARE(Exchange(port, "FILESAVE;run_1.tes;"), "OK;\r\n");
    QVERIFY(QFileInfo::exists(store.filePath("run_1.tes")));

    sim.terminate();  // SIGTERM
    QVERIFY(sim.waitForFinished(5000));
    // A normal exit with code 0 shows SIGTERM is handled rather than killing the process.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // After the banner, standard output echoes each request, the closed MODE?; among them, then
    // orv-sim stopped. The trailing empty string comes from splitting after the last newline.
    const QStringList echoed = QString::fromLatin1(sim.readAllStandardOutput()).split('\n');
    QCOMPARE(echoed, (QStringList{"VER?;", "FPR;6;", "MEASURE;", "MEAS;1;", "MODE?;",
                                  "FILESAVE;run_1.tes;", "orv-sim stopped", ""}));
}

void TstSimProtocol::programRefusesBadArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{"--colour"};
    QTest::newRow("missing value") << QStringList{"--points"};
    QTest::newRow("port out of range") << QStringList{"--listen", "127.0.0.1:65536"};
    QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"};
    QTest::newRow("separator as decimal") << QStringList{"--decimal", ";"};
    QTest::newRow("no points") << QStringList{"--points", "0"};
    QTest::newRow("store missing") << QStringList{"--store", "/nonexistent/orv-sim-store"};
    QTest::newRow("unknown fault") << QStringList{"--fault", "explode"};
    QTest::newRow("delay without time") << QStringList{"--fault", "delay:x:BUSY?;"};
}

// Each row must end the program within five seconds with exit code 2 and an error text starting
// with orv-sim: .
void TstSimProtocol::programRefusesBadArguments() {
    QFETCH(QStringList, args);
    QVERIFY2(QFileInfo::exists(program()), "orv-sim is not built beside the tests");
    QProcess sim;
    sim.start(program(), args);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(sim.readAllStandardError().startsWith("orv-sim: "));
}

void TstSimProtocol::programWritesTheSystemsDecimalPoint_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QChar>("decimalPoint");
    QTest::newRow("German") << QStringList{"LC_ALL=de_DE.UTF-8"} << QStringList{} << QChar(',');
    QTest::newRow("English") << QStringList{"LC_ALL=en_US.UTF-8"} << QStringList{} << QChar('.');
    QTest::newRow("C") << QStringList{"LC_ALL=C"} << QStringList{} << QChar('.');
    // LC_NUMERIC alone decides the decimal point when LANG says otherwise.
    QTest::newRow("numbers German, language English")
        << QStringList{"LANG=en_GB.UTF-8", "LC_NUMERIC=de_DE.UTF-8"} << QStringList{} << QChar(',');
    // Neither "." nor ",": the instrument knows no other.
    QTest::newRow("Arabic") << QStringList{"LC_ALL=ar_EG.UTF-8"} << QStringList{} << QChar('.');
    // --decimal overrides the locale in both directions.
    QTest::newRow("German, --decimal .")
        << QStringList{"LC_ALL=de_DE.UTF-8"} << QStringList{"--decimal", "."} << QChar('.');
    QTest::newRow("English, --decimal ,")
        << QStringList{"LC_ALL=en_US.UTF-8"} << QStringList{"--decimal", ","} << QChar(',');
}

void TstSimProtocol::programWritesTheSystemsDecimalPoint() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, args);
    QFETCH(QChar, decimalPoint);
    QVERIFY2(QFileInfo::exists(program()), "orv-sim is not built beside the tests");
    // Starts from the test's environment without the four locale variables, so the host's locale
    // cannot leak into a row, then adds the row's settings. section splits at the first '=',
    // keeping any later '=' in the value.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG", "LANGUAGE"}) {
        env.remove(QString::fromLatin1(name));
    }
    for (const QString& setting : environment) {
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    }
    QProcess sim;
    sim.setProcessEnvironment(env);
    // The row's arguments come after the defaults.
    sim.start(program(), QStringList{"--listen", "127.0.0.1:0", "--points", "5"} + args);
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(5000));
    const QString banner = QString::fromLatin1(sim.readLine());
    const auto m = QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)").match(banner);
    QVERIFY2(m.hasMatch(), qPrintable(banner));
    // Channel 1 holds a curve from power-on; its values have fractions.
    const QString curve = Exchange(static_cast<uint16_t>(m.captured(1).toUInt()), "MEAS;1;");
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    const QChar other = decimalPoint == '.' ? QChar(',') : QChar('.');
    // The expected point must appear and the other must not, so a curve with both, or with
    // neither, fails.
    QVERIFY2(curve.contains(decimalPoint) && !curve.contains(other), qPrintable(curve));
}

QTEST_GUILESS_MAIN(TstSimProtocol)
#include "tst_sim_protocol.moc"
