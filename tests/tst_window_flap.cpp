// An instrument that answers N exchanges and fails the next N, in turn, met by the whole
// window: after every poll tick and every Set IP / Connect the status, the lamps, the
// lock and the poll match how that handler's exchanges went, and a readout cut by
// failures leaves each channel either with its whole curve or empty, never a mix.
#include <QLabel>
#include <QtTest>
#include <random>

#include "lang/texts.h"
#include "support/formrig.h"
#include "support/windowstate.h"

using namespace orvr;
using namespace orvr::test;

Q_DECLARE_METATYPE(orvr::sim::Fault)

namespace {

const QString kGreen = kLampGreen.name(QColor::HexArgb);
const QString kRed = kLampRed.name(QColor::HexArgb);
const QString kStatusGreen = QColor::fromRgba(0xFF00FF00).name(QColor::HexArgb);

// Which of the exchanges the simulator sees after the fault is set are failed.
struct Flap {
    sim::Server& server;
    int period;
    std::size_t start;
    Flap(sim::Server& s, int n, sim::Fault inner) : server(s), period(n), start(s.log().size()) {
        sim::FaultMode mode;
        mode.fault = sim::Fault::Flap;
        mode.period = n;
        mode.inner = inner;
        server.setFault(mode);
    }
    std::size_t seen() const { return server.log().size() - start; }
    bool fails(std::size_t exchange) const { return (exchange / period) % 2 == 1; }
};

Rig* flapRig() {
    auto* rig = new Rig;
    // A stuck instrument costs 0.4 s, not two; still far more than any answer takes on a
    // loaded machine.
    rig->bounds = Bounds{1000, 400, 1, 256000};
    return rig;
}

}  // namespace

class WindowFlap : public QObject {
    Q_OBJECT
  private slots:
    void stateFollowsTheLastExchange_data();
    void stateFollowsTheLastExchange();
    void readoutIsWholeOrEmptyPerChannel_data();
    void readoutIsWholeOrEmptyPerChannel();
};

void WindowFlap::stateFollowsTheLastExchange_data() {
    QTest::addColumn<int>("period");
    QTest::addColumn<sim::Fault>("inner");
    QTest::newRow("every other, reset") << 1 << sim::Fault::Reset;
    QTest::newRow("2 and 2, no line end") << 2 << sim::Fault::NoLf;
    QTest::newRow("3 and 3, stuck") << 3 << sim::Fault::Hang;
}

void WindowFlap::stateFollowsTheLastExchange() {
    QFETCH(int, period);
    QFETCH(sim::Fault, inner);
    std::unique_ptr<Rig> rig(flapRig());
    auto form = makeForm(*rig);
    form->Create();
    form->show();
    Flap flap(*rig->server, period, inner);
    int noAccess = 0;
    int refused = 0;
    int answered = 0;
    std::mt19937 random(period);
    std::uniform_int_distribution<int> choose(0, 4);
    for (int step = 0; step < 24 + 6 * period; ++step) {
        const std::size_t k = flap.seen();
        const QStringList lockBefore = StatusState(*form).mid(3);
        const QString modeBefore = form->lbMessmode->text();
        // Mostly ticks; now and then a command, or Set IP / Connect, which is the way back
        // once the poll has stopped and which a user may press at any time. The choice is
        // drawn from a fixed seed, so the steps meet every place of the schedule.
        const int draw = choose(random);
        const bool setIp = !form->TimerBusy->enabled() || draw == 0;
        if (!setIp && noneLocked(*form) && draw == 1) {
            // A command's reply is ignored, whatever became of it: nothing shown changes.
            // Its one exchange moves the later ones to other places of the schedule.
            const QStringList before = PollState(*form) + StatusState(*form);
            form->sbOrv_AMPLAClick();
            QCOMPARE(flap.seen(), k + 1);
            QCOMPARE(PollState(*form) + StatusState(*form), before);
            QVERIFY(form->TimerBusy->enabled());
        } else if (!setIp) {
            form->TimerBusyTimer();
            if (flap.fails(k)) {
                ++noAccess;
                QCOMPARE(flap.seen(), k + 1);
                QCOMPARE(Colour(form->rectOrvConnected), kRed);
                QCOMPARE(form->lbstatus->text(), text::English(text::NoAccess));
                QCOMPARE(Colour(form->rectstatus), kRed);
                QVERIFY(allLocked(*form));
                QVERIFY(!form->TimerBusy->enabled());
                QCOMPARE(form->lbMessmode->text(), text::English(text::StartOrv));
            } else {
                ++answered;
                QCOMPARE(flap.seen(), k + 2);  // BUSY, then MODE
                QCOMPARE(Colour(form->rectOrvConnected), kGreen);
                QCOMPARE(Colour(form->rectOrvBusy), kGreen);
                QVERIFY(form->TimerBusy->enabled());
                // A failed MODE leaves the mode line as it was; a poll never unlocks.
                QCOMPARE(form->lbMessmode->text(),
                         flap.fails(k + 1) ? modeBefore : QStringLiteral("Acoustic"));
                QCOMPARE(StatusState(*form).mid(3), lockBefore);
            }
        } else {
            form->sbSetIPClick();
            if (!flap.fails(k) && flap.fails(k + 1)) {
                // The presets came, the version did not: an empty version is refused.
                ++refused;
                QCOMPARE(flap.seen(), k + 2);
                QCOMPARE(rig->dialogs->infos.value(0), text::English(text::VersionRefused));
                QVERIFY(allLocked(*form));
                QVERIFY(!form->TimerBusy->enabled());
            } else {
                // No presets: nothing to refuse, and the next tick will tell.
                QCOMPARE(flap.seen(), flap.fails(k) ? k + 1 : k + 2);
                QCOMPARE(form->lbstatus->text(), QStringLiteral("Ok"));
                QCOMPARE(Colour(form->rectstatus), kStatusGreen);
                QVERIFY(noneLocked(*form));
                QVERIFY(form->TimerBusy->enabled());
            }
            rig->dialogs->infos.clear();
        }
        QCOMPARE(rig->dialogs->errors, QStringList{});
        QVERIFY(!form->Timer1->enabled());
        QVERIFY(Settle(*rig->server));
    }
    // The steps met answered ticks and failures. (Every other exchange failing, a Set IP
    // whose presets come always loses its version: from the first refusal on, the window
    // stays refused, as it must.)
    QVERIFY(answered > 0);
    QVERIFY(noAccess + refused > 0);
}

void WindowFlap::readoutIsWholeOrEmptyPerChannel_data() {
    QTest::addColumn<int>("period");
    QTest::addColumn<sim::Fault>("inner");
    QTest::newRow("every other, reset") << 1 << sim::Fault::Reset;
    QTest::newRow("2 and 2, closed mid-line") << 2 << sim::Fault::Close;
    QTest::newRow("3 and 3, line too long") << 3 << sim::Fault::Oversize;
}

void WindowFlap::readoutIsWholeOrEmptyPerChannel() {
    QFETCH(int, period);
    QFETCH(sim::Fault, inner);
    std::unique_ptr<Rig> rig(flapRig());
    for (int c = 3; c <= kSeriesCount; ++c) {
        rig->server->model().respond("CHANNEL;" + std::to_string(c) + ";");
        rig->server->model().respond("MEASURE;");
    }
    auto form = makeForm(*rig);
    form->Create();
    form->sbOrvLeseAlleKanaeleClick();
    std::array<std::vector<QPointF>, kSeriesCount> whole;
    std::array<QString, kSeriesCount> legend;
    for (int i = 0; i < kSeriesCount; ++i) {
        whole[i] = form->chart().series(i).points;
        legend[i] = form->chart().series(i).legendText;
        QVERIFY(!whole[i].empty());
    }

    Flap flap(*rig->server, period, inner);
    // A readout is seven exchanges, so in 2 x period readouts it starts at every place of
    // the schedule once.
    for (int r = 0; r < 2 * period; ++r) {
        const std::size_t k = flap.seen();
        std::array<QString, kSeriesCount> legendBefore;
        for (int i = 0; i < kSeriesCount; ++i) {
            legendBefore[i] = form->chart().series(i).legendText;
        }
        form->sbOrvLeseAlleKanaeleClick();
        QCOMPARE(flap.seen(), k + 7);
        const bool detailsCame = !flap.fails(k + 6);
        for (int i = 0; i < kSeriesCount; ++i) {
            const SeriesData& s = form->chart().series(i);
            const int count = form->chartData().Messdata[i].ArrMessdatenVorhanden;
            if (flap.fails(k + i)) {
                QVERIFY2(s.points.empty(), qPrintable(QString::number(i + 1)));
                QCOMPARE(count, 0);
            } else {
                QVERIFY2(s.points == whole[i], qPrintable(QString::number(i + 1)));
                QCOMPARE(count, int(2 * whole[i].size()));
            }
            // Legends follow the counts when the details came, else stay as they were.
            const QString expected = !detailsCame ? legendBefore[i]
                                     : count == 0 ? QStringLiteral("no data")
                                                  : legend[i];
            QCOMPARE(s.legendText, expected);
        }
        QCOMPARE(form->lbstatus->text(), QStringLiteral("Ok"));
        QVERIFY(noneLocked(*form));
        QVERIFY(form->TimerBusy->enabled());
        QCOMPARE(rig->dialogs->errors, QStringList{});
        QVERIFY(Settle(*rig->server));
    }
}

QTEST_MAIN(WindowFlap)
#include "tst_window_flap.moc"
