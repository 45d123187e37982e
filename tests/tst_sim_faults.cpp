// The simulator's fault modes with parameters: flapping every N exchanges and failing at
// random at a rate, seeded; their names as --fault takes them.
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/exchange.h"
#include "sim/server.h"

using namespace orvr;
using orvr::sim::Fault;
using orvr::sim::FaultMode;

// Lets Fault be a test data column.
Q_DECLARE_METATYPE(orvr::sim::Fault)

namespace {

// No wait after the reply and a short no-data rule, so a hang costs little.
const Bounds kFast{1000, 150, 0, 256000};

}  // namespace

// init() gives every test a new server on a free loopback port, and cleanup() destroys it, so no
// fault setting or exchange count carries from one test to the next. The store folder lives as
// long as the test object.
class TestSimFaults : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir store;
    std::unique_ptr<sim::Server> server;

    // True for each of n exchanges of request that came back as the model answers.
    std::vector<bool> answered(int n, const QString& request = QStringLiteral("BUSY?;")) {
        // Each exchange opens its own connection with the kFast bounds. With busyMs at 0, an
        // exchange the fault leaves alone is expected to reply BUSY;0;.
        std::vector<bool> out;
        for (int i = 0; i < n; ++i) {
            const ExchangeResult r =
                Exchange(QStringLiteral("127.0.0.1"), server->port(), request, kFast);
            out.push_back(r.failure == Failure::None && r.reply == QLatin1String("BUSY;0;"));
        }
        return out;
    }

  private slots:
    void init() {
        sim::Options options;
        options.busyMs = 0;
        options.storeDir = store.path().toStdString();
        server = std::make_unique<sim::Server>(options);
        // Port 0 lets the system choose a free port, read back through port().
        QVERIFY(server->listen("127.0.0.1", 0));
    }
    void cleanup() { server.reset(); }

    void parse_data();
    void parse();
    void flapAlternatesEveryNExchanges();
    void flapOnOneRequestCountsOnlyThat();
    void randomFailsAtItsRateTheSameForTheSameSeed();
};

void TestSimFaults::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("number");  // delay, period or percent
    QTest::addColumn<Fault>("inner");
    QTest::addColumn<QString>("rest");
    // Rows that must not parse carry None and 0 only as fillers; parse() returns before comparing
    // them.
    const auto row = [](const char* text, bool valid, Fault f, int number, Fault inner,
                        const char* rest) {
        QTest::newRow(text) << QString::fromLatin1(text) << valid << f << number << inner
                            << QString::fromLatin1(rest);
    };
    row("reset", true, Fault::Reset, 0, Fault::None, "");
    row("delay:250:MODE?;", true, Fault::Delay, 250, Fault::None, "MODE?;");
    row("flap:20:reset", true, Fault::Flap, 20, Fault::Reset, "");
    row("flap:3:delay:400:BUSY?;", true, Fault::Flap, 3, Fault::Delay, "BUSY?;");
    row("random:15:42", true, Fault::Random, 15, Fault::None, "");
    row("random:100:0:MEAS;1;", true, Fault::Random, 100, Fault::None, "MEAS;1;");
    // The rows from here on show what the parser refuses: flap without a period or without an
    // inner fault, a period of 0, a flap inside a flap, a percent above 100, random without its
    // second number, and delay without a time.
    row("flap", false, Fault::None, 0, Fault::None, "");
    row("flap:0:reset", false, Fault::None, 0, Fault::None, "");
    row("flap:5", false, Fault::None, 0, Fault::None, "");
    // Refusing and never accepting act on the listener, which no exchange count reaches.
    row("flap:5:refuse", false, Fault::None, 0, Fault::None, "");
    row("flap:5:flap:2:hang", false, Fault::None, 0, Fault::None, "");
    row("random:101:1", false, Fault::None, 0, Fault::None, "");
    row("random:10", false, Fault::None, 0, Fault::None, "");
    row("delay", false, Fault::None, 0, Fault::None, "");
}

void TestSimFaults::parse() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(Fault, fault);
    QFETCH(int, number);
    QFETCH(Fault, inner);
    QFETCH(QString, rest);
    FaultMode mode;
    std::string after;
    QCOMPARE(sim::ParseFaultMode(text.toStdString(), mode, &after), valid);
    if (!valid) {
        return;
    }
    QCOMPARE(mode.fault, fault);
    // The number column is checked against the field its fault uses: delayMs for Delay, period for
    // Flap, percent otherwise, and 0 for Reset. For flap:3:delay:400:BUSY?; that is period 3; the
    // inner delay's 400 is not compared.
    QCOMPARE(fault == Fault::Delay  ? mode.delayMs
             : fault == Fault::Flap ? mode.period
                                    : mode.percent,
             fault == Fault::Reset ? 0 : number);
    QCOMPARE(mode.inner, inner);
    QCOMPARE(QString::fromStdString(after), rest);
    // Without a place for the rest, only the mode alone parses.
    QCOMPARE(sim::ParseFaultMode(text.toStdString(), mode), rest.isEmpty());
}

// Period 3 with Reset inside gives three answered exchanges, then three reset ones, repeating. The
// 13th exchange is therefore the first of a new answered run.
void TestSimFaults::flapAlternatesEveryNExchanges() {
    FaultMode flap;
    flap.fault = Fault::Flap;
    flap.period = 3;
    flap.inner = Fault::Reset;
    server->setFault(flap);
    const std::vector<bool> want{true, true, true,  false, false, false, true,
                                 true, true, false, false, false, true};
    QCOMPARE(answered(int(want.size())), want);
    // Every request reached the simulator, the failed ones too.
    QCOMPARE(server->log().size(), want.size());
    // A new setting starts the count afresh.
    server->setFault(flap);
    // The count restarts at the first answered exchange. Without the restart, the four exchanges
    // after the 13th would have been true, true, false, false.
    QCOMPARE(answered(4), (std::vector<bool>{true, true, true, false}));
}

// The fault is limited to BUSY?; with period 1, so every BUSY?; exchange switches between answered
// and hung. The MODE?; exchanges in between are answered and move nothing. A hang ends at kFast's
// short no-data bound.
void TestSimFaults::flapOnOneRequestCountsOnlyThat() {
    FaultMode flap;
    flap.fault = Fault::Flap;
    flap.period = 1;
    flap.inner = Fault::Hang;
    server->setFault(flap, "BUSY?;");
    std::vector<bool> busy;
    for (int i = 0; i < 4; ++i) {
        busy.push_back(answered(1).front());
        const ExchangeResult mode =
            Exchange(QStringLiteral("127.0.0.1"), server->port(), QStringLiteral("MODE?;"), kFast);
        QVERIFY2(!mode.reply.isEmpty(), qPrintable(mode.message));
    }
    QCOMPARE(busy, (std::vector<bool>{true, false, true, false}));
}

void TestSimFaults::randomFailsAtItsRateTheSameForTheSameSeed() {
    FaultMode random;
    random.fault = Fault::Random;
    random.seed = 7;
    // Captures random by reference, so a changed seed counts in later runs. Each run sets the
    // fault again, so its draws start afresh and equal settings give equal sequences.
    const auto run = [&](int percent) {
        random.percent = percent;
        server->setFault(random);
        return answered(60);
    };
    const std::vector<bool> first = run(30);
    const std::vector<bool> again = run(30);
    QCOMPARE(again, first);
    const auto failed = std::count(first.begin(), first.end(), false);
    // 60 draws at 30 %: far outside 5 .. 35 only with a broken draw.
    QVERIFY2(failed >= 5 && failed <= 35, qPrintable(QString::number(failed)));
    // Another seed must give another sequence of the 60 outcomes.
    random.seed = 8;
    QVERIFY(run(30) != first);
    // At 0 percent no exchange fails; at 100 every one does.
    const std::vector<bool> none = run(0);
    QCOMPARE(std::count(none.begin(), none.end(), false), 0);
    const std::vector<bool> all = run(100);
    QCOMPARE(std::count(all.begin(), all.end(), true), 0);
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_sim_faults.moc"
