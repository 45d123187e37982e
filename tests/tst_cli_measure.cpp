// orvctl's measure by the window's rule of the busy poll, called in-process with a clock
// of the test's own: a poll a second, the run given up on the sixth idle reply after the
// start, the end of the run on the idle reply after a busy one, and --timeout.
#include <QtTest>

#include "cli/orvctl.h"
#include "sim/server.h"

using namespace orvr;

namespace {

// Collects what the command does through its environment hooks: sleeps are recorded and move the
// steady clock forward by the same amount, so a run with a timeout sees time pass without really
// waiting.
struct Fake {
    int64_t nowMs = 0;
    std::vector<int> sleeps;
    QByteArray out;
    QByteArray err;

    cli::Environment environment() {
        cli::Environment env;
        env.locale = QLocale::c();
        // The wall clock is pinned so that nothing in the output depends on the day the test runs.
        env.clock = [] { return QDateTime(QDate(2025, 12, 9), QTime(14, 3, 27)); };
        env.sleep = [this](int ms) {
            sleeps.push_back(ms);
            nowMs += ms;
        };
        env.steadyMs = [this] { return nowMs; };
        // Standard output is gathered and every write is reported as done, so a failing write
        // never decides a case.
        env.out = [this](const QByteArray& b) {
            out += b;
            return true;
        };
        env.err = [this](const QByteArray& b) { err += b; };
        return env;
    }
};

}  // namespace

class CliMeasure : public QObject {
    Q_OBJECT
  private slots:
    void busyPoll_data();
    void busyPoll();
};

void CliMeasure::busyPoll_data() {
    QTest::addColumn<QStringList>("busy");  // the BUSY replies after the one before the start
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<int>("exit");
    QTest::addColumn<int>("polls");  // BUSY requests after the start
    QTest::addColumn<QByteArray>("lastErr");
    const QStringList five{"0", "0", "0", "0", "0"};
    QTest::newRow("busy at once, then idle")
        << QStringList{"1", "0"} << QString() << 0 << 2 << QByteArray("done");
    QTest::newRow("five idle replies, then busy: still on")
        << five + QStringList{"1", "1", "0"} << QString() << 0 << 8 << QByteArray("done");
    // A sixth idle reply comes before any busy one, so polling stops at six with exit 4. The
    // queued "1" and "0" are never asked for.
    QTest::newRow("six idle replies: given up")
        << five + QStringList{"0", "1", "0"} << QString() << 4 << 6
        << QByteArray("orvctl: No Orv measurement detected! Check Orv.");
    // "2" and "BUSY" are neither busy nor idle and are not counted. Only the six "0" replies after
    // them count, which makes 8 polls in all before giving up.
    QTest::newRow("other replies do not count")
        << QStringList{"2", "BUSY", "0", "0", "0", "0", "0", "0"} << QString() << 4 << 8
        << QByteArray("orvctl: No Orv measurement detected! Check Orv.");
    // With a 2.5 s timeout, two one-second polls leave 500 ms. The last sleep is cut to that, and
    // the run ends with exit 4 before a third poll.
    QTest::newRow("busy for ever, timeout")
        << QStringList(10, QStringLiteral("1")) << QStringLiteral("2.5") << 4 << 2
        << QByteArray("orvctl: the measurement did not end within 2.5 s");
    QTest::newRow("ends before the timeout")
        << QStringList{"1", "1", "0"} << QStringLiteral("3.5") << 0 << 3 << QByteArray("done");
    // The empty entry queues a bare line end as the reply to the second poll, and the run ends
    // with exit 3.
    QTest::newRow("instrument gone mid-run")
        << QStringList{"1", ""} << QString() << 3 << 2
        << QByteArray("orvctl: no reply to BUSY?; from 127.0.0.1:");
}

void CliMeasure::busyPoll() {
    QFETCH(QStringList, busy);
    QFETCH(QString, timeout);
    QFETCH(int, exit);
    QFETCH(int, polls);
    QFETCH(QByteArray, lastErr);

    QTemporaryDir store;
    sim::Options options;
    // With no busy time of its own, the simulator's answers to BUSY? come only from the queued
    // replies.
    options.busyMs = 0;
    options.storeDir = store.path().toStdString();
    sim::Server server(options);
    QVERIFY(server.listen("127.0.0.1", 0));
    // This first reply answers the BUSY? sent before MEASURE, so the data rows describe only the
    // polls after the start.
    std::vector<std::string> replies{"BUSY;0;\r\n"};
    for (const QString& b : busy) {
        replies.push_back(b.toStdString() + "\r\n");
    }
    server.queueReplies("BUSY?;", replies);

    Fake fake;
    QStringList args{QStringLiteral("orvctl"),       QStringLiteral("--host"),
                     QStringLiteral("127.0.0.1"),    QStringLiteral("--port"),
                     QString::number(server.port()), QStringLiteral("measure")};
    if (!timeout.isEmpty()) {
        args << QStringLiteral("--timeout") << timeout;
    }
    QCOMPARE(cli::Run(args, fake.environment()), exit);

    std::vector<std::string> expected{"VER?;", "BUSY?;", "MEASURE;"};
    // After the version query, the check before the start and MEASURE, the log must hold exactly
    // one BUSY? for each poll.
    expected.insert(expected.end(), std::size_t(polls), "BUSY?;");
    QCOMPARE(server.log(), expected);
    // A poll a second, the last wait cut at the timeout.
    std::vector<int> sleeps(std::size_t(polls), 1000);
    if (!timeout.isEmpty() && exit == 4) {
        // The final wait is the remainder of the timeout. For 2.5 s and 2 polls: 2500 − 2000 = 500
        // ms.
        sleeps.push_back(int(timeout.toDouble() * 1000) - 1000 * polls);
    }
    QCOMPARE(fake.sleeps, sleeps);
    const QList<QByteArray> err = fake.err.split('\n');
    // Splitting on '\n' leaves an empty piece after the last line end, so the next-to-last piece
    // is the last message printed.
    QVERIFY2(err.size() >= 2 && err[err.size() - 2].startsWith(lastErr), fake.err.constData());
    QCOMPARE(fake.out, QByteArray());
}

QTEST_GUILESS_MAIN(CliMeasure)
#include "tst_cli_measure.moc"
