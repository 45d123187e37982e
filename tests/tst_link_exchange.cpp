/*
 * Exercises the link layer against a simulated instrument server on the loopback address. It
 * covers request encoding, line reading, reply decoding, failure classification, BUSY unwrapping,
 * SendCommand's handling of the connected flag and timer, the Worker, SwitchTimer's held tick and
 * ReadAhead pipelining. init starts a fresh sim::Server for every test function and cleanup
 * destroys it, so faults, queued replies, overrides and the log never carry from one test to the
 * next. Each test sets up the server first (faults, queued replies, hooks), then runs a blocking
 * exchange and checks the result against the server's log and state.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "link/exchange.h"
#include "link/readahead.h"
#include "link/switchtimer.h"
#include "link/worker.h"
#include "sim/server.h"

using namespace orvr;

namespace {

// Short bounds: no fixed wait, the no-data rule after a fraction of a second.
Bounds Fast() {
    // Rows in wireReplies and failures sit at 256000 bytes, one either side of the line limit
    // these bounds give; tests that need a quick time-out lower connectMs to 200 on a copy.
    return Bounds{1000, 300, 0, 256000};
}

// Relies on the Linux /proc listing; failures compares two counts taken around one exchange, so a
// descriptor left open by it shows up as a difference.
int OpenFds() {
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files).size());
}

// One value per outcome row of sendCommand; arrange turns each into a server fault or queued reply
// and the bounds that provoke it.
enum class Path { Ok, LinkFailure, Timeout, Refused, NoData };

}  // namespace

// Registers Path with Qt's meta-type system so QTest::addColumn<Path> and QFETCH can carry it in
// data rows.
Q_DECLARE_METATYPE(Path)

class TestExchange : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir store;  // the wire tests send FILESAVE; nothing may land in the cwd
    std::unique_ptr<sim::Server> server;
    // Shorthand for one blocking exchange with the current test server on its chosen port, with
    // Fast() bounds unless others are given.
    ExchangeResult run(const QString& command, const Bounds& bounds = Fast()) {
        return Exchange("127.0.0.1", server->port(), command, bounds);
    }
    // Sets the server up for one outcome and returns the bounds that produce it.
    Bounds arrange(Path path) {
        Bounds b = Fast();
        switch (path) {
            case Path::Ok:
                // The queued BUSY reply is what SendCommand unwraps to "0", the reply the success
                // rows expect.
                server->queueReplies("MODE?;", {"BUSY;0;\r\n"});
                break;
            case Path::LinkFailure:
                server->setFault(sim::Fault::Close);
                break;
            case Path::Timeout:
                server->setFault(sim::Fault::Silent);
                // A silent host only fails by connect time-out, so the bound is shortened to keep
                // the row fast.
                b.connectMs = 200;
                break;
            case Path::Refused:
                server->setFault(sim::Fault::Refuse);
                break;
            case Path::NoData:
                server->setFault(sim::Fault::Hang);
                break;
        }
        return b;
    }

  private slots:
    void initTestCase() { QCoreApplication::processEvents(); }
    // Port 0 lets the OS pick a free port, read back through port(); storeDir keeps anything
    // FILESAVE writes inside the temporary directory.
    void init() {
        QVERIFY(store.isValid());
        sim::Options options;
        options.storeDir = store.path().toStdString();
        server = std::make_unique<sim::Server>(options);
        QVERIFY(server->listen("127.0.0.1", 0));
    }
    // Destroying the server here means no connection, fault or log entry survives into the next
    // test function.
    void cleanup() { server.reset(); }

    void encodeRequest_data();
    void encodeRequest();
    void lineReader_data();
    void lineReader();
    void wireReplies_data();
    void wireReplies();
    void requestOnWire_data();
    void requestOnWire();
    void failures_data();
    void failures();
    void hostNameResolved();
    void waitsAfterReply();
    void serverAnswerOrder();
    void faultForOneRequest();
    void unwrapBusy_data();
    void unwrapBusy();
    void sendCommand_data();
    void sendCommand();
    void sendCommandUnwrapsAnyReply();
    void sendCommandWithoutTimer();
    void sendCommandThroughWorker();
    void heldTimerKeepsOneTick();
    void readAheadStopsWhereTheCallerWould();
    void readAheadHandsOverInsideTheWait();
};

void TestExchange::encodeRequest_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << "MODE?;" << QByteArray("MODE?;\r\n");
    QTest::newRow("empty") << "" << QByteArray("\r\n");
    QTest::newRow("latin-1 letter") << QString::fromUtf16(u"F\u00E4;") << QByteArray("F?;\r\n");
    QTest::newRow("outside the BMP is two units")
        << QString::fromUtf16(u"A\U0001F600;") << QByteArray("A??;\r\n");
    // Control characters, CR and LF among them, are replaced so a command can never end its line
    // early or start a second one; only the appended CR LF ends it.
    QTest::newRow("CR") << "A\rB;" << QByteArray("A?B;\r\n");
    QTest::newRow("LF") << "A\nB;" << QByteArray("A?B;\r\n");
    QTest::newRow("NUL") << QString(QChar(0)) + "A;" << QByteArray("?A;\r\n");
    QTest::newRow("tab") << "A\tB;" << QByteArray("A?B;\r\n");
    // DEL (0x7F) is replaced as well, while '~' (0x7E), the last printable ASCII code, passes
    // through.
    QTest::newRow("DEL") << "A\x7F;" << QByteArray("A?;\r\n");
    QTest::newRow("tilde stays") << "~;" << QByteArray("~;\r\n");
}

void TestExchange::encodeRequest() {
    QFETCH(QString, command);
    QFETCH(QByteArray, wire);
    QCOMPARE(EncodeRequest(command), wire);
}

void TestExchange::lineReader_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("line");
    // Statuses travel as ints so the table needs no extra meta-type.
    const int done = int(LineReader::Status::Done);
    const int more = int(LineReader::Status::NeedMore);
    const int tooLong = int(LineReader::Status::TooLong);
    // A CR LF split across two feeds still ends the line, and the CR is stripped.
    QTest::newRow("CR and LF in separate pieces")
        << QByteArrayList{"0\r", "\n"} << 10 << done << QByteArray("0");
    // Bytes after the first LF are not appended: "de" and "f\n" are ignored and the line stays
    // "abc".
    QTest::newRow("rest after LF ignored")
        << QByteArrayList{"ab", "c\nde", "f\n"} << 10 << done << QByteArray("abc");
    QTest::newRow("no LF yet") << QByteArrayList{"abc\r"} << 10 << more << QByteArray("abc\r");
    QTest::newRow("exactly max over pieces")
        << QByteArrayList{"12345", "6789\r", "\n"} << 10 << done << QByteArray("123456789");
    // max counts bytes before the LF: ten bytes without LF are still NeedMore, and an eleventh
    // turns it into TooLong while line() keeps the ten that fit.
    QTest::newRow("max without LF still waits")
        << QByteArrayList{"1234567890"} << 10 << more << QByteArray("1234567890");
    QTest::newRow("one over max") << QByteArrayList{"1234567890", "1"} << 10 << tooLong
                                  << QByteArray("1234567890");
    // Eleven bytes in a single piece give TooLong with an empty line, and a later LF does not
    // recover it.
    QTest::newRow("too long stays too long")
        << QByteArrayList{"12345678901", "\n"} << 10 << tooLong << QByteArray();
}

void TestExchange::lineReader() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, max);
    QFETCH(int, status);
    QFETCH(QByteArray, line);
    LineReader reader(max);
    // Only the status of the last feed is checked; earlier ones are overwritten.
    LineReader::Status last = LineReader::Status::NeedMore;
    for (const QByteArray& c : chunks) {
        last = reader.feed(c.constData(), static_cast<std::size_t>(c.size()));
    }
    QCOMPARE(int(last), status);
    QCOMPARE(reader.line(), line);
}

void TestExchange::wireReplies_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("reply");
    QTest::newRow("0 CR LF") << QByteArray("0\r\n") << "0";
    QTest::newRow("0 LF") << QByteArray("0\n") << "0";
    // Exactly one CR before the LF is stripped; a second CR stays in the reply.
    QTest::newRow("0 CR CR LF") << QByteArray("0\r\r\n") << "0\r";
    QTest::newRow("CR LF alone") << QByteArray("\r\n") << "";
    QTest::newRow("CR inside stays") << QByteArray("a\rb\r\n") << "a\rb";
    // Bytes above 0x7F each decode to U+FFFD, one replacement per byte as the 0x80 and 0xFF row
    // shows.
    QTest::newRow("0xB5") << QByteArray("\xB5;\r\n") << QString::fromUtf16(u"\uFFFD;");
    QTest::newRow("0x80 and 0xFF")
        << QByteArray("\x80\xFF\r\n") << QString::fromUtf16(u"\uFFFD\uFFFD");
    // The explicit length 5 keeps the NUL in the data, and the decoded reply keeps it too.
    QTest::newRow("NUL byte") << QByteArray("a\0b\r\n", 5) << QString("a") + QChar(0) + "b";
    QTest::newRow("second line not read") << QByteArray("1;\r\n2;\r\n") << "1;";
    // 256000 bytes before LF is the largest reply accepted; a CR counts toward that limit, so
    // 255999 letters plus CR fit while the failures row with 256000 letters and CR does not.
    QTest::newRow("exactly 256000 bytes") << QByteArray(256000, 'A') + "\n"
                                          << QString(256000, u'A');
    QTest::newRow("255999 and the CR") << QByteArray(255999, 'A') + "\r\n" << QString(255999, u'A');
}

void TestExchange::wireReplies() {
    QFETCH(QByteArray, raw);
    QFETCH(QString, reply);
    // The raw bytes are sent as the reply to MODE?;, so each row's line ending reaches the client
    // as written.
    server->queueReplies("MODE?;", {raw.toStdString()});
    const ExchangeResult r = run("MODE?;");
    QCOMPARE(r.message, QString());
    QCOMPARE(int(r.failure), int(Failure::None));
    // Sizes are compared first so a mismatch in a 256000-character reply reports lengths rather
    // than two huge strings.
    QCOMPARE(r.reply.size(), reply.size());
    QCOMPARE(r.reply, reply);
}

void TestExchange::requestOnWire_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("logged");
    // The server log holds each request line without its CR LF, so a single entry proves the
    // embedded CR or LF did not split the request in two.
    QTest::newRow("U+00E4") << QString::fromUtf16(u"FILESAVE;\u00E4;") << "FILESAVE;?;";
    QTest::newRow("CR cannot end the line") << "FILESAVE;a\rMEASURE;"
                                            << "FILESAVE;a?MEASURE;";
    QTest::newRow("LF cannot end the line") << "FILESAVE;a\nMEASURE;"
                                            << "FILESAVE;a?MEASURE;";
}

void TestExchange::requestOnWire() {
    QFETCH(QString, command);
    QFETCH(QString, logged);
    const ExchangeResult r = run(command);
    QCOMPARE(int(r.failure), int(Failure::None));
    QCOMPARE(server->log(), std::vector<std::string>{logged.toStdString()});
}

void TestExchange::failures_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("raw");  // queued reply bytes, when not empty
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message");  // a part of the message
    const QString local = "127.0.0.1";
    const int link = int(Failure::Link);
    QTest::newRow("refused") << local << int(sim::Fault::Refuse) << QByteArray() << link
                             << "Connection refused.";
    // Silent with connectMs 200 is the only row classified as Timeout; every other failure, a
    // refused connect included, is a Link failure.
    QTest::newRow("silent host") << local << int(sim::Fault::Silent) << QByteArray()
                                 << int(Failure::Timeout) << "Connect timed out.";
    // A name that cannot be encoded: it fails without any lookup leaving the machine.
    QTest::newRow("host not found")
        << "a..b" << int(sim::Fault::None) << QByteArray() << link << "Host not found.";
    QTest::newRow("empty host") << "" << int(sim::Fault::None) << QByteArray() << link
                                << "A Host is required";
    QTest::newRow("closed mid-line") << local << int(sim::Fault::Close) << QByteArray() << link
                                     << "Connection Closed Gracefully.";
    QTest::newRow("closed before any byte") << local << int(sim::Fault::Close) << QByteArray("\r\n")
                                            << link << "Connection Closed Gracefully.";
    QTest::newRow("reset") << local << int(sim::Fault::Reset) << QByteArray() << link
                           << "Connection reset by peer.";
    QTest::newRow("oversize") << local << int(sim::Fault::Oversize) << QByteArray() << link
                              << "Max line length exceeded.";
    // One byte over the limit, or 256000 letters followed by CR, fails as an oversize line even
    // though the LF does arrive.
    QTest::newRow("256001 bytes") << local << int(sim::Fault::None)
                                  << QByteArray(256001, 'A') + "\n"
                                  << link << "Max line length exceeded.";
    QTest::newRow("256000 bytes and the CR")
        << local << int(sim::Fault::None) << QByteArray(256000, 'A') + "\r\n"
        << link << "Max line length exceeded.";
    // Both no-data rows end with Failure::None and an empty message and reply: running into the
    // no-data bound of Fast() is not reported as an error.
    QTest::newRow("no LF, then no data")
        << local << int(sim::Fault::NoLf) << QByteArray() << int(Failure::None) << "";
    QTest::newRow("no answer at all")
        << local << int(sim::Fault::Hang) << QByteArray() << int(Failure::None) << "";
}

// Every row also shows that no socket outlives the exchange and that the server is
// usable again once the fault is cleared.
void TestExchange::failures() {
    QFETCH(QString, host);
    QFETCH(int, fault);
    QFETCH(QByteArray, raw);
    QFETCH(int, failure);
    QFETCH(QString, message);
    // The fault applies to every request until clearFaults further down.
    server->setFault(static_cast<sim::Fault>(fault));
    if (!raw.isEmpty()) {
        server->queueReplies("MODE?;", {raw.toStdString()});
    }
    Bounds b = Fast();
    b.connectMs = 200;
    // Counted after the server is set up, so only descriptors opened or left by the exchange can
    // change the count.
    const int fds = OpenFds();

    const ExchangeResult r = Exchange(host, server->port(), "MODE?;", b);
    QCOMPARE(int(r.failure), failure);
    QVERIFY2(r.message.contains(message), qPrintable(r.message));
    // An empty fragment would match any message, so this also requires the message itself to be
    // empty in the no-data rows.
    QCOMPARE(r.message.isEmpty(), message.isEmpty());
    QCOMPARE(r.reply, QString());

    // QTRY_ waits for the server thread to see the close before the descriptor count is compared
    // with the earlier one.
    QTRY_COMPARE(server->openConnections(), 0);
    QCOMPARE(OpenFds(), fds);

    // A plain VER?; exchange that must be the only logged request shows the fault did not leave
    // the server stuck.
    server->clearFaults();
    server->clearLog();
    const ExchangeResult again = run("VER?;");
    QCOMPARE(int(again.failure), int(Failure::None));
    QVERIFY(!again.reply.isEmpty());
    QCOMPARE(server->log(), std::vector<std::string>{"VER?;"});
}

void TestExchange::hostNameResolved() {
    // localhost forces a name lookup instead of a literal address; an empty message means no
    // failure text was set.
    const ExchangeResult r = Exchange("localhost", server->port(), "VER?;", Fast());
    QCOMPARE(r.message, QString());
    QVERIFY(!r.reply.isEmpty());
}

void TestExchange::waitsAfterReply() {
    // A lower bound only: the wait can be late under load but never early.
    Bounds b = Fast();
    // With waitMs 50 the exchange must take at least 50 ms, 50'000'000 ns, even though the reply
    // arrives at once.
    b.waitMs = 50;
    QElapsedTimer clock;
    clock.start();
    const ExchangeResult r = run("VER?;", b);
    const qint64 elapsedNs = clock.nsecsElapsed();
    QCOMPARE(int(r.failure), int(Failure::None));
    QVERIFY2(elapsedNs >= 50'000'000, qPrintable(QString::number(elapsedNs)));
}

void TestExchange::serverAnswerOrder() {
    // Queued replies come first, each once, then the override, then the model.
    server->setOverride("NOPE;", "O\r\n");
    server->queueReplies("NOPE;", {"Q1\r\n", "Q2\r\n"});
    QCOMPARE(run("NOPE;").reply, "Q1");
    QCOMPARE(run("NOPE;").reply, "Q2");
    QCOMPARE(run("NOPE;").reply, "O");
    server->clearOverrides();
    // With the override gone, the server's own model answers NOPE; with "ERR;".
    QCOMPARE(run("NOPE;").reply, "ERR;");
    // All four requests reached the server and were logged, whichever source answered them.
    QCOMPARE(server->log().size(), std::size_t{4});
}

void TestExchange::faultForOneRequest() {
    // A fault can be bound to one command: VER?; gets its connection closed while NOPE; is only
    // delayed by 100 ms, and Fault::None for VER?; lifts just that binding.
    server->setFault(sim::Fault::Close, "VER?;");
    server->setFault(sim::Fault::Delay, "NOPE;", 100);
    QCOMPARE(int(run("VER?;").failure), int(Failure::Link));
    QElapsedTimer clock;
    clock.start();
    const ExchangeResult delayed = run("NOPE;");
    QVERIFY(clock.elapsed() >= 100);
    QCOMPARE(delayed.reply, "ERR;");
    server->setFault(sim::Fault::None, "VER?;");
    QCOMPARE(int(run("VER?;").failure), int(Failure::None));
}

void TestExchange::unwrapBusy_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("unwrapped");
    // UnwrapBusy strips a leading exact "BUSY;" and returns the text up to the next ';' or the
    // end, so "BUSY;1;2;" gives "1".
    QTest::newRow("BUSY;1;") << "BUSY;1;"
                             << "1";
    QTest::newRow("BUSY;;") << "BUSY;;"
                            << "";
    QTest::newRow("BUSY;1") << "BUSY;1"
                            << "1";
    QTest::newRow("BUSY;1;2;") << "BUSY;1;2;"
                               << "1";
    QTest::newRow("BUSY;") << "BUSY;"
                           << "";
    // Anything else comes back unchanged: the prefix must be upper case, at the very start and
    // followed by ';'.
    QTest::newRow("BUSY alone stays") << "BUSY"
                                      << "BUSY";
    QTest::newRow("lower case stays") << "busy;1;"
                                      << "busy;1;";
    QTest::newRow("longer word stays") << "XBUSY;1;"
                                       << "XBUSY;1;";
    QTest::newRow("not first stays") << "1;BUSY;"
                                     << "1;BUSY;";
    QTest::newRow("blank stays") << " BUSY;1;"
                                 << " BUSY;1;";
    QTest::newRow("empty") << ""
                           << "";
}

void TestExchange::unwrapBusy() {
    QFETCH(QString, reply);
    QFETCH(QString, unwrapped);
    QCOMPARE(UnwrapBusy(reply), unwrapped);
}

void TestExchange::sendCommand_data() {
    // Path can be a column type only because of the Q_DECLARE_METATYPE above.
    QTest::addColumn<Path>("path");
    QTest::addColumn<bool>("pause");
    QTest::addColumn<bool>("timerBefore");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("reachesServer");
    struct Row {
        const char* name;
        Path path;
        bool connected;
        const char* reply;
        bool reachesServer;
    };
    // A refused connect still leaves the connected flag true; only the time-out path clears it and
    // never reaches the server.
    const Row rows[] = {
        {"success", Path::Ok, true, "0", true},
        {"link failure", Path::LinkFailure, true, "", true},
        {"time-out failure", Path::Timeout, false, "", false},
        {"refused", Path::Refused, true, "", false},
        {"no data", Path::NoData, true, "", true},
    };
    // Each outcome is crossed with both pause values and both initial timer states, 20 rows in
    // all.
    for (const Row& row : rows) {
        for (const bool pause : {true, false}) {
            for (const bool before : {true, false}) {
                QTest::addRow("%s, pause %d, timer %s", row.name, pause, before ? "on" : "off")
                    << row.path << pause << before << row.connected << QString(row.reply)
                    << row.reachesServer;
            }
        }
    }
}

void TestExchange::sendCommand() {
    QFETCH(Path, path);
    QFETCH(bool, pause);
    QFETCH(bool, timerBefore);
    QFETCH(bool, connected);
    QFETCH(QString, reply);
    QFETCH(bool, reachesServer);

    // Only the timer's enabled state is observed here, before, during and after the exchange.
    SwitchTimer timer(nullptr, 1000);
    timer.setEnabled(timerBefore);
    // Read on the server's thread while this thread is blocked inside the exchange.
    auto during = std::make_shared<std::atomic<int>>(-1);
    // The hook captures the timer by reference, so it is cleared right after SendCommand, before
    // the timer leaves scope.
    server->setRequestHook([&timer, during](const std::string&) { *during = timer.enabled(); });
    const TcpClient client{"127.0.0.1", server->port(), arrange(path)};

    // The flag and the reply start opposite to what the exchange must leave.
    bool flag = !connected;
    QString got = "stale";
    SendCommand(client, "MODE?;", flag, got, pause, &timer);
    server->setRequestHook({});

    QCOMPARE(flag, connected);
    QCOMPARE(got, reply);
    // With pause the timer ends enabled whatever it was before, so a pause turns a stopped timer
    // on; without pause it is left as found.
    QCOMPARE(timer.enabled(), pause ? true : timerBefore);
    if (reachesServer) {
        // While the request is on the server, a paused timer reads as disabled; without pause it
        // reads as it started.
        QCOMPARE(during->load(), int(pause ? false : timerBefore));
    } else {
        QCOMPARE(during->load(), -1);
    }
}

void TestExchange::sendCommandUnwrapsAnyReply() {
    server->queueReplies("MODE?;", {"BUSY;2;7;\r\n"});
    bool connected = false;
    QString reply;
    // A nullptr timer with pause false is accepted, and "BUSY;2;7;" is unwrapped to its first
    // field.
    SendCommand({"127.0.0.1", server->port(), Fast()}, "MODE?;", connected, reply, false, nullptr);
    QVERIFY(connected);
    QCOMPARE(reply, "2");
}

void TestExchange::sendCommandWithoutTimer() {
    server->setFault(sim::Fault::Silent);
    Bounds b = Fast();
    b.connectMs = 200;
    bool connected = true;
    QString reply = "stale";
    // With no timer, pause true has nothing to disable; the time-out still clears the connected
    // flag and empties the reply.
    SendCommand({"127.0.0.1", server->port(), b}, "VER?;", connected, reply, true, nullptr);
    QVERIFY(!connected);
    QCOMPARE(reply, QString());
}

void TestExchange::sendCommandThroughWorker() {
    // The exchange runs on the worker; the flag, the unwrapping and the timer stay here.
    Worker worker;
    std::thread::id ranOn;
    // The runner hands the exchange to the worker and joins, so SendCommand still sees a blocking
    // call; ranOn records the thread that did the work.
    const ExchangeRunner run = [&](const TcpClient& c, const QString& command) {
        ExchangeResult result;
        worker.start([&] {
            ranOn = std::this_thread::get_id();
            result = Exchange(c.host, c.port, command, c.bounds);
        });
        worker.join();
        return result;
    };
    server->queueReplies("BUSY?;", {"BUSY;1;\r\n"});
    SwitchTimer timer(nullptr, 1000);
    bool connected = false;
    QString reply;
    SendCommand({"127.0.0.1", server->port(), Fast()}, "BUSY?;", connected, reply, true, &timer,
                run);
    QVERIFY(connected);
    QCOMPARE(reply, "1");
    QVERIFY(timer.enabled());
    // A default id would mean the job never ran; the second check proves it ran on another thread.
    QVERIFY(ranOn != std::thread::id() && ranOn != std::this_thread::get_id());

    // A job that throws leaves the worker usable; jobs run one after another, in order.
    std::vector<int> order;
    // The throwing job runs first; the three jobs after it must still run, in start order, before
    // join returns.
    worker.start([] { throw std::runtime_error("lost"); });
    for (int i = 0; i < 3; ++i) {
        worker.start([&order, i] { order.push_back(i); });
    }
    worker.join();
    QVERIFY(!worker.busy());
    QCOMPARE(order, (std::vector<int>{0, 1, 2}));
}

void TestExchange::heldTimerKeepsOneTick() {
    // A 5 ms interval makes ticks come quickly enough to wait for with QTRY_.
    SwitchTimer timer(nullptr, 5);
    int ticks = 0;
    connect(&timer, &SwitchTimer::tick, this, [&ticks] { ++ticks; });
    timer.setEnabled(true);
    // While held, due ticks are kept instead of emitted, and at most one is kept however many
    // intervals pass.
    timer.hold(true);
    QTRY_VERIFY(timer.tickKept());
    QTest::qWait(30);  // several more intervals: still one kept tick
    // deliverKept does nothing while the hold is on; after release it emits the kept tick once and
    // clears it, so the later call adds nothing.
    timer.deliverKept();
    QCOMPARE(ticks, 0);  // not while held
    timer.hold(false);
    timer.deliverKept();
    QCOMPARE(ticks, 1);
    QVERIFY(!timer.tickKept());
    timer.deliverKept();
    QCOMPARE(ticks, 1);

    // Disabling drops a kept tick, as it drops a pending one.
    timer.hold(true);
    QTRY_VERIFY(timer.tickKept());
    timer.setEnabled(false);
    timer.hold(false);
    QVERIFY(!timer.tickKept());
    timer.deliverKept();
    QCOMPARE(ticks, 1);

    // An ordinary tick after the hold takes the kept one's place.
    timer.setEnabled(true);
    timer.hold(true);
    QTRY_VERIFY(timer.tickKept());
    // keptOrder tells kept ticks apart: one kept later must get a larger value.
    const uint64_t first = timer.keptOrder();
    timer.hold(false);
    // After release the timer goes on ticking by itself, so ticks reaches 2 without deliverKept
    // and nothing stays kept.
    QTRY_COMPARE(ticks, 2);
    QVERIFY(!timer.tickKept());
    timer.setEnabled(false);
    // Disabling and enabling again restarts the timer before the next hold.
    timer.setEnabled(true);
    timer.hold(true);
    QTRY_VERIFY(timer.tickKept());
    QVERIFY(timer.keptOrder() > first);
    timer.hold(false);
    // Disabled at the end so no tick fires after the test function returns.
    timer.setEnabled(false);
}

QTEST_GUILESS_MAIN(TestExchange)
void TestExchange::readAheadStopsWhereTheCallerWould() {
    // Steps go back to back, results come in order, and a step that says no ends the run:
    // the request after it is never sent.
    server->clearLog();
    // Only MEAS;2; is queued: MEAS;1; gets the model's reply, and "bad" is what stops the run.
    server->queueReplies("MEAS;2;", {"bad\r\n"});
    const TcpClient client{"127.0.0.1", server->port(), Fast()};
    std::vector<QString> seen;
    std::vector<ReadAhead::Step> steps;
    for (int channel = 1; channel <= 3; ++channel) {
        // Each step is a command, a callback given its reply line, and a check; once "bad" has
        // been seen every check returns false and no further request is sent.
        steps.push_back({QStringLiteral("MEAS;%1;").arg(channel),
                         [&seen](const QString& line) { seen.push_back(line); },
                         [&seen] { return seen.empty() || seen.back() != QLatin1String("bad"); }});
    }
    ReadAhead ahead(client, std::move(steps));
    // isNext matches both the client (host and port) and the command at the head, so another host
    // or a later command is not next.
    QVERIFY(ahead.isNext(client, "MEAS;1;"));
    QVERIFY(!ahead.isNext(client, "MEAS;2;"));
    QVERIFY(!ahead.isNext({"127.0.0.2", server->port(), Fast()}, "MEAS;1;"));
    // Nothing is settled before run.
    QVERIFY(!ahead.nextSettled());
    int rings = 0;
    // run blocks here; the callback rings once for each result and once more when the run ends, 3
    // in all.
    ahead.run([&rings] { ++rings; });

    QCOMPARE(server->log(), (std::vector<std::string>{"MEAS;1;", "MEAS;2;"}));
    QCOMPARE(rings, 3);  // one per result, one at the end
    // takeNext hands results out in request order and moves the head on, so MEAS;2; is next
    // afterwards.
    const std::optional<ExchangeResult> first = ahead.takeNext();
    QVERIFY(first && first->failure == Failure::None && !first->reply.isEmpty());
    QVERIFY(ahead.isNext(client, "MEAS;2;"));
    const std::optional<ExchangeResult> second = ahead.takeNext();
    QVERIFY(second && second->reply == QLatin1String("bad"));
    // Nothing for the third: settled, so the caller makes it itself if it still wants it.
    QVERIFY(ahead.isNext(client, "MEAS;3;"));
    // The third step is next but settled without a result, so takeNext returns nothing and the
    // caller must send MEAS;3; itself.
    QVERIFY(ahead.nextSettled());
    QVERIFY(!ahead.takeNext());

    // Cancelled before it starts: no request at all.
    server->clearLog();
    // Empty callback and check are allowed; cancelled before run, the run sends nothing and the
    // only step reads as settled with no result.
    ReadAhead cancelled(client, {{"MEAS;1;", {}, {}}});
    cancelled.cancel();
    cancelled.run({});
    QVERIFY(server->log().empty());
    QVERIFY(cancelled.nextSettled());
    QVERIFY(!cancelled.takeNext());
}

void TestExchange::readAheadHandsOverInsideTheWait() {
    // A line with another step after it is the taker's while its wait still runs (the next
    // request has not gone out); the last one only once its exchange has ended.
    server->clearLog();
    Bounds b = Fast();
    // An 800 ms wait makes the window in which the first result is handed over easy to observe.
    b.waitMs = 800;
    const TcpClient client{"127.0.0.1", server->port(), b};
    ReadAhead ahead(client, {{"MEAS;1;", {}, {}}, {"VER?;", {}, {}}});
    // Written from the server thread on each request, so it is atomic; the reading side rebuilds a
    // time point from the same clock's count.
    std::atomic<int64_t> lastAsked = 0;  // steady clock, ns
    server->setRequestHook([&lastAsked](const std::string&) {
        lastAsked = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    std::atomic<bool> ran = false;
    // run blocks through both exchanges and their waits, so it runs on its own thread while this
    // one polls.
    std::thread worker([&] {
        ahead.run({});
        ran = true;
    });
    // The first result becomes available while its 800 ms wait still runs: the log then holds only
    // MEAS;1;.
    QTRY_VERIFY_WITH_TIMEOUT(ahead.nextSettled(), 5000);
    QCOMPARE(server->log(), std::vector<std::string>{"MEAS;1;"});
    QVERIFY(ahead.takeNext());
    // The last result settles only once its exchange, wait included, has ended, so at least waitMs
    // has passed since VER?; reached the server.
    QTRY_VERIFY_WITH_TIMEOUT(ahead.nextSettled(), 5000);
    const std::chrono::steady_clock::time_point asked{
        std::chrono::steady_clock::duration(lastAsked.load())};
    QVERIFY(std::chrono::steady_clock::now() - asked >= std::chrono::milliseconds(b.waitMs));
    // Cleared before lastAsked, which the hook captures by reference, leaves scope.
    server->setRequestHook({});
    const std::optional<ExchangeResult> last = ahead.takeNext();
    QVERIFY(last && last->failure == Failure::None && !last->reply.isEmpty());
    // Joined before the locals the thread captures go away.
    worker.join();
    QVERIFY(ran);
}

#include "tst_link_exchange.moc"
